// While the workbench has lost its service, the channel section keeps every
// field editable but sends nothing: command buttons are disabled and say why.
import { Callout } from "../ui";
import { useWorkbench } from "../workbench/context";
import { NEED_CONNECTION } from "../workbench/palette/commands";

export const OFFLINE_REASON = NEED_CONNECTION;

/** True while the workbench is not connected. */
export function useOffline(): boolean {
  return !useWorkbench().connected;
}

/** Props for a command button: disabled, with the reason, while offline. */
export function offlineProps(offline: boolean): { title?: string } {
  return offline ? { title: OFFLINE_REASON } : {};
}

/** The reason, shown once above the commands it disables. */
export function OfflineNote() {
  const offline = useOffline();
  if (!offline) return null;
  return (
    <Callout tone="warning">{OFFLINE_REASON}</Callout>
  );
}
