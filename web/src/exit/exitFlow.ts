// The exit flow's state and rules, without React: reading the service's
// status (one read at a time, stale replies discarded by a generation
// counter), sending shutdown, retry and finish, reacting to the end of the
// service, and the views that follow. The provider renders this state.

import { ApiError } from "../api/errors";
import { newCommandId } from "../api/commandId";
import { createWorkRegistry, type WorkRegistry } from "../workbench/workRegistry";
import {
  compareVersions,
  type ExitAction,
  type ExitClient,
  type ExitView,
  type HostExitRequest,
  isIdentifier,
  parseServiceStatus,
  type ServiceStatus,
  type WorkItem,
  type WorkKind,
} from "./exitTypes";

export const STATUS_POLL_MS = 1_500;

export const RESTARTED_STATUS_MESSAGE = "本地服务已重新启动。旧退出请求不会发送给新服务；请核对新启动的恢复记录。";

export interface ExitFlowState {
  readonly view: ExitView;
  readonly status: ServiceStatus | null;
  readonly pending: ExitAction | null;
  /** The last action that failed, for "重试停止". */
  readonly failedAction: ExitAction | null;
  readonly exitStarted: boolean;
  readonly serviceEnded: boolean;
  readonly retained: boolean;
  readonly quitDecided: boolean;
  readonly uncertain: boolean;
  readonly noticeDismissed: boolean;
  readonly sending: boolean;
  readonly reading: boolean;
  readonly waitingToStart: boolean;
  readonly statusError: ApiError | null;
  readonly actionError: ApiError | null;
  readonly hostRequest: HostExitRequest | null;
  /** The request for which the dialog or the exited view has been shown. */
  readonly presentedRequestId: string | null;
  /** The user chose to close only the window. */
  readonly windowReleased: boolean;
  readonly work: ReadonlyMap<string, WorkItem>;
  /** Unsaved input was registered at some point since the exit started. */
  readonly unsavedDuringExit: boolean;
}

export interface ExitFlowDeps {
  /** The current service client; a replaced client makes a running read repeat. */
  client(): ExitClient;
  /** The service the connection store knows, or null. */
  knownServiceId(): string | null;
  desktopFeatures(): boolean;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  newShutdownId?(): string;
  /** The work registry the workbench shares; the flow makes its own without one. */
  registry?: WorkRegistry;
}

const INITIAL: ExitFlowState = Object.freeze({
  view: "closed",
  status: null,
  pending: null,
  failedAction: null,
  exitStarted: false,
  serviceEnded: false,
  retained: false,
  quitDecided: false,
  uncertain: false,
  noticeDismissed: false,
  sending: false,
  reading: false,
  waitingToStart: false,
  statusError: null,
  actionError: null,
  hostRequest: null,
  presentedRequestId: null,
  windowReleased: false,
  work: new Map(),
  unsavedDuringExit: false,
});

// -- derived rules (pure, on a state)

export function submissionOpen(state: ExitFlowState): boolean {
  for (const item of state.work.values()) if (item.kind === "pending" || item.kind === "uncertain") return true;
  return false;
}

export function hasUnsavedInput(state: ExitFlowState): boolean {
  for (const item of state.work.values()) if (item.kind === "draft" || item.kind === "dialog") return true;
  return false;
}

/**
 * The away screens' note that unsaved input lives only in this page: while
 * such input is registered, and on the stopped service's screen also when it
 * was registered during the exit. The service that could have saved it is
 * gone, and a registration may be withdrawn as the page reacts to that (a
 * component unmounting) before or while the screen shows.
 */
export function showsUnsavedNote(state: ExitFlowState): boolean {
  return hasUnsavedInput(state) || (state.view === "exited" && state.unsavedDuringExit);
}

export function navigationBlocked(state: ExitFlowState): boolean {
  for (const item of state.work.values()) if (item.kind !== "draft") return true;
  return false;
}

export function mismatchShown(state: ExitFlowState): boolean {
  return state.statusError?.code === "service_mismatch" || state.actionError?.code === "service_mismatch";
}

export function exitRecordFailed(state: ExitFlowState): boolean {
  return (state.status?.shutdown?.projects ?? []).some((p) => p?.error_code === "lifecycle_record_failed");
}

export function blocked(state: ExitFlowState): boolean {
  return (
    submissionOpen(state) ||
    state.sending ||
    state.pending !== null ||
    state.uncertain ||
    mismatchShown(state) ||
    exitRecordFailed(state)
  );
}

export function active(state: ExitFlowState): boolean {
  return !state.exitStarted && !state.serviceEnded && !state.quitDecided && state.view !== "left";
}

/** The service is gone or going: it ended, or an exit this page started has reached "exiting". */
export function serviceStopped(state: ExitFlowState): boolean {
  return state.serviceEnded || (state.exitStarted && state.status?.phase === "exiting");
}

export function showsEndNotice(state: ExitFlowState): boolean {
  if (state.view !== "saved" || !state.serviceEnded || state.quitDecided) return false;
  return !(state.noticeDismissed && !submissionOpen(state));
}

/** Whether the status says that the service may be finished: ready, nothing left open. */
export function readyToFinish(state: ExitFlowState): boolean {
  const status = state.status;
  const shutdown = status?.shutdown;
  if (!status || status.phase !== "ready_to_exit" || !shutdown || typeof shutdown.command_id !== "string") return false;
  if (shutdown.native_helpers_closed === false) return false;
  if ((shutdown.projects ?? []).some((p) => p?.readiness_closed === false)) return false;
  return !state.sending && state.pending === null && !mismatchShown(state);
}

function distinctProjectIds(status: ServiceStatus): string[] {
  const ids: string[] = [];
  for (const project of status.projects ?? []) {
    const id = project?.project_id;
    if (typeof id === "string" && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

/** The request's disposition as the flow sees it, before the protocol's own checks. */
export type FlowDisposition =
  | { disposition: "cancelled" | "opening" | "blocked" | "presented" }
  | { disposition: "release"; release: { kind: "window_only" } | { kind: "service_finished"; serviceId: string; commandId: string } };

export function flowDisposition(state: ExitFlowState, request: HostExitRequest): FlowDisposition {
  if (state.hostRequest?.requestId !== request.requestId) return { disposition: "cancelled" };
  if (state.presentedRequestId !== request.requestId) return { disposition: "opening" };
  if (blocked(state)) return { disposition: "blocked" };
  if (state.windowReleased) return { disposition: "release", release: { kind: "window_only" } };
  const status = state.status;
  const shutdown = status?.shutdown;
  if (
    !state.retained &&
    status?.phase === "exiting" &&
    status.service_id === request.serviceId &&
    shutdown?.service_id === request.serviceId &&
    !state.statusError &&
    !state.actionError &&
    !state.reading
  ) {
    return {
      disposition: "release",
      release: { kind: "service_finished", serviceId: request.serviceId, commandId: String(shutdown.command_id ?? "") },
    };
  }
  return { disposition: "presented" };
}

/** Whether a release may be passed on to the host as it is. */
export function wellFormedRelease(state: ExitFlowState, request: HostExitRequest, release: Extract<FlowDisposition, { disposition: "release" }>["release"]): boolean {
  if (release.kind === "window_only") return request.ownership === "attached" || request.serviceEnded || state.serviceEnded;
  return release.serviceId === request.serviceId && isIdentifier(release.commandId);
}

// -- the controller

type Change = { -readonly [K in keyof ExitFlowState]?: ExitFlowState[K] };

export function createExitFlow(deps: ExitFlowDeps) {
  let state: ExitFlowState = INITIAL;
  const listeners = new Set<() => void>();
  let generation = 0;
  let queuedRead: number | null = null;
  let pollTimer: unknown = null;
  let finishedCommand: string | null = null;
  let expectedServiceId: string | null = null;
  let deferredEnd: string | null = null;
  let endedServiceId: string | null = null;
  const endedIds = new Set<string>();
  let disposed = false;
  const newShutdownId = deps.newShutdownId ?? (() => newCommandId("shutdown"));
  const registry = deps.registry ?? createWorkRegistry();
  state = Object.freeze({ ...state, work: registry.getSnapshot() });
  const stopWork = registry.subscribe(() => update({ work: registry.getSnapshot() }));

  function set(change: Change): void {
    let next: ExitFlowState = { ...state, ...change };
    if (next.exitStarted && !next.unsavedDuringExit && hasUnsavedInput(next)) next = { ...next, unsavedDuringExit: true };
    if (
      next.hostRequest &&
      (next.view === "confirm" || next.view === "exited") &&
      next.presentedRequestId !== next.hostRequest.requestId
    ) {
      next = { ...next, presentedRequestId: next.hostRequest.requestId };
    }
    state = Object.freeze(next);
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // ignored
      }
    }
  }

  /** Runs after every change: the status poll and the automatic finish. */
  function follow(): void {
    if (disposed) return;
    const polling = state.exitStarted && !state.serviceEnded && state.status?.phase !== "exiting" && !mismatchShown(state);
    if (polling && pollTimer === null) {
      pollTimer = deps.setTimer(() => {
        pollTimer = null;
        void readStatus();
      }, STATUS_POLL_MS);
    } else if (!polling && pollTimer !== null) {
      deps.clearTimer(pollTimer);
      pollTimer = null;
    }
    if (readyToFinish(state)) {
      const status = state.status!;
      const commandId = String(status.shutdown!.command_id);
      if (finishedCommand !== commandId) {
        finishedCommand = commandId;
        void send({ kind: "finish", commandId, body: { service_id: status.service_id, acknowledge_unconfirmed: false } });
      }
    }
  }

  function update(change: Change): void {
    set(change);
    follow();
  }

  /** The service that the exit concerns: the host's, the kept record's, else the connection's. */
  function concernedService(): string | null {
    return expectedServiceId ?? state.status?.service_id ?? deps.knownServiceId();
  }

  async function readStatus(): Promise<void> {
    if (disposed) return;
    if (state.reading) {
      queuedRead = generation;
      return;
    }
    const readGeneration = generation;
    const client = deps.client();
    update({ reading: true });
    let reply: unknown;
    let failure: ApiError | null = null;
    try {
      reply = await client.service();
    } catch (error) {
      failure = error instanceof ApiError ? error : new ApiError("network_error", String(error), 0);
    }
    if (disposed) return;
    set({ reading: false });
    if (client !== deps.client()) {
      // The connection changed under the read: ask the new client.
      void readStatus();
      return;
    }
    if (readGeneration === generation) {
      if (failure) update({ statusError: failure });
      else applyReply(reply);
    } else {
      follow();
    }
    const queued = queuedRead;
    queuedRead = null;
    if (queued !== null && queued !== readGeneration) void readStatus();
  }

  function applyReply(reply: unknown): void {
    const record = parseServiceStatus(reply);
    const concerned = concernedService();
    if (!record || (concerned !== null && record.service_id !== concerned)) {
      update({ statusError: new ApiError("service_mismatch", RESTARTED_STATUS_MESSAGE, 409), waitingToStart: false });
      return;
    }
    applyStatus(record);
    if (state.waitingToStart) {
      set({ waitingToStart: false });
      startShutdown();
    }
  }

  function applyStatus(record: ServiceStatus): void {
    const kept = state.status;
    if (kept && kept.service_id === record.service_id && compareVersions(record.version, kept.version) === -1) {
      follow();
      return;
    }
    const change: Change = { status: record, statusError: null };
    set(change);
    if (deferredEnd !== null && deferredEnd === record.service_id) {
      const id = deferredEnd;
      deferredEnd = null;
      serviceEnded(id);
    }
    const next: Change = {};
    if (record.service_id !== endedServiceId && record.phase !== "running" && record.phase !== undefined) {
      next.exitStarted = true;
      const closes = (state.quitDecided || (deps.desktopFeatures() && record.phase === "exiting")) && !exitRecordFailed(state);
      if (closes) {
        if (state.view === "confirm" || state.view === "exited") next.view = "closed";
      } else if (state.view !== "saved") {
        next.view = record.phase === "exiting" ? "exited" : "confirm";
      }
    }
    const pending = state.pending;
    if (pending) {
      const command = record.shutdown?.command_id;
      const settled =
        (pending.kind === "shutdown" && command === pending.commandId && record.service_id === pending.body.service_id) ||
        (pending.kind === "retry" && command === pending.commandId && record.phase !== "needs_attention") ||
        (pending.kind === "finish" && command === pending.commandId && record.phase === "exiting");
      if (settled) {
        next.pending = null;
        next.uncertain = false;
        next.failedAction = null;
        next.actionError = null;
      }
    }
    update(next);
  }

  async function send(action: ExitAction): Promise<void> {
    if (state.sending || state.serviceEnded || disposed) return;
    const change: Change = { pending: action, sending: true, actionError: null };
    if (action.kind === "shutdown") {
      change.exitStarted = true;
      if (state.view !== "saved") change.view = "confirm";
    }
    update(change);
    const client = deps.client();
    try {
      let reply: unknown;
      if (action.kind === "shutdown") reply = await client.shutdown(action.body);
      else if (action.kind === "retry") reply = await client.retryShutdown(action.commandId, action.body);
      else reply = await client.finishShutdown(action.commandId, action.body);
      if (disposed) return;
      set({ sending: false, uncertain: false, failedAction: null });
      const record = parseServiceStatus(reply);
      if (record) applyStatus(record);
      else follow();
    } catch (error) {
      if (disposed) return;
      const failure = error instanceof ApiError ? error : new ApiError("network_error", String(error), 0);
      const uncertain = failure.uncertain || (state.uncertain && (failure.status === 401 || failure.status === 403));
      const next: Change = { sending: false, actionError: failure, uncertain, failedAction: action };
      if (action.kind === "shutdown" && !uncertain) {
        next.pending = null;
        if (failure.code === "service_stopping") {
          next.failedAction = null;
        } else {
          next.exitStarted = false;
          if (state.view !== "saved") next.view = "confirm";
        }
      } else if (!uncertain) {
        next.pending = null;
      }
      if (failure.code === "service_scope_changed" || failure.code === "service_mismatch") {
        next.status = null;
        next.failedAction = null;
      }
      update(next);
      if (action.kind === "shutdown" && failure.code === "service_stopping") void readStatus();
    }
  }

  function startShutdown(): void {
    if (submissionOpen(state) || state.statusError || state.actionError || state.sending) return;
    const status = state.status;
    if (!status) {
      set({ waitingToStart: true });
      if (!state.reading) void readStatus();
      return;
    }
    if (status.phase !== "running" || blocked(state)) return;
    if (state.hostRequest && state.hostRequest.serviceId !== status.service_id) return;
    const commandId = newShutdownId();
    void send({
      kind: "shutdown",
      commandId,
      body: {
        command_id: commandId,
        service_id: status.service_id,
        expected_version: status.version,
        project_ids: distinctProjectIds(status),
      },
    });
  }

  function openExit(): void {
    if (state.serviceEnded || state.exitStarted) {
      const exited = state.status?.phase === "exiting" && !deps.desktopFeatures();
      update({ view: exited ? "exited" : "confirm" });
      return;
    }
    generation += 1;
    expectedServiceId = state.hostRequest?.serviceId ?? null;
    update({ status: null, statusError: null, actionError: null, failedAction: null, view: "confirm" });
    void readStatus();
  }

  function serviceEnded(serviceId: string): void {
    if (endedIds.has(serviceId)) return;
    const known = concernedService();
    if (known === null) {
      deferredEnd = serviceId;
      return;
    }
    if (known !== serviceId) return;
    endedIds.add(serviceId);
    endedServiceId = serviceId;
    const quiet = !state.pending && !state.uncertain && !submissionOpen(state);
    const change: Change = { serviceEnded: true };
    if (!state.exitStarted && quiet) change.retained = true;
    const leaves = state.quitDecided || (deps.desktopFeatures() && (state.exitStarted || state.status?.phase === "exiting"));
    if (leaves && quiet && !exitRecordFailed(state)) {
      change.noticeDismissed = true;
      if (state.view === "confirm") change.view = "closed";
    } else {
      change.noticeDismissed = false;
      if (state.view === "closed" || state.view === "left") change.view = "saved";
      else if (state.view === "exited") change.view = deps.desktopFeatures() ? "closed" : "saved";
    }
    update(change);
  }

  /** The shell reports a connected service: a different one ends the old exit. */
  function serviceConnected(serviceId: string): void {
    const concerned = endedServiceId ?? state.status?.service_id ?? null;
    if (concerned === null || concerned === serviceId) return;
    generation += 1;
    endedServiceId = null;
    expectedServiceId = null;
    finishedCommand = null;
    update({
      serviceEnded: false,
      exitStarted: false,
      unsavedDuringExit: false,
      retained: false,
      status: null,
      pending: null,
      failedAction: null,
      uncertain: false,
      statusError: null,
      actionError: null,
      waitingToStart: false,
      view: state.view === "saved" ? "closed" : state.view,
    });
  }

  function setWork(key: string, item: WorkItem | null): void {
    registry.work(key, item);
  }

  function cancel(): void {
    update({ view: state.exitStarted || state.serviceEnded ? "saved" : "closed", waitingToStart: false });
  }

  return {
    getState: () => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    readStatus,
    openExit,
    startShutdown,
    /** "重试关闭": retry the shutdown's command. */
    retryShutdown(): void {
      const status = state.status;
      const commandId = status?.shutdown?.command_id;
      if (!status || typeof commandId !== "string") return;
      void send({ kind: "retry", commandId, body: { service_id: status.service_id } });
    },
    /** "强制退出": finish, acknowledging what stays unconfirmed. */
    forceFinish(): void {
      const status = state.status;
      const commandId = status?.shutdown?.command_id;
      if (!status || typeof commandId !== "string") return;
      void send({ kind: "finish", commandId, body: { service_id: status.service_id, acknowledge_unconfirmed: true } });
    },
    /** "重试停止": the failed action again, same command id and body. */
    retryFailed(): void {
      const action = state.failedAction;
      if (action) void send(action);
    },
    cancel,
    leavePage(): void {
      update({ view: "left" });
    },
    returnToWorkbench(): void {
      update({ view: state.exitStarted || state.serviceEnded ? "saved" : "closed" });
    },
    showSavedPage(): void {
      update({ view: "saved" });
    },
    dismissNotice(): void {
      if (!submissionOpen(state)) update({ noticeDismissed: true });
    },
    serviceEnded,
    serviceConnected,
    /** A new close request clears the quit decision; a decision sets or clears it. */
    closeRequested(): void {
      update({ quitDecided: false });
    },
    closeDecided(action: "tray" | "quit" | "cancel"): void {
      if (action === "quit") update({ quitDecided: true, view: state.view === "confirm" ? "closed" : state.view });
      else update({ quitDecided: false });
    },
    /** "关闭窗口" and "仅关闭窗口": release the window to the host when nothing blocks. */
    releaseWindow(): boolean {
      const request = state.hostRequest;
      if (!request || blocked(state)) return false;
      if (!(request.serviceEnded || state.serviceEnded || (request.ownership === "attached" && !state.exitStarted))) return false;
      update({ windowReleased: true });
      return true;
    },
    setHostRequest(request: HostExitRequest | null): void {
      if (request?.requestId !== state.hostRequest?.requestId) update({ hostRequest: request, windowReleased: false });
      else update({ hostRequest: request });
    },
    setWork,
    /** Registers work under a fresh key; answers the function that withdraws it. */
    register: (label: string, kind: WorkKind): (() => void) => registry.register(label, kind),
    registry,
    dispose(): void {
      disposed = true;
      stopWork();
      if (pollTimer !== null) deps.clearTimer(pollTimer);
      pollTimer = null;
    },
  };
}

export type ExitFlow = ReturnType<typeof createExitFlow>;
