import { describe, expect, it } from "vitest";
import { activity, message, page, run, turn } from "./feedFixtures";
import { compactActivities, feedView, keepHead, keepTail, mergeFeedPage, trimActivity } from "./feedMerge";
import { EMPTY_FEED, type Feed, type FeedActivity } from "./feedTypes";

const merge = (feed: Feed, p: ReturnType<typeof page>, mode: "first" | "since" | "earlier" = "since") => mergeFeedPage(feed, p, mode).feed;
const first = (p: ReturnType<typeof page>) => merge(EMPTY_FEED, p, "first");

describe("merging a feed page", () => {
  it("replaces records only with newer revisions and keeps the same feed when nothing changed", () => {
    const feed = first(page("10", { messages: [message("m1", "5")], activities: [activity("a1", "5")], turns: [turn("t1", "5")] }));
    const same = merge(feed, page("10", { messages: [message("m1", "5", { text: "stale" })], activities: [activity("a1", "4")], turns: [turn("t1", "5")] }));
    expect(same).toBe(feed);
    const next = merge(feed, page("11", { messages: [message("m1", "6", { text: "new" })], turns: [turn("t1", "9", "running")] }));
    expect(next.rev).toBe("11");
    expect(next.messages.get("m1")!.text).toBe("new");
    expect(next.turns.get("t1")!.state).toBe("running");
    expect(next.activities).toBe(feed.activities);
    // Revisions compare as numbers: "9" is older than "10".
    expect(merge(next, page("9")).rev).toBe("11");
  });

  it.each([
    {
      name: "an older body with a newer delivery keeps its body and takes the delivery",
      stored: message("m", "5", { text: "body5", delivery_view_rev: "2", current_delivery: "queued" }),
      incoming: message("m", "4", { text: "body4", delivery_view_rev: "3", current_delivery: "processed" }),
      expected: { text: "body5", delivery_view_rev: "3", current_delivery: "processed" },
    },
    {
      name: "a newer body with an older delivery takes the stored delivery",
      stored: message("m", "5", { text: "body5", delivery_view_rev: "3", current_delivery: "processed" }),
      incoming: message("m", "6", { text: "body6", delivery_view_rev: "2", current_delivery: "queued" }),
      expected: { text: "body6", delivery_view_rev: "3", current_delivery: "processed" },
    },
    {
      name: "a side without delivery counts as older",
      stored: message("m", "5", { text: "body5", delivery_view_rev: "1", current_delivery: "queued" }),
      incoming: message("m", "6", { text: "body6" }),
      expected: { text: "body6", delivery_view_rev: "1", current_delivery: "queued" },
    },
    {
      name: "another recipient is another delivery",
      stored: message("m", "5", { text: "body5", recipient: "a", delivery_view_rev: "9" }),
      incoming: message("m", "6", { text: "body6", recipient: "b", delivery_view_rev: "1" }),
      expected: { text: "body6", recipient: "b", delivery_view_rev: "1" },
    },
  ])("$name", ({ stored, incoming, expected }) => {
    const feed = first(page("1", { messages: [stored] }));
    expect(merge(feed, page("2", { messages: [incoming] })).messages.get("m")).toMatchObject(expected);
  });

  it("applies delivery updates that are newer than the stored delivery", () => {
    const feed = first(page("1", { messages: [message("m", "5", { delivery_view_rev: "4", effective_pending: true })] }));
    const older = merge(feed, page("1", { delivery_updates: [message("m", "1", { delivery_view_rev: "3", effective_pending: false })] }));
    expect(older).toBe(feed);
    const newer = merge(feed, page("2", { delivery_updates: [message("m", "1", { delivery_view_rev: "5", effective_pending: false, text: "ignored" })] }));
    expect(newer.messages.get("m")).toMatchObject({ rev: "5", text: "text m", effective_pending: false, delivery_view_rev: "5" });
  });

  it("stamps runs with the page revision, skips older pages and trims a settled run's final activity", () => {
    const big = "x".repeat(20000);
    const feed = first(page("10", { runs: [run("T", "R", { latest_activity: activity("a", "1", { output_preview: { text: big } }) })] }));
    const stored = feed.runs.get("T\nR")!;
    expect(stored.seen_rev).toBe("10");
    expect(stored.latest_activity!.output_preview!.text).toHaveLength(16384);
    expect(merge(feed, page("9", { runs: [run("T", "R", { turn_state: "running" })] }))).toBe(feed);
    const running = merge(feed, page("11", { runs: [run("T", "R", { turn_state: "running", latest_activity: activity("a", "2", { status: "completed", output_preview: { text: big } }) })] }));
    expect(running.runs.get("T\nR")!.latest_activity!.output_preview!.text).toHaveLength(20000);
  });

  it("takes the history cursor on the first page and only older cursors from earlier pages", () => {
    const feed = first(page("10", { history_before: "50" }));
    expect(feed.history).toBe("50");
    expect(merge(feed, page("10", { history_before: "60" }), "earlier").history).toBe("50");
    expect(merge(feed, page("10", { history_before: "40" }), "earlier").history).toBe("40");
    expect(merge(feed, page("11", { history_before: "1" }), "since").history).toBe("50");
  });
});

describe("activity compaction", () => {
  const big = "y".repeat(20000);
  const finished = (n: number, extra: Partial<FeedActivity> = {}) =>
    Array.from({ length: n }, (_, i) => activity(`a${String(i).padStart(4, "0")}`, String(i + 1), { output_preview: { text: big, total_bytes: 20000 }, input: [{ value: big }, { value: null }], ...extra }));

  it("keeps tier 1 for the newest 150, tier 2 up to the 400th and tier 3 for the rest", () => {
    const feed = compactActivities(first(page("1000", { activities: finished(500), turns: [turn("t1", "1")] })));
    const lengths = [...feed.activities.values()].map((a) => [Number(a.order), a.output_preview!.text!.length, a.input![0].value!.length] as const);
    const tierOf = (order: number) => (order > 350 ? 1 : order > 100 ? 2 : 3);
    const expected = { 1: [16384, 16385], 2: [2048, 1025], 3: [512, 257] } as const;
    for (const [order, out, input] of lengths) expect([out, input]).toEqual(expected[tierOf(order)]);
    const counts = [1, 2, 3].map((tier) => lengths.filter(([order]) => tierOf(order) === tier).length);
    expect(counts).toEqual([150, 250, 100]);
    const sample = feed.activities.get("a0000")!;
    expect(sample.output_preview).toMatchObject({ truncated: true, total_bytes: 20000 });
    expect(sample.input![0].value!.endsWith("…")).toBe(true);
    expect(sample.input![1].value).toBeNull();
    // A second run changes nothing and keeps the feed.
    expect(compactActivities(feed)).toBe(feed);
  });

  it("leaves activities of active turns and unfinished activities alone", () => {
    const feed = first(
      page("9", {
        activities: [...finished(1, { turn_id: "live" }), activity("b", "2", { status: "running", output_preview: { text: big } })],
        turns: [turn("live", "1", "running")],
      }),
    );
    expect(compactActivities(feed)).toBe(feed);
  });

  it.each([
    ["reasoning keeps the beginning", "reasoning", 3, "ab".repeat(300), "ab".repeat(256)],
    ["other output keeps the end", "tool", 3, "a".repeat(600) + "END", "a".repeat(509) + "END"],
    ["a tess tool output not yet truncated keeps 4096", "tess_tool", 3, "z".repeat(5000), "z".repeat(4096)],
  ] as const)("%s", (_name, kind, tier, text, kept) => {
    expect(trimActivity(activity("a", "1", { kind, output_preview: { text } }), tier).output_preview!.text).toBe(kept);
  });

  it.each([
    ["head before a pair", keepHead, "ab😀cd", 3, "ab"],
    ["head after a pair", keepHead, "ab😀cd", 4, "ab😀"],
    ["tail inside a pair", keepTail, "ab😀cd", 3, "cd"],
    ["tail before a pair", keepTail, "ab😀cd", 4, "😀cd"],
  ] as const)("cuts never split a surrogate pair: %s", (_name, cut, text, limit, expected) => {
    expect(cut(text, limit)).toBe(expected);
  });
});

describe("feed views", () => {
  const routing = (extra: object) => JSON.stringify({ kind: "resource_routing", version: 1, task_id: "T", run_id: "R", instance_id: "i1", ...extra });
  const feed = first(
    page("5", {
      messages: [
        message("user", "1"),
        message("chatter", "1", { author: "executor", kind: "tool", turn_id: "t9" }),
        message("addressed", "1", { author: "executor", kind: "text", turn_id: "t9", recipient: "tess" }),
        message("routing", "1", { author: "tess", kind: "status", task_id: "T", run_id: "R", recipient: "i1", text: routing({}) }),
        message("other-status", "1", { author: "tess", kind: "status", task_id: "T", run_id: "R", recipient: "i1", text: routing({ instance_id: "i2" }) }),
        message("run-msg", "1", { task_id: "T", run_id: null, target_run: "R" }),
        message("other-run", "1", { task_id: "T", run_id: null, target_run: "R2" }),
      ],
      turns: [turn("t1", "1"), turn("t9", "1", "completed", { role: "executor", task_id: "T", run_id: "R" })],
      activities: [activity("a1", "1"), activity("a9", "1", { role: "executor", task_id: "T", run_id: "R" })],
      runs: [run("T", "R")],
    }),
  );

  it("main view drops executor chatter and run status messages other than resource routing", () => {
    const view = feedView(feed, { kind: "main" });
    expect([...view.messages.keys()]).toEqual(["user", "addressed", "routing", "run-msg", "other-run"]);
    expect([...view.turns.keys()]).toEqual(["t1"]);
    expect([...view.activities.keys()]).toEqual(["a1"]);
    expect(feedView(feed, { kind: "main" })).toBe(view);
  });

  it("a run view shows that run's records and no runs", () => {
    const view = feedView(feed, { kind: "run", task: "T", run: "R" });
    expect([...view.messages.keys()]).toEqual(["routing", "other-status", "run-msg"]);
    expect([...view.turns.keys()]).toEqual(["t9"]);
    expect([...view.activities.keys()]).toEqual(["a9"]);
    expect(view.runs.size).toBe(0);
  });
});
