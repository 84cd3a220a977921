// Searching a conversation's transcript: matches, excerpts and the status
// line while earlier history is still being searched.

export interface SearchEntry {
  key: string;
  label: string;
  text: string;
  author: string;
  observedAt: number | null;
}

export interface SearchMatch {
  entry: SearchEntry;
  before: string;
  match: string;
  after: string;
}

const BEFORE = 32;
const AFTER = 72;

export function excerpt(text: string, at: number, length: number): Omit<SearchMatch, "entry"> {
  const flat = (s: string) => s.replace(/\s+/g, " ");
  const from = Math.max(0, at - BEFORE);
  const to = Math.min(text.length, at + length + AFTER);
  return {
    before: (from > 0 ? "…" : "") + flat(text.slice(from, at)).trimStart(),
    match: text.slice(at, at + length),
    after: flat(text.slice(at + length, to)).trimEnd() + (to < text.length ? "…" : ""),
  };
}

/**
 * Where `needle` (lower case) occurs in `text` without regard to case, as a
 * range of the text itself: some characters grow when lowered ("İ" becomes
 * two), so positions in the lowered text are mapped back.
 */
export function findFolded(text: string, needle: string): { at: number; length: number } | null {
  let lowered = "";
  const origin: number[] = [];
  for (let i = 0; i < text.length; ) {
    const ch = String.fromCodePoint(text.codePointAt(i)!);
    const low = ch.toLowerCase();
    lowered += low;
    for (let k = 0; k < low.length; k++) origin.push(i);
    i += ch.length;
  }
  origin.push(text.length);
  const at = lowered.indexOf(needle);
  if (at < 0) return null;
  const start = origin[at];
  const lastStart = origin[at + needle.length - 1];
  const end = lastStart + String.fromCodePoint(text.codePointAt(lastStart)!).length;
  return { at: start, length: end - start };
}

export function searchEntries(entries: SearchEntry[], query: string): SearchMatch[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [];
  const found: SearchMatch[] = [];
  for (const entry of entries) {
    for (const source of [entry.text, entry.label]) {
      const hit = findFolded(source, needle);
      if (hit) {
        found.push({ entry, ...excerpt(source, hit.at, hit.length) });
        break;
      }
    }
  }
  return found;
}

export function clockTime(ms: number | null): string {
  if (ms === null || !Number.isFinite(ms)) return "";
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/** The next selected match, wrapping; -1 without matches. */
export function stepMatch(current: number, count: number, backwards: boolean): number {
  if (count === 0) return -1;
  if (current < 0) return backwards ? count - 1 : 0;
  return (current + (backwards ? -1 : 1) + count) % count;
}

export interface HistoryState {
  cursor: string | null;
  loading: boolean;
  disabled: boolean;
  error: boolean;
}

export type HistoryPhase = "searching" | "paused" | "failed" | "done";

export function historyPhase(history: HistoryState, pageVisible: boolean): HistoryPhase {
  if (!history.cursor) return "done";
  if (history.error) return "failed";
  if (history.disabled || !pageVisible) return "paused";
  return "searching";
}

export function searchStatus(query: string, count: number, phase: HistoryPhase): string {
  if (!query.trim()) return "定位已加载的对话";
  switch (phase) {
    case "searching":
      return `已找到 ${count} 条 · 正在查找更早的消息…`;
    case "paused":
      return `已找到 ${count} 条 · 历史查找已暂停`;
    case "failed":
      return `已找到 ${count} 条 · 更早的消息尚未查完`;
    case "done":
      return `已查完历史 · ${count} 处匹配`;
  }
}

export const SEARCH_LOAD_INTERVAL_MS = 150;

/** The next bookmarked message after (or before) the current one, wrapping. */
export function nextBookmark(order: string[], bookmarked: Set<string>, current: string | null, backwards: boolean): string | null {
  const marks = order.filter((id) => bookmarked.has(id));
  if (!marks.length) return null;
  const at = current ? marks.indexOf(current) : -1;
  if (at < 0) return backwards ? marks[marks.length - 1] : marks[0];
  return marks[(at + (backwards ? -1 : 1) + marks.length) % marks.length];
}
