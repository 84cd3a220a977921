import { describe, expect, it } from "vitest";
import { loadedWithEntry, type PlanChunk, withoutLoaded } from "./preloadPlan";

// A made-up build: the entry with its runtime, the workbench chunk with a shared
// chunk of its own, and a screen that imports from all of them.
const chunk = (fileName: string, imports: string[], extra: Partial<PlanChunk> = {}): PlanChunk => ({
  fileName,
  isEntry: false,
  imports,
  ...extra,
});
const BUNDLE: PlanChunk[] = [
  chunk("assets/index-A.js", ["assets/runtime-B.js"], { isEntry: true }),
  chunk("assets/runtime-B.js", []),
  chunk("assets/WorkbenchApp-C.js", ["assets/index-A.js", "assets/runtime-B.js", "assets/menu-D.js"]),
  chunk("assets/menu-D.js", ["assets/index-A.js"]),
  chunk("assets/ProjectEntry-E.js", ["assets/index-A.js", "assets/WorkbenchApp-C.js", "assets/ui-F.js"]),
  chunk("assets/ui-F.js", ["assets/runtime-B.js"]),
];

describe("preload plan", () => {
  it("counts the entry and what it imports as loaded, nothing lazy", () => {
    expect([...loadedWithEntry(BUNDLE)].sort()).toEqual(["assets/index-A.js", "assets/runtime-B.js"]);
  });

  it("drops the entry script from a lazy chunk's preload list and keeps the rest in order", () => {
    const deps = ["assets/ProjectEntry-E.js", "assets/index-A.js", "assets/WorkbenchApp-C.js", "assets/runtime-B.js", "assets/ui-F.js"];
    expect(withoutLoaded(deps, loadedWithEntry(BUNDLE))).toEqual(["assets/ProjectEntry-E.js", "assets/WorkbenchApp-C.js", "assets/ui-F.js"]);
  });
});
