// Browser check of live updates and interface drafts against the stand-in:
// typing into a composer draft leads to one debounced PUT with the draft
// body, and a "feed" event on the service stream leads to a `since` read.
// The check page (e2e/live_drafts/) is built here with Vite into a temporary
// directory that the stand-in serves.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, "..");
const check = checker("live_drafts");

const outDir = mkdtempSync(path.join(tmpdir(), "tessoric-live-page-"));
await build({
  root: webRoot,
  configFile: false,
  logLevel: "warn",
  base: "./",
  plugins: [react()],
  build: { outDir, emptyOutDir: true, rollupOptions: { input: path.join(here, "live_drafts", "index.html") } },
});

const standin = await startStandin({ webDir: outDir });
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const seen = [];
    window.__seen = seen;
    const original = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const url = typeof input === "string" ? input : input.url;
      seen.push({ url, method: (init && init.method) || "GET", body: init && init.body, at: performance.now() });
      return original(input, init);
    };
    document.addEventListener("keydown", () => (window.__lastKey = performance.now()), true);
  });
  await page.goto(`${standin.origin}/e2e/live_drafts/index.html#token=${standin.token}`);
  await page.waitForFunction(() => document.querySelector('[data-testid="stream"]')?.textContent === "live", null, { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector('[data-testid="feed-rev"]')?.textContent === "1", null, { timeout: 10000 });
  check.ok(true, "page loaded its feed and the service stream is live");

  // Typing: exactly one PUT, at least 300 ms after the last key, with the draft body.
  await page.click("textarea");
  await page.keyboard.type("abc", { delay: 60 });
  await page.waitForTimeout(1200);
  const typed = await page.evaluate(() => ({
    puts: window.__seen.filter((r) => r.method === "PUT" && r.url.includes("/ui-drafts")),
    lastKey: window.__lastKey,
  }));
  check.ok(typed.puts.length === 1, "typing abc sends one draft write", `${typed.puts.length} writes`);
  if (typed.puts.length === 1) {
    const put = typed.puts[0];
    const delay = put.at - typed.lastKey;
    check.ok(delay >= 300, "the write goes out at least 300 ms after the last key", `${delay.toFixed(0)} ms`);
    check.ok(
      put.url.endsWith("/api/v1/projects/live-check/conversations/live-conversation/ui-drafts"),
      "the write goes to the conversation's drafts",
      put.url,
    );
    const body = JSON.parse(put.body);
    check.ok(
      Object.keys(body).sort().join(",") === "expected_version,key,kind,value,write_id" &&
        body.kind === "composer" &&
        body.key === "main" &&
        body.expected_version === "0" &&
        body.value === "abc" &&
        /^draft-write-[0-9a-f-]{36}$/.test(body.write_id),
      "the write carries kind, key, expected version, write id and value",
      put.body,
    );
  }
  const logged = standin.requests().filter((r) => r.method === "PUT" && r.path.endsWith("/ui-drafts"));
  check.ok(logged.length === 1, "the service saw one draft write", `${logged.length}`);

  // A "feed" event: the page reads the feed since its revision within a second.
  const before = await page.evaluate(() => window.__seen.length);
  const emitted = await page.evaluate(async (token) => {
    const reply = await fetch("/api/v1/_standin/live/emit", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ event: "feed", data: { project_id: "live-check", conversation_id: "live-conversation" } }),
    });
    return { at: performance.now(), body: await reply.json() };
  }, standin.token);
  await page.waitForTimeout(1000);
  const reads = await page.evaluate((from) => window.__seen.slice(from).filter((r) => r.url.includes("/feed?")), before);
  const since = reads.find((r) => r.url.includes("since=1") && r.at - emitted.at <= 1000);
  check.ok(Boolean(since), "a feed event leads to a since read within a second", JSON.stringify(reads.map((r) => r.url)));
  const rev = await page.textContent('[data-testid="feed-rev"]');
  check.ok(rev === emitted.body.data.rev, "the feed takes the new revision", `${rev}`);

  // Reload: the saved draft comes back from the service.
  await page.goto(`${standin.origin}/e2e/live_drafts/index.html#token=${standin.token}`);
  await page.waitForFunction(() => document.querySelector("textarea")?.value === "abc", null, { timeout: 10000 }).then(
    () => check.ok(true, "the draft survives a reload"),
    () => check.ok(false, "the draft survives a reload"),
  );
} catch (error) {
  check.ok(false, "browser check ran to the end", String(error?.stack ?? error));
} finally {
  await closeAll(browser, standin);
  rmSync(outDir, { recursive: true, force: true });
}
check.finish();
