// Tables of a message: copying as Markdown or CSV, reading numbers out of
// cells, and the chart a table offers.

export interface TableRows {
  header: string[];
  rows: string[][];
}

/** Header and data rows, every row padded with empty cells to the longest. */
export function normaliseRows(cells: string[][]): TableRows {
  const width = Math.max(0, ...cells.map((r) => r.length));
  const padded = cells.map((r) => [...r, ...Array<string>(width - r.length).fill("")]);
  return { header: padded[0] ?? [], rows: padded.slice(1) };
}

export function cellText(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

export function tableMarkdown({ header, rows }: TableRows): string {
  const line = (cells: string[]) =>
    `| ${cells.map((c) => c.replace(/\r?\n|\r/g, " ").replace(/\|/g, "\\|")).join(" | ")} |`;
  return [line(header), `|${header.map(() => " --- |").join("")}`, ...rows.map(line)].join("\n");
}

export function tableCsv({ header, rows }: TableRows): string {
  const cell = (c: string) => {
    const flat = c.replace(/\r?\n|\r/g, " ");
    return /[",\r\n]/.test(c) ? `"${flat.replace(/"/g, '""')}"` : flat;
  };
  return [header, ...rows].map((r) => r.map(cell).join(",")).join("\n");
}

// Numbers in cells.

export interface CellNumber {
  value: number;
  percent: boolean;
}

const EMPTY_MARKS = new Set(["", "-", "—", "–", "n/a", "na", "null", "none", "nan", "--"]);

export function isEmptyCell(text: string): boolean {
  return EMPTY_MARKS.has(text.trim().toLowerCase());
}

/** The number a cell holds, or null. */
export function parseCellNumber(text: string): CellNumber | null {
  let s = text.trim();
  if (isEmptyCell(s)) return null;
  const percent = s.includes("%");
  s = s.replace(/\s*(?:±|\+\/-).*$/, "");
  s = s.replace(/[−–]/g, "-").replace(/\s+/g, "");
  let negate = false;
  const paren = /^\((.*)\)$/.exec(s);
  if (paren) {
    negate = true;
    s = paren[1];
  }
  let sign = "";
  if (/^[+-]/.test(s)) {
    sign = s[0];
    s = s.slice(1);
  }
  s = s.replace(/^[$€£¥₹]/, "");
  if (!sign && /^[+-]/.test(s)) {
    sign = s[0];
    s = s.slice(1);
  }
  s = s.replace(/%$/, "");
  let exponent = 0;
  const sci = /^(.*?)[×xX]10\^?([+-]?\d+)$/.exec(s);
  if (sci) {
    s = sci[1];
    exponent = Number(sci[2]);
  }
  if (s.includes(",")) {
    if (!/^\d{1,3}(?:,\d{3})+(?:\.\d+)?$/.test(s)) return null;
    s = s.replace(/,/g, "");
  }
  if (!/^(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(s)) return null;
  let value = Number(s) * 10 ** exponent;
  if (sign === "-") value = -value;
  if (negate) value = -value;
  return Number.isFinite(value) ? { value, percent } : null;
}

// The chart a table offers.

export type ChartKind = "line" | "bar";

export interface ChartSeries {
  name: string;
  column: number;
  values: (number | null)[];
  texts: string[];
  percent: boolean;
}

export interface ChartSpec {
  categoryHeader: string;
  categories: string[];
  series: ChartSeries[];
  kind: ChartKind;
  percent: boolean;
}

const LINE_HEADERS = new Set(
  "epoch step iter iteration round turn stage phase year month day date time t k n size batch lr layer rank seq".split(" "),
);

interface ColumnInfo {
  numeric: boolean;
  percent: boolean;
  numbers: (CellNumber | null)[];
}

function column(rows: string[][], index: number): ColumnInfo {
  const cells = rows.map((r) => r[index] ?? "");
  const numbers = cells.map(parseCellNumber);
  const nonEmpty = cells.filter((c) => !isEmptyCell(c)).length;
  const found = numbers.filter((n): n is CellNumber => n !== null);
  const numeric = nonEmpty >= 2 && found.length >= 2 && found.length >= 0.7 * nonEmpty;
  const percent = numeric && found.filter((n) => n.percent).length >= found.length / 2;
  return { numeric, percent, numbers };
}

/** The chart for a table, or null when it offers none. */
export function chartSpec({ header, rows }: TableRows): ChartSpec | null {
  if (rows.length < 2 || rows.length > 60 || header.length < 2) return null;
  const columns = header.map((_, i) => column(rows, i));
  const allNumeric = columns.every((c) => c.numeric);
  const categoryIndex = allNumeric ? 0 : columns.findIndex((c) => !c.numeric);
  const series: ChartSeries[] = [];
  columns.forEach((c, i) => {
    if (i === categoryIndex || !c.numeric) return;
    series.push({
      name: header[i]?.trim() || `列 ${i + 1}`,
      column: i,
      values: c.numbers.map((n) => n?.value ?? null),
      texts: rows.map((r) => r[i] ?? ""),
      percent: c.percent,
    });
  });
  if (series.length === 0 || series.length > 8) return null;
  const categoryHeader = header[categoryIndex]?.trim() || "类别";
  const categories = rows.map((r, i) => r[categoryIndex]?.trim() || `#${i + 1}`);
  const kind: ChartKind = allNumeric || LINE_HEADERS.has(categoryHeader.toLowerCase()) ? "line" : "bar";
  return { categoryHeader, categories, series, kind, percent: series.every((s) => s.percent) };
}

// Drawing geometry.

export const CHART_BOX = { width: 640, height: 272, left: 58, right: 620, top: 18, bottom: 226 };

export interface Axis {
  min: number;
  max: number;
  step: number;
  ticks: number[];
}

export function chartAxis(values: number[]): Axis {
  let low = Math.min(0, ...values);
  let high = Math.max(0, ...values);
  if (low === high) high = high === 0 ? 1 : high * 1.2;
  if (high < low) [low, high] = [high, low];
  const raw = (high - low) / 4;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const normal = raw / magnitude;
  const step = (normal <= 1.5 ? 1 : normal <= 3 ? 2 : normal <= 7 ? 5 : 10) * magnitude;
  const min = Math.floor(low / step) * step;
  const max = Math.ceil(high / step) * step;
  const ticks: number[] = [];
  for (let i = 0; i <= 10; i++) {
    const value = min + i * step;
    if (value > max + step * 1e-9) break;
    ticks.push(Number(value.toPrecision(12)));
  }
  return { min, max, step, ticks };
}

export function tickLabel(value: number, percent: boolean): string {
  const abs = Math.abs(value);
  let text: string;
  if (value === 0) text = "0";
  else if (abs >= 1_000_000) text = `${(value / 1_000_000).toFixed(1)}M`;
  else if (abs >= 10_000) text = `${(value / 1_000).toFixed(1)}k`;
  else if (abs < 0.01) text = value.toExponential(1);
  else text = String(Number(value.toFixed(2)));
  return percent ? `${text}%` : text;
}

/** Which category labels show, and how long each may be. */
export function categoryLabels(categories: string[]): (string | null)[] {
  const n = categories.length;
  const every = n <= 14 ? 1 : Math.ceil(n / 10);
  const limit = n > 10 ? 7 : n > 6 ? 10 : 16;
  return categories.map((c, i) => {
    if (i % every !== 0 && i !== n - 1) return null;
    return c.length > limit ? `${c.slice(0, limit)}…` : c;
  });
}

export function barGeometry(band: number, seriesCount: number) {
  const group = Math.min(0.72 * band, Math.max(24, 26 * seriesCount));
  const gap = seriesCount > 1 ? 3 : 0;
  const width = Math.max(4, (group - gap * (seriesCount - 1)) / seriesCount);
  return { group, gap, width, radius: Math.min(3, width / 2) };
}

export const SERIES_COLOURS: [string, string][] = [
  ["--color-accent", "#6e56cf"],
  ["--syn-type", "#0e7490"],
  ["--syn-kw", "#7c3aed"],
  ["--syn-num", "#b45309"],
  ["--color-danger", "#dc2626"],
  ["--syn-str", "#15803d"],
  ["--syn-op", "#be185d"],
  ["--color-muted", "#5b6270"],
];
