import { describe, expect, it } from "vitest";
import { ApiError } from "../api";
import { browserError, diagnosticsMessage, keepNewest, pickedMessage, type ConsoleEntry, type NetworkEntry } from "./browserRules";
import { ClickCounter, InputQueue, TextRouter, modifierBits, routeKey, wheelPixels, type KeyLike } from "./input";
import { RECENT_LIMIT, addressFromInput, parseRecent, pushRecent, rememberableUrl, securityLabel } from "./recent";
import { clampPointer, fitFrame, mapPointer, thumbnailCut } from "./stage";
import { actionOf, mergeAction, trailMessage, type AgentAction } from "./trail";

describe("stage", () => {
  // An 800 × 400 stage showing a 400 × 400 frame: 200 px bands left and right.
  const drawn = fitFrame(800, 400, 400, 400);

  it("letter-boxes the frame in the middle", () => {
    expect(drawn).toEqual({ left: 200, top: 0, width: 400, height: 400 });
    expect(fitFrame(400, 800, 800, 400)).toEqual({ left: 0, top: 300, width: 400, height: 200 });
  });

  it.each([
    ["the band on the left", 100, 200, {}, null],
    ["the band on the right", 700, 200, {}, null],
    ["the picture's middle", 400, 200, {}, { x: 200, y: 200 }],
    ["scaled to the device's CSS size", 400, 100, { device_width: 1280, device_height: 800 }, { x: 640, y: 200 }],
    ["a device size of 0 falls back to the frame", 600, 400, { device_width: 0 }, { x: 400, y: 400 }],
  ])("maps %s", (_name, x, y, extra, expected) => {
    expect(mapPointer(x, y, drawn, { width: 400, height: 400, ...extra })).toEqual(expected);
  });

  it.each([
    ["inside the picture, as mapped", 400, 200, { x: 200, y: 200 }],
    ["the band on the left, at the left edge", 100, 200, { x: 0, y: 200 }],
    ["beyond the stage's corner, at the picture's corner", 900, -50, { x: 400, y: 0 }],
  ])("brings a release %s", (_name, x, y, expected) => {
    expect(clampPointer(x, y, drawn, { width: 400, height: 400 })).toEqual(expected);
  });

  it.each([
    ["a small element grows to 24 × 20 around its padding", { x: 100, y: 100, width: 2, height: 0 }, { sx: 90, sy: 90, sw: 24, sh: 20 }],
    ["an element at the corner is clipped to the frame", { x: 0, y: 0, width: 50, height: 50 }, { sx: 0, sy: 0, sw: 70, sh: 70 }],
    ["a wide element is reduced to fit 240 × 140", { x: 10, y: 10, width: 460, height: 40 }, { sx: 0, sy: 0, sw: 480, sh: 60, width: 240, height: 30 }],
  ])("cuts a thumbnail: %s", (_name, rect, expected) => {
    expect(thumbnailCut(rect, { width: 800, height: 600 })).toMatchObject(expected);
  });
});

describe("pointer and keys", () => {
  it.each([
    ["two quick presses nearby", [[0, 0, 0], [200, 3, 4]], [1, 2]],
    ["a third and fourth stop at 3", [[0, 0, 0], [100, 0, 0], [200, 0, 0], [300, 0, 0]], [1, 2, 3, 3]],
    ["a press after 450 ms starts again", [[0, 0, 0], [451, 0, 0]], [1, 1]],
    ["a press 9 px away starts again", [[0, 0, 0], [100, 9, 0]], [1, 1]],
  ])("synthesises click counts: %s", (_name, presses, expected) => {
    const counter = new ClickCounter();
    expect(presses.map(([at, x, y]) => counter.press("left", x, y, at))).toEqual(expected);
  });

  it("takes the browser's own count and does not pair different buttons", () => {
    const counter = new ClickCounter();
    expect(counter.press("left", 0, 0, 0, 2)).toBe(2);
    expect(counter.press("left", 0, 0, 10, 5)).toBe(3);
    expect(counter.press("right", 0, 0, 20)).toBe(1);
  });

  const key = (k: string, code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
    key: k,
    code,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    ["Space as a named key", key(" ", "Space"), { send: { kind: "key", key: " ", code: "Space", modifiers: 0 } }],
    ["Enter", key("Enter", "Enter"), { send: { kind: "key", key: "Enter", code: "Enter", modifiers: 0 } }],
    ["F12", key("F12", "F12"), { send: { kind: "key", key: "F12", code: "F12", modifiers: 0 } }],
    ["Ctrl+Shift+A with its bits", key("A", "KeyA", { ctrlKey: true, shiftKey: true }), { send: { kind: "key", key: "A", code: "KeyA", modifiers: 10 } }],
    ["Ctrl+V pastes through the field", key("v", "KeyV", { ctrlKey: true }), { paste: true }],
    ["a letter becomes text", key("a", "KeyA"), null],
    ["a lone Shift", key("Shift", "ShiftLeft", { shiftKey: true }), null],
    ["Enter during a composition", key("Enter", "Enter", { isComposing: true }), null],
  ])("routes %s", (_name, event, expected) => {
    expect(routeKey(event)).toEqual(expected);
  });

  it("sends a finished composition once, even when its last character arrives again as input", () => {
    const text = new TextRouter();
    const sent: Array<string | null> = [];
    text.compositionStart();
    sent.push(text.input("ni", "insertCompositionText", true));
    sent.push(text.compositionEnd("你"));
    sent.push(text.input("你", "insertText", false));
    text.keyDown(false);
    sent.push(text.input("你", "insertText", false));
    expect(sent.filter(Boolean)).toEqual(["你", "你"]);
  });

  it("adds modifier bits and scales wheel modes", () => {
    expect(modifierBits({ altKey: true, ctrlKey: true, metaKey: true, shiftKey: true })).toBe(15);
    expect([wheelPixels(3, 0), wheelPixels(3, 1), wheelPixels(1, 2)]).toEqual([3, 96, 400]);
  });
});

describe("input queue", () => {
  it("delivers in order even when an earlier send is slower, and goes on after a failure", async () => {
    const arrived: string[] = [];
    const errors: unknown[] = [];
    const queue = new InputQueue((error) => errors.push(error));
    const later = (name: string, ms: number, fails = false) => () =>
      new Promise((resolve, reject) =>
        setTimeout(() => {
          arrived.push(name);
          if (fails) reject(new Error(name));
          else resolve(null);
        }, ms),
      );
    void queue.send(later("down", 20));
    void queue.send(later("up", 0, true));
    await queue.send(later("key", 0));
    expect(arrived).toEqual(["down", "up", "key"]);
    expect(errors).toHaveLength(1);
  });
});

describe("recent addresses", () => {
  it.each([
    ["user info and fragment removed", "https://me:pw@example.org/a?page=2#access_token=x", "https://example.org/a?page=2"],
    ["a query naming a token dropped", "https://example.org/cb?code=abc&state=1", "https://example.org/cb"],
    ["a query naming an API key dropped", "http://localhost:3000/?apiKey=1", "http://localhost:3000/"],
    ["a harmless query kept", "https://example.org/search?q=llm", "https://example.org/search?q=llm"],
    ["other schemes refused", "file:///etc/passwd", null],
    ["not an address", "https://", null],
  ])("remembers %s", (_name, raw, expected) => {
    expect(rememberableUrl(raw)).toBe(expected);
  });

  it("puts the newest first without duplicates and drops the oldest beyond eight", () => {
    let list: string[] = [];
    for (let i = 1; i <= RECENT_LIMIT + 1; i += 1) list = pushRecent(list, `https://site${i}.example/`);
    expect(list).toHaveLength(RECENT_LIMIT);
    expect(list[0]).toBe("https://site9.example/");
    expect(list).not.toContain("https://site1.example/");
    list = pushRecent(list, "https://site5.example/#frag");
    expect(list[0]).toBe("https://site5.example/");
    expect(list.filter((u) => u === "https://site5.example/")).toHaveLength(1);
  });

  it("cleans a stored list, including entries kept whole before", () => {
    expect(parseRecent('["https://a:b@x.example/?token=1", 3, "ftp://y", "https://x.example/"]')).toEqual(["https://x.example/"]);
    expect(parseRecent("{oops")).toEqual([]);
  });

  it.each([
    ["https://a.example", "安全连接"],
    ["http://127.0.0.1:5173", "本地地址"],
    ["http://[::1]:8000", "本地地址"],
    ["http://192.168.1.2", "未加密连接"],
  ])("labels %s", (url, label) => {
    expect(securityLabel(url)).toBe(label);
  });

  it.each([
    ["example.org", "https://example.org"],
    ["localhost:5173/app", "http://localhost:5173/app"],
    ["javascript:alert(1)", null],
    ["two words", null],
  ])("completes typed text %s", (typed, expected) => {
    expect(addressFromInput(typed)).toBe(expected);
  });
});

describe("action trail", () => {
  const action = (extra: Partial<AgentAction>): AgentAction =>
    actionOf({ tab_id: "t", actor_label: "研究员", tool: "click", summary: "点按钮", phase: "running", timestamp_ms: 100, ...extra })!;

  it("never reopens a finished action when its running record arrives later", () => {
    let trail = mergeAction([], action({ phase: "done", updated_at_ms: 200 }));
    trail = mergeAction(trail, action({ phase: "running", updated_at_ms: 300, rect: { x: 1, y: 2, width: 3, height: 4 } }));
    expect(trail).toHaveLength(1);
    expect(trail[0]).toMatchObject({ phase: "done", rect: { x: 1, y: 2, width: 3, height: 4 }, updated_at_ms: 300 });
  });

  it("closes the latest running action of the same actor and tool that started no later", () => {
    let trail = mergeAction([], action({ timestamp_ms: 100, rect: { x: 0, y: 0, width: 1, height: 1 } }));
    trail = mergeAction(trail, action({ timestamp_ms: 150 }));
    trail = mergeAction(trail, action({ timestamp_ms: 500 }));
    trail = mergeAction(trail, action({ timestamp_ms: 160, phase: "error" }));
    expect(trail.map((a) => [a.timestamp_ms, a.phase])).toEqual([
      [100, "running"],
      [150, "error"],
      [500, "running"],
    ]);
  });

  it("keeps the newest 200 and composes the trail", () => {
    let trail: AgentAction[] = [];
    for (let i = 0; i < 205; i += 1) trail = mergeAction(trail, action({ timestamp_ms: i, summary: `第${i}步` }));
    expect(trail).toHaveLength(200);
    expect(trail[0].timestamp_ms).toBe(5);
    expect(trailMessage(trail.slice(0, 1), "首页")).toBe("### 内置浏览器操作轨迹\n- 页面：首页\n- 记录数：1\n- 研究员 正在执行 第5步");
    expect(trailMessage([], "首页")).toBe("暂无浏览器操作记录。");
  });
});

describe("messages and errors", () => {
  it("composes picked elements, one or several", () => {
    const element = {
      selector: "#save",
      tag: "button",
      text: "保存",
      rect: { x: 10.4, y: 20.6, width: 80.2, height: 30 },
      page_title: "设置",
      url: "http://localhost:5173/",
      note: "太靠右",
    };
    expect(pickedMessage([element])).toBe(
      "以下是我在内置浏览器中框选的页面元素：\n\n1. `#save`\n- 页面：设置 http://localhost:5173/\n- 文本：「保存」\n- 位置：(10, 21) 80×30\n- 说明：太靠右",
    );
    expect(pickedMessage([element, element]).split("\n")[0]).toBe("以下是我在内置浏览器中框选的 2 个页面元素：");
  });

  it("composes diagnostics with only the abnormal requests", () => {
    const consoleEntries: ConsoleEntry[] = [
      { key: "1", tab_id: "t", level: "error", text: "boom", source: "js", url: "app.js", line: 3 },
      { key: "2", tab_id: "t", level: "log", text: "hello", source: "js", url: "", line: null },
    ];
    const network: NetworkEntry[] = [
      { key: "a", tab_id: "t", method: "GET", url: "/ok", path: "/ok", status: 200, failed: false },
      { key: "b", tab_id: "t", method: "POST", url: "/api", path: "/api", status: 500, failed: false },
    ];
    const text = diagnosticsMessage("http://localhost:3000/", consoleEntries, network);
    expect(text).toContain("### 控制台错误\n- boom (app.js:3)");
    expect(text).not.toContain("hello");
    expect(text).not.toContain("### 控制台警告");
    expect(text).toContain("### 异常网络请求\n- POST /api 500");
    expect(text).not.toContain("/ok");
  });

  it("keeps the newest 300 entries by key", () => {
    const entries = Array.from({ length: 310 }, (_, i) => ({ key: String(i) }));
    const kept = keepNewest([], entries);
    expect(kept).toHaveLength(300);
    expect(kept[0].key).toBe("10");
  });

  it.each([
    ["a known code", new ApiError("browser_policy_denied", "denied by policy", 403), "这个网址不能在内置浏览器打开。"],
    ["another code", new ApiError("browser_request_failed", "detail", 500), "打开网页失败，请重试。"],
  ])("names the failure for %s", (_name, error, message) => {
    expect(browserError("navigate", error)).toEqual({ message, detail: error.message });
  });
});
