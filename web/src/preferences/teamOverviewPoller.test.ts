import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { createTeamOverviewPoller, nextDelay, type OverviewItem, overviewIdle } from "./teamOverviewPoller";

describe("the delay to the next read", () => {
  const base = { readingIntervals: [8000, 15000], stoppedByAuth: false, failures: 0, streamLive: false, lastIdle: false };
  it.each([
    ["the smallest interval", {}, 8000],
    ["nobody reads", { readingIntervals: [] }, null],
    ["stopped by a 401", { stoppedByAuth: true }, null],
    ["one failure", { failures: 1 }, 8000],
    ["three failures double twice", { failures: 3 }, 32000],
    ["many failures are capped", { failures: 9 }, 60000],
    ["the cap never goes below the interval", { failures: 9, readingIntervals: [90000] }, 90000],
    ["a live stream slows to a minute", { streamLive: true }, 60000],
    ["failures before the live stream", { streamLive: true, failures: 2 }, 16000],
    ["idle at 8 s or more", { lastIdle: true }, 20000],
    ["idle below 8 s keeps the interval", { lastIdle: true, readingIntervals: [3000] }, 3000],
  ])("%s", (_name, change, expected) => {
    expect(nextDelay({ ...base, ...change })).toBe(expected);
  });

  it.each([
    [[{ status: "idle" }], true],
    [[{ status: "running" }], false],
    [[{ status: "idle", detail: { execution_active: true } }], false],
    [[{ status: "idle", detail: { task_counts: { awaiting_authorization: 1, completed: 5 } } }], false],
    [[{ status: "idle", detail: { task_counts: { completed: 5, awaiting_review: 2 } } }], true],
    [[{ status: "paused", detail: { attention: { recoveries: 1 } } }], false],
  ] as [OverviewItem[], boolean][])("overview %j idle: %s", (items, idle) => {
    expect(overviewIdle(items)).toBe(idle);
  });
});

describe("the poller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(options: { visible?: boolean } = {}) {
    let visible = options.visible ?? true;
    const replies: (OverviewItem[] | Error)[] = [];
    const read = vi.fn(async () => {
      const next = replies.shift() ?? [{ status: "running" }];
      if (next instanceof Error) throw next;
      return next;
    });
    const poller = createTeamOverviewPoller({
      read,
      now: () => Date.now(),
      pageVisible: () => visible,
      streamLive: () => false,
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
    return { poller, read, replies, hide: () => (visible = false) };
  }

  it("reads at once, hands the reply to late subscribers while fresh, and paces by the smallest interval", async () => {
    const { poller, read } = setup();
    const first = vi.fn();
    poller.subscribe({ intervalMs: 8000, background: false, onReply: first });
    await vi.advanceTimersByTimeAsync(0);
    expect(read).toHaveBeenCalledTimes(1);
    const late = vi.fn();
    poller.subscribe({ intervalMs: 3000, background: false, onReply: late });
    expect(late).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(read).toHaveBeenCalledTimes(2);
    expect(first).toHaveBeenCalledTimes(2);
  });

  it("backs off after failures and resets when the page is shown", async () => {
    const { poller, read, replies } = setup();
    replies.push(new ApiError("network_error", "down", 0), new ApiError("network_error", "down", 0));
    poller.subscribe({ intervalMs: 5000, background: false, onReply: () => {} });
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(read).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(9999);
    expect(read).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(3);
    poller.pageShown();
    await vi.advanceTimersByTimeAsync(0);
    expect(read).toHaveBeenCalledTimes(4);
  });

  it("stops after a 401 until a read is forced", async () => {
    const { poller, read, replies } = setup();
    replies.push(new ApiError("unauthorized", "key", 401));
    poller.subscribe({ intervalMs: 1000, background: true, onReply: () => {} });
    await vi.advanceTimersByTimeAsync(60_000);
    poller.pageShown();
    poller.eventArrived();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(read).toHaveBeenCalledTimes(1);
    poller.forceRead();
    await vi.advanceTimersByTimeAsync(0);
    expect(read).toHaveBeenCalledTimes(2);
  });

  it("reads 300 ms after a project event and not while hidden without background readers", async () => {
    const { poller, read, hide } = setup();
    poller.subscribe({ intervalMs: 30000, background: false, onReply: () => {} });
    await vi.advanceTimersByTimeAsync(0);
    poller.eventArrived();
    await vi.advanceTimersByTimeAsync(300);
    expect(read).toHaveBeenCalledTimes(2);
    hide();
    poller.replan();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(read).toHaveBeenCalledTimes(2);
  });
});
