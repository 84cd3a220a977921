// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DIAGRAM_TEMPLATES, normalizeDiagramPath, relativeModified, templateDocument } from "./diagramFiles";
import { parseDrawio } from "./drawioParse";
import { serializeDrawio } from "./drawioWrite";

describe("new diagram paths", () => {
  it.each([
    ["  diagrams\\arch  ", { ok: true, path: "diagrams/arch.drawio" }],
    ["//abs/flow.drawio", { ok: true, path: "abs/flow.drawio" }],
    ["x.DRAWIO.xml", { ok: true, path: "x.DRAWIO.xml" }],
    ["   ", { ok: false, message: "请输入图表文件名或相对路径。" }],
    ["../up", { ok: false, message: '路径不能包含 ".." 或非法文件名字符。' }],
    ["a:b", { ok: false, message: '路径不能包含 ".." 或非法文件名字符。' }],
    ["tab\there", { ok: false, message: '路径不能包含 ".." 或非法文件名字符。' }],
    ["diagrams/", { ok: false, message: "请填写完整的图表文件名。" }],
  ])("%j", (typed, expected) => {
    expect(normalizeDiagramPath(typed)).toEqual(expected);
  });
});

describe("modification times", () => {
  const now = new Date(2026, 11, 17, 12, 0).getTime();
  it.each([
    [now - 30_000, "刚刚"],
    [now - 5 * 60_000, "5 分钟前"],
    [now - 3 * 3_600_000, "3 小时前"],
    [new Date(2026, 10, 2, 9).getTime(), "11/2"],
    [now + 60_000, "刚刚"],
  ])("%s", (at, text) => {
    expect(relativeModified(at, now)).toBe(text);
  });
});

describe("templates", () => {
  it.each(DIAGRAM_TEMPLATES.map((t) => [t.id]))("%s writes a file that reads back", async (id) => {
    const doc = templateDocument(id);
    const text = serializeDrawio(doc);
    const read = await parseDrawio(text);
    expect(read.ok).toBe(true);
    if (!read.ok) return;
    expect(read.document.pages[0].nodes.map((n) => n.label)).toEqual(doc.pages[0].nodes.map((n) => n.label));
    expect(read.document.pages[0].edges.length).toBe(doc.pages[0].edges.length);
  });
});
