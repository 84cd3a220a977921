// The project's published material versions: reading the list, filtering it,
// choosing versions to compare, and the checks a version passes before and
// after its content is read.

import type { RecordFormat } from "./extract";

export interface MaterialContent {
  byte_length?: string;
  media_type?: string;
  preview?: unknown;
  path?: string;
}

export interface MaterialRecord {
  material_id: string;
  title: string;
  version: string;
  kind: string;
  /** "convention" for a project convention; imported as a proposal. */
  category: string;
  tags: string[];
  change_note: string;
  created_at_ms: number | null;
  content: MaterialContent;
  provenance: Provenance;
}

export interface Provenance {
  task_id: string | null;
  run_id: string | null;
  inputs: unknown[];
}

export interface PublishedVersion {
  publication_id: string;
  source_conversation_id: string;
  source_conversation_name: string;
  published_at_ms: number | null;
  material: MaterialRecord;
}

export const MAX_COMPARE_BYTES = 2 * 1024 * 1024;
export const MIN_SELECTED = 2;
export const MAX_SELECTED = 4;

export const LIST_FAILED = "共享资料读取失败，请重试。";
export const DISCONNECTED_NOTE = "连接中断，已载入的共享资料仍可查看；恢复连接后可继续导入。";
export const NOT_TEXT = "此版本没有可读取的文字快照，请选择实验记录或 CSV / TSV 文件。";
export const TOO_LARGE = "此版本超过 2 MiB，比较时不读取其内容；请在原版本中阅读或下载。";
export const LENGTH_MISMATCH = "读回内容与所选保存版本的长度不一致，请重新读取。";
export const NOT_UTF8 = "此保存版本不是可完整读取的 UTF-8 文本，请从原文件核对。";
export const READ_FAILED = "这个版本读取失败，请重试。";

const text = (value: unknown) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const record = (value: unknown): Record<string, unknown> => (value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const time = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const idOrNull = (value: unknown) => (typeof value === "string" && value ? value : null);

export function materialOf(value: unknown): MaterialRecord | null {
  const m = record(value);
  const id = text(m.material_id);
  if (!id) return null;
  const provenance = record(m.provenance);
  const origin = record(m.origin);
  const inputs = Array.isArray(m.inputs) ? m.inputs : Array.isArray(provenance.inputs) ? provenance.inputs : [];
  return {
    material_id: id,
    title: text(m.title) || id,
    version: text(m.version),
    kind: text(m.kind),
    category: text(m.category),
    tags: Array.isArray(m.tags) ? m.tags.filter((t): t is string => typeof t === "string") : [],
    change_note: text(m.change_note),
    created_at_ms: time(m.created_at_ms),
    content: record(m.content) as MaterialContent,
    provenance: {
      task_id: idOrNull(provenance.task_id) ?? idOrNull(origin.task_id),
      run_id: idOrNull(provenance.run_id) ?? idOrNull(origin.run_id),
      inputs,
    },
  };
}

/** The items of a `publishedMaterials` reply; items without ids are left out. */
export function publishedVersions(reply: unknown): PublishedVersion[] {
  const items = record(reply).items;
  if (!Array.isArray(items)) return [];
  const out: PublishedVersion[] = [];
  for (const item of items) {
    const entry = record(item);
    const material = materialOf(entry.material);
    const publication = text(entry.publication_id);
    if (!material || !publication) continue;
    out.push({
      publication_id: publication,
      source_conversation_id: text(entry.source_conversation_id),
      source_conversation_name: text(entry.source_conversation_name) || text(entry.source_conversation_id),
      published_at_ms: time(entry.published_at_ms),
      material,
    });
  }
  return out;
}

export const ALL_CONVERSATIONS = "";

export function conversationChoices(versions: PublishedVersion[]): Array<{ value: string; label: string }> {
  const seen = new Map<string, string>();
  for (const v of versions) if (!seen.has(v.source_conversation_id)) seen.set(v.source_conversation_id, v.source_conversation_name);
  return [{ value: ALL_CONVERSATIONS, label: "所有对话" }, ...[...seen].map(([value, label]) => ({ value, label }))];
}

/** Search over title, tags and source conversation, then the source conversation filter. */
export function filterVersions(versions: PublishedVersion[], search: string, conversation: string): PublishedVersion[] {
  const words = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  return versions.filter((v) => {
    if (conversation !== ALL_CONVERSATIONS && v.source_conversation_id !== conversation) return false;
    const haystack = [v.material.title, ...v.material.tags, v.source_conversation_name].join("\n").toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}

/** Adds or removes a publication; a fifth is not taken. */
export function toggleSelection(selected: string[], publicationId: string): string[] {
  if (selected.includes(publicationId)) return selected.filter((id) => id !== publicationId);
  return selected.length >= MAX_SELECTED ? selected : [...selected, publicationId];
}

export const canCompare = (selected: string[]) => selected.length >= MIN_SELECTED && selected.length <= MAX_SELECTED;

const TEXT_PREVIEWS = new Set(["text", "markdown", "csv", "tsv", "table"]);

function fileName(m: MaterialRecord): string {
  return (m.content.path || m.title).toLowerCase();
}

/** How a version's text is read, or null when it has no text snapshot. */
export function recordFormat(m: MaterialRecord): RecordFormat | null {
  const media = (m.content.media_type ?? "").toLowerCase();
  const tabular = (): RecordFormat | null => {
    if (media.includes("tab-separated") || fileName(m).endsWith(".tsv")) return "tsv";
    if (media.includes("csv") || fileName(m).endsWith(".csv")) return "csv";
    return null;
  };
  if (m.kind === "markdown") return "markdown";
  if (m.kind !== "workspace_file") return null;
  const preview = typeof m.content.preview === "string" ? m.content.preview : text(record(m.content.preview).kind);
  const textual = TEXT_PREVIEWS.has(preview.toLowerCase()) || media.startsWith("text/");
  if (!textual) return null;
  return tabular() ?? "markdown";
}

const DECIMAL = /^(0|[1-9][0-9]*)$/;

/** The declared length as a number, or null when it is not a decimal text. */
export function declaredLength(m: MaterialRecord): bigint | null {
  const value = m.content.byte_length;
  return typeof value === "string" && DECIMAL.test(value) ? BigInt(value) : null;
}

/** Why a version is not read for comparison, decided before any content is requested. */
export function refuseBeforeRead(m: MaterialRecord): string | null {
  if (recordFormat(m) === null) return NOT_TEXT;
  const length = declaredLength(m);
  if (length === null) return LENGTH_MISMATCH;
  if (length > BigInt(MAX_COMPARE_BYTES)) return TOO_LARGE;
  return null;
}

/** The text of the bytes read back, or the refusal. */
export function acceptContent(m: MaterialRecord, bytes: Uint8Array): { ok: true; text: string } | { ok: false; message: string } {
  if (bytes.byteLength > MAX_COMPARE_BYTES) return { ok: false, message: TOO_LARGE };
  if (declaredLength(m) !== BigInt(bytes.byteLength)) return { ok: false, message: LENGTH_MISMATCH };
  try {
    return { ok: true, text: new TextDecoder("utf-8", { fatal: true }).decode(bytes) };
  } catch {
    return { ok: false, message: NOT_UTF8 };
  }
}

/** What importing a version makes of it in the conversation. */
export const importNote = (m: MaterialRecord) =>
  m.category === "convention" ? "保存为本对话约定提案，核对后再采用确切版本。" : "保存为本对话的独立资料，再按需要选择为任务输入。";

export const publishedLabel = (v: PublishedVersion) => `已发布 v${v.material.version}`;
export const sourceLabel = (v: PublishedVersion) => `来自「${v.source_conversation_name}」`;
