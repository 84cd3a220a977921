// One configuration write at a time, safe to retry by its command id: a write
// whose outcome is unknown is resent as it was or reconciled against the
// service's record of that command, never started over.
import { AgentConfigError, ApiError, toApiError } from "../api/errors";
import type { WorkKind } from "../workbench/workRegistry";

export interface OperationRecord {
  kind?: string;
  receipt?: { command_id?: string; runtime?: string; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface WriteState {
  busy: boolean;
  error: ApiError | null;
  uncertain: boolean;
  note: string | null;
  missing: boolean;
  locked: boolean;
}

interface PendingWrite<R> {
  commandId: string;
  send(): Promise<R>;
  accept(record: OperationRecord): R | null;
  done(receipt: R): void;
}

export interface WriteControllerDeps {
  operation(commandId: string): Promise<OperationRecord>;
  onFailure(error: unknown): void;
  /** Registers work with the exit flow; answers the function that drops it. */
  register?(label: string, kind: WorkKind): () => void;
}

const CERTAIN_SERVER_CODES = new Set(["agent_config_starting", "agent_config_unavailable", "agent_config_not_configured", "busy"]);
const NATIVE_PENDING_STOPS = new Set(["pi", "codebuddy", "copilot", "dsh"]);

export const NOTES = {
  started: "写入已开始但尚未完成核对，请勿手动修改该文件，稍后再核对。",
  otherCommand: "该命令编号已用于其他操作，原请求没有完成。",
  notFound: "服务中没有这个命令的记录，重试同一请求不会重复执行。",
  unreachable: "暂时无法核对结果，请稍后再试。",
} as const;

const IDLE: WriteState = { busy: false, error: null, uncertain: false, note: null, missing: false, locked: false };

export class WriteController<R = unknown> {
  private state: WriteState = IDLE;
  private pending: PendingWrite<R> | null = null;
  private listeners = new Set<() => void>();
  private dropWork: (() => void) | null = null;
  private workKind: WorkKind | null = null;

  constructor(private readonly deps: WriteControllerDeps) {}

  getSnapshot = (): WriteState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get commandId(): string | null {
    return this.pending?.commandId ?? null;
  }

  private set(patch: Partial<WriteState>): void {
    const next = { ...this.state, ...patch };
    next.locked = next.busy || next.uncertain;
    this.state = next;
    this.track();
    for (const listener of this.listeners) listener();
  }

  private track(): void {
    const kind: WorkKind | null = this.state.busy ? "pending" : this.state.uncertain ? "uncertain" : null;
    if (kind === this.workKind) return;
    this.dropWork?.();
    this.dropWork = null;
    this.workKind = kind;
    if (kind && this.deps.register) {
      this.dropWork = this.deps.register(kind === "pending" ? "渠道配置提交正在处理" : "渠道配置提交结果尚未确认", kind);
    }
  }

  run(commandId: string, send: () => Promise<R>, accept: (record: OperationRecord) => R | null, done: (receipt: R) => void): void {
    if (this.state.busy || this.state.uncertain) return;
    this.pending = { commandId, send, accept, done };
    void this.send();
  }

  retry(): void {
    if (this.state.busy || !this.pending) return;
    void this.send();
  }

  private finish(receipt: R): void {
    const pending = this.pending;
    this.pending = null;
    this.set({ ...IDLE });
    pending?.done(receipt);
  }

  private async send(): Promise<void> {
    const pending = this.pending;
    if (!pending) return;
    const wasUncertain = this.state.uncertain;
    this.set({ busy: true, error: null, note: null, missing: false });
    try {
      const receipt = await pending.send();
      if (this.pending === pending) this.finish(receipt);
    } catch (thrown) {
      const error = thrown instanceof ApiError ? thrown : toApiError(thrown);
      this.deps.onFailure(error);
      const uncertain =
        error.status === 0 ||
        (error.status >= 500 && !CERTAIN_SERVER_CODES.has(error.code)) ||
        (wasUncertain && (error.status === 401 || error.status === 403));
      if (!uncertain) this.pending = null;
      this.set({ busy: false, error, uncertain });
    }
  }

  async reconcile(): Promise<void> {
    const pending = this.pending;
    if (!pending || this.state.busy) return;
    this.set({ busy: true, note: null, missing: false });
    try {
      const record = await this.deps.operation(pending.commandId);
      if (this.pending !== pending) return;
      const ownReceipt = record.receipt?.command_id === pending.commandId;
      const runtime = String(record.receipt?.runtime ?? "");
      if (ownReceipt && (record.kind === "native_aborted" || (record.kind === "native_pending" && NATIVE_PENDING_STOPS.has(runtime)))) {
        this.pending = null;
        const error =
          record.kind === "native_pending"
            ? new AgentConfigError("native_pending", "写入中断，请关闭窗口后在该 Agent 配置中预览撤销。", 409)
            : new AgentConfigError("native_aborted", "写入未完成，原配置已保留，请重新预览。", 409);
        this.set({ busy: false, uncertain: false, error });
        return;
      }
      const receipt = pending.accept(record);
      if (receipt !== null) {
        this.finish(receipt);
        return;
      }
      this.set({ busy: false, note: record.kind === "native_pending" ? NOTES.started : NOTES.otherCommand });
    } catch (thrown) {
      const error = toApiError(thrown);
      this.deps.onFailure(error);
      const missing = error.code === "not_found";
      this.set({ busy: false, missing, note: missing ? NOTES.notFound : NOTES.unreachable });
    }
  }

  abandon(): void {
    if (this.state.busy) return;
    this.pending = null;
    this.set({ ...IDLE });
  }

  clear(): void {
    if (this.state.uncertain) return;
    this.abandon();
  }

  /** Drops the work registration when the dialog goes away. */
  dispose(): void {
    this.dropWork?.();
    this.dropWork = null;
    this.workKind = null;
  }
}

/** The summary line of a certain error, unless the caller has its own. */
export function writeErrorSummary(error: ApiError, callerSummary?: string): string {
  if (callerSummary) return callerSummary;
  if (error.code === "version_conflict") return "内容已在别处更新，请刷新后重试。";
  if (error.code === "busy") return "服务正忙，请稍后重试。";
  return "操作没有完成，请重试。";
}

export const UNCERTAIN_TITLE = "提交结果尚未确认";
export const UNCERTAIN_HINT = "核对结果或原样重试，都不会重复执行。";
export const UNCERTAIN_HINT_NO_RETRY = "只会按原命令读取已记录的状态，不会重新发送。";
