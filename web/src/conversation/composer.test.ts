import { describe, expect, it } from "vitest";
import {
  COMPOSER_LIMIT,
  clampComposer,
  composerKey,
  insertText,
  menuTrigger,
  parseSideQuestion,
  pasteAsAttachment,
  pastedTextName,
} from "./composer";

const chars = (n: number) => "字".repeat(n);

describe("composer limit", () => {
  it("keeps a text of exactly the limit and cuts a longer paste", () => {
    expect(clampComposer(chars(COMPOSER_LIMIT))).toHaveLength(COMPOSER_LIMIT);
    const pasted = insertText(chars(15990), "abcdefghijklmnopqrstuvwxyz", 15990);
    expect(pasted.text).toHaveLength(COMPOSER_LIMIT);
    expect(pasted.text.endsWith("abcdefghij")).toBe(true);
    expect(pasted.caret).toBe(COMPOSER_LIMIT);
  });
});

describe("long pastes", () => {
  it.each([
    ["8000 characters into an empty composer", 0, 8000, true],
    ["7999 characters into an empty composer", 0, 7999, false],
    ["2000 characters into 12001 (exceeds 14000)", 12001, 2000, true],
    ["2000 characters into 12000 (exactly 14000)", 12000, 2000, false],
    ["1999 characters into 15000", 15000, 1999, false],
  ])("%s", (_name, current, pasted, attach) => {
    expect(pasteAsAttachment(chars(current), chars(pasted))).toBe(attach);
  });

  it("names the text attachment after the local time", () => {
    expect(pastedTextName(new Date(2026, 0, 2, 9, 5, 7))).toBe("pasted-text-090507.txt");
  });
});

describe("side questions", () => {
  it.each([
    ["/btw", { kind: "panel" }],
    ["/btw    ", { kind: "panel" }],
    ["/btw \n ", { kind: "panel" }],
    ["/btw 现在进度如何？", { kind: "ask", question: "现在进度如何？" }],
    ["/btw\n为什么", { kind: "ask", question: "为什么" }],
    ["/btwx 问题", { kind: "none" }],
    ["请看 /btw 问题", { kind: "none" }],
  ])("%j", (text, expected) => {
    expect(parseSideQuestion(text)).toEqual(expected);
  });
});

describe("composer keys", () => {
  it.each([
    [{ key: "Enter" }, false, "send"],
    [{ key: "Enter", shiftKey: true }, false, "newline"],
    [{ key: "Enter", isComposing: true }, false, null],
    [{ key: "Enter", keyCode: 229 }, false, null],
    [{ key: "Enter" }, true, "menuPick"],
    [{ key: "Tab" }, true, "menuPick"],
    [{ key: "Escape" }, true, "menuClose"],
    [{ key: "r", ctrlKey: true }, false, "history"],
    [{ key: "M", ctrlKey: true, shiftKey: true }, false, "modelPicker"],
    [{ key: "E", ctrlKey: true, shiftKey: true }, false, "cycleEffort"],
    [{ key: "A", ctrlKey: true, shiftKey: true }, false, "toggleMode"],
    [{ key: "r", metaKey: true }, false, null],
    [{ key: "PageUp" }, false, "pageUp"],
  ])("%j (menu open: %s)", (event, menuOpen, action) => {
    expect(composerKey(event, menuOpen)).toBe(action);
  });

  it("uses Command as the modifier on macOS", () => {
    expect(composerKey({ key: "r", metaKey: true }, false, true)).toBe("history");
  });
});

describe("menu triggers", () => {
  it.each([
    ["/", 1, { kind: "slash", start: 0, query: "" }],
    ["看 /mo", 5, { kind: "slash", start: 2, query: "mo" }],
    ["a/b", 3, null],
    ["@Cla", 4, { kind: "mention", start: 0, query: "Cla" }],
    ["请 @", 3, { kind: "mention", start: 2, query: "" }],
    ["请@Claude", 8, { kind: "mention", start: 1, query: "Claude" }],
    ["/model ", 7, null],
  ])("%j at %i", (text, caret, expected) => {
    expect(menuTrigger(text, caret)).toEqual(expected);
  });
});
