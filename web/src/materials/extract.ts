// Reading a saved experiment record (Markdown, or a CSV / TSV table) into the
// fields the comparison lines up, and its metric table rows.

import Papa from "papaparse";

export const FIELDS = ["question", "conditions", "method", "repeats", "results", "units", "conclusion"] as const;
export type FieldId = (typeof FIELDS)[number];

export const FIELD_LABELS: Record<FieldId, string> = {
  question: "问题与假设",
  conditions: "条件与改变的因素",
  method: "评估方法与数据",
  repeats: "重复次数与结果口径",
  results: "指标与结果",
  units: "单位声明",
  conclusion: "结论",
};

export const FIELD_MISSING: Record<FieldId, string> = {
  question: "未标注问题或假设栏目",
  conditions: "未标注实验条件栏目",
  method: "未标注方法与数据栏目",
  repeats: "未标注重复次数或结果口径栏目",
  results: "未标注指标或结果栏目",
  units: "未在单位栏目或指标表中声明单位",
  conclusion: "未标注结论栏目",
};

const SYNONYMS: Record<FieldId, string[]> = {
  question: ["要验证的问题", "问题与假设", "研究问题", "问题", "假设", "question", "hypothesis"],
  conditions: [
    "条件与改变的因素", "实验条件与改变的因素", "实验条件与改变因素", "实验条件", "实验设置", "条件", "配置",
    "conditions", "configuration", "setup", "experimental setup",
  ],
  method: ["评估方法与数据", "方法与数据", "数据与评估", "评估方法", "evaluation method and data", "methods and data", "evaluation", "method"],
  repeats: [
    "重复次数与结果", "实验重复次数与结果", "重复次数与结果口径", "实验重复次数与结果口径", "重复次数与统计口径",
    "实验重复次数与统计口径", "重复次数", "实验重复次数", "重复与结果", "重复", "repetitions and results", "repeats", "repetitions",
  ],
  results: ["指标与单位", "指标与结果", "指标", "结果", "metrics and units", "metrics", "results"],
  units: ["单位声明", "单位", "units", "unit"],
  conclusion: ["结论与局限", "结论", "结论与限制", "conclusion and limitations", "conclusion", "conclusions"],
};

type Column = "metric" | "value" | "unit" | "statistic" | "condition";
const COLUMN_SYNONYMS: Record<Column, string[]> = {
  metric: ["指标", "指标名称", "metric", "metric name", "measure"],
  value: ["值", "数值", "结果", "value", "score", "result"],
  unit: ["单位", "unit", "units"],
  statistic: ["统计口径", "口径", "statistic", "aggregation", "summary"],
  condition: ["条件", "配置", "condition", "configuration"],
};

const UNIT_WORDS = new Set([
  "%", "％", "s", "ms", "us", "µs", "ns", "min", "h", "秒", "毫秒", "分钟", "小时", "b", "kb", "kib", "mb", "mib",
  "gb", "gib", "tb", "tib", "byte", "bytes", "token", "tokens", "次", "条", "个", "count", "usd", "cny", "元",
]);

export const ROW_LIMIT = 200;
export const ROW_LIMIT_NOTE = "指标对照仅包含保存表的前 200 个数据行；完整数据可在原版本中阅读或下载。";
export const UNITLESS_NOTE = "部分指标表行未单独声明单位，比较保留其数值原文与单位栏目。";

/** Headings and labels are compared without emphasis marks, case, white space and separators. */
export function normalizeLabel(text: string): string {
  return text
    .replace(/[*_`]/g, "")
    .trim()
    .toLowerCase()
    .replace(/[\s：:／/、，,\-–—]/g, "");
}

const fieldBySynonym = new Map<string, FieldId>();
for (const field of FIELDS) for (const word of SYNONYMS[field]) if (!fieldBySynonym.has(normalizeLabel(word))) fieldBySynonym.set(normalizeLabel(word), field);

const columnBySynonym = new Map<string, Column>();
for (const column of Object.keys(COLUMN_SYNONYMS) as Column[]) for (const word of COLUMN_SYNONYMS[column]) columnBySynonym.set(normalizeLabel(word), column);

export function fieldOf(label: string): FieldId | null {
  return fieldBySynonym.get(normalizeLabel(label)) ?? null;
}

export interface MetricRecord {
  name: string;
  value: string;
  unit: string | null;
  statistic: string | null;
  condition: string | null;
  location: string;
}

export interface ExtractedRecord {
  fields: Partial<Record<FieldId, string>>;
  metrics: MetricRecord[];
  notes: string[];
}

// ---------------------------------------------------------------- tables

/** Cells of a pipe-table row; "\|" and pipes inside inline code stay in the cell. */
export function splitCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  const cells: string[] = [];
  let cell = "";
  let code = 0;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === "\\" && text[i + 1] === "|") {
      cell += "|";
      i += 1;
    } else if (ch === "`") {
      let run = 1;
      while (text[i + run] === "`") run += 1;
      if (code === 0) {
        // Only an opening run with a matching closing run starts code.
        if (text.indexOf("`".repeat(run), i + run) >= 0) code = run;
      } else if (run === code) code = 0;
      cell += "`".repeat(run);
      i += run - 1;
    } else if (ch === "|" && code === 0) {
      cells.push(cell.trim());
      cell = "";
    } else cell += ch;
  }
  if (cell.trim() !== "" || !text.trimEnd().endsWith("|")) cells.push(cell.trim());
  return cells;
}

const isSeparatorCell = (cell: string) => /^:?-+:?$/.test(cell.replace(/\s/g, ""));

function unitOfHeader(header: string): { name: string; unit: string } | null {
  const match = /^(.*?)\s*[(（[]\s*([^()（）[\]]+?)\s*[)）\]]\s*$/.exec(header.trim());
  if (!match || !match[1].trim()) return null;
  const inner = match[2].trim();
  const labelled = /^(?:单位|unit)\s*[:：]\s*(.+)$/i.exec(inner);
  if (labelled) return { name: match[1].trim(), unit: labelled[1].trim() };
  if (UNIT_WORDS.has(inner.toLowerCase())) return { name: match[1].trim(), unit: inner };
  return null;
}

const orNull = (text: string | undefined) => (text && text.trim() ? text.trim() : null);

/** Metric rows of one table (header plus data rows), numbered `tableNumber`. */
export function metricsOfTable(header: string[], rows: string[][], tableNumber: number): MetricRecord[] {
  const where = (column: Column) => header.map((h, i) => (columnBySynonym.get(normalizeLabel(h)) === column ? i : -1)).filter((i) => i >= 0);
  const location = (row: number) => `表 ${tableNumber} · 数据行 ${row}`;
  const metric = where("metric");
  const value = where("value");
  const out: MetricRecord[] = [];
  if (metric.length === 1 && value.length === 1) {
    const one = (column: Column) => {
      const found = where(column);
      return found.length === 1 ? found[0] : -1;
    };
    const [unit, statistic, condition] = [one("unit"), one("statistic"), one("condition")];
    rows.forEach((row, index) => {
      const name = orNull(row[metric[0]]);
      const val = orNull(row[value[0]]);
      if (!name || !val) return;
      out.push({
        name,
        value: val,
        unit: unit >= 0 ? orNull(row[unit]) : null,
        statistic: statistic >= 0 ? orNull(row[statistic]) : null,
        condition: condition >= 0 ? orNull(row[condition]) : null,
        location: location(index + 1),
      });
    });
    return out;
  }
  const measured = header.map((h) => unitOfHeader(h));
  if (!measured.some(Boolean)) return out;
  rows.forEach((row, index) => {
    const condition =
      header
        .map((h, i) => (measured[i] || !orNull(row[i]) ? null : `${h}: ${row[i].trim()}`))
        .filter((part): part is string => part !== null)
        .join(" · ") || null;
    measured.forEach((column, i) => {
      const val = orNull(row[i]);
      if (!column || !val) return;
      out.push({ name: column.name, value: val, unit: column.unit, statistic: null, condition, location: location(index + 1) });
    });
  });
  return out;
}

// ---------------------------------------------------------------- markdown

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const HEADING = /^\s{0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const LABEL_LINE = /^\s*(?:[-*+]\s+|\d+[.)]\s+)?([^:：]+?)\s*[:：]\s*(.+?)\s*$/;

interface Section {
  field: FieldId;
  level: number;
}

function extractMarkdown(text: string): { fields: Map<FieldId, string[]>; conditionHeadings: string[]; metrics: MetricRecord[] } {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const fields = new Map<FieldId, string[]>();
  const conditionHeadings: string[] = [];
  const metrics: MetricRecord[] = [];
  const add = (field: FieldId, line: string) => {
    const list = fields.get(field) ?? [];
    list.push(line);
    fields.set(field, list);
  };
  let section: Section | null = null;
  let fence: { mark: string; length: number } | null = null;
  let tables = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (fence) {
      const close = /^\s{0,3}(`{3,}|~{3,})\s*$/.exec(line);
      if (close && close[1][0] === fence.mark && close[1].length >= fence.length) fence = null;
      if (section) add(section.field, line);
      continue;
    }
    const open = FENCE.exec(line);
    if (open) {
      fence = { mark: open[1][0], length: open[1].length };
      if (section) add(section.field, line);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      const field = fieldOf(heading[2]);
      if (field) {
        section = { field, level };
        if (!fields.has(field)) fields.set(field, []);
        if (field === "conditions") conditionHeadings.push(heading[2].replace(/[*_`]/g, "").trim());
        continue;
      }
      if (section && level > section.level) add(section.field, line);
      else section = null;
      continue;
    }
    // A pipe table: header, separator, then rows with as many cells.
    if (line.includes("|") && i + 1 < lines.length) {
      const header = splitCells(line);
      const separator = splitCells(lines[i + 1]);
      if (header.length > 0 && separator.length === header.length && separator.every(isSeparatorCell)) {
        const rows: string[][] = [];
        let j = i + 2;
        for (; j < lines.length && lines[j].includes("|") && lines[j].trim() !== ""; j += 1) {
          const cells = splitCells(lines[j]);
          if (cells.length !== header.length) break;
          rows.push(cells);
        }
        tables += 1;
        metrics.push(...metricsOfTable(header, rows, tables));
        if (section) for (let k = i; k < j; k += 1) add(section.field, lines[k]);
        i = j - 1;
        continue;
      }
    }
    if (section) {
      add(section.field, line);
      continue;
    }
    const labelled = LABEL_LINE.exec(line);
    if (labelled) {
      const field = fieldOf(labelled[1]);
      if (field) add(field, labelled[2].replace(/^\*\*\s*/, ""));
    }
  }
  return { fields, conditionHeadings, metrics };
}

// ---------------------------------------------------------------- tables as a version

export type RecordFormat = "markdown" | "csv" | "tsv";

function extractTable(text: string, format: "csv" | "tsv"): { table: string[][]; truncated: boolean } {
  const parsed = Papa.parse<string[]>(text, { delimiter: format === "tsv" ? "\t" : ",", skipEmptyLines: true });
  const all = parsed.data.filter((row) => Array.isArray(row));
  const truncated = all.length - 1 > ROW_LIMIT;
  return { table: all.slice(0, ROW_LIMIT + 1), truncated };
}

const tableText = (table: string[][]) => {
  const escape = (cell: string) => cell.replace(/\|/g, "\\|").replace(/\n/g, " ");
  const [header, ...rows] = table;
  const line = (cells: string[]) => `| ${cells.map(escape).join(" | ")} |`;
  return [line(header), line(header.map(() => "---")), ...rows.map(line)].join("\n");
};

// ---------------------------------------------------------------- the record

const metricLine = (m: MetricRecord) =>
  `${m.name}: ${m.value}${m.unit ? ` [${m.unit}]` : ""}${m.statistic ? ` · ${m.statistic}` : ""}${m.condition ? ` · ${m.condition}` : ""}`;

/** The comparison's view of one saved record. */
export function extractRecord(text: string, format: RecordFormat): ExtractedRecord {
  const notes: string[] = [];
  let sections = new Map<FieldId, string[]>();
  let conditionHeadings: string[] = [];
  let metrics: MetricRecord[];
  if (format === "markdown") {
    ({ fields: sections, conditionHeadings, metrics } = extractMarkdown(text));
  } else {
    const { table, truncated } = extractTable(text, format);
    if (truncated) notes.push(ROW_LIMIT_NOTE);
    metrics = table.length > 0 ? metricsOfTable(table[0], table.slice(1), 1) : [];
    if (table.length > 0) sections.set("results", [tableText(table)]);
  }
  const fields: Partial<Record<FieldId, string>> = {};
  for (const [field, lines] of sections) {
    const joined = lines.join("\n").trim();
    if (joined) fields[field] = joined;
  }
  if (!fields.results && metrics.length > 0) fields.results = metrics.map(metricLine).join("\n");
  if (!fields.units) {
    const pairs = [...new Set(metrics.filter((m) => m.unit).map((m) => `${m.name}: ${m.unit}`))];
    if (pairs.length > 0) fields.units = pairs.join("\n");
  }
  const rowConditions = metrics.filter((m) => m.condition);
  if (fields.conditions || rowConditions.length > 0) {
    const parts: string[] = [];
    if (fields.conditions) parts.push(`### ${conditionHeadings.join("／") || "记录中的条件"}\n\n${fields.conditions}`);
    if (rowConditions.length > 0) parts.push(`### 指标表逐行条件\n\n${rowConditions.map((m) => `- ${m.location}：${m.condition}`).join("\n")}`);
    fields.conditions = parts.join("\n\n");
  }
  if (metrics.some((m) => !m.unit)) notes.push(UNITLESS_NOTE);
  return { fields, metrics, notes };
}
