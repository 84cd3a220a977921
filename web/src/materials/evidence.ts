// Marking a line range of a pinned text version as evidence for the next
// message: the range the user asked for, and the reference the service made.

import { addEvidence, EVIDENCE_FULL, MAX_EVIDENCE } from "../conversation/attachments";
import { EMPTY_REFERENCES, type References } from "../conversation/sendPipeline";

export const LINES_INVALID = "起始行请填写从 1 开始的整数，结束行留空表示到末尾。";
export const LINES_REVERSED = "结束行不能小于起始行。";
export const EXCERPT_FAILED = "资料片段读取失败，请重试。";
export const EVIDENCE_ADDED = "已引用到草稿";
export const EXCERPT_MISMATCH = "返回的资料片段与固定版本不一致，请重新引用。";

const WHOLE = /^[1-9][0-9]{0,8}$/;

/** The requested range, or the reason it cannot be asked for. */
export function excerptRange(start: string, end: string): { start_line: number; end_line: number | null } | { error: string } {
  const from = start.trim();
  const to = end.trim();
  if (!WHOLE.test(from) || (to !== "" && !WHOLE.test(to))) return { error: LINES_INVALID };
  const range = { start_line: Number(from), end_line: to === "" ? null : Number(to) };
  if (range.end_line !== null && range.end_line < range.start_line) return { error: LINES_REVERSED };
  return range;
}

/**
 * The evidence reference of an excerpt reply, null when the reply carries none, or "mismatch"
 * when it names another material or version than the one asked about.
 */
export function excerptReference(reply: unknown, asked: { material_id: string; version: string }): object | null | "mismatch" {
  const body = reply && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
  const reference = body.reference;
  if (!reference || typeof reference !== "object") return null;
  const named = reference as Record<string, unknown>;
  const differs = (key: "material_id" | "version") => key in named && named[key] !== asked[key];
  return differs("material_id") || differs("version") ? "mismatch" : reference;
}

export const evidenceFull = (refs: References | null | undefined) => (refs ?? EMPTY_REFERENCES).evidence.length >= MAX_EVIDENCE;

/** The references with `reference` added as evidence, or the refusal at the cap. */
export function withEvidence(refs: References | null | undefined, reference: unknown): { refs: References } | { error: string } {
  const next = addEvidence(refs ?? EMPTY_REFERENCES, reference);
  return next ? { refs: next } : { error: EVIDENCE_FULL };
}
