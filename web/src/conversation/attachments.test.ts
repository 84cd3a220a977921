// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { addEvidence, addFileRefs, dataUrlBytes, htmlToMarkdown, MAX_EVIDENCE } from "./attachments";

const parser = new DOMParser();

describe("pasted HTML", () => {
  it("turns structure into Markdown and keeps safe links only", () => {
    const { markdown } = htmlToMarkdown(
      "<h2>结果</h2><p>见 <a href='https://x.y/a'>报告</a> 和 <a href='javascript:alert(1)'>脚本</a>，<b>重要</b></p><ul><li>一</li><li>二</li></ul><pre>code\n</pre>",
      parser,
    );
    expect(markdown).toBe("## 结果\n\n见 [报告](https://x.y/a) 和 脚本，**重要**\n\n- 一\n- 二\n\n```\ncode\n```");
  });

  it("takes images only from data: and blob: sources; a remote image keeps its alt text", () => {
    const { markdown, images } = htmlToMarkdown(
      '<p>图<img src="data:image/png;base64,iVBORw0KGgo=" alt="a"><img src="blob:https://x/1"><img src="https://evil.example/track.png" alt="远程图"></p>',
      parser,
    );
    expect(images.map((i) => i.src.slice(0, 5))).toEqual(["data:", "blob:"]);
    expect(markdown).toBe("图远程图");
    expect(markdown).not.toContain("evil");
  });

  it("decodes a base64 data URL", () => {
    expect(dataUrlBytes("data:image/png;base64,AAEC")).toEqual({ bytes: new Uint8Array([0, 1, 2]), type: "image/png" });
    expect(dataUrlBytes("https://x/y.png")).toBeNull();
  });
});

describe("reference caps", () => {
  it("references at most 16 files; the rest stay saved but unreferenced", () => {
    const files = Array.from({ length: 18 }, (_, i) => ({ path: `f${i}` }));
    const { refs, overflow } = addFileRefs({ evidence: [], resources: [], files: files.slice(0, 10) }, [...files.slice(10), files[0]]);
    expect(refs.files).toHaveLength(16);
    expect(overflow.map((f) => f.path)).toEqual(["f16", "f17"]);
  });

  it("refuses a ninth evidence excerpt", () => {
    const full = { evidence: Array.from({ length: MAX_EVIDENCE }, (_, i) => i), resources: [] };
    expect(addEvidence(full, "x")).toBeNull();
  });
});
