import { describe, expect, it } from "vitest";
import { MERMAID_MESSAGES, createSerialQueue, mermaidConfig, mermaidRefusal } from "./mermaidRules";

describe("Mermaid refusals", () => {
  it.each([
    ["graph TD\nA-->B", null],
    ["---\ntitle: x\n---\ngraph TD\nA-->B", MERMAID_MESSAGES.directive],
    ["%%{init: {'theme':'forest'}}%%\ngraph TD\nA-->B", MERMAID_MESSAGES.directive],
    ["graph TD\nA@{ img: 'https://x/y.png' }", MERMAID_MESSAGES.external],
    ["graph TD\nA[\"<img src='x'>\"]", MERMAID_MESSAGES.external],
    ["graph TD\nA[\"![a](b.png)\"]", MERMAID_MESSAGES.external],
    ["graph TD\nA-->B\nclassDef c fill:url(#x)", MERMAID_MESSAGES.external],
    ["graph TD\nA-->B\nstyle A fill:#f9f,stroke:\\333", MERMAID_MESSAGES.external],
    ["graph TD\nA-->B\nstyle A font-family:x@y", MERMAID_MESSAGES.external],
    ["graph TD\nA[\"mail a@b\"]-->B", null],
    [`graph TD\n${"A-->B\n".repeat(9000)}`, MERMAID_MESSAGES.tooLong],
  ])("%#", (source, expected) => expect(mermaidRefusal(source)).toBe(expected));

  it("locks the settings a diagram could change and follows the theme", () => {
    const config = mermaidConfig(true);
    expect(config).toMatchObject({ securityLevel: "strict", htmlLabels: false, theme: "dark", maxTextSize: 50_000 });
    expect(config.secure).toEqual(expect.arrayContaining(["securityLevel", "startOnLoad", "htmlLabels", "flowchart", "theme", "themeCSS", "fontFamily", "maxTextSize"]));
    expect(mermaidConfig(false).theme).toBe("neutral");
  });

  it("draws one diagram at a time in arrival order, failures included", async () => {
    const enqueue = createSerialQueue();
    const log: string[] = [];
    let release!: () => void;
    const first = enqueue(() => new Promise<void>((r) => (release = r)).then(() => log.push("1")));
    const second = enqueue(async () => {
      log.push("2");
      throw new Error("bad");
    });
    const third = enqueue(async () => log.push("3"));
    await Promise.resolve();
    expect(log).toEqual([]);
    release();
    await first;
    await expect(second).rejects.toThrow("bad");
    await third;
    expect(log).toEqual(["1", "2", "3"]);
  });
});
