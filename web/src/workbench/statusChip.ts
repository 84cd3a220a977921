// The connection status chip: tone and label from the workbench's own status
// and the shell's state.

import type { ConnectionState } from "../connection/connectionState";

export type WorkbenchStatus = "connected" | "connecting" | "authentication" | "disconnected";

const LABELS: Record<WorkbenchStatus, string> = {
  connected: "本地服务已连接",
  connecting: "正在连接",
  authentication: "需要重新连接",
  disconnected: "连接中断",
};

export interface StatusChipView {
  tone: WorkbenchStatus | "ended";
  label: string;
}

export function statusChipView(
  status: WorkbenchStatus,
  shellState: ConnectionState | null,
  serviceEnded: boolean,
  active: boolean,
): StatusChipView {
  let view: StatusChipView;
  if (serviceEnded || shellState?.state === "ended") view = { tone: "ended", label: "后台已结束" };
  else if (shellState?.state === "recovering") view = { tone: "connecting", label: "正在恢复本地服务" };
  else view = { tone: status, label: LABELS[status] };
  return active ? view : { ...view, label: "已保留页面" };
}
