import { describe, expect, it } from "vitest";
import { type Box, toastBottom } from "./toastPlacement";

const viewport = { width: 1440, height: 900 };
const stack = { width: 360, height: 200 };
const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
const composer = box(460, 770, 1230, 890);

describe("the toast stack's place", () => {
  it.each<[string, Box[], number]>([
    ["nothing to keep clear of: the corner", [], 40],
    ["the composer under the corner: just above it", [composer], 900 - 770 + 8],
    ["an area beside the stack, not under it", [box(240, 700, 1000, 890)], 40],
    ["a hidden area (no size)", [box(0, 0, 0, 0)], 40],
    ["an area far above the stack", [box(1000, 60, 1440, 120)], 40],
    ["requests above the composer: above both", [composer, box(460, 620, 1230, 762)], 900 - 620 + 8],
  ])("%s", (_case, areas, bottom) => {
    expect(toastBottom(viewport, stack, areas)).toBe(bottom);
  });
});
