import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { manualSignals } from "./pageSignals";
import { projectTopicMatch } from "./refreshPresets";
import { startRefreshSchedule, type EventSource, type RefreshOptions } from "./refreshScheduler";
import type { ServiceStreamStatus, TopicPayload } from "./serviceEvents";

function fakeEvents(initial: ServiceStreamStatus = "connecting") {
  let status = initial;
  const topics = new Map<string, Set<(p: TopicPayload) => void>>();
  const statuses = new Set<(s: ServiceStreamStatus) => void>();
  const source: EventSource & { emit(topic: string, payload?: TopicPayload): void; setStatus(s: ServiceStreamStatus): void } = {
    subscribeTopic(topic, listener) {
      if (!topics.has(topic)) topics.set(topic, new Set());
      topics.get(topic)!.add(listener);
      return () => topics.get(topic)!.delete(listener);
    },
    subscribeStatus(listener) {
      statuses.add(listener);
      return () => statuses.delete(listener);
    },
    getStatus: () => status,
    emit: (topic, payload = {}) => topics.get(topic)?.forEach((l) => l(payload)),
    setStatus(next) {
      status = next;
      statuses.forEach((l) => l(next));
    },
  };
  return source;
}

function schedule(options: Partial<RefreshOptions>, status?: ServiceStreamStatus) {
  const events = fakeEvents(status);
  const signals = manualSignals(true);
  const onRefresh = vi.fn();
  const all: RefreshOptions = { onRefresh, topics: ["conversation", "projects"], ...options };
  const stop = startRefreshSchedule(() => all, events, signals);
  return { events, signals, onRefresh, stop };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("refresh scheduler", () => {
  it("refreshes once after the debounce of the last matching event; resync always counts", () => {
    const { events, onRefresh } = schedule({ immediate: false, debounceMs: 600, match: (_t, p) => p.project_id === "P" });
    events.emit("conversation", { project_id: "P" });
    vi.advanceTimersByTime(500);
    events.emit("projects", { project_id: "P" });
    events.emit("conversation", { project_id: "other" });
    vi.advanceTimersByTime(599);
    expect(onRefresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    events.emit("resync", { reason: "reconnected" });
    vi.advanceTimersByTime(600);
    expect(onRefresh).toHaveBeenCalledTimes(2);
  });

  it("marks a hidden screen stale and refreshes it when shown", () => {
    const { events, signals, onRefresh } = schedule({ immediate: false, refreshOnVisible: false, debounceMs: 0 });
    signals.setVisible(false);
    events.emit("conversation");
    expect(onRefresh).not.toHaveBeenCalled();
    signals.setVisible(true);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    signals.setVisible(false);
    signals.setVisible(true);
    expect(onRefresh).toHaveBeenCalledTimes(1);
  });

  it("polls at the fallback interval while not live and the live interval while live, never while hidden", () => {
    const { events, signals, onRefresh } = schedule({ immediate: false, fallbackMs: 8000, liveFallbackMs: 30000, refreshOnVisible: false });
    vi.advanceTimersByTime(16000);
    expect(onRefresh).toHaveBeenCalledTimes(2);
    events.setStatus("live");
    vi.advanceTimersByTime(29999);
    expect(onRefresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(onRefresh).toHaveBeenCalledTimes(3);
    signals.setVisible(false);
    vi.advanceTimersByTime(120000);
    expect(onRefresh).toHaveBeenCalledTimes(3);
  });

  it("chains intervals from getFallbackMs, respects the live floor and stops on null", () => {
    const answers = [1500, 1500, null];
    const { onRefresh } = schedule({ immediate: false, getFallbackMs: () => answers.shift() ?? null });
    vi.advanceTimersByTime(1500);
    expect(onRefresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1500);
    expect(onRefresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(60000);
    expect(onRefresh).toHaveBeenCalledTimes(2);

    const live = schedule({ immediate: false, getFallbackMs: () => 1500 }, "live");
    vi.advanceTimersByTime(44999);
    expect(live.onRefresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(live.onRefresh).toHaveBeenCalledTimes(1);
  });

  it("skips automatic refreshes while shouldAutoRefresh answers false, runs at once and on focus", () => {
    let allow = false;
    const { events, signals, onRefresh, stop } = schedule({ fallbackMs: 1000, debounceMs: 0, shouldAutoRefresh: () => allow });
    expect(onRefresh).toHaveBeenCalledTimes(1);
    events.emit("conversation");
    vi.advanceTimersByTime(5000);
    signals.focus();
    expect(onRefresh).toHaveBeenCalledTimes(1);
    allow = true;
    signals.focus();
    expect(onRefresh).toHaveBeenCalledTimes(2);
    stop();
    events.emit("conversation");
    vi.advanceTimersByTime(5000);
    expect(onRefresh).toHaveBeenCalledTimes(2);
  });
});

describe("project topic filter", () => {
  it.each([
    ["conversation", { project_id: "P" }, undefined, true],
    ["conversation", { project_id: "Q" }, undefined, false],
    ["conversation", { project_id: "P", conversation_id: "C" }, "C", true],
    ["conversation", { project_id: "P" }, "C", true],
    ["conversation", { project_id: "P", conversation_id: "D" }, "C", false],
    ["projects", {}, "C", true],
    ["projects", { project_id: "P" }, undefined, true],
    ["projects", { project_id: "Q" }, undefined, false],
    ["agents", { project_id: "Q" }, undefined, true],
  ])("%s %o for conversation %s counts: %s", (topic, payload, conversation, expected) => {
    expect(projectTopicMatch("P", conversation)(topic, payload)).toBe(expected);
  });
});
