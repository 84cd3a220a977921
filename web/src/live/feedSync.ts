// Keeps one feed view (project, conversation, scope) current: paged reads by
// revision, merging, compaction, scheduling of the next read, invalidations
// from the feed stream and earlier history.

import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { clientKey } from "../api/clients";
import { asServiceError, LiveError, type ServiceErrorLike } from "./errors";
import { asFeedPage, type FeedClient, type FeedQuery } from "./feedClient";
import { compactActivities, isActiveState, mergeFeedPage, type MergeMode } from "./feedMerge";
import { subscribeProjectFeed, type FeedListener } from "./feedStream";
import { EMPTY_FEED, type Feed, type FeedActivity, type FeedPage, type FeedScope } from "./feedTypes";
import { browserSignals, type PageSignals } from "./pageSignals";
import { compareRevisions, isNewerRevision } from "./revision";

export const MAX_PAGES_PER_LOAD = 8;
export const NEXT_PAGE_MS = 16;
export const LIVE_POLL_MS = 30000;
export const ACTIVE_POLL_MS = 700;
export const IDLE_POLL_MS = 3000;

export interface FeedSyncState {
  feed: Feed;
  loaded: boolean;
  error: ServiceErrorLike | null;
  visibleError: ServiceErrorLike | null;
  failures: number;
  streamStatus: "live" | "disconnected";
  refreshing: boolean;
  retrying: boolean;
  loadingEarlier: boolean;
  earlierError: ServiceErrorLike | null;
}

export interface FeedSyncOptions {
  client: FeedClient;
  projectId: string;
  scope: FeedScope;
  limit?: number;
  onFailure?: (error: ServiceErrorLike) => void;
  onSuccess?: () => void;
  onInvalidate?: (rev: string) => void;
}

export interface FeedSyncEnv {
  signals: PageSignals;
  subscribe: (client: FeedClient, projectId: string, listener: FeedListener) => () => void;
}

function hasActiveWork(feed: Feed): boolean {
  for (const turn of feed.turns.values()) if (isActiveState(turn.state)) return true;
  for (const run of feed.runs.values()) if (isActiveState(run.turn_state)) return true;
  return false;
}

export function visibleFeedError(state: Pick<FeedSyncState, "error" | "failures" | "loaded" | "feed">): ServiceErrorLike | null {
  const { error } = state;
  if (!error) return null;
  if (state.failures >= 2 || error.status === 401) return error;
  if (!state.loaded && state.feed.messages.size === 0 && state.feed.turns.size === 0) return error;
  return null;
}

/** The state before the first load (and of a view that is not enabled). */
const IDLE_SYNC_STATE: FeedSyncState = {
  feed: EMPTY_FEED,
  loaded: false,
  error: null,
  visibleError: null,
  failures: 0,
  streamStatus: "disconnected",
  refreshing: false,
  retrying: false,
  loadingEarlier: false,
  earlierError: null,
};

export class FeedSync {
  private state: FeedSyncState;
  private readonly listeners = new Set<() => void>();
  private generation = 0;
  private loading = false;
  private requested = false;
  private stopped401 = false;
  private pagesRemain = false;
  private nextTimer: ReturnType<typeof setTimeout> | null = null;
  private cancelFrame: (() => void) | null = null;
  private offs: Array<() => void> = [];
  private disposed = false;

  constructor(
    private readonly options: FeedSyncOptions,
    private readonly env: FeedSyncEnv = { signals: browserSignals, subscribe: subscribeProjectFeed },
  ) {
    this.state = { ...IDLE_SYNC_STATE };
  }

  getState = (): FeedSyncState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts (or, after `dispose`, restarts) following the feed. */
  start(): void {
    this.disposed = false;
    this.offs.push(
      this.env.subscribe(this.options.client, this.options.projectId, {
        invalidate: (rev) => this.invalidate(rev),
        live: (flag) => this.setLive(flag),
      }),
    );
    this.offs.push(
      this.env.signals.onVisibilityChange(() => {
        if (this.env.signals.isVisible()) {
          if (!this.stopped401) void this.load(false);
        } else {
          this.clearNext();
        }
      }),
    );
    if (this.env.signals.isVisible()) void this.load(false);
  }

  dispose(): void {
    this.disposed = true;
    this.generation += 1;
    // A read of earlier history still out is superseded; a restart may read again.
    if (this.state.loadingEarlier) this.state = { ...this.state, loadingEarlier: false };
    this.loading = false;
    this.requested = false;
    this.clearNext();
    this.cancelFrame?.();
    this.cancelFrame = null;
    for (const off of this.offs) off();
    this.offs = [];
  }

  refresh = (): void => {
    void this.load(false);
  };

  retry = (): void => {
    this.generation += 1;
    this.loading = false;
    this.requested = false;
    this.stopped401 = false;
    // A read of earlier history still out is superseded (its answer is dropped); allow another.
    this.set({ failures: 0, loadingEarlier: false });
    void this.load(true);
  };

  loadActivity = (activity: Pick<FeedActivity, "id">): Promise<unknown> => {
    const { client, projectId } = this.options;
    if (!client.activity) return Promise.reject(new LiveError("request_failed", "请求未成功，请刷新状态后重试。", 0));
    return client.activity(projectId, activity.id);
  };

  loadDetail = (activity: Pick<FeedActivity, "id">, detail: string): Promise<unknown> => {
    const { client, projectId } = this.options;
    if (!client.activityDetail) return Promise.reject(new LiveError("request_failed", "请求未成功，请刷新状态后重试。", 0));
    return client.activityDetail(projectId, activity.id, detail);
  };

  loadEarlier = async (): Promise<void> => {
    const cursor = this.state.feed.history;
    if (cursor === null || this.state.loadingEarlier) return;
    const generation = this.generation;
    this.set({ loadingEarlier: true, earlierError: null });
    try {
      const page = asFeedPage(await this.options.client.feed(this.options.projectId, { ...this.scopeQuery(), before: cursor, ...this.limit() }));
      if (generation !== this.generation) return;
      const before = typeof page.history_before === "string" ? page.history_before : null;
      if (before !== null && compareRevisions(before, cursor) >= 0) {
        throw new LiveError("history_cursor_stalled", "历史读取未推进，请重试。", 409);
      }
      const merged = mergeFeedPage(this.state.feed, page, "earlier");
      this.set({ feed: merged.feed, loadingEarlier: false });
    } catch (thrown) {
      if (generation !== this.generation) return;
      const error = asServiceError(thrown);
      this.set({ loadingEarlier: false, earlierError: error });
      this.options.onFailure?.(error);
    }
  };

  // ---- internals -------------------------------------------------------

  private set(patch: Partial<FeedSyncState>): void {
    if (this.disposed) return;
    const next = { ...this.state, ...patch };
    next.visibleError = visibleFeedError(next);
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private scopeQuery(): FeedQuery {
    const { scope } = this.options;
    return scope.kind === "run" ? { scope: "run", task: scope.task, run: scope.run } : { scope: "main" };
  }

  private limit(): FeedQuery {
    return this.options.limit === undefined ? {} : { limit: this.options.limit };
  }

  private clearNext(): void {
    if (this.nextTimer !== null) clearTimeout(this.nextTimer);
    this.nextTimer = null;
  }

  private async load(manual: boolean): Promise<void> {
    if (this.disposed) return;
    if (this.stopped401 && !manual) return;
    if (this.loading) {
      this.requested = true;
      return;
    }
    this.clearNext();
    this.loading = true;
    const generation = this.generation;
    if (manual) this.set({ refreshing: true, retrying: true });
    const base = this.state.feed;
    let feed = base;
    const merged: Array<{ page: FeedPage; mode: MergeMode }> = [];
    let anyPage = false;
    let touched = false;
    let failure: ServiceErrorLike | null = null;
    this.pagesRemain = false;
    for (let pages = 0; pages < MAX_PAGES_PER_LOAD; pages++) {
      const since = feed.rev;
      let page;
      try {
        page = asFeedPage(
          await this.options.client.feed(this.options.projectId, {
            ...this.scopeQuery(),
            ...(since !== null ? { since } : {}),
            ...this.limit(),
          }),
        );
      } catch (thrown) {
        if (generation !== this.generation) return;
        failure = asServiceError(thrown);
        break;
      }
      if (generation !== this.generation) return;
      const mode: MergeMode = since === null ? "first" : "since";
      const result = mergeFeedPage(feed, page, mode, { deferCompaction: true });
      merged.push({ page, mode });
      feed = result.feed;
      touched ||= result.touchedRecords;
      anyPage = true;
      const advanced = typeof page.rev === "string" && isNewerRevision(page.rev, since);
      this.pagesRemain = page.more === true && advanced;
      if (!this.pagesRemain || !this.env.signals.isVisible()) break;
    }
    // Earlier history that arrived meanwhile stays: the pages go on top of the current feed.
    if (this.state.feed !== base) {
      feed = this.state.feed;
      for (const { page, mode } of merged) feed = mergeFeedPage(feed, page, mode, { deferCompaction: true }).feed;
    }
    if (touched) feed = compactActivities(feed);
    this.loading = false;
    if (failure) {
      if (failure.status === 401) this.stopped401 = true;
      this.set({
        feed,
        loaded: this.state.loaded || anyPage,
        error: failure,
        failures: this.state.failures + 1,
        refreshing: false,
        retrying: false,
      });
      this.options.onFailure?.(failure);
    } else {
      this.set({ feed, loaded: true, error: null, failures: 0, refreshing: false, retrying: false });
      this.options.onSuccess?.();
    }
    this.scheduleNext(failure !== null);
  }

  private scheduleNext(failed: boolean): void {
    this.clearNext();
    if (this.disposed || this.stopped401 || !this.env.signals.isVisible()) return;
    if (this.requested) {
      this.requested = false;
      void this.load(false);
      return;
    }
    let delay: number;
    if (this.state.failures > 0) delay = Math.min(30000, 3000 * 2 ** (this.state.failures - 1));
    else if (this.pagesRemain && !failed) delay = NEXT_PAGE_MS;
    else if (this.state.streamStatus === "live") delay = LIVE_POLL_MS;
    else if (hasActiveWork(this.state.feed)) delay = ACTIVE_POLL_MS;
    else delay = IDLE_POLL_MS;
    this.nextTimer = setTimeout(() => {
      this.nextTimer = null;
      void this.load(false);
    }, delay);
  }

  private invalidate(rev: string): void {
    if (!this.env.signals.isVisible() || this.cancelFrame) return;
    const current = this.state.feed.rev;
    if (current !== null && !isNewerRevision(rev, current)) return;
    this.cancelFrame = this.env.signals.nextFrame(() => {
      this.cancelFrame = null;
      if (this.state.failures === 0) void this.load(false);
      this.options.onInvalidate?.(rev);
    });
  }

  private setLive(flag: boolean): void {
    const was = this.state.streamStatus === "live";
    this.set({ streamStatus: flag ? "live" : "disconnected" });
    // A pending poll follows the new interval.
    if (flag && !was && this.nextTimer !== null) this.scheduleNext(false);
    if (was && !flag && this.state.failures === 0 && !this.stopped401 && this.env.signals.isVisible()) void this.load(false);
  }
}

export interface UseFeedSync extends FeedSyncState {
  refresh(): void;
  retry(): void;
  loadEarlier(): Promise<void>;
  loadActivity(activity: Pick<FeedActivity, "id">): Promise<unknown>;
  loadDetail(activity: Pick<FeedActivity, "id">, detail: string): Promise<unknown>;
}

/**
 * One feed view for a screen; a new project, conversation or scope starts from an empty feed. A
 * client of the same binding (origin, token, project, conversation) made on a later render keeps
 * the view.
 */
export function useFeedSync(options: FeedSyncOptions & { enabled: boolean }): UseFeedSync {
  const { client, projectId, scope, limit, enabled } = options;
  const scopeKey = scope.kind === "main" ? "main" : `${scope.task}\n${scope.run}`;
  const latestClient = useRef(client);
  latestClient.current = client;
  const binding = clientKey(client) ?? client;
  const callbacks = useMemo(() => ({ current: options }), []);
  callbacks.current = options;
  const sync = useMemo(
    () =>
      enabled
        ? new FeedSync({
            client: latestClient.current,
            projectId,
            scope,
            limit,
            onFailure: (e) => callbacks.current.onFailure?.(e),
            onSuccess: () => callbacks.current.onSuccess?.(),
            onInvalidate: (rev) => callbacks.current.onInvalidate?.(rev),
          })
        : null,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [enabled, binding, projectId, scopeKey, limit],
  );
  useEffect(() => {
    if (!sync) return undefined;
    sync.start();
    return () => sync.dispose();
  }, [sync]);
  const state = useSyncExternalStore(
    sync ? sync.subscribe : noopSubscribe,
    sync ? sync.getState : idleState,
    sync ? sync.getState : idleState,
  );
  return {
    ...state,
    refresh: sync?.refresh ?? noop,
    retry: sync?.retry ?? noop,
    loadEarlier: sync?.loadEarlier ?? (async () => undefined),
    loadActivity: sync?.loadActivity ?? (() => Promise.resolve(null)),
    loadDetail: sync?.loadDetail ?? (() => Promise.resolve(null)),
  };
}

const noop = () => undefined;
const noopSubscribe = () => noop;
const idleState = () => IDLE_SYNC_STATE;
