// Conversations named in a message: recognising their identifiers, and the
// block of their titles and latest lines appended to the text before sending.

const SHORT_ID = "ts-c-[a-z0-9]{12}";
const LONG_ID = "conversation-[0-9a-fA-F]{32}";
const ID = new RegExp(`(?:${SHORT_ID}|${LONG_ID})`, "g");
const LINK = new RegExp(`tessoric://conversation/(${SHORT_ID}|${LONG_ID})`, "g");
const URL_SPAN = /\b(?:https?|ftp|file|ssh|wss?):\/\/[^\s<>"'`]+/gi;
const BEFORE_FORBIDDEN = /[A-Za-z0-9_./\\-]/;
const AFTER_FORBIDDEN = /[A-Za-z0-9_-]/;

export const MAX_RESOLVED = 4;
export const MAX_ENTRIES = 6;
export const BLOCK_LIMIT = 3600;
export const OPEN_MARKER = "<referenced_conversations>";
export const CLOSE_MARKER = "</referenced_conversations>";

function normalise(id: string): string {
  return id.toLowerCase();
}

function standsAlone(text: string, start: number, end: number): boolean {
  if (start > 0 && BEFORE_FORBIDDEN.test(text[start - 1])) return false;
  const next = text[end];
  if (next === undefined) return true;
  if (AFTER_FORBIDDEN.test(next)) return false;
  if ((next === "/" || next === ".") && end + 1 < text.length && AFTER_FORBIDDEN.test(text[end + 1])) return false;
  return true;
}

/** The distinct conversation identifiers named in `text`, in order of appearance, lower-cased. */
export function referencedConversationIds(text: string): string[] {
  const urls: Array<[number, number]> = [];
  for (const match of text.matchAll(URL_SPAN)) urls.push([match.index, match.index + match[0].length]);
  const insideUrl = (at: number) => urls.some(([start, end]) => at >= start && at < end);
  const found: Array<[number, string]> = [];
  for (const match of text.matchAll(LINK)) {
    if (!insideUrl(match.index)) found.push([match.index, normalise(match[1])]);
  }
  for (const match of text.matchAll(ID)) {
    const start = match.index;
    const end = start + match[0].length;
    if (insideUrl(start) || !standsAlone(text, start, end)) continue;
    found.push([start, normalise(match[0])]);
  }
  found.sort((a, b) => a[0] - b[0]);
  return [...new Set(found.map(([, id]) => id))];
}

/** Up to four conversations to resolve before sending: named in the text and not the current one. */
export function conversationsToResolve(text: string, currentId?: string | null): string[] {
  const current = currentId ? normalise(currentId) : null;
  return referencedConversationIds(text)
    .filter((id) => id !== current)
    .slice(0, MAX_RESOLVED);
}

export interface ResolvedConversation {
  id: string;
  title?: string;
  project?: string;
  coordinator?: string;
  excerpt?: Array<{ author?: string; text?: string }>;
}

const str = (v: unknown): string | undefined => (typeof v === "string" && v.trim() ? v : undefined);

/** Reads a `resolveConversation` reply tolerantly; null when the conversation was not found. */
export function readResolved(id: string, reply: unknown): ResolvedConversation | null {
  if (!reply || typeof reply !== "object") return null;
  const r = reply as Record<string, unknown>;
  if (r.found === false) return null;
  const conversation = (r.conversation && typeof r.conversation === "object" ? r.conversation : r) as Record<string, unknown>;
  const project = conversation.project ?? r.project;
  const coordinator = (conversation.coordinator ?? r.coordinator) as Record<string, unknown> | string | null | undefined;
  const excerptSource = conversation.excerpt ?? r.excerpt;
  const excerpt = Array.isArray(excerptSource)
    ? excerptSource
        .filter((line): line is Record<string, unknown> => !!line && typeof line === "object")
        .map((line) => ({ author: str(line.author) ?? str(line.author_label), text: str(line.text) }))
    : [];
  return {
    id: str(conversation.conversation_id) ?? id,
    title: str(conversation.title) ?? str(conversation.conversation_name) ?? str(conversation.name),
    project:
      typeof project === "string" ? project : str((project as Record<string, unknown> | undefined)?.name) ?? str(r.project_name),
    coordinator:
      typeof coordinator === "string"
        ? coordinator
        : str(coordinator?.label) ?? str(coordinator?.runtime),
    excerpt,
  };
}

function clean(text: string, limit: number): string {
  const flat = text.split(OPEN_MARKER).join("").split(CLOSE_MARKER).join("").replace(/\s+/g, " ").trim();
  return flat.length > limit ? `${flat.slice(0, limit - 1)}…` : flat;
}

/** The block of referenced conversations, or "" when there is nothing to add. */
export function referencedBlock(conversations: ResolvedConversation[]): string {
  const head = `${OPEN_MARKER}\n`;
  const tail = CLOSE_MARKER;
  let body = "";
  let used = head.length + tail.length;
  for (const conversation of conversations.slice(0, MAX_ENTRIES)) {
    const lines = [`- id: ${clean(conversation.id, 128)}\n`];
    if (conversation.title) lines.push(`  title: ${clean(conversation.title, 120)}\n`);
    if (conversation.project) lines.push(`  project: ${clean(conversation.project, 120)}\n`);
    if (conversation.coordinator) lines.push(`  coordinator: ${clean(conversation.coordinator, 80)}\n`);
    const entry = lines.join("");
    if (used + entry.length > BLOCK_LIMIT) continue;
    let entryText = entry;
    let entryUsed = used + entry.length;
    const excerptLines: string[] = [];
    const excerptHead = "  excerpt:\n";
    for (const line of (conversation.excerpt ?? []).slice(-4)) {
      const text = line.text ? clean(line.text, 240) : "";
      if (!text) continue;
      const rendered = `    - ${clean(line.author || "?", 24)}: ${text}\n`;
      const extra = (excerptLines.length === 0 ? excerptHead.length : 0) + rendered.length;
      if (entryUsed + extra > BLOCK_LIMIT) continue;
      excerptLines.push(rendered);
      entryUsed += extra;
    }
    if (excerptLines.length > 0) entryText += excerptHead + excerptLines.join("");
    body += entryText;
    used = entryUsed;
  }
  return body ? head + body + tail : "";
}

/** The text with the block appended after a blank line (unchanged when the block is empty). */
export function withReferencedBlock(text: string, block: string): string {
  return block ? `${text}\n\n${block}` : text;
}

/** The text as shown or exported: any referenced-conversation block removed. */
export function stripReferencedBlock(text: string): string {
  const pattern = new RegExp(`\\n*${OPEN_MARKER}\\n[\\s\\S]*?${CLOSE_MARKER.replace("/", "\\/")}\\n?`, "g");
  return text.replace(pattern, "").replace(/\s+$/, (trail) => (trail.includes("\n") ? "" : trail));
}

/**
 * Prepares a message text: resolves the conversations it names (other than the current one)
 * and appends the block of those found. A failed lookup leaves that conversation out.
 */
export async function prepareMessageText(
  text: string,
  currentId: string | null | undefined,
  resolve: (id: string) => Promise<unknown>,
): Promise<string> {
  const ids = conversationsToResolve(text, currentId);
  if (ids.length === 0) return text;
  const resolved = await Promise.all(
    ids.map(async (id) => {
      try {
        return readResolved(id, await resolve(id));
      } catch {
        return null;
      }
    }),
  );
  return withReferencedBlock(text, referencedBlock(resolved.filter((entry): entry is ResolvedConversation => entry !== null)));
}
