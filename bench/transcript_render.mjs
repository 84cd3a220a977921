#!/usr/bin/env node
// Opens a transcript of 500 messages (two code blocks of 60,000 characters,
// ten messages heavy with mathematics, twenty diagrams, ten tables of 60
// rows) in headless Chromium and prints: long tasks over 50 ms while it opens
// (until the end is drawn and a second passes without a long task: count and
// longest; those while the page's modules load, before the conversation
// opens, apart), then while the reader scrolls through it to the top a view at a
// time with the wheel (count and longest, diagram drawings included), DOM nodes after
// opening, heap, the p50/p95 time to append 20 characters to a 20 KB
// streaming message with the number of chunks rendered again, the total
// diagram time, conversation lookups against unique identifiers, and object
// URLs left after the transcript closes. Targets: no long task over 50 ms
// while opening; one chunk per append under one frame (16 ms) at p95;
// lookups equal unique identifiers; no object URL left. Figures only; on a
// machine shared with other work, compare runs made close together.
//
//   node bench/transcript_render.mjs

import path from "node:path";
import { rmSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const lib = (name) => pathToFileURL(path.join(here, "..", "web", "e2e", "lib", name)).href;
const { buildRenderingPages } = await import(lib("renderingPages.mjs"));
const { launchBrowser, startStandin } = await import(lib("standin.mjs"));

const outDir = await buildRenderingPages();
const standin = await startStandin({ webDir: outDir });
const browser = await launchBrowser();
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 1000 } });
  await context.addInitScript(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, ms: entry.duration });
    }).observe({ type: "longtask", buffered: true });
  });
  const page = await context.newPage();
  const started = Date.now();
  await page.goto(`${standin.origin}/e2e/rendering/bench.html`);
  // Open: the streaming message at the end is drawn, then a second without a long task.
  await page.waitForFunction(() => window.__bench && document.querySelector('[data-transcript-anchor="streaming"] .md-prose p'), null, { timeout: 120000 });
  const endMs = Date.now() - started;
  const quiet = async () => {
    for (let i = 0, seen = -1; i < 120; i++) {
      const now = await page.evaluate(() => window.__longTasks.length);
      if (now === seen) return;
      seen = now;
      await page.waitForTimeout(1000);
    }
  };
  await quiet();
  // Long tasks before the conversation opens (loading the page's modules) are counted apart.
  const { loading, longTasks } = await page.evaluate(() => {
    const opened = performance.getEntriesByName("transcript-open")[0]?.startTime ?? 0;
    const all = window.__longTasks.splice(0);
    return { loading: all.filter((t) => t.start < opened).map((t) => t.ms), longTasks: all.filter((t) => t.start >= opened).map((t) => t.ms) };
  });
  const stats = await page.evaluate(() => window.__bench.stats());

  // Reading up to the top, a view at a time.
  const scrollStarted = Date.now();
  await page.mouse.move(600, 500);
  for (let i = 0; i < 600; i++) {
    await page.mouse.wheel(0, -800);
    await page.waitForTimeout(120);
    if ((await page.evaluate(() => document.querySelector('[role="log"]').scrollTop)) === 0) break;
  }
  // Every diagram drawn (or failed), waiting at most two minutes.
  for (let i = 0; i < 120 && (await page.evaluate(() => window.__bench.diagrams().drawn)) < 20; i++) {
    await page.waitForTimeout(1000);
  }
  await quiet();
  const scrollMs = Date.now() - scrollStarted;
  const scrollTasks = await page.evaluate(() => window.__longTasks.splice(0).map((t) => t.ms));
  const diagrams = await page.evaluate(() => window.__bench.diagrams());
  const mathAtTop = await page.evaluate(() => window.__bench.mathReady());

  const appends = [];
  for (let i = 0; i < 60; i++) {
    appends.push(await page.evaluate(() => window.__bench.append("再补充二十个字符的流式输出内容，看一下。")));
    await page.waitForTimeout(16);
  }
  const times = appends.slice(10).map((a) => a.ms);
  const chunks = appends.slice(10).map((a) => a.chunks);
  const left = await page.evaluate(() => window.__bench.close());

  const ms = (n) => `${n.toFixed(1)} ms`;
  console.log(`open: the end drawn in ${endMs} ms`);
  console.log(`long tasks over 50 ms while loading the page's modules, before opening: ${loading.length}, longest ${ms(Math.max(0, ...loading))}`);
  console.log(`long tasks over 50 ms while opening: ${longTasks.length}, longest ${ms(Math.max(0, ...longTasks))} (target none)`);
  console.log(`DOM nodes after opening: ${stats.domNodes}; heap: ${stats.heap === null ? "n/a" : `${(stats.heap / 1048576).toFixed(1)} MB`}`);
  console.log(
    `scrolling through to the top in ${scrollMs} ms: long tasks over 50 ms ${scrollTasks.length}, longest ${ms(Math.max(0, ...scrollTasks))} (diagram drawings included); ${mathAtTop} formulas drawn`,
  );
  console.log(
    `append 20 characters to a 20 KB streaming message: p50 ${ms(quantile(times, 0.5))}, p95 ${ms(quantile(times, 0.95))} (target 16 ms); chunks rendered per append: ${Math.min(...chunks)}–${Math.max(...chunks)} (target 1)`,
  );
  console.log(`diagrams: ${diagrams.drawn} drawn in ${ms(diagrams.totalMs)} in all`);
  console.log(`conversation lookups: ${stats.lookups} for ${stats.uniqueIds} unique identifiers (target equal)`);
  console.log(`object URLs: ${stats.objectUrls} while open, ${left} left after closing (target 0)`);
} finally {
  await browser.close();
  await standin.stop();
  rmSync(outDir, { recursive: true, force: true });
}
