// Close requests as the page's close dialog keeps them: validation of the
// shell's (or a host's) payload and the bounded record of decided requests.

export interface CloseRequest {
  requestId: string;
  ownership: "owned" | "attached";
  activeAgents: number;
  trayAvailable: boolean;
}

export type CloseAction = "tray" | "quit" | "cancel";

export interface CloseDecision {
  requestId: string;
  action: CloseAction;
  remember: boolean;
}

export interface DecidedRow {
  state: "decided";
  action: CloseAction;
  remember: boolean;
}

export function parseCloseRequest(payload: unknown): CloseRequest | null {
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.requestId !== "string") return null;
  const requestId = p.requestId.trim();
  if (requestId.length < 1 || requestId.length > 128) return null;
  if (p.ownership !== "owned" && p.ownership !== "attached") return null;
  const agents = p.activeAgents;
  return {
    requestId,
    ownership: p.ownership,
    activeAgents: typeof agents === "number" && Number.isFinite(agents) && agents > 0 ? Math.floor(agents) : 0,
    trayAvailable: p.trayAvailable !== false,
  };
}

/**
 * The request id a cancellation names: a text or an object's `requestId`,
 * trimmed; "" when the payload is empty or null (which cancels any request),
 * null when the payload names nothing usable.
 */
export function cancelledRequestId(payload: unknown): string | null {
  if (payload === null || payload === undefined) return "";
  if (typeof payload === "string") return payload.trim();
  if (typeof payload === "object") {
    const id = (payload as { requestId?: unknown }).requestId;
    if (id === null || id === undefined) return "";
    if (typeof id === "string") return id.trim();
  }
  return null;
}

export const DECIDED_LIMIT = 64;

export class DecidedRequests {
  private readonly rows = new Map<string, DecidedRow>();

  has(requestId: string): boolean {
    return this.rows.has(requestId);
  }

  get(requestId: string): DecidedRow | undefined {
    return this.rows.get(requestId);
  }

  record(decision: CloseDecision): void {
    this.rows.delete(decision.requestId);
    while (this.rows.size >= DECIDED_LIMIT) {
      const oldest = this.rows.keys().next().value as string;
      this.rows.delete(oldest);
    }
    this.rows.set(decision.requestId, { state: "decided", action: decision.action, remember: decision.remember });
  }
}

export const CLOSE_TEXTS = {
  title: "关闭 Tessoric",
  owned:
    "最小化到系统托盘会保持本地服务、通知与后台 Agent 继续运行，随时可从托盘图标重新打开；直接退出会安全保存会话并停止本地协作服务（工作区修改与记录保留）。",
  attached: "最小化到系统托盘会保持通知与快捷入口，随时可从托盘图标重新打开；直接退出仅关闭桌面窗口，后台运行中的 Agent 不受影响。",
  agents: (count: number) => `当前有 ${count} 个协作助手正在后台推进，最小化到托盘可继续运行。`,
  remember: "记住我的选择",
  cancel: "取消",
  quit: "直接退出",
  tray: "最小化到托盘",
} as const;
