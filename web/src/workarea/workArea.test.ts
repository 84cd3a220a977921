import { describe, expect, it } from "vitest";
import { INITIAL_WORK_AREA, applyLayout, readPaneMode, readSavedLayout, readWidth, toggleStudio, type WorkAreaState } from "./workArea";

const docked: WorkAreaState = { open: true, panel: "git", mode: "dock", focus: null };

describe("layout requests", () => {
  it.each([
    ["files", docked, { open: true, panel: "files", mode: "dock", focus: null }],
    ["focus", docked, { ...docked, open: false }],
    ["studio", INITIAL_WORK_AREA, { ...INITIAL_WORK_AREA, open: true, mode: "studio" }],
    ["search", docked, { open: true, panel: "files", mode: "dock", focus: "search" }],
    ["timeline", INITIAL_WORK_AREA, { open: true, panel: "snapshots", mode: "dock", focus: null }],
  ] as const)("%s", (request, from, expected) => {
    expect(applyLayout(from, request)).toEqual({ kind: "state", state: expected });
  });

  it("leaves requests of others alone", () => {
    expect(applyLayout(docked, "summary").kind).toBe("unknown");
  });

  it("saves a layout that restores to the same panel and mode", () => {
    const saved = applyLayout({ ...docked, mode: "split" }, "save");
    expect(saved.kind).toBe("save");
    expect(readSavedLayout(saved.kind === "save" ? saved.saved : null)).toEqual({ open: true, panel: "git", mode: "split" });
  });
});

describe("stored values", () => {
  it.each([
    [null, null],
    ["{", null],
    ['{"panel":"nowhere","mode":"dock"}', null],
    ['{"panel":"files","mode":"wide"}', null],
    ['{"panel":"files","mode":"full","open":false}', { open: false, panel: "files", mode: "full" }],
  ])("saved layout %s", (text, expected) => {
    expect(readSavedLayout(text)).toEqual(expected);
  });

  it.each([
    [null, 440],
    ["abc", 440],
    ["100", 280],
    ["5000", 1200],
    ["509", 500],
    ["511", 520],
  ])("width %s", (text, expected) => {
    expect(readWidth(text)).toBe(expected);
  });

  it("reads an unknown pane mode as the dock", () => {
    expect(readPaneMode("split")).toBe("split");
    expect(readPaneMode("wide")).toBe("dock");
  });

  it("toggles studio and back", () => {
    const studio = toggleStudio(INITIAL_WORK_AREA);
    expect(studio).toMatchObject({ open: true, mode: "studio" });
    expect(toggleStudio(studio).mode).toBe("dock");
  });
});
