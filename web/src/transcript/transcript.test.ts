import { describe, expect, it } from "vitest";
import { PlaceMemory, earlierThreshold, followReducer, initialFollow, keyIntent, latestStatus, type FollowState } from "./follow";
import { activeDot, dotCount, dotName, jumpAnnouncement, keyboardJump, railDots, railVisible, type RailEntry } from "./rail";
import { excerpt, historyPhase, nextBookmark, searchEntries, searchStatus, stepMatch } from "./search";

const anchor = { key: "m3", offset: 40, fromBottom: 600, top: 900 };
const metrics = (top: number, height = 2000, clientHeight = 500) => ({ top, height, clientHeight });

describe("following and keeping the place", () => {
  it("follows new content until a backward gesture, then keeps the anchor", () => {
    let s = initialFollow("k0");
    s = followReducer(s, { type: "content", changeKey: "k1", anchor: null });
    expect(s).toMatchObject({ following: true, seenChangeKey: "k1" });
    s = followReducer(s, { type: "gesture", intent: "backward", anchor, now: 1000 });
    expect(s).toMatchObject({ following: false, anchor, lastBackwardAt: 1000 });
    s = followReducer(s, { type: "content", changeKey: "k2", anchor: null });
    expect(s).toMatchObject({ following: false, seenChangeKey: "k1", anchor });
  });

  const away = (intent: "backward" | "forward" | "scrollbar" | "inspect", lastBackwardAt = 0): FollowState => ({
    ...initialFollow(),
    following: false,
    intent,
    anchor,
    lastBackwardAt,
  });

  it.each<[string, FollowState, number, number, number, boolean]>([
    ["forward to the very bottom", away("forward"), 1499, 1400, 10_000, true],
    ["scroll bar to the very bottom", away("scrollbar"), 1500, 1000, 10_000, true],
    ["forward, moving down, within 24 px, long after a backward gesture", away("forward", 0), 1480, 1400, 600, true],
    ["forward, within 24 px but too soon after a backward gesture", away("forward", 200), 1480, 1400, 600, false],
    ["forward but moving up near the bottom", away("forward"), 1480, 1490, 10_000, false],
    ["backward at the very bottom", away("backward"), 1500, 1400, 10_000, false],
    ["inspect at the very bottom", away("inspect"), 1500, 1400, 10_000, false],
    ["forward, 30 px above the bottom", away("forward"), 1470, 1400, 10_000, false],
  ])("%s resumes: %s", (_what, state, top, previousTop, now, resumes) => {
    const next = followReducer(state, { type: "userScroll", metrics: metrics(top), previousTop, anchor: null, now });
    expect(next.following).toBe(resumes);
  });

  it("jumping to the latest follows again and marks the content seen", () => {
    expect(followReducer(away("backward"), { type: "jumpToLatest", changeKey: "k9" })).toMatchObject({
      following: true,
      anchor: null,
      seenChangeKey: "k9",
    });
  });

  it.each([
    ["PageUp", false, "backward"],
    ["Home", false, "backward"],
    ["ArrowUp", false, "backward"],
    [" ", true, "backward"],
    [" ", false, "forward"],
    ["End", false, "forward"],
    ["Enter", false, null],
  ])("key %j (shift %s) is %s", (key, shift, intent) => expect(keyIntent(key, shift)).toBe(intent));

  it.each([
    [true, true, "正在运行"],
    [false, true, "有新动态"],
    [false, false, ""],
  ])("latest button status (running %s, changed %s)", (running, changed, text) => expect(latestStatus(running, changed)).toBe(text));

  it.each([
    [100, 160],
    [500, 300],
    [1000, 400],
  ])("earlier history loads within the top %i → %i px", (height, px) => expect(earlierThreshold(height)).toBe(px));

  it("remembers at most 80 places, the least recently used going first", () => {
    const memory = new PlaceMemory();
    for (let i = 0; i < 80; i++) memory.set(`c${i}`, { position: null, following: true, changeKey: null });
    memory.get("c0");
    memory.set("c80", { position: { key: "m1", offset: 12 }, following: false, changeKey: "k" });
    expect(memory.size).toBe(80);
    expect(memory.has("c0")).toBe(true);
    expect(memory.has("c1")).toBe(false);
    expect(memory.get("c80")?.position).toEqual({ key: "m1", offset: 12 });
  });
});

describe("navigation rail", () => {
  const entries = (n: number, status: (i: number) => RailEntry["status"] = () => "completed"): RailEntry[] =>
    Array.from({ length: n }, (_, i) => ({
      index: i + 1,
      id: `u${i + 1}`,
      anchor: `a${i + 1}`,
      userText: `问题 ${i + 1}`,
      replyText: "",
      status: status(i + 1),
    }));

  it.each([
    [null, 28],
    [500, 28],
    [300, 15],
    [150, 8],
    [2000, 28],
  ])("a viewport %s px high shows %i dots", (height, dots) => expect(dotCount(height)).toBe(dots));

  it("groups 100 messages into 28 dots of three or four", () => {
    const dots = railDots(entries(100), dotCount(500));
    expect(dots).toHaveLength(28);
    expect(new Set(dots.map((d) => d.entries.length))).toEqual(new Set([3, 4]));
    expect(dots.flatMap((d) => d.entries).map((e) => e.index)).toEqual(entries(100).map((e) => e.index));
    expect(dotName(dots[0])).toBe("跳转到第 1 至 3 条提问：问题 1");
    expect(jumpAnnouncement(dots[0])).toBe("已跳转到第 1–3 条消息");
  });

  it("shows one dot per message when they fit, and a group's highest status", () => {
    expect(railDots(entries(20), 28)).toHaveLength(20);
    const dots = railDots(entries(4, (i) => (i === 2 ? "failed" : i === 3 ? "running" : "completed")), 2);
    expect(dots.map((d) => d.status)).toEqual(["failed", "running"]);
    expect(dotName(railDots(entries(1), 28)[0])).toBe("跳转到第 1 条提问：问题 1");
  });

  it.each([
    [[-400, -100, 30, 300], 500, 800, 2],
    [[-400, -100, 200, 300], 500, 800, 1],
    [[-400, -100, 200, 300], 500, 10, 3],
    [[50, 400], 100, 800, 0],
  ])("active dot for tops %j", (tops, clientHeight, fromBottom, active) =>
    expect(activeDot(tops, clientHeight, fromBottom, true)).toBe(active),
  );

  it.each([
    [[-300, -50, 5, 20, 200], "up", 2],
    [[10, 200], "up", 0],
    [[-300, 20, 29, 200], "down", 2],
    [[-300, -20], "down", 1],
  ] as const)("Alt+arrow from tops %j goes %s to %i", (tops, direction, target) =>
    expect(keyboardJump([...tops], direction)).toBe(target),
  );

  it.each([
    [460, 800, 1, true],
    [459, 800, 1, false],
    [600, 760, 1, false],
    [600, 800, 0, false],
  ])("rail visible at viewport %i, page %i, %i messages: %s", (v, p, n, shown) => expect(railVisible(v, p, n)).toBe(shown));
});

describe("search", () => {
  const entry = (key: string, text: string, label = "") => ({ key, label, text, author: "用户", observedAt: 0 });

  it("finds entries without regard to case with an excerpt around the match", () => {
    const long = `${"前".repeat(40)}Needle${"后".repeat(80)}`;
    const [match] = searchEntries([entry("a", long), entry("b", "nothing")], "needle");
    expect(match.entry.key).toBe("a");
    expect(match.before).toBe(`…${"前".repeat(32)}`);
    expect(match.match).toBe("Needle");
    expect(match.after).toBe(`${"后".repeat(72)}…`);
    expect(searchEntries([entry("c", "", "标签 Needle")], "NEEDLE")).toHaveLength(1);
    expect(searchEntries([entry("a", long)], "  ")).toEqual([]);
    expect(excerpt("short text", 0, 5)).toEqual({ before: "", match: "short", after: " text" });
  });

  it.each([
    ["after a character whose lower case is longer", "İstanbul 的 Needle 数据", "needle", "Needle"],
    ["spanning such a character", "地名 İzmir 与 Ankara", "i̇zmir", "İzmir"],
    ["past an emoji", "🙂🙂 Needle", "needle", "Needle"],
  ])("highlights the matched text %s", (_what, text, query, shown) => {
    expect(searchEntries([entry("a", text)], query)[0].match).toBe(shown);
  });

  it.each([
    [-1, 3, false, 0],
    [-1, 3, true, 2],
    [2, 3, false, 0],
    [0, 3, true, 2],
    [0, 0, false, -1],
  ])("step from %i of %i (back %s) → %i", (current, count, back, next) => expect(stepMatch(current, count, back)).toBe(next));

  it.each([
    ["q", 2, { cursor: "c", loading: true, disabled: false, error: false }, true, "已找到 2 条 · 正在查找更早的消息…"],
    ["q", 2, { cursor: "c", loading: false, disabled: false, error: false }, false, "已找到 2 条 · 历史查找已暂停"],
    ["q", 2, { cursor: "c", loading: false, disabled: true, error: false }, true, "已找到 2 条 · 历史查找已暂停"],
    ["q", 1, { cursor: "c", loading: false, disabled: false, error: true }, true, "已找到 1 条 · 更早的消息尚未查完"],
    ["q", 3, { cursor: null, loading: false, disabled: false, error: false }, true, "已查完历史 · 3 处匹配"],
    ["", 0, { cursor: "c", loading: false, disabled: false, error: false }, true, "定位已加载的对话"],
  ])("status for %j with %i matches", (query, count, history, visible, text) =>
    expect(searchStatus(query, count, historyPhase(history, visible))).toBe(text),
  );

  it("walks bookmarks in transcript order, wrapping", () => {
    const order = ["m1", "m2", "m3", "m4"];
    const marks = new Set(["m4", "m2"]);
    expect(nextBookmark(order, marks, null, false)).toBe("m2");
    expect(nextBookmark(order, marks, "m2", false)).toBe("m4");
    expect(nextBookmark(order, marks, "m4", false)).toBe("m2");
    expect(nextBookmark(order, marks, "m2", true)).toBe("m4");
    expect(nextBookmark(order, new Set(), null, false)).toBeNull();
  });
});
