// One submission controller per form: one request at a time, and after an uncertain
// failure only the same request (same command identifiers) may be sent again.
//
// The controller is the source of its action's command identifiers: the action
// receives an `ActionIds`, made with the action and kept for its retries, and
// endpoints that fill in an identifier themselves take it from there while the
// action starts. So `execute(() => client.sendMessage(...))` repeats its
// command id on "重试原请求"; steps after an `await` ask `ids` themselves.

import { ActionIds, withActionIds } from "./commandId";
import { ApiError, toApiError } from "./errors";

/** Kinds of work the workbench counts before navigation and exit. */
export type WorkKind = "draft" | "dialog" | "pending" | "uncertain";
/** Registers pending work with the workbench; answers the function that withdraws it. */
export type WorkRegistrar = (label: string, kind: WorkKind) => () => void;

export const PENDING_WORK_LABEL = "提交正在处理";
export const UNCERTAIN_WORK_LABEL = "提交结果尚未确认";

export interface SubmissionState {
  busy: boolean;
  error: ApiError | null;
  uncertain: boolean;
  locked: boolean;
  conflict: boolean;
}

type Action = (ids: ActionIds) => Promise<unknown>;
type Success = (result: unknown) => void;

export class SubmissionController {
  private action: Action | null = null;
  private ids: ActionIds | null = null;
  private onSuccess: Success | null = null;
  private about: unknown = null;
  private state: SubmissionState = { busy: false, error: null, uncertain: false, locked: false, conflict: false };
  private readonly listeners = new Set<() => void>();
  private withdrawPending: (() => void) | null = null;
  private withdrawUncertain: (() => void) | null = null;

  constructor(
    private readonly onFailure: (error: ApiError) => void = () => {},
    private readonly registerWork: WorkRegistrar = () => () => {},
  ) {}

  snapshot(): SubmissionState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get hasAction(): boolean {
    return this.action !== null;
  }

  /** What the form said the stored action is about (given to `execute`), while it is stored. */
  get subject(): unknown {
    return this.about;
  }

  /**
   * Stores `action` with a new set of command identifiers and runs it; ignored while locked.
   * Every run of the stored action gets the same `ids`.
   */
  execute<T>(action: (ids: ActionIds) => Promise<T>, onSuccess?: (result: T) => void, subject: unknown = null): Promise<void> {
    if (this.state.busy || this.state.uncertain) return Promise.resolve();
    this.action = action;
    this.ids = new ActionIds();
    this.onSuccess = (onSuccess as Success | undefined) ?? null;
    this.about = subject;
    return this.run();
  }

  /**
   * Takes over an action whose outcome an earlier page never learned (kept with a draft): it is
   * stored as uncertain with `error`, and only `retry` or `confirmResult` settle it. Refused while
   * the controller already holds an action.
   */
  adopt<T>(action: (ids: ActionIds) => Promise<T>, error: ApiError, onSuccess?: (result: T) => void, subject: unknown = null): boolean {
    if (this.state.busy || this.state.uncertain || this.action !== null) return false;
    this.action = action;
    this.ids = new ActionIds();
    this.onSuccess = (onSuccess as Success | undefined) ?? null;
    this.about = subject;
    this.update({ error, uncertain: true });
    return true;
  }

  /** Sends the stored action again, so the service sees the same command identifiers. */
  retry(): Promise<void> {
    return this.run();
  }

  clear(): void {
    if (this.state.busy || this.state.uncertain) return;
    this.forget();
    this.update({ error: null });
  }

  /**
   * Drops the stored, uncertain action when what it asked for was settled elsewhere (the request
   * it answered is closed): there is nothing left to retry, and its success handler does not run.
   */
  withdraw(): boolean {
    if (this.state.busy || !this.state.uncertain || this.action === null) return false;
    this.forget();
    this.update({ error: null, uncertain: false });
    return true;
  }

  /** Accepts a result learned elsewhere as the outcome of the stored, uncertain action. */
  confirmResult(result: unknown): boolean {
    if (this.state.busy || !this.state.uncertain || this.action === null) return false;
    this.succeed(result);
    return true;
  }

  private async run(): Promise<void> {
    const action = this.action;
    const ids = this.ids ?? (this.ids = new ActionIds());
    if (this.state.busy || action === null) return;
    this.update({ busy: true, error: null });
    let result: unknown;
    try {
      ids.beginRun();
      result = await withActionIds(ids, () => action(ids));
    } catch (thrown) {
      const error = toApiError(thrown);
      const stillUncertain = this.state.uncertain && (error.status === 401 || error.status === 403);
      this.update({ busy: false, error, uncertain: error.uncertain || stillUncertain });
      this.onFailure(error);
      return;
    }
    this.succeed(result);
  }

  private forget(): void {
    this.action = null;
    this.ids = null;
    this.onSuccess = null;
    this.about = null;
  }

  private succeed(result: unknown): void {
    const onSuccess = this.onSuccess;
    this.forget();
    this.update({ busy: false, error: null, uncertain: false });
    onSuccess?.(result);
  }

  private update(change: Partial<Pick<SubmissionState, "busy" | "error" | "uncertain">>): void {
    const next = { ...this.state, ...change };
    next.locked = next.busy || next.uncertain;
    next.conflict = next.error?.code === "version_conflict" || next.error?.code === "invalid_transition";
    this.state = next;
    this.syncWork();
    for (const listener of [...this.listeners]) listener();
  }

  private syncWork(): void {
    if (this.state.busy && !this.withdrawPending) this.withdrawPending = this.registerWork(PENDING_WORK_LABEL, "pending");
    if (!this.state.busy && this.withdrawPending) {
      this.withdrawPending();
      this.withdrawPending = null;
    }
    if (this.state.uncertain && !this.withdrawUncertain) {
      this.withdrawUncertain = this.registerWork(UNCERTAIN_WORK_LABEL, "uncertain");
    }
    if (!this.state.uncertain && this.withdrawUncertain) {
      this.withdrawUncertain();
      this.withdrawUncertain = null;
    }
  }

  /** Withdraws any registered work (the form is going away). */
  dispose(): void {
    this.withdrawPending?.();
    this.withdrawUncertain?.();
    this.withdrawPending = this.withdrawUncertain = null;
    this.listeners.clear();
  }
}
