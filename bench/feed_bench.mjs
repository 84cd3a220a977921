// Feed merge and activity compaction timings. Prints milliseconds; the target
// for each is one animation frame (16 ms).
//
//   node bench/feed_bench.mjs
//
// The TypeScript modules are bundled first with the page's own bundler
// (rolldown, installed with Vite under web/node_modules).

import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, "..", "web");
const requireFromWeb = createRequire(path.join(webRoot, "package.json"));
const { rolldown } = await import(pathToFileURL(requireFromWeb.resolve("rolldown")).href);

const outDir = mkdtempSync(path.join(tmpdir(), "tessoric-feed-bench-"));
let merge;
let fixtures;
try {
  const bundle = await rolldown({
    input: {
      merge: path.join(webRoot, "src/live/feedMerge.ts"),
      fixtures: path.join(webRoot, "src/live/feedFixtures.ts"),
    },
    platform: "node",
    logLevel: "silent",
  });
  await bundle.write({ dir: outDir, format: "esm", entryFileNames: "[name].mjs" });
  merge = await import(pathToFileURL(path.join(outDir, "merge.mjs")).href);
  fixtures = await import(pathToFileURL(path.join(outDir, "fixtures.mjs")).href);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}

const { mergeFeedPage, compactActivities } = merge;
const { activity, message, page, turn } = fixtures;
const EMPTY = { rev: null, history: null, messages: new Map(), activities: new Map(), turns: new Map(), runs: new Map() };
const FRAME_MS = 16;

function baseFeed() {
  const messages = [];
  const activities = [];
  for (let i = 0; i < 5000; i++) {
    messages.push(message(`m${i}`, String(i + 1), { delivery_view_rev: "1", current_delivery: "processed" }));
    activities.push(activity(`a${i}`, String(i + 1), { turn_id: `t${i % 50}`, output_preview: { text: "o".repeat(200), total_bytes: 200 } }));
  }
  const turns = Array.from({ length: 50 }, (_, i) => turn(`t${i}`, "1"));
  return mergeFeedPage(EMPTY, page("10000", { messages, activities, turns }), "first").feed;
}

function incomingPage(round) {
  // 2,000 entries: half replace stored records with newer revisions, half are new.
  const messages = [];
  const activities = [];
  const rev = 20000 + round * 10;
  for (let i = 0; i < 500; i++) {
    messages.push(message(`m${i * 7}`, String(rev), { text: `edited ${i}`, delivery_view_rev: "2" }));
    messages.push(message(`new-m${round}-${i}`, String(rev)));
    activities.push(activity(`a${i * 9}`, String(rev), { status: "completed", output_preview: { text: "n".repeat(300) } }));
    activities.push(activity(`new-a${round}-${i}`, String(rev), { turn_id: "t1" }));
  }
  return page(String(rev), { messages, activities, delivery_updates: [message("m1", "1", { delivery_view_rev: "3" })] });
}

function finishedActivities(n) {
  const big = "x".repeat(20000);
  return Array.from({ length: n }, (_, i) =>
    activity(`c${i}`, String(i + 1), { output_preview: { text: big, total_bytes: big.length }, input: [{ value: big }] }),
  );
}

function measure(label, runs, prepare, work) {
  const times = [];
  for (let i = 0; i < runs + 3; i++) {
    const input = prepare(i);
    const start = performance.now();
    work(input);
    const took = performance.now() - start;
    if (i >= 3) times.push(took);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const worst = times[times.length - 1];
  const verdict = median <= FRAME_MS ? "within" : "OVER";
  console.log(`${label}: median ${median.toFixed(2)} ms, max ${worst.toFixed(2)} ms (${verdict} one ${FRAME_MS} ms frame)`);
  return median;
}

const feed = baseFeed();
console.log(`feed: ${feed.messages.size} messages, ${feed.activities.size} activities`);
measure("merge 2,000 entries into a 10,000-entry feed (compaction deferred)", 15, incomingPage, (p) => mergeFeedPage(feed, p, "since", { deferCompaction: true }));
measure("merge 2,000 entries into a 10,000-entry feed (with compaction)", 15, incomingPage, (p) => mergeFeedPage(feed, p, "since"));
measure(
  "compaction of 500 finished activities",
  15,
  () => mergeFeedPage(EMPTY, page("600", { activities: finishedActivities(500), turns: [turn("t1", "1")] }), "first", { deferCompaction: true }).feed,
  (f) => compactActivities(f),
);
