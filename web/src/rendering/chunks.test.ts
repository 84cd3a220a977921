import { describe, expect, it } from "vitest";
import { shouldChunk, splitChunks, splitPieces } from "./chunks";

const para = (n: number) => `段落 ${n} ` + "文字".repeat(120);

describe("chunked rendering", () => {
  it.each([
    ["short text", false, "a\n\nb"],
    ["long text without an empty line", false, "a".repeat(500)],
    ["long text with an empty line", true, `${para(1)}\n\n${para(2)}`],
    ["with a footnote reference", false, `${para(1)}[^1]\n\n${para(2)}`],
    ["with a link definition", false, `${para(1)}\n\n[a]: https://example.com\n\n${para(2)}`],
  ])("%s is chunked: %s", (_what, expected, text) => expect(shouldChunk(text)).toBe(expected));

  it.each([
    ["paragraphs", "a\n\nb\n\n\nc", ["a", "b", "c"]],
    ["a fence with empty lines", "a\n\n```\nx\n\ny\n```\n\nb", ["a", "```\nx\n\ny\n```", "b"]],
    ["a longer fence closes only with its own length", "````\nx\n```\n\ny\n````\n\nb", ["````\nx\n```\n\ny\n````", "b"]],
    ["display mathematics", "a\n\n$$\nx\n\ny\n$$\n\nb", ["a", "$$\nx\n\ny\n$$", "b"]],
    ["a list item's continuation", "- one\n\n  more\n- two\n\nb", ["- one\n\n  more\n- two", "b"]],
    ["an indented code block", "a\n\n    code\n\n    more\n\nb", ["a\n\n    code\n\n    more", "b"]],
  ])("splits %s", (_what, text, expected) => expect(splitPieces(text)).toEqual(expected));

  it("appending text changes only the last chunk", () => {
    const base = Array.from({ length: 40 }, (_, i) => para(i)).join("\n\n");
    const before = splitChunks(base);
    const after = splitChunks(`${base} 还有二十个字符还有二十个字符`);
    expect(before.length).toBeGreaterThan(3);
    expect(after.slice(0, -1)).toEqual(before.slice(0, -1));
    expect(after.at(-1)).not.toEqual(before.at(-1));
    const grown = splitChunks(`${base}\n\n${para(99)}`);
    expect(grown.slice(0, before.length - 1)).toEqual(before.slice(0, -1));
  });

  it("keeps every piece of the text", () => {
    const text = Array.from({ length: 12 }, (_, i) => para(i)).join("\n\n");
    expect(splitChunks(text).join("\n\n")).toBe(text);
  });
});
