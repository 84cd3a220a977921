// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFlowPolling, type FlowPolling } from "./useFlowPolling";

// The stream's status and topics, driven by hand.
const stream = vi.hoisted(() => ({ live: false, topics: new Map<string, () => void>() }));
vi.mock("./useServiceEvents", () => ({
  useServiceStreamStatus: () => (stream.live ? "live" : "connecting"),
  useServiceTopic: (topic: string, listener: () => void, enabled = true) => {
    if (enabled) stream.topics.set(topic, listener);
    else stream.topics.delete(topic);
  },
}));

let visibility: DocumentVisibilityState | "prerender" = "visible";
function setVisibility(next: typeof visibility) {
  visibility = next;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility as DocumentVisibilityState);
  visibility = "visible";
  stream.live = false;
  stream.topics.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const interval = (live: boolean) => (live ? 5000 : 1000);

function poll(options: Partial<FlowPolling> = {}) {
  const read = vi.fn();
  const view = renderHook((props: FlowPolling) => useFlowPolling(read, props), {
    initialProps: { active: true, intervalMs: interval, timerReadsWhen: "visible", ...options },
  });
  return { read, view };
}

describe("flow polling", () => {
  it.each([
    [false, 1000],
    [true, 5000],
  ])("with the stream live %s reads every %i ms while active, and stops when the flow ends", (live, period) => {
    stream.live = live;
    const { read, view } = poll();
    vi.advanceTimersByTime(period - 1);
    expect(read).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(read).toHaveBeenCalledTimes(1);
    view.rerender({ active: false, intervalMs: interval, timerReadsWhen: "visible" });
    vi.advanceTimersByTime(period * 3);
    expect(read).toHaveBeenCalledTimes(1);
    expect(stream.topics.size).toBe(0);
  });

  it.each([
    ["visible", "hidden", 0],
    ["not-hidden", "hidden", 0],
    ["visible", "prerender", 0],
    ["not-hidden", "prerender", 3],
  ] as const)("timed reads wanting a %s page on a %s page: %i", (timerReadsWhen, state, reads) => {
    const { read } = poll({ timerReadsWhen });
    visibility = state;
    vi.advanceTimersByTime(3000);
    expect(read).toHaveBeenCalledTimes(reads);
  });

  it("reads at once when the page is shown again and on each flow topic, but not on a hidden page", () => {
    const { read } = poll();
    setVisibility("hidden");
    stream.topics.get("operation")?.();
    expect(read).not.toHaveBeenCalled();
    setVisibility("visible");
    expect(read).toHaveBeenCalledTimes(1);
    for (const topic of ["operation", "agents", "resync"]) stream.topics.get(topic)?.();
    expect(read).toHaveBeenCalledTimes(4);
  });
});
