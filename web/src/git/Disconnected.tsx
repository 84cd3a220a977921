// The lost connection, as the changes panel and the snapshots timeline show it.

import { Button, Callout } from "../ui";
import { useWorkbench } from "../workbench/context";

/** The lost connection; inside a dialog (the page behind it is inert) with a way to check again. */
export function Disconnected({ inDialog = false }: { inDialog?: boolean }) {
  const { navigation } = useWorkbench();
  return (
    <Callout
      tone="warning"
      className={inDialog ? undefined : "m-3"}
      actions={
        inDialog ? (
          <Button size="sm" onClick={() => void navigation.refreshProjects()}>
            重新检查连接
          </Button>
        ) : undefined
      }
    >
      连接已中断，恢复后自动刷新。
    </Callout>
  );
}
