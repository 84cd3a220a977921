// Turns topic events, focus, visibility and fallback intervals into re-reads
// for one screen.

import { useEffect, useRef } from "react";
import { browserSignals, type PageSignals } from "./pageSignals";
import { serviceEvents, type ServiceStreamStatus, type TopicPayload } from "./serviceEvents";

export interface RefreshOptions {
  onRefresh: () => void;
  topics: readonly string[];
  match?: (topic: string, payload: TopicPayload) => boolean;
  debounceMs?: number;
  /** Polling while the stream is live; null for none. */
  liveFallbackMs?: number | null;
  /** Polling while the stream is not live; none when absent. */
  fallbackMs?: number | null;
  getFallbackMs?: () => number | null;
  immediate?: boolean;
  refreshOnFocus?: boolean;
  refreshOnVisible?: boolean;
  shouldAutoRefresh?: () => boolean;
}

export interface EventSource {
  subscribeTopic(topic: string, listener: (payload: TopicPayload) => void): () => void;
  subscribeStatus(listener: (status: ServiceStreamStatus) => void): () => void;
  getStatus(): ServiceStreamStatus;
}

/** Starts a schedule; the returned function stops it. Options are read live through `get`. */
export function startRefreshSchedule(
  get: () => RefreshOptions,
  source: EventSource = serviceEvents(),
  signals: PageSignals = browserSignals,
): () => void {
  const opt = () => {
    const o = get();
    return {
      ...o,
      debounceMs: o.debounceMs ?? 400,
      liveFallbackMs: o.liveFallbackMs === undefined ? 45000 : o.liveFallbackMs,
      fallbackMs: o.fallbackMs ?? null,
      immediate: o.immediate ?? true,
      refreshOnFocus: o.refreshOnFocus ?? true,
      refreshOnVisible: o.refreshOnVisible ?? true,
    };
  };
  let stale = false;
  let debounce: ReturnType<typeof setTimeout> | null = null;
  let poll: ReturnType<typeof setTimeout> | null = null;
  let pollRepeats = false;
  let live = source.getStatus() === "live";
  let stopped = false;

  const allowed = () => {
    const check = get().shouldAutoRefresh;
    return !check || check();
  };
  const run = () => {
    if (!stopped) get().onRefresh();
  };
  const clearDebounce = () => {
    if (debounce !== null) clearTimeout(debounce);
    debounce = null;
  };
  const stopPolling = () => {
    if (poll !== null) (pollRepeats ? clearInterval : clearTimeout)(poll);
    poll = null;
  };
  const pollTick = () => {
    if (allowed()) run();
  };
  const nextInterval = (): number | null => {
    const o = opt();
    if (o.getFallbackMs) {
      const answer = o.getFallbackMs();
      if (answer === null || answer === undefined) return null;
      if (!live) return answer;
      return o.liveFallbackMs === null ? null : Math.max(answer, o.liveFallbackMs);
    }
    return live ? o.liveFallbackMs : o.fallbackMs;
  };
  const startPolling = () => {
    stopPolling();
    if (stopped || !signals.isVisible()) return;
    const interval = nextInterval();
    if (interval === null || !(interval > 0)) return;
    if (opt().getFallbackMs) {
      pollRepeats = false;
      poll = setTimeout(() => {
        poll = null;
        pollTick();
        startPolling();
      }, interval);
    } else {
      pollRepeats = true;
      poll = setInterval(pollTick, interval);
    }
  };

  const onEvent = (topic: string, payload: TopicPayload) => {
    const match = get().match;
    if (topic !== "resync" && match && !match(topic, payload)) return;
    if (!signals.isVisible()) {
      stale = true;
      return;
    }
    if (!allowed()) return;
    const wait = opt().debounceMs;
    clearDebounce();
    if (wait <= 0) return run();
    debounce = setTimeout(() => {
      debounce = null;
      run();
    }, wait);
  };

  const topics = new Set([...get().topics, "resync"]);
  const offs = [...topics].map((topic) => source.subscribeTopic(topic, (payload) => onEvent(topic, payload)));
  offs.push(
    source.subscribeStatus((status) => {
      const next = status === "live";
      if (next === live) return;
      live = next;
      startPolling();
    }),
  );
  offs.push(
    signals.onVisibilityChange(() => {
      if (signals.isVisible()) {
        startPolling();
        if (opt().refreshOnVisible || stale) {
          stale = false;
          if (allowed()) run();
        }
      } else {
        stopPolling();
        clearDebounce();
      }
    }),
  );
  offs.push(
    signals.onFocus(() => {
      if (opt().refreshOnFocus && signals.isVisible() && allowed()) run();
    }),
  );

  if (opt().immediate) {
    if (signals.isVisible()) run();
    else stale = true;
  }
  startPolling();

  return () => {
    stopped = true;
    clearDebounce();
    stopPolling();
    for (const off of offs) off();
  };
}

/** A screen's schedule; a change of `enabled` or `scopeKey` restarts it. */
export function useRefreshScheduler(options: RefreshOptions & { enabled: boolean; scopeKey?: string }): void {
  const latest = useRef(options);
  latest.current = options;
  const topicsKey = options.topics.join("\n");
  useEffect(() => {
    if (!options.enabled) return undefined;
    return startRefreshSchedule(() => latest.current);
  }, [options.enabled, options.scopeKey, topicsKey]);
}
