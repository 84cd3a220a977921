// Reads a project's team overview for every subscriber at once: one poller
// per service client and project, its pace set by the most eager subscriber,
// slowed after failures, while the event stream is live, and while nothing
// is happening; stopped after a 401 until a read is forced.

import { ApiError } from "../api/errors";

export const MAX_BACKOFF_MS = 60_000;
export const LIVE_STREAM_MIN_MS = 60_000;
export const IDLE_MIN_MS = 20_000;
export const IDLE_RULE_FROM_MS = 8_000;
export const EVENT_READ_DELAY_MS = 300;
export const FRESH_REPLY_MS = 1_000;

export interface OverviewItem {
  conversation_id?: string;
  name?: string;
  status?: string;
  detail?: {
    execution_active?: boolean;
    attention?: { questions?: unknown; approvals?: unknown; recoveries?: unknown } | null;
    task_counts?: Record<string, unknown> | null;
  } | null;
  [key: string]: unknown;
}

export interface PollerSubscriber {
  intervalMs: number;
  /** Also reads while the page is hidden. */
  background: boolean;
  onReply(items: OverviewItem[]): void;
  /** A read failed; the poller keeps its own pace. */
  onError?(error: unknown): void;
}

export interface DelayInput {
  /** Intervals of the subscribers that read now. */
  readingIntervals: number[];
  stoppedByAuth: boolean;
  failures: number;
  streamLive: boolean;
  lastIdle: boolean;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** Whether the overview shows nothing under way and nothing waiting for anyone. */
export function overviewIdle(items: OverviewItem[]): boolean {
  return items.every((item) => {
    if (item.status === "running" || item.status === "needs_attention") return false;
    const detail = item.detail;
    if (!detail) return true;
    if (detail.execution_active === true) return false;
    const tasks = detail.task_counts ?? {};
    for (const key of ["running", "pending_execution", "awaiting_authorization", "needs_attention"]) {
      if (count(tasks[key]) > 0) return false;
    }
    const attention = detail.attention ?? {};
    return count(attention.questions) === 0 && count(attention.approvals) === 0 && count(attention.recoveries) === 0;
  });
}

/** Milliseconds to the next read, or null for none. */
export function nextDelay(input: DelayInput): number | null {
  if (input.stoppedByAuth || input.readingIntervals.length === 0) return null;
  const interval = Math.min(...input.readingIntervals);
  if (input.failures > 0) {
    return Math.max(interval, Math.min(MAX_BACKOFF_MS, interval * 2 ** (input.failures - 1)));
  }
  if (input.streamLive) return Math.max(interval, LIVE_STREAM_MIN_MS);
  if (interval >= IDLE_RULE_FROM_MS && input.lastIdle) return Math.max(interval, IDLE_MIN_MS);
  return interval;
}

export interface PollerDeps {
  read(): Promise<OverviewItem[]>;
  now(): number;
  pageVisible(): boolean;
  streamLive(): boolean;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export function createTeamOverviewPoller(deps: PollerDeps) {
  const subscribers = new Set<PollerSubscriber>();
  let last: { items: OverviewItem[]; at: number } | null = null;
  let failures = 0;
  let stoppedByAuth = false;
  let timer: unknown = null;
  let reading = false;
  let again = false;

  const readingIntervals = () =>
    [...subscribers].filter((s) => s.background || deps.pageVisible()).map((s) => s.intervalMs);

  function schedule(delayOverride?: number): void {
    if (timer !== null) deps.clearTimer(timer);
    timer = null;
    const delay =
      delayOverride ??
      nextDelay({
        readingIntervals: readingIntervals(),
        stoppedByAuth,
        failures,
        streamLive: deps.streamLive(),
        lastIdle: last !== null && overviewIdle(last.items),
      });
    if (delay === null || subscribers.size === 0) return;
    timer = deps.setTimer(() => {
      timer = null;
      void read();
    }, delay);
  }

  async function read(): Promise<void> {
    if (reading) {
      again = true;
      return;
    }
    reading = true;
    try {
      const items = await deps.read();
      failures = 0;
      last = { items: Array.isArray(items) ? items : [], at: deps.now() };
      for (const subscriber of [...subscribers]) {
        try {
          subscriber.onReply(last.items);
        } catch {
          // One subscriber's failure does not keep the reply from the others.
        }
      }
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) stoppedByAuth = true;
      else failures += 1;
      for (const subscriber of [...subscribers]) {
        try {
          subscriber.onError?.(error);
        } catch {
          // As for replies: one subscriber does not keep the failure from the others.
        }
      }
    } finally {
      reading = false;
    }
    if (again && !stoppedByAuth) {
      again = false;
      void read();
      return;
    }
    again = false;
    schedule();
  }

  return {
    subscribe(subscriber: PollerSubscriber): () => void {
      subscribers.add(subscriber);
      if (last && deps.now() - last.at < FRESH_REPLY_MS) subscriber.onReply(last.items);
      if (timer === null && !reading) {
        if (last === null && !stoppedByAuth) void read();
        else schedule();
      } else if (!reading) {
        schedule();
      }
      return () => {
        subscribers.delete(subscriber);
        if (subscribers.size === 0 && timer !== null) {
          deps.clearTimer(timer);
          timer = null;
        } else if (!reading) {
          schedule();
        }
      };
    },
    /** A service event that concerns the project: read shortly. */
    eventArrived(): void {
      if (stoppedByAuth || subscribers.size === 0) return;
      schedule(EVENT_READ_DELAY_MS);
    },
    /** The page became visible or focused: failures are forgotten and it reads at once. */
    pageShown(): void {
      failures = 0;
      if (stoppedByAuth || subscribers.size === 0) return;
      if (timer !== null) deps.clearTimer(timer);
      timer = null;
      void read();
    },
    /** Reads now, also after a 401. */
    forceRead(): void {
      stoppedByAuth = false;
      if (timer !== null) deps.clearTimer(timer);
      timer = null;
      void read();
    },
    /** The page was hidden or a subscriber changed: re-plan the next read. */
    replan(): void {
      if (!reading) schedule();
    },
    stop(): void {
      subscribers.clear();
      if (timer !== null) deps.clearTimer(timer);
      timer = null;
    },
  };
}

export type TeamOverviewPoller = ReturnType<typeof createTeamOverviewPoller>;

/** One poller per service client and project. */
const pollers = new WeakMap<object, Map<string, TeamOverviewPoller>>();

export function sharedPoller(client: object, projectId: string, make: () => TeamOverviewPoller): TeamOverviewPoller {
  let byProject = pollers.get(client);
  if (!byProject) pollers.set(client, (byProject = new Map()));
  let poller = byProject.get(projectId);
  if (!poller) byProject.set(projectId, (poller = make()));
  return poller;
}
