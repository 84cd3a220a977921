import type { ConnectionState } from "../connection/connectionState";
import { type WorkbenchStatus, statusChipView } from "./statusChip";

const DOT: Record<string, string> = {
  connected: "bg-emerald-500",
  connecting: "bg-sky-500",
  authentication: "bg-amber-500",
  disconnected: "bg-rose-500",
  ended: "bg-slate-400",
};

export function StatusChip(props: {
  status: WorkbenchStatus;
  shellState: ConnectionState | null;
  serviceEnded?: boolean;
  active?: boolean;
}) {
  const view = statusChipView(props.status, props.shellState, props.serviceEnded ?? false, props.active ?? true);
  return (
    <span
      className={`status-chip ${view.tone} inline-flex items-center gap-1.5 rounded-full border border-slate-200 px-2.5 py-0.5 text-xs dark:border-zinc-700`}
    >
      <span aria-hidden="true" className={`size-2 rounded-full ${DOT[view.tone]}`} />
      {view.label}
    </span>
  );
}
