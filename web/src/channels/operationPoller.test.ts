import { describe, expect, it } from "vitest";
import { MAX_READS, OperationPoller } from "./operationPoller";

type Value = { state: string; n?: number };

function clock() {
  const timers: Array<{ fn: () => void; ms: number }> = [];
  return {
    timers,
    setTimer: (fn: () => void, ms: number) => {
      const t = { fn, ms };
      timers.push(t);
      return t;
    },
    clearTimer: (handle: unknown) => {
      const i = timers.indexOf(handle as (typeof timers)[number]);
      if (i >= 0) timers.splice(i, 1);
    },
    async fire() {
      const t = timers.shift();
      t?.fn();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

function make(read: () => Promise<Value>, options: { live?: boolean; hidden?: () => boolean } = {}) {
  const c = clock();
  const poller = new OperationPoller<Value>({
    initial: { state: "sending" },
    read,
    isLive: () => options.live ?? false,
    isHidden: options.hidden ?? (() => false),
    setTimer: c.setTimer,
    clearTimer: c.clearTimer,
  });
  return { poller, c };
}

describe("the operation poller", () => {
  it.each([
    [false, 1000],
    [true, 5000],
  ])("live stream %s reads every %i ms", (live, ms) => {
    const { c } = make(async () => ({ state: "sending" }), { live });
    expect(c.timers.map((t) => t.ms)).toEqual([ms]);
  });

  it("stops once the value is no longer sending", async () => {
    const { poller, c } = make(async () => ({ state: "succeeded" }));
    await c.fire();
    expect(poller.getSnapshot().value.state).toBe("succeeded");
    expect(c.timers).toEqual([]);
  });

  it("stalls after the last counted read and resumes on refresh", async () => {
    let reads = 0;
    const { poller, c } = make(async () => ({ state: "sending", n: ++reads }));
    for (let i = 0; i < MAX_READS; i += 1) await c.fire();
    expect(reads).toBe(MAX_READS);
    expect(poller.getSnapshot().stalled).toBe(true);
    expect(c.timers).toEqual([]);
    poller.trigger();
    expect(reads).toBe(MAX_READS);
    await poller.refresh();
    expect(poller.getSnapshot().stalled).toBe(false);
    expect(c.timers).toHaveLength(1);
  });

  it("reads once more when triggered during a read, and keeps a read error without stopping", async () => {
    let release!: () => void;
    let reads = 0;
    const { poller, c } = make(() => {
      reads += 1;
      if (reads === 1) return new Promise((resolve) => (release = () => resolve({ state: "sending" })));
      if (reads === 2) return Promise.reject(new Error("offline"));
      return Promise.resolve({ state: "sending" });
    });
    poller.trigger();
    poller.trigger();
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reads).toBe(2);
    expect(poller.getSnapshot().error).toBeInstanceOf(Error);
    expect(c.timers).toHaveLength(1);
  });

  it("pauses while hidden and reads at once when shown", async () => {
    let hidden = false;
    let reads = 0;
    const { poller, c } = make(async () => ({ state: "sending", n: ++reads }), { hidden: () => hidden });
    hidden = true;
    poller.visibilityChanged();
    expect(c.timers).toEqual([]);
    poller.trigger();
    expect(reads).toBe(0);
    hidden = false;
    poller.visibilityChanged();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reads).toBe(1);
    expect(c.timers).toHaveLength(1);
  });
});
