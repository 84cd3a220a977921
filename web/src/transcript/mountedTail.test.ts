import { describe, expect, it, vi } from "vitest";
import { renderQueue } from "../rendering/nearViewport";
import { mountStart, nextSlice } from "./mountedTail";

const keys = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `m${from + i}`);

describe("where a long list's mounted part starts", () => {
  it.each([
    ["a short list mounts whole", keys(10), null, 0],
    ["a long list opens at its last entries", keys(100), null, 60],
    ["entries appended keep the start", [...keys(100), "new"], "m60", 60],
    ["entries prepended wait above the start", [...keys(30, 200), ...keys(100)], "m60", 90],
    ["another conversation opens at its last entries", keys(100, 500), "m60", 60],
  ])("%s", (_, list, first, start) => {
    expect(mountStart(list, first, 40)).toBe(start);
  });

  it.each([
    [40, 2, 60],
    [40, 12, 40],
    [40, 30, 20],
    [6, 40, 5],
    [100, 1, 120],
  ])("a slice of %i that took %i ms is followed by one of %i", (size, ms, next) => {
    expect(nextSlice(size, ms)).toBe(next);
  });
});

describe("the queue of renders near the view", () => {
  it("renders the nearest first, in a later task", async () => {
    const order: string[] = [];
    const queue = renderQueue((render) => render());
    queue(() => order.push("far"), 900);
    queue(() => order.push("in view"), 0);
    queue(() => order.push("near"), 200);
    expect(order).toEqual([]);
    await vi.waitFor(() => expect(order).toHaveLength(3), { timeout: 10000 });
    expect(order).toEqual(["in view", "near", "far"]);
  });
});
