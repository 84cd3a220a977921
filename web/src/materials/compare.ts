// Lining up two to four read records field by field, and their metrics by name.

import { FIELDS, type ExtractedRecord, type FieldId, type MetricRecord } from "./extract";

/** One selected version as the comparison sees it. */
export type Slot =
  | { state: "reading" }
  | { state: "failed"; message: string; retry: boolean }
  | { state: "read"; record: ExtractedRecord };

export type FieldState = "尚未读齐" | "记录有空缺" | "记录一致" | "记录有差异";

const same = (text: string) => text.replace(/\s+/g, " ").trim();

export function fieldState(slots: Slot[], field: FieldId): FieldState {
  if (slots.some((s) => s.state !== "read")) return "尚未读齐";
  const texts = slots.map((s) => (s.state === "read" ? s.record.fields[field] : undefined));
  if (texts.some((t) => t === undefined || t.trim() === "")) return "记录有空缺";
  const first = same(texts[0] as string);
  return texts.every((t) => same(t as string) === first) ? "记录一致" : "记录有差异";
}

export interface FieldRow {
  field: FieldId;
  state: FieldState;
  texts: Array<string | null>;
}

export function compareFields(slots: Slot[]): FieldRow[] {
  return FIELDS.map((field) => ({
    field,
    state: fieldState(slots, field),
    texts: slots.map((s) => (s.state === "read" ? (s.record.fields[field] ?? null) : null)),
  }));
}

export interface MetricRow {
  name: string;
  /** Per version: its records of the name; null when the version is read and lacks it, undefined while not read. */
  values: Array<MetricRecord[] | null | undefined>;
}

/** Every metric name in order of first appearance, with each version's records of it. */
export function compareMetrics(slots: Slot[]): MetricRow[] {
  const names: string[] = [];
  for (const s of slots) if (s.state === "read") for (const m of s.record.metrics) if (!names.includes(m.name)) names.push(m.name);
  return names.map((name) => ({
    name,
    values: slots.map((s) => {
      if (s.state !== "read") return undefined;
      const found = s.record.metrics.filter((m) => m.name === name);
      return found.length > 0 ? found : null;
    }),
  }));
}
