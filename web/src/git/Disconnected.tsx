// The lost connection, as the changes panel and the snapshots timeline show it.

import { Callout } from "../ui";
import { DisconnectedInDialog } from "../workbench/DisconnectedInDialog";

const TEXT = "连接已中断，恢复后自动刷新。";

/** The lost connection; inside a dialog (the page behind it is inert) with a way to check again. */
export function Disconnected({ inDialog = false }: { inDialog?: boolean }) {
  if (inDialog) return <DisconnectedInDialog>{TEXT}</DisconnectedInDialog>;
  return (
    <Callout tone="warning" className="m-3">
      {TEXT}
    </Callout>
  );
}
