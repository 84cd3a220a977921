// What the boot gate shows for a connection state: the workbench (with the
// recovering banner when due) or the card with its label, tone and texts.

import { type ConnectionState, INITIAL_CONNECTING } from "../connection/connectionState";
import type { ConnectionSnapshot } from "../connection/connectionStore";

export const RECOVERING_BANNER = "正在恢复本地服务，当前草稿与标签已保留…";
export const ERROR_HELP = "关闭此窗口后重新打开即可重试；已有项目与任务会保留。";
export const CHOICE_FAILED = "无法提交当前选择；此提示可能已失效。可重新检查，或关闭窗口后重新打开。";

export type CardState = Extract<ConnectionState, { state: "connecting" | "installation_check" | "error" }>;

export type GateView =
  | { kind: "workbench"; banner: string | null }
  | {
      kind: "card";
      state: CardState;
      label: string;
      tone: "connecting" | "warning" | "error";
      tag: string;
      helpLine: string | null;
    };

/** The state the gate shows: explicit, else the shell's in desktop mode; none in browser mode. */
export function gateState(explicit: ConnectionState | null | undefined, snapshot: ConnectionSnapshot): ConnectionState | null {
  if (explicit) return explicit;
  if (snapshot.mode !== "desktop") return null;
  if (snapshot.desktopState) return snapshot.desktopState;
  return snapshot.apiOrigin ? null : INITIAL_CONNECTING;
}

export function bootTag(state: ConnectionState, shellVersion: string | undefined): string {
  const version = state.state === "installation_check" && state.version ? state.version : shellVersion;
  return version && version.length <= 64 ? `Desktop ${version}` : "Desktop";
}

export function recoveringBanner(message: string): string {
  const extra = message.trim();
  return extra && extra !== RECOVERING_BANNER ? `${RECOVERING_BANNER} ${extra}` : RECOVERING_BANNER;
}

export function gateView(state: ConnectionState | null, shellVersion: string | undefined): GateView {
  if (!state || state.state === "connected" || state.state === "ended") return { kind: "workbench", banner: null };
  if (state.state === "recovering") return { kind: "workbench", banner: recoveringBanner(state.message) };
  const tag = bootTag(state, shellVersion);
  switch (state.state) {
    case "connecting":
      return { kind: "card", state, label: "连接中", tone: "connecting", tag, helpLine: null };
    case "installation_check":
      return { kind: "card", state, label: "需要核对", tone: "warning", tag, helpLine: null };
    case "error":
      return {
        kind: "card",
        state,
        label: "无法打开",
        tone: "error",
        tag,
        helpLine: state.message.includes("重新打开") ? null : ERROR_HELP,
      };
  }
}
