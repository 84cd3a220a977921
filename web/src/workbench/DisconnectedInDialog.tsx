// The lost connection as a dialog shows it: the workbench's own banner, with its check, lies
// under the dialog, so the dialog offers the check itself while what was typed stays in place.

import type { ReactNode } from "react";
import { Button, Callout } from "../ui";
import { useWorkbench } from "./context";

export function DisconnectedInDialog({ children = "连接已中断，输入已保留。" }: { children?: ReactNode }) {
  const { navigation } = useWorkbench();
  return (
    <Callout
      tone="warning"
      actions={
        <Button size="sm" onClick={() => void navigation.refreshProjects()}>
          重新检查连接
        </Button>
      }
    >
      {children}
    </Callout>
  );
}
