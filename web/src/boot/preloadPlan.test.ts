import { describe, expect, it } from "vitest";
import { firstScreenPreloads, loadedWithEntry, type PlanChunk, withoutLoaded } from "./preloadPlan";

// A made-up build: the entry with its runtime, the workbench chunk with a shared
// chunk of its own, and a screen that imports from all of them.
const chunk = (fileName: string, imports: string[], extra: Partial<PlanChunk> = {}): PlanChunk => ({
  fileName,
  isEntry: false,
  facadeModuleId: null,
  imports,
  ...extra,
});
const BUNDLE: PlanChunk[] = [
  chunk("assets/index-A.js", ["assets/runtime-B.js"], { isEntry: true, facadeModuleId: "/web/index.html" }),
  chunk("assets/runtime-B.js", []),
  chunk("assets/WorkbenchApp-C.js", ["assets/index-A.js", "assets/runtime-B.js", "assets/menu-D.js"], {
    facadeModuleId: "/web/src/workbench/WorkbenchApp.tsx",
  }),
  chunk("assets/menu-D.js", ["assets/index-A.js"]),
  chunk("assets/ProjectEntry-E.js", ["assets/index-A.js", "assets/WorkbenchApp-C.js", "assets/ui-F.js"], {
    facadeModuleId: "/web/src/entry/ProjectEntry.tsx",
  }),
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

  it.each([
    ["the workbench with its own imports, less the entry's", ["/src/workbench/WorkbenchApp.tsx"], ["assets/WorkbenchApp-C.js", "assets/menu-D.js"]],
    ["two screens, each file once", ["/src/workbench/WorkbenchApp.tsx", "/src/entry/ProjectEntry.tsx"], [
      "assets/ProjectEntry-E.js",
      "assets/WorkbenchApp-C.js",
      "assets/menu-D.js",
      "assets/ui-F.js",
    ]],
    ["nothing for a module without a chunk of its own", ["/src/boot/Missing.tsx"], []],
    ["never the entry, even when named", ["/web/index.html"], []],
  ])("preloads from the document %s", (_case, modules, expected) => {
    expect(firstScreenPreloads(BUNDLE, modules)).toEqual(expected);
  });
});
