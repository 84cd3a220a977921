import { describe, expect, it } from "vitest";
import { mentionedMembers, staleMentions } from "./mentions";
import { addToHistory, historyEntries, MAX_SCOPES, removeFromHistory, type History } from "./promptHistory";
import { insertTemplate, templateTitle } from "./promptTemplates";
import { buildSlashEntries, filterSlashEntries, insertNativeCommand, MAX_RESOURCES } from "./slashMenu";

const members = [
  { instance_id: "1", label: "Claude" },
  { instance_id: "2", label: "Claude Opus" },
  { instance_id: "3", label: "审稿人" },
];

describe("mentions", () => {
  it.each([
    ["@Claude 看看", ["1"]],
    ["@Claude Opus 看看", ["2"]],
    ["@Claudex", []],
    ["@Claude_", []],
    ["@Claude.js", []],
    ["@Claude. 好", ["1"]],
    ["@审稿人，@Claude", ["3", "1"]],
    ["@审稿人 @审稿人", ["3"]],
  ])("%s", (text, ids) => {
    expect(mentionedMembers(text, members).map((m) => m.instance_id)).toEqual(ids);
  });

  it("lists mentions whose member left the team or was renamed", () => {
    expect(staleMentions("@Claude @审稿人", members, [{ instance_id: "1", label: "Claude" }, { instance_id: "3", label: "评审" }])).toEqual(["审稿人"]);
  });
});

describe("slash menu", () => {
  const entries = buildSlashEntries(
    [{ name: "compact", description: "Compact context" }, { name: "review" }],
    Array.from({ length: 20 }, (_, i) => ({ id: `r${i}`, name: `skill-${i}`, held_back: i === 0 })),
  );

  it("lists the workspace commands, natives, at most 12 resources not held back, and the library", () => {
    expect(entries.filter((e) => e.kind === "resource")).toHaveLength(MAX_RESOURCES);
    expect(entries.some((e) => e.slug === "skill-0")).toBe(false);
    expect(entries[entries.length - 1].kind).toBe("library");
  });

  it.each([
    ["btw", "btw"],
    ["清空", "clear"],
    ["压缩", "compact"],
    ["mod", "model"],
    ["审查", "review"],
  ])("%s finds %s first", (query, slug) => {
    expect(filterSlashEntries(entries, query)[0].slug).toBe(slug);
  });

  it("leaves out /btw when the service has no side questions", () => {
    expect(buildSlashEntries([], [], false).some((e) => e.slug === "btw")).toBe(false);
  });

  it.each([
    ["/com", 4, "/compact "],
    ["/com rest", 4, "/compact rest"],
    ["/com\nrest", 4, "/compact\nrest"],
  ])("inserting a native command into %j", (text, caret, result) => {
    expect(insertNativeCommand(text, 0, caret, "compact").text).toBe(result);
  });
});

describe("prompt history", () => {
  let n = 0;
  const id = () => `hist-${++n}`;
  const entry = (text: string) => ({ text, conversationId: "c", conversationName: "对话" });

  it("puts new texts first, refreshes a repeated first one, keeps 30 per scope", () => {
    let history: History = {};
    for (let i = 0; i < 35; i += 1) history = addToHistory(history, "p:c", entry(`t${i}`), i, id);
    expect(history["p:c"]).toHaveLength(30);
    expect(history["p:c"][0].text).toBe("t34");
    const again = addToHistory(history, "p:c", entry("t34"), 99, id);
    expect(again["p:c"]).toHaveLength(30);
    expect(again["p:c"][0]).toMatchObject({ text: "t34", timestampMs: 99, id: history["p:c"][0].id });
  });

  it("keeps 60 scopes, dropping the least recently written", () => {
    let history: History = {};
    for (let i = 0; i < MAX_SCOPES + 2; i += 1) history = addToHistory(history, `p:c${i}`, entry("x"), i, id);
    history = addToHistory(history, "p:c2", entry("y"), 100, id);
    const scopes = Object.keys(history);
    expect(scopes).toHaveLength(MAX_SCOPES);
    expect(scopes).not.toContain("p:c0");
    expect(scopes[scopes.length - 1]).toBe("p:c2");
  });

  it("lists project-wide the newest entries of the project's scopes and deletes one or all", () => {
    let history: History = {};
    history = addToHistory(history, "p:a", entry("old"), 1, id);
    history = addToHistory(history, "q:a", entry("other project"), 3, id);
    history = addToHistory(history, "p:b", entry("new"), 2, id);
    expect(historyEntries(history, "p:a", true, "p").map((e) => e.text)).toEqual(["new", "old"]);
    const first = history["p:a"][0].id;
    expect(removeFromHistory(history, "p:a", first)["p:a"]).toBeUndefined();
    expect(removeFromHistory(history, "p:b", null)["p:b"]).toBeUndefined();
  });
});

describe("prompt templates", () => {
  it.each([
    ["", "第一行很长很长很长很长很长很长很长很长很长很长很长很长很长\n第二行", "第一行很长很长很长很长很长很长很长很长很长很长很"],
    ["", "  \n", "未命名模板"],
    [" 标题 ", "正文", "标题"],
  ])("title %j of %j", (title, body, expected) => {
    expect(templateTitle(title, body)).toBe(expected);
  });

  it("appends after a blank line and selects the first placeholder", () => {
    const result = insertTemplate("已有内容", "请分析 {{文件}} 和 {{指标}}");
    expect(result.text).toBe("已有内容\n\n请分析 {{文件}} 和 {{指标}}");
    expect(result.text.slice(...result.selection)).toBe("{{文件}}");
    expect(insertTemplate("", "无占位").selection).toEqual([3, 3]);
  });
});
