import { describe, expect, it } from "vitest";
import { HighlightCache, codeLanguage, highlight, highlighterFor, lineCount } from "./highlight";

describe("code languages", () => {
  it.each([
    ["language-Python", "python", "python"],
    ["language-.tsx", "tsx", "ts"],
    ["language-js{1,3}", "js", "ts"],
    ["language-bash,title", "bash", "shell"],
    ["hljs language-PS1", "ps1", "shell"],
    ["language-drawio", "drawio", "html"],
    ["language-mdx", "mdx", "markdown"],
    ["language-cobol", "cobol", null],
    [undefined, "", null],
  ])("%s is %s (%s)", (className, language, highlighter) => {
    expect(codeLanguage(className)).toBe(language);
    expect(highlighterFor(language)).toBe(highlighter);
  });

  it.each([
    ["", 0],
    ["a", 1],
    ["a\n", 1],
    ["a\nb\n", 2],
    ["a\n\n", 2],
  ])("%j has %i lines", (text, n) => expect(lineCount(text)).toBe(n));
});

describe("highlighting", () => {
  const kinds = (language: string, text: string) =>
    highlight(language, text, new HighlightCache())
      ?.filter((t) => t.kind)
      .map((t) => `${t.kind}:${t.text}`);

  it.each([
    ["py", "def run(x): # go\n  return 'a'", ["kw:def", "title:run", "punct:(", "punct:):", "com:# go", "kw:return", "str:'a'"]],
    ["ts", "const n: number = 42;", ["kw:const", "punct::", "type:number", "op:=", "num:42", "punct:;"]],
    ["rust", "fn main() { println!(\"hi\"); }", ["kw:fn", "title:main", "punct:()", "punct:{", "title:println!", "punct:(", "str:\"hi\"", "punct:);", "punct:}"]],
    ["json", '{"a": true}', ["punct:{", 'attr:"a"', "punct::", "kw:true", "punct:}"]],
    ["sql", "SELECT id FROM t", ["kw:SELECT", "kw:FROM"]],
    ["html", '<a href="x">', ["punct:<", "title:a", "attr:href", "punct:=", 'str:"x"', "punct:>"]],
  ])("%s", (language, text, expected) => expect(kinds(language, text)).toEqual(expected));

  it.each([
    ["a Python docstring", "py", '"""第一行\n第二行"""\nx', 'str:"""第一行\n第二行"""'],
    ["a docstring left open", "py", "'''第一行\n第二行", "str:'''第一行\n第二行"],
    ["a block comment", "ts", "/* 一\n二 */ x", "com:/* 一\n二 */"],
    ["an HTML comment", "html", "<!-- 一\n二 -->", "com:<!-- 一\n二 -->"],
  ])("colours %s over all its lines", (_what, language, text, first) => expect(kinds(language, text)?.[0]).toBe(first));

  it("keeps the text exactly", () => {
    const text = "x = `a ${b}` /* c */ + 0x1F\n";
    expect(highlight("ts", text, new HighlightCache())!.map((t) => t.text).join("")).toBe(text);
  });

  it.each([
    ["unknown language", "cobol", "MOVE A TO B"],
    ["over 60,000 characters", "py", "x".repeat(60_001)],
    ["over 1,200 lines", "py", "x\n".repeat(1_200) + "x"],
  ])("leaves %s plain", (_what, language, text) => expect(highlight(language, text, new HighlightCache())).toBeNull());

  it("highlights at exactly the limits", () => {
    expect(highlight("py", "x".repeat(60_000), new HighlightCache())).not.toBeNull();
    expect(highlight("py", "x\n".repeat(1_199) + "x", new HighlightCache())).not.toBeNull();
  });
});

describe("highlight cache", () => {
  it("drops the least recently used entry beyond its entry limit", () => {
    const cache = new HighlightCache(2, 1000);
    highlight("py", "a", cache);
    highlight("py", "b", cache);
    highlight("py", "a", cache);
    highlight("py", "c", cache);
    expect(cache.size).toBe(2);
    cache.hits = 0;
    highlight("py", "a", cache);
    highlight("py", "b", cache);
    expect(cache.hits).toBe(1);
  });

  it("bounds its characters and skips texts above 24,000 characters", () => {
    const cache = new HighlightCache(200, 30_000);
    highlight("py", "a".repeat(20_000), cache);
    highlight("py", "b".repeat(20_000), cache);
    expect(cache.size).toBe(1);
    expect(cache.characters).toBe(20_000);
    highlight("py", "c".repeat(24_001), cache);
    expect(cache.size).toBe(1);
  });

  it("keys by highlighter and text", () => {
    const cache = new HighlightCache();
    highlight("js", "let a", cache);
    highlight("typescript", "let a", cache);
    expect(cache.hits).toBe(1);
  });
});
