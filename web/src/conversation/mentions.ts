// "@" mentions of team members: which labels a text names, and which named
// members a failed send found stale.

export const MAX_MEMBERS = 16;

export interface Member {
  instance_id: string;
  label: string;
  [key: string]: unknown;
}

const WORD = /[\p{L}\p{N}_]/u;

function mentionEndsAt(text: string, end: number): boolean {
  const next = text[end];
  if (next === undefined) return true;
  if (WORD.test(next)) return false;
  if (next === "." && end + 1 < text.length && /[\p{L}\p{N}]/u.test(text[end + 1])) return false;
  return true;
}

/** The members named with "@" in `text`: labels matched longest first, in order of first mention, at most 16. */
export function mentionedMembers<M extends Member>(text: string, members: M[]): M[] {
  const byLength = [...members].filter((m) => m.label).sort((a, b) => b.label.length - a.label.length);
  const found: Array<[number, M]> = [];
  const seen = new Set<string>();
  for (let at = text.indexOf("@"); at >= 0; at = text.indexOf("@", at + 1)) {
    const member = byLength.find((m) => text.startsWith(m.label, at + 1) && mentionEndsAt(text, at + 1 + m.label.length));
    if (member && !seen.has(member.instance_id)) {
      seen.add(member.instance_id);
      found.push([at, member]);
    }
  }
  return found.map(([, member]) => member).slice(0, MAX_MEMBERS);
}

/** `member_refs` of a message: the chosen members whose mention still appears in the text. */
export function memberRefs<M extends Member>(text: string, chosen: M[]): M[] {
  return mentionedMembers(text, chosen);
}

/** Labels named in the text that are no longer in the team (renamed or removed). */
export function staleMentions(text: string, chosen: Member[], team: Member[]): string[] {
  const current = new Map(team.map((m) => [m.instance_id, m.label]));
  return memberRefs(text, chosen)
    .filter((m) => current.get(m.instance_id) !== m.label)
    .map((m) => m.label);
}

export const staleMentionText = (labels: string[]) => `失效的点名：${labels.join("、")}`;

/** Inserts "@label " for the menu's choice in place of the typed trigger. */
export function insertMention(text: string, start: number, caret: number, label: string): { text: string; caret: number } {
  const insert = `@${label} `;
  const next = text.slice(0, start) + insert + text.slice(caret).replace(/^ /, "");
  return { text: next, caret: start + insert.length };
}
