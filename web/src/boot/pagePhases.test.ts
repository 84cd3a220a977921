import { describe, expect, it } from "vitest";
import { collectPagePhases, type PerformanceEntryLike } from "./pagePhases";

const ENTRY = "tessoric://localhost/assets/index-abc.js";

function timeline(entries: Record<string, PerformanceEntryLike[]>, now = 900) {
  return { timeOrigin: 1_000_000, now: () => now, getEntriesByType: (type: string) => entries[type] ?? [] };
}

const full = {
  navigation: [{ name: "tessoric://localhost/index.html", startTime: 0, responseEnd: 40.04 }],
  resource: [
    { name: "tessoric://localhost/boot-theme.js", startTime: 41, responseEnd: 45 },
    { name: ENTRY, startTime: 42, responseEnd: 95 },
  ],
  paint: [
    { name: "first-paint", startTime: 300 },
    { name: "first-contentful-paint", startTime: 310 },
  ],
};

describe("page phases", () => {
  it.each<[string, Parameters<typeof timeline>[0], string | null, number | null, object]>([
    [
      "every phase, as instants since the epoch",
      full,
      ENTRY,
      250,
      { served: 1_000_040, bundle: 1_000_095, evaluated: 1_000_250, paint: 1_000_310, ready: 1_000_900 },
    ],
    [
      "first paint stands in for a missing first contentful paint",
      { ...full, paint: [{ name: "first-paint", startTime: 300 }] },
      ENTRY,
      250,
      { paint: 1_000_300 },
    ],
    [
      "a host without resource, paint or navigation entries still reports ready",
      {},
      ENTRY,
      null,
      { served: null, bundle: null, evaluated: null, paint: null, ready: 1_000_900 },
    ],
    ["an entry script that is not in the timeline has no bundle phase", full, "tessoric://localhost/other.js", 250, { bundle: null }],
  ])("%s", (_, entries, script, evaluated, expected) => {
    expect(collectPagePhases(timeline(entries), script, evaluated)).toMatchObject(expected);
  });
});
