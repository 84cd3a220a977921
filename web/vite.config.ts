import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "./",
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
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
