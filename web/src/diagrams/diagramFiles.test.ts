// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DIAGRAM_TEMPLATES, createTarget, diagramActionFailure, normalizeDiagramPath, relativeModified, renameTarget, templateDocument } from "./diagramFiles";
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

describe("create and rename targets", () => {
  const existing = ["diagrams/a.drawio", "notes\\b.drawio.xml"];
  it.each([
    ["create", "diagrams/a", { ok: false, message: "已存在同名文件「diagrams/a.drawio」，请换一个文件名。" }],
    ["create", "notes/b.drawio.xml", { ok: false, message: "已存在同名文件「notes/b.drawio.xml」，请换一个文件名。" }],
    ["create", "flows/c", { ok: true, path: "flows/c.drawio", name: "c.drawio" }],
    ["rename", "a", { ok: true, unchanged: true }],
    ["rename", "b.drawio", { ok: true, path: "diagrams/b.drawio", name: "b.drawio" }],
    ["rename", "  ", { ok: false, message: "请输入图表文件名或相对路径。" }],
    ["rename", "x|y", { ok: false, message: '路径不能包含 ".." 或非法文件名字符。' }],
  ])("%s %j", (kind, typed, expected) => {
    const target = kind === "create" ? createTarget(typed, existing) : renameTarget("diagrams/a.drawio", typed, [...existing, "diagrams/taken.drawio"]);
    expect(target).toEqual(expected);
  });

  it("refuses a rename onto a file already in the folder", () => {
    expect(renameTarget("diagrams/a.drawio", "taken", ["diagrams/taken.drawio"])).toEqual({ ok: false, message: "已存在同名文件「diagrams/taken.drawio」，请换一个名称。" });
  });
});

describe("refused list actions", () => {
  it.each([
    ["rename", 412, "etag_mismatch", "已在别处修改", { message: "重命名失败，请重试。", detail: "已在别处修改", unsupported: false }],
    ["rename", 409, "diagram_exists", "x", { message: "已存在同名文件「p.drawio」，请换一个名称。", detail: null, unsupported: false }],
    ["rename", 409, "diagram_conflict", "x", { message: "图表已在别处修改，列表已重新读取，请再试一次。", detail: null, unsupported: false }],
    ["delete", 409, "diagram_conflict", "x", { message: "图表已在别处修改，列表已重新读取，请再试一次。", detail: null, unsupported: false }],
    ["create", 409, "diagram_exists", "x", { message: "已存在同名文件「p.drawio」，请换一个文件名。", detail: null, unsupported: false }],
    ["delete", 405, "method_not_allowed", "删除失败，请重试。", { message: "删除失败，请重试。", detail: null, unsupported: true }],
    ["create", 501, "nope", "x", { message: "创建图表失败，请重试。", detail: "x", unsupported: false }],
  ] as const)("%s answered %s", (action, status, code, message, expected) => {
    expect(diagramActionFailure(action, { status, code, message }, "p.drawio")).toEqual(expected);
  });
});
