// Conversation references as records (clipboard and drag) and the block of
// referenced conversations appended to a sent message.

import { conversationId } from "./identifiers";

export const CONVERSATION_REF_TYPE = "application/x-tessoric-conversation-ref+json";

export interface ConversationRef {
  conversationId: string;
  projectId?: string;
  projectName?: string;
  name?: string;
  status?: string;
  coordinatorRuntime?: string;
  coordinatorLabel?: string;
  updatedAtMs?: number;
}

const TEXT_KEYS = [
  ["projectId", "project_id"],
  ["projectName", "project_name"],
  ["name", "name"],
  ["status", "status"],
  ["coordinatorRuntime", "coordinator_runtime"],
  ["coordinatorLabel", "coordinator_label"],
] as const;

export function writeConversationRef(ref: ConversationRef): string {
  const out: Record<string, unknown> = { conversationId: ref.conversationId };
  for (const [key] of TEXT_KEYS) if (ref[key] !== undefined) out[key] = ref[key];
  if (ref.updatedAtMs !== undefined) out.updatedAtMs = ref.updatedAtMs;
  return JSON.stringify(out);
}

/** Reads a record in either spelling; null without a valid conversation identifier. */
export function readConversationRef(value: unknown): ConversationRef | null {
  let record = value;
  if (typeof record === "string") {
    try {
      record = JSON.parse(record);
    } catch {
      return null;
    }
  }
  if (!record || typeof record !== "object" || Array.isArray(record)) return null;
  const source = record as Record<string, unknown>;
  const text = (camel: string, snake: string) => {
    const v = source[camel] ?? source[snake];
    return typeof v === "string" ? v.trim() : undefined;
  };
  const id = conversationId(text("conversationId", "conversation_id") ?? "");
  if (!id) return null;
  const ref: ConversationRef = { conversationId: id };
  for (const [camel, snake] of TEXT_KEYS) {
    const v = text(camel, snake);
    if (v !== undefined) ref[camel] = v;
  }
  const updated = source.updatedAtMs ?? source.updated_at_ms;
  if (typeof updated === "number" && Number.isFinite(updated)) ref.updatedAtMs = updated;
  return ref;
}

// The block of referenced conversations.

export const BLOCK_OPEN = "<referenced_conversations>";
export const BLOCK_CLOSE = "</referenced_conversations>";
export const BLOCK_LIMIT = 3600;

export interface ReferencedConversation {
  conversationId: string;
  name?: string;
  projectName?: string;
  coordinatorLabel?: string;
  coordinatorRuntime?: string;
  excerpt?: { author?: string; text?: string }[];
}

const BLOCK = /\n*<referenced_conversations>[\s\S]*?(?:<\/referenced_conversations>|$)\n?/g;

/** The text without any referenced-conversations block. */
export function stripReferencedBlock(text: string): string {
  return text.includes(BLOCK_OPEN) ? text.replace(BLOCK, "").trimEnd() : text;
}

function clean(text: string | undefined, limit: number): string {
  const flat = stripReferencedBlock(text ?? "").replace(/\s+/g, " ").trim();
  return flat.length > limit ? `${flat.slice(0, limit - 1)}…` : flat;
}

function entryHead(record: ReferencedConversation): string[] {
  const lines = [`- id: ${record.conversationId}`];
  const title = clean(record.name, 120);
  if (title) lines.push(`  title: ${title}`);
  const project = clean(record.projectName, 120);
  if (project) lines.push(`  project: ${project}`);
  const coordinator = clean(record.coordinatorLabel || record.coordinatorRuntime, 80);
  if (coordinator) lines.push(`  coordinator: ${coordinator}`);
  return lines;
}

/**
 * The block from resolved records: entries are added while the block stays
 * within its limit (the first always), excerpt lines while the entry fits.
 */
export function buildReferencedBlock(records: ReferencedConversation[]): string {
  const seen = new Set<string>();
  const entries: string[] = [];
  let size = BLOCK_OPEN.length + 1 + BLOCK_CLOSE.length;
  for (const record of records) {
    const id = conversationId(record.conversationId ?? "");
    if (!id || seen.has(id)) continue;
    const head = entryHead({ ...record, conversationId: id });
    let entry = head.join("\n");
    const first = entries.length === 0;
    if (!first && size + entry.length + 1 > BLOCK_LIMIT) continue;
    const excerpt = (record.excerpt ?? []).slice(-4).map((item) => {
      const author = clean(item.author, 24) || "message";
      return `    - ${author}: ${clean(item.text, 240)}`;
    });
    if (excerpt.length) {
      const withHeader = `${entry}\n  excerpt:`;
      if (first || size + withHeader.length + 1 + excerpt[0].length + 1 <= BLOCK_LIMIT) {
        let grown = withHeader;
        for (const line of excerpt) {
          if (size + grown.length + 1 + line.length + 1 > BLOCK_LIMIT) break;
          grown += `\n${line}`;
        }
        if (grown !== withHeader) entry = grown;
      }
    }
    seen.add(id);
    entries.push(entry);
    size += entry.length + 1;
  }
  if (!entries.length) return "";
  return [BLOCK_OPEN, ...entries, BLOCK_CLOSE].join("\n");
}

/** The text to send: the block appended after an empty line when there is one. */
export function appendReferencedBlock(text: string, records: ReferencedConversation[]): string {
  const block = buildReferencedBlock(records.slice(0, 6));
  return block ? `${stripReferencedBlock(text).trimEnd()}\n\n${block}` : text;
}

/** A conversation from the service's resolve reply (either spelling, nested or flat); null when not found. */
export function conversationFromReply(id: string, reply: unknown): ConversationRef | null {
  if (!reply || typeof reply !== "object") return null;
  const r = reply as Record<string, unknown>;
  if (r.found === false) return null;
  const c = (r.conversation && typeof r.conversation === "object" ? r.conversation : r) as Record<string, unknown>;
  const project = (c.project ?? r.project) as Record<string, unknown> | string | undefined;
  const coordinator = (c.coordinator ?? r.coordinator) as Record<string, unknown> | string | null | undefined;
  const nested = (value: unknown, key: string) =>
    value && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;
  return readConversationRef({
    conversationId: c.conversation_id ?? c.conversationId ?? id,
    projectId: c.project_id ?? nested(project, "project_id") ?? nested(project, "id"),
    projectName: c.project_name ?? (typeof project === "string" ? project : nested(project, "name")),
    name: c.conversation_name ?? c.name ?? c.title,
    status: c.status,
    coordinatorRuntime: typeof coordinator === "string" ? coordinator : nested(coordinator, "runtime"),
    coordinatorLabel: nested(coordinator, "label"),
  });
}
