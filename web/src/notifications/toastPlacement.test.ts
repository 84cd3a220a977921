import { describe, expect, it } from "vitest";
import { type ClearArea, toastPlace } from "./toastPlacement";

const viewport = { width: 1440, height: 900 };
const stack = { width: 360, height: 200 };
const box = (left: number, top: number, right: number, bottom: number, beside = false): ClearArea => ({ left, top, right, bottom, beside });
const composer = box(460, 770, 1230, 890);
// The actions at the right end of three list rows.
const rowActions = [box(1100, 600, 1420, 630, true), box(1100, 680, 1420, 710, true), box(1100, 760, 1420, 790, true)];

describe("the toast stack's place", () => {
  it.each<[string, ClearArea[], { bottom: number; right: number }]>([
    ["nothing to keep clear of: the corner", [], { bottom: 40, right: 16 }],
    ["the composer under the corner: just above it", [composer], { bottom: 900 - 770 + 8, right: 16 }],
    ["an area beside the stack, not under it", [box(240, 700, 1000, 890)], { bottom: 40, right: 16 }],
    ["a hidden area (no size)", [box(0, 0, 0, 0)], { bottom: 40, right: 16 }],
    ["an area far above the stack", [box(1000, 60, 1440, 120)], { bottom: 40, right: 16 }],
    ["requests above the composer: above both", [composer, box(460, 620, 1230, 762)], { bottom: 900 - 620 + 8, right: 16 }],
    ["row actions under the corner: left of them, at the bottom", rowActions, { bottom: 40, right: 1440 - 1100 + 8 }],
    ["row actions of different widths: left of the widest", [rowActions[0], box(980, 700, 1420, 730, true)], { bottom: 40, right: 1440 - 980 + 8 }],
    ["left of row actions, then above a plain area there", [...rowActions, box(700, 800, 1090, 890)], { bottom: 900 - 800 + 8, right: 1440 - 1100 + 8 }],
    ["a row with no room on its left: above it rather than over its buttons", [box(200, 700, 1420, 730, true), composer], { bottom: 900 - 700 + 8, right: 16 }],
  ])("%s", (_case, areas, place) => {
    expect(toastPlace(viewport, stack, areas)).toEqual(place);
  });

  // Narrow windows: the sidebar's lists are kept clear too, and left of the actions there is little room.
  const narrow = { width: 900, height: 900 };
  const sidebar = box(0, 44, 248, 860);
  const narrowRows = [box(560, 700, 876, 730, true), box(560, 760, 876, 790, true)];
  const fullRows = Array.from({ length: 18 }, (_, i) => box(300, 60 + i * 40, 684, 84 + i * 40, true));
  it.each<[string, { width: number; height: number }, ClearArea[], { bottom: number; right: number }]>([
    ["left of the actions would lie over the sidebar: above the rows", narrow, [sidebar, ...narrowRows], { bottom: 900 - 700 + 8, right: 16 }],
    ["rows from the window's middle down, no gap for the stack: the corner, not above them over controls higher up", narrow, [sidebar, ...[440, 520, 600, 700, 760].map((top) => box(560, top, 876, top + 30, true))], { bottom: 40, right: 16 }],
    ["rows from top to bottom, no room on their left: the corner, still above the composer", { width: 700, height: 900 }, [...fullRows, box(260, 820, 684, 880)], { bottom: 900 - 820 + 8, right: 16 }],
  ])("%s", (_case, view, areas, place) => {
    expect(toastPlace(view, stack, areas)).toEqual(place);
  });
});
