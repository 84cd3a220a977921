// Builds the rendering check pages (e2e/rendering/*.html) with the page's own
// Vite plugins into a temporary directory, and reads the application's exact
// content policy from config/app_config.cpp.

import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { repoRoot } from "./standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.resolve(here, "..", "rendering");

export async function buildRenderingPages() {
  const outDir = mkdtempSync(path.join(tmpdir(), "tessoric-rendering-pages-"));
  const input = Object.fromEntries(
    readdirSync(pages)
      .filter((f) => f.endsWith(".html"))
      .map((f) => [f.replace(/\.html$/, ""), path.join(pages, f)]),
  );
  await build({
    root: path.resolve(here, "..", ".."),
    configFile: false,
    logLevel: "error",
    base: "./",
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 4096, rollupOptions: { input } },
  });
  return outDir;
}

export function appPolicy() {
  const source = readFileSync(path.join(repoRoot, "config", "app_config.cpp"), "utf8");
  const start = source.indexOf("std::string content_security_policy(");
  const end = source.indexOf("return policy;", start);
  return [...source.slice(start, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}

/** Sends the policy with every document of the stand-in except the sandbox's own. */
export async function enforcePolicy(context, origin, policy) {
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`),
    );
  });
  await context.route(`${origin}/**`, async (route) => {
    if (route.request().resourceType() !== "document" || route.request().url().includes("/sandbox/html/")) return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
  });
}
