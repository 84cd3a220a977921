import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { loadedWithEntry, type PlanChunk, withoutLoaded } from "./src/boot/preloadPlan";

// What the entry loads, read from the output before the lazy chunks' preload
// lists are written (see src/boot/preloadPlan.ts).
let loaded = new Set<string>();

function preloadPlan(): Plugin {
  return {
    name: "tessoric:preload-plan",
    apply: "build",
    generateBundle: {
      order: "pre",
      handler(_options, bundle) {
        const chunks: PlanChunk[] = Object.values(bundle).flatMap((item) =>
          item.type === "chunk" ? [{ fileName: item.fileName, isEntry: item.isEntry && !item.isDynamicEntry, imports: item.imports }] : [],
        );
        loaded = loadedWithEntry(chunks);
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), preloadPlan()],
  base: "./",
  build: {
    target: "es2022",
    modulePreload: {
      polyfill: false,
      resolveDependencies: (_file, deps, { hostType }) => (hostType === "js" ? withoutLoaded(deps, loaded) : deps),
    },
    assetsInlineLimit: 0,
  },
  test: {
    // Pure rules run in node; components (.test.tsx) run in jsdom with the
    // shared setup. A file may still name its own environment in a comment.
    projects: [
      {
        extends: true,
        test: { name: "rules", environment: "node", include: ["src/**/*.test.ts"] },
      },
      {
        extends: true,
        test: {
          name: "components",
          environment: "jsdom",
          include: ["src/**/*.test.tsx"],
          setupFiles: ["src/test/domSetup.ts"],
          // Whole-workbench renders take seconds on a busy two-core machine;
          // a wait still ends, only later.
          testTimeout: 30000,
        },
      },
    ],
  },
});
