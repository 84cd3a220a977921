import { describe, expect, it } from "vitest";
import {
  barGeometry,
  categoryLabels,
  chartAxis,
  chartSpec,
  normaliseRows,
  parseCellNumber,
  tableCsv,
  tableMarkdown,
  tickLabel,
} from "./tableData";

describe("cell numbers", () => {
  it.each([
    ["42", 42, false],
    ["(1,234.5)", -1234.5, false],
    ["1,23", null, false],
    ["12,345,678", 12345678, false],
    ["12%", 12, true],
    ["7 %", 7, true],
    ["% 7", null, false],
    ["3.5 ± 0.2", 3.5, false],
    ["3.5 +/- 0.2", 3.5, false],
    ["−4", -4, false],
    ["– 4", -4, false],
    ["$1,000", 1000, false],
    ["-€3.5", -3.5, false],
    ["1.2×10^-3", 0.0012, false],
    ["5x10+2", 500, false],
    ["1e3", 1000, false],
    [".5", 0.5, false],
    ["n/a", null, false],
    ["—", null, false],
    ["NaN", null, false],
    ["12 apples", null, false],
    ["$$5", null, false],
  ])("%s", (text, value, percent) => {
    const n = parseCellNumber(text);
    if (value === null) expect(n).toBeNull();
    else {
      expect(n!.value).toBeCloseTo(value, 10);
      expect(n!.percent).toBe(percent);
    }
  });
});

describe("copying tables", () => {
  const table = normaliseRows([
    ["名称", "值"],
    ["a|b", 'say "hi", ok'],
    ["line\nbreak"],
  ]);

  it("pads short rows", () => expect(table.rows[1]).toEqual(["line\nbreak", ""]));

  it("writes Markdown", () =>
    expect(tableMarkdown(table)).toBe('| 名称 | 值 |\n| --- | --- |\n| a\\|b | say "hi", ok |\n| line break |  |'));

  it("writes CSV", () => expect(tableCsv(table)).toBe('名称,值\na|b,"say ""hi"", ok"\n"line break",'));
});

describe("the chart a table offers", () => {
  const rows = (header: string[], data: string[][]) => chartSpec(normaliseRows([header, ...data]));

  it("offers a line chart for epochs and loss", () => {
    const spec = rows(["epoch", "loss"], [["1", "0.9"], ["2", "0.5"], ["3", "0.3"]]);
    expect(spec).toMatchObject({ kind: "line", categoryHeader: "epoch", categories: ["1", "2", "3"] });
    expect(spec!.series.map((s) => s.name)).toEqual(["loss"]);
  });

  it.each<[string, string[], string[][]]>([
    ["one data row", ["epoch", "loss"], [["1", "0.9"]]],
    ["one column", ["loss"], [["1"], ["2"]]],
    ["no numeric series", ["名称", "说明"], [["a", "x"], ["b", "y"]]],
    ["more than eight series", ["k", ...Array.from({ length: 9 }, (_, i) => `s${i}`)], [["a", ...Array(9).fill("1")], ["b", ...Array(9).fill("2")]]],
  ])("offers none with %s", (_what, header, data) => expect(rows(header, data)).toBeNull());

  it("takes the first non-numeric column as categories and draws bars", () => {
    const spec = rows(["值", "模型", "准确率"], [["1", "A", "91%"], ["2", "B", "93%"], ["3", "", "n/a"]]);
    expect(spec).toMatchObject({ kind: "bar", categoryHeader: "模型", categories: ["A", "B", "#3"], percent: false });
    expect(spec!.series.map((s) => [s.name, s.values])).toEqual([
      ["值", [1, 2, 3]],
      ["准确率", [91, 93, null]],
    ]);
    expect(spec!.series.map((s) => s.percent)).toEqual([false, true]);
  });

  it("needs 70 % of the non-empty cells to be numbers", () => {
    const spec = rows(["名称", "a", "b"], [["x", "1", "1"], ["y", "2", "text"], ["z", "3", "more"]]);
    expect(spec!.series.map((s) => s.name)).toEqual(["a"]);
  });

  it.each([
    [[0.3, 0.9], { min: 0, max: 1, step: 0.2 }],
    [[5, 5], { min: 0, max: 5, step: 1 }],
    [[0, 0], { min: 0, max: 1, step: 0.2 }],
    [[-30, 80], { min: -40, max: 80, step: 20 }],
    [[1234, 98765], { min: 0, max: 100000, step: 20000 }],
  ])("axis for %j", (values, expected) => expect(chartAxis(values)).toMatchObject(expected));

  it.each([
    [0, false, "0"],
    [2_500_000, false, "2.5M"],
    [12_000, false, "12.0k"],
    [0.005, false, "5.0e-3"],
    [1.256, false, "1.26"],
    [40, true, "40%"],
  ])("tick %d reads %s", (value, percent, label) => expect(tickLabel(value, percent)).toBe(label));

  it("thins and cuts category labels", () => {
    const many = Array.from({ length: 30 }, (_, i) => `category-${i}`);
    const labels = categoryLabels(many);
    expect(labels.filter(Boolean)).toHaveLength(11);
    expect(labels[0]).toBe("categor…");
    expect(labels[29]).toBe("categor…");
    expect(categoryLabels(["abcdefghijklmnopq", "b"])[0]).toBe("abcdefghijklmnop…");
  });

  it("sizes bar groups", () => {
    expect(barGeometry(100, 1)).toMatchObject({ group: 26, width: 26, radius: 3 });
    expect(barGeometry(20, 3).width).toBeGreaterThanOrEqual(4);
  });
});
