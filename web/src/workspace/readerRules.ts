// The file reader's rules: decoding, views, the line window, line endings,
// jumping and searching within a file, and the texts of its failures.

export const WINDOW_LINES = 200;
export const MAX_LINE_CHARS = 2000;
export const LINE_ENDING_SAMPLE = 250_000;
export const MAX_FIND_MATCHES = 5000;
export const OPEN_AT_LINE_CONTEXT = 5;
export const MAX_GREP_HIGHLIGHTS_PER_LINE = 32;

const READ_ERRORS: Record<string, string> = {
  workspace_file_not_found: "文件不存在，可能已移动或删除。",
  workspace_file_too_large: "文件太大，请在编辑器中打开。",
  workspace_file_forbidden: "这个文件受保护，无法在这里读取。",
  workspace_file_changed: "文件正在写入，请稍后重新读取。",
};

export function readErrorText(code: string | undefined): string {
  return (code && READ_ERRORS[code]) || "文件没有载入，请重试。";
}

export const NOT_UTF8 = "文件不是 UTF-8 文本，无法预览。可下载后用编辑器打开。";
export const SHORT_BODY = readErrorText(undefined);

export type DecodedText = { ok: true; text: string } | { ok: false; message: string };

/**
 * The file's text. A body shorter than the length the service declared is a
 * broken read, not a shorter file; a body that is not UTF-8 is not text.
 */
export function decodeFileText(bytes: Uint8Array, declaredLength: number | undefined): DecodedText {
  if (declaredLength !== undefined && bytes.byteLength < declaredLength) {
    return { ok: false, message: SHORT_BODY };
  }
  try {
    return { ok: true, text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: false }).decode(bytes) };
  } catch {
    return { ok: false, message: NOT_UTF8 };
  }
}

export type ViewMode = "preview" | "source" | "split";
export type PreviewKind = "markdown" | "table" | "svg" | "notebook" | "html";

export const VIEW_LABELS: Record<ViewMode, string> = { preview: "预览", source: "源码", split: "分栏" };

export function previewKind(path: string, mediaType: string | undefined): PreviewKind | null {
  const lower = path.toLowerCase();
  const media = (mediaType ?? "").toLowerCase().split(";")[0].trim();
  if (media === "text/markdown" || lower.endsWith(".md") || lower.endsWith(".mdx")) return "markdown";
  if (lower.endsWith(".csv") || lower.endsWith(".tsv") || media === "text/csv" || media === "text/tab-separated-values") {
    return "table";
  }
  if (media === "image/svg+xml" || lower.endsWith(".svg")) return "svg";
  if (lower.endsWith(".ipynb")) return "notebook";
  if (lower.endsWith(".html") || lower.endsWith(".htm") || media === "text/html") return "html";
  return null;
}

export function initialView(path: string, mediaType: string | undefined, atLine: number | undefined): ViewMode {
  if (atLine !== undefined) return "source";
  return previewKind(path, mediaType) ? "preview" : "source";
}

export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

export type LineEnding = "LF" | "CRLF" | "CR" | "混合" | null;

export function detectLineEnding(text: string): LineEnding {
  const sample = text.slice(0, LINE_ENDING_SAMPLE);
  let lf = 0;
  let crlf = 0;
  let cr = 0;
  for (let i = 0; i < sample.length; i += 1) {
    const c = sample.charCodeAt(i);
    if (c === 13) {
      if (sample.charCodeAt(i + 1) === 10) {
        crlf += 1;
        i += 1;
      } else {
        cr += 1;
      }
    } else if (c === 10) {
      lf += 1;
    }
  }
  const kinds = [lf > 0, crlf > 0, cr > 0].filter(Boolean).length;
  if (kinds === 0) return null;
  if (kinds > 1) return "混合";
  return lf > 0 ? "LF" : crlf > 0 ? "CRLF" : "CR";
}

export interface LineWindow {
  /** First line shown, 1-based. */
  start: number;
  /** Last line shown, inclusive. */
  end: number;
}

/** The window of up to 200 lines that starts at `start`, kept inside the file. */
export function lineWindow(start: number, total: number): LineWindow {
  const size = Math.max(1, total);
  const first = Math.min(Math.max(1, Math.floor(start)), size);
  return { start: first, end: Math.min(size, first + WINDOW_LINES - 1) };
}

/** A file opened at a line shows from five lines above it. */
export function windowForLine(line: number, total: number): LineWindow {
  return lineWindow(Math.max(1, line - OPEN_AT_LINE_CONTEXT), total);
}

export function windowLabel(window: LineWindow): string {
  return `第 ${window.start}–${window.end} 行`;
}

export function cutLongLine(line: string): { text: string; cut: boolean } {
  return line.length > MAX_LINE_CHARS ? { text: line.slice(0, MAX_LINE_CHARS), cut: true } : { text: line, cut: false };
}

export const LONG_LINE_NOTE = "长行只显示了开头部分。";

export type JumpCheck = { ok: true; line: number } | { ok: false; message: string };

export function checkJumpLine(typed: string, total: number): JumpCheck {
  const trimmed = typed.trim();
  const line = /^\d+$/.test(trimmed) ? Number(trimmed) : NaN;
  if (Number.isInteger(line) && line >= 1 && line <= total) return { ok: true, line };
  return { ok: false, message: `请输入 1–${total} 之间的行号。` };
}

export interface FindMatch {
  line: number;
  column: number;
  length: number;
}

/** Matches of `query` in the text, at most 5000; `capped` says the count stopped there. */
export function findInText(text: string, query: string, caseSensitive: boolean): { matches: FindMatch[]; capped: boolean } {
  const matches: FindMatch[] = [];
  if (query === "") return { matches, capped: false };
  const needle = caseSensitive ? query : query.toLowerCase();
  const lines = splitLines(text);
  for (let index = 0; index < lines.length; index += 1) {
    const hay = caseSensitive ? lines[index] : lines[index].toLowerCase();
    let from = 0;
    for (;;) {
      const at = hay.indexOf(needle, from);
      if (at < 0) break;
      if (matches.length === MAX_FIND_MATCHES) return { matches, capped: true };
      matches.push({ line: index + 1, column: at, length: needle.length });
      from = at + Math.max(1, needle.length);
    }
  }
  return { matches, capped: false };
}

export function findCounter(current: number, found: { matches: FindMatch[]; capped: boolean }): string {
  const n = found.matches.length;
  return `${n === 0 ? 0 : current + 1}/${n}${found.capped ? "+" : ""}`;
}

export function csvNote(records: number, columns: number, moreRecords: boolean, moreColumns: boolean): string {
  return `${records} 条记录 · ${columns} 列${moreRecords ? " · 后续记录见源码" : ""}${moreColumns ? " · 仅显示前 60 列" : ""}`;
}

export type GrepFailure = { status: number; code?: string; message?: string; unreadable?: boolean };

export function grepFailureText(failure: GrepFailure): string {
  if ([404, 405, 501].includes(failure.status)) return "当前本地服务版本尚未启用工作区全文搜索接口。";
  if (failure.unreadable) return "全文搜索返回了无法解析的响应。";
  return failure.message?.trim() || "工作区全文搜索失败，请重试。";
}

export function grepSummary(files: number, matches: number): string {
  return `${files} 个文件 · ${matches} 处匹配`;
}

export function quoteSelectionLabel(first: number, last: number): string {
  return `第 ${first}–${last} 行的选中文字`;
}

export type ContentKind = "image" | "pdf" | "text";

/** How a read file is shown: images and PDFs by media type or extension, everything else as text. */
export function contentKind(path: string, mediaType: string | undefined): ContentKind {
  const lower = path.toLowerCase();
  const media = (mediaType ?? "").toLowerCase().split(";")[0].trim();
  if (media === "application/pdf" || lower.endsWith(".pdf")) return "pdf";
  if (media === "image/svg+xml" || lower.endsWith(".svg")) return "text";
  if (media.startsWith("image/") || /\.(png|jpe?g|gif|webp|avif|bmp|ico)$/.test(lower)) return "image";
  return "text";
}

export const MAX_TABLE_RECORDS = 500;
export const MAX_TABLE_COLUMNS = 60;

export interface TablePreview {
  header: string[];
  rows: string[][];
  note: string;
}

/** The first records of parsed CSV/TSV rows (the first row is the header) and the note under them. */
export function tablePreview(parsed: readonly (readonly unknown[])[]): TablePreview {
  const rows = parsed.filter((row) => !(row.length === 1 && (row[0] === "" || row[0] === undefined)));
  const width = rows.reduce((n, row) => Math.max(n, row.length), 0);
  const columns = Math.min(width, MAX_TABLE_COLUMNS);
  const cell = (row: readonly unknown[], i: number) => (row[i] === undefined || row[i] === null ? "" : String(row[i]));
  const cut = (row: readonly unknown[]) => Array.from({ length: columns }, (_, i) => cell(row, i));
  const records = rows.slice(1);
  const shown = records.slice(0, MAX_TABLE_RECORDS);
  return {
    header: rows.length ? cut(rows[0]) : [],
    rows: shown.map(cut),
    note: csvNote(records.length, width, records.length > shown.length, width > MAX_TABLE_COLUMNS),
  };
}

export type DiffNote = { kind: "binary" | "empty"; text: string } | null;

export function diffNote(diff: { diff: string; binary: boolean }): DiffNote {
  if (diff.binary) return { kind: "binary", text: "二进制文件，无法显示差异" };
  if (diff.diff.trim() === "") return { kind: "empty", text: "没有未提交的变更" };
  return null;
}

export function diffLineTone(line: string): "add" | "remove" | "hunk" | "meta" | "plain" {
  if (line.startsWith("+++") || line.startsWith("---") || line.startsWith("diff ") || line.startsWith("index ")) return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "remove";
  return "plain";
}

export type SelectionCheck = { ok: true; text: string } | { ok: false; message: string };

/**
 * Whether a selection can be quoted: it must exist, lie inside this file's
 * text, hold no buttons and some text.
 */
export function checkSelection(selection: { empty: boolean; inside: boolean; hasButton: boolean; text: string }): SelectionCheck {
  if (selection.empty) return { ok: false, message: "请先选择文件正文。" };
  if (!selection.inside) return { ok: false, message: "请只选择本文件的正文。" };
  if (selection.hasButton) return { ok: false, message: "选区不能包含按钮。" };
  if (selection.text.trim() === "") return { ok: false, message: "选区里没有可引用的文字。" };
  return { ok: true, text: selection.text };
}

/** The lines a quoted text covers, found in the file when the selection carries no line marks. */
export function linesOfText(fileText: string, selected: string): { first: number; last: number } | null {
  const at = fileText.indexOf(selected);
  if (at < 0) return null;
  const first = splitLines(fileText.slice(0, at)).length;
  return { first, last: first + splitLines(selected).length - 1 };
}

export function readWordWrap(value: string | null): boolean {
  return value === "1";
}

/** The request that registers a workspace PDF as a project material. */
export function pdfMaterialBody(path: string, ids: { command: string; material: string }) {
  const name = path.split("/").pop() ?? path;
  const title = (name.replace(/\.pdf$/i, "").trim() || name).slice(0, 200);
  return {
    command_id: ids.command,
    material_id: ids.material,
    title,
    category: "文献",
    tags: ["pdf"],
    content: { kind: "workspace_file", path },
    change_note: `登记 PDF 文件 ${path}`,
    origin: null,
    inputs: [],
  };
}

export const PDF_REGISTERED = "已登记为项目资料，可在「资料」中框选图表与标注证据";
export const PDF_REGISTER_FAILED = "登记为项目资料失败，请重试。";
