import { describe, expect, it } from "vitest";
import { compareFields, compareMetrics, fieldState, type Slot } from "./compare";
import { newerVersion, pinnedReply, WRONG_VERSION } from "./dock";
import { extractRecord, fieldOf, ROW_LIMIT_NOTE, splitCells, UNITLESS_NOTE } from "./extract";
import {
  acceptContent,
  filterVersions,
  importNote,
  LENGTH_MISMATCH,
  materialOf,
  NOT_TEXT,
  NOT_UTF8,
  publishedVersions,
  recordFormat,
  refuseBeforeRead,
  toggleSelection,
  TOO_LARGE,
  type MaterialRecord,
} from "./published";

const material = (over: Partial<MaterialRecord> & { content?: MaterialRecord["content"] } = {}): MaterialRecord =>
  materialOf({ material_id: "m", title: "记录", version: "1", kind: "markdown", content: { byte_length: "10" }, ...over }) as MaterialRecord;

describe("field headings", () => {
  it.each([
    ["## 实验设置", "conditions"],
    ["**Experimental Setup**", "conditions"],
    ["结论与局限：", "conclusion"],
    ["Metrics and Units", "results"],
    ["重复次数与 统计口径：", "repeats"],
    ["`Method`", "method"],
    ["讨论", null],
  ])("%s names %s", (heading, field) => {
    expect(fieldOf(heading.replace(/^#+\s*/, ""))).toBe(field);
  });
});

describe("reading a Markdown record", () => {
  it("fills conditions and results from second-level headings, with the condition heading kept", () => {
    const r = extractRecord("# 实验 A\n\n## 实验设置\n\n学习率 0.1\n\n### 细节\n批大小 64\n\n## Results\n\nAccuracy 91%\n\n## 讨论\n不计入", "markdown");
    expect(r.fields.conditions).toBe("### 实验设置\n\n学习率 0.1\n\n### 细节\n批大小 64");
    expect(r.fields.results).toBe("Accuracy 91%");
    expect(r.fields.question).toBeUndefined();
  });

  it("keeps fenced lines inside the section without reading them as headings", () => {
    const r = extractRecord("## 评估方法\n````\n## 结论\n```\nstill code\n````\n## 结论\n有效", "markdown");
    expect(r.fields.method).toBe("````\n## 结论\n```\nstill code\n````");
    expect(r.fields.conclusion).toBe("有效");
  });

  it("takes labelled lines outside sections", () => {
    const r = extractRecord("- 假设：更大的批次更稳\n结论: 成立\n备注：无关", "markdown");
    expect(r.fields).toEqual({ question: "更大的批次更稳", conclusion: "成立" });
  });

  it("turns a table with unit headers into one metric per row, the other cells as condition", () => {
    const r = extractRecord("| Dataset | Accuracy (%) |\n|---|:---:|\n| CIFAR-10 | 91.2 |\n| ImageNet | 76.1 |", "markdown");
    expect(r.metrics).toEqual([
      { name: "Accuracy", value: "91.2", unit: "%", statistic: null, condition: "Dataset: CIFAR-10", location: "表 1 · 数据行 1" },
      { name: "Accuracy", value: "76.1", unit: "%", statistic: null, condition: "Dataset: ImageNet", location: "表 1 · 数据行 2" },
    ]);
    expect(r.fields.results).toBe("Accuracy: 91.2 [%] · Dataset: CIFAR-10\nAccuracy: 76.1 [%] · Dataset: ImageNet");
    expect(r.fields.units).toBe("Accuracy: %");
    expect(r.fields.conditions).toBe("### 指标表逐行条件\n\n- 表 1 · 数据行 1：Dataset: CIFAR-10\n- 表 1 · 数据行 2：Dataset: ImageNet");
  });

  it("reads metric and value columns, skipping rows missing either, and notes rows without a unit", () => {
    const r = extractRecord("| 指标 | 值 | 单位 | 口径 |\n| --- | --- | --- | --- |\n| 延迟 | 12 | ms | p50 |\n| 吞吐 | 300 |  |  |\n|  | 5 | s | |", "markdown");
    expect(r.metrics.map((m) => [m.name, m.value, m.unit, m.statistic])).toEqual([
      ["延迟", "12", "ms", "p50"],
      ["吞吐", "300", null, null],
    ]);
    expect(r.notes).toEqual([UNITLESS_NOTE]);
  });

  it.each([
    ["| a \\| b | `x|y` | c |", ["a | b", "`x|y`", "c"]],
    ["a | b", ["a", "b"]],
    ["| 时间 (单位：s) |", ["时间 (单位：s)"]],
  ])("splits %s", (line, cells) => {
    expect(splitCells(line)).toEqual(cells);
  });

  it("reads a labelled unit in a header", () => {
    expect(extractRecord("| 时间 (单位：秒) |\n|---|\n| 3 |", "markdown").metrics[0]).toMatchObject({ name: "时间", unit: "秒" });
  });
});

describe("reading a table version", () => {
  it("makes the table the results field and notes the row limit", () => {
    const rows = Array.from({ length: 205 }, (_, i) => `run${i},${i}`).join("\n");
    const r = extractRecord(`metric,value\n${rows}`, "csv");
    expect(r.metrics).toHaveLength(200);
    expect(r.notes).toContain(ROW_LIMIT_NOTE);
    expect(r.fields.results?.split("\n")).toHaveLength(202);
  });

  it("reads TSV with quoted cells", () => {
    const r = extractRecord('metric\tvalue\tunit\n"loss, final"\t0.3\t\n', "tsv");
    expect(r.metrics[0]).toMatchObject({ name: "loss, final", value: "0.3", unit: null });
  });
});

describe("checks before and after reading", () => {
  it.each([
    ["a markdown record", material(), null],
    ["a 2.5 MiB version", material({ content: { byte_length: String(2.5 * 1024 * 1024) } }), TOO_LARGE],
    ["exactly 2 MiB", material({ content: { byte_length: String(2 * 1024 * 1024) } }), null],
    ["a PDF", material({ kind: "workspace_file", content: { byte_length: "10", media_type: "application/pdf", preview: "pdf" } }), NOT_TEXT],
    ["a link", material({ kind: "url" }), NOT_TEXT],
    ["a CSV file", material({ kind: "workspace_file", content: { byte_length: "10", media_type: "text/csv", preview: "table" } }), null],
    ["no declared length", material({ content: {} }), LENGTH_MISMATCH],
    ["a length that is not decimal", material({ content: { byte_length: "1e3" } }), LENGTH_MISMATCH],
  ])("%s", (_, m, refusal) => {
    expect(refuseBeforeRead(m)).toBe(refusal);
  });

  it.each([
    ["the declared length", new TextEncoder().encode("0123456789"), { ok: true, text: "0123456789" }],
    ["a shorter read", new TextEncoder().encode("012"), { ok: false, message: LENGTH_MISMATCH }],
    ["broken UTF-8", new Uint8Array([0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0xe4, 0xb8]), { ok: false, message: NOT_UTF8 }],
    ["more than 2 MiB", new Uint8Array(2 * 1024 * 1024 + 1), { ok: false, message: TOO_LARGE }],
  ])("accepts or refuses %s", (_, bytes, outcome) => {
    expect(acceptContent(material(), bytes)).toEqual(outcome);
  });

  it.each([
    [{ kind: "workspace_file", content: { media_type: "text/tab-separated-values", preview: "text" } }, "tsv"],
    [{ kind: "workspace_file", content: { path: "runs/a.csv", preview: "text" } }, "csv"],
    [{ kind: "workspace_file", content: { path: "notes.md", preview: { kind: "text" } } }, "markdown"],
  ])("reads %o as %s", (over, format) => {
    expect(recordFormat(material(over as Partial<MaterialRecord>))).toBe(format);
  });
});

describe("the published list", () => {
  const versions = publishedVersions({
    items: [
      { publication_id: "p1", source_conversation_id: "c1", source_conversation_name: "基线", material: { material_id: "a", title: "ResNet 记录", version: "2", tags: ["cv"] } },
      { publication_id: "p2", source_conversation_id: "c2", source_conversation_name: "清洗", material: { material_id: "b", title: "特征表", version: "1", tags: [] } },
      { publication_id: "", material: { material_id: "x" } },
    ],
  });

  it.each([
    ["", "", ["p1", "p2"]],
    ["cv", "", ["p1"]],
    ["清洗", "", ["p2"]],
    ["", "c1", ["p1"]],
    ["特征", "c1", []],
  ])("search %j in %j", (search, conversation, ids) => {
    expect(filterVersions(versions, search, conversation).map((v) => v.publication_id)).toEqual(ids);
  });

  it.each([
    ["convention", "保存为本对话约定提案，核对后再采用确切版本。"],
    ["experiment", "保存为本对话的独立资料，再按需要选择为任务输入。"],
    ["", "保存为本对话的独立资料，再按需要选择为任务输入。"],
  ])("a %j version is imported as %s", (category, note) => {
    expect(importNote(material({ category }))).toBe(note);
  });

  it("selects at most four", () => {
    let selected: string[] = [];
    for (const id of ["a", "b", "c", "d", "e"]) selected = toggleSelection(selected, id);
    expect(selected).toEqual(["a", "b", "c", "d"]);
    expect(toggleSelection(selected, "b")).toEqual(["a", "c", "d"]);
  });
});

describe("comparison", () => {
  const read = (text: string): Slot => ({ state: "read", record: extractRecord(text, "markdown") });

  it("shows 记录一致 for three identical conclusions and 记录有差异 where they differ", () => {
    const slots = [read("## 结论\n有效\n## 评估方法\nA"), read("## 结论\n 有效 \n## 评估方法\nB"), read("结论：有效\n评估方法：A")];
    const rows = compareFields(slots);
    expect(rows.find((r) => r.field === "conclusion")?.state).toBe("记录一致");
    expect(rows.find((r) => r.field === "method")?.state).toBe("记录有差异");
    expect(rows.find((r) => r.field === "question")?.state).toBe("记录有空缺");
  });

  it("waits while a version is still reading or failed", () => {
    expect(fieldState([read("结论：有效"), { state: "reading" }], "conclusion")).toBe("尚未读齐");
    expect(fieldState([read("结论：有效"), { state: "failed", message: "x", retry: true }], "conclusion")).toBe("尚未读齐");
  });

  it("lines up metrics by name, marking a version that lacks one", () => {
    const rows = compareMetrics([read("| 指标 | 值 |\n|---|---|\n| acc | 1 |\n| f1 | 2 |"), read("| 指标 | 值 |\n|---|---|\n| acc | 3 |"), { state: "reading" }]);
    expect(rows.map((r) => [r.name, r.values.map((v) => (v === undefined ? "reading" : v === null ? "none" : v.map((m) => m.value).join()))])).toEqual([
      ["acc", ["1", "3", "reading"]],
      ["f1", ["2", "none", "reading"]],
    ]);
  });
});

describe("the dock", () => {
  const pin = { material_id: "m", version: "2", title: "t" };
  it.each([
    [{ material_id: "m", version: "2" }, true],
    [{ material: { material_id: "m", version: "2" } }, true],
    [{ material_id: "m", version: "3" }, false],
    [{ material_id: "other", version: "2" }, false],
    [null, false],
  ])("reply %o is the pinned version: %s", (reply, ok) => {
    const outcome = pinnedReply(pin, reply);
    expect(outcome.ok).toBe(ok);
    if (!outcome.ok) expect(outcome.message).toBe(WRONG_VERSION);
  });

  it.each([
    ["2", "3", "3"],
    ["2", "2", null],
    ["10", "9", null],
    ["2", null, null],
  ])("pinned v%s, current v%s: newer %s", (pinned, current, newer) => {
    expect(newerVersion(pinned, current)).toBe(newer);
  });
});
