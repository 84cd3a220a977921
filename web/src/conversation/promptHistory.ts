// Input history: each successful send is remembered per conversation (30
// entries per scope, 60 scopes) in browser storage.

import { newCommandId } from "../api/commandId";

export const HISTORY_KEY = "tessoric:prompt-history";
export const ENTRIES_PER_SCOPE = 30;
export const MAX_SCOPES = 60;
export const PROJECT_WIDE_LIMIT = 60;

export interface HistoryEntry {
  id: string;
  text: string;
  timestampMs: number;
  conversationId: string;
  conversationName: string;
}

export type History = Record<string, HistoryEntry[]>;

export function historyScope(projectId: string | null | undefined, conversationId: string | null | undefined): string {
  const scope = `${projectId ?? ""}:${conversationId ?? ""}`;
  return scope === ":" ? "default" : scope;
}

function isEntry(value: unknown): value is HistoryEntry {
  if (!value || typeof value !== "object") return false;
  const e = value as Record<string, unknown>;
  return typeof e.id === "string" && typeof e.text === "string" && typeof e.timestampMs === "number";
}

export function parseHistory(raw: string | null): History {
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const out: History = {};
    for (const [scope, entries] of Object.entries(parsed)) {
      if (Array.isArray(entries)) out[scope] = entries.filter(isEntry).slice(0, ENTRIES_PER_SCOPE);
    }
    return out;
  } catch {
    return {};
  }
}

/** The history with `text` at the front of its scope; the same text as the first entry only refreshes its time. */
export function addToHistory(
  history: History,
  scope: string,
  entry: { text: string; conversationId: string; conversationName: string },
  now = Date.now(),
  newId = () => newCommandId("hist"),
): History {
  const text = entry.text.trim();
  if (!text) return history;
  const list = history[scope] ?? [];
  const next: HistoryEntry[] =
    list[0]?.text === text
      ? [{ ...list[0], timestampMs: now }, ...list.slice(1)]
      : [{ id: newId(), text, timestampMs: now, conversationId: entry.conversationId, conversationName: entry.conversationName }, ...list];
  const rest = Object.entries(history).filter(([key]) => key !== scope);
  // The most recently written scope goes last; the oldest ones fall out first.
  const ordered = [...rest, [scope, next.slice(0, ENTRIES_PER_SCOPE)] as const].slice(-MAX_SCOPES);
  return Object.fromEntries(ordered);
}

export function removeFromHistory(history: History, scope: string, id: string | null): History {
  if (!history[scope]) return history;
  const list = id === null ? [] : history[scope].filter((e) => e.id !== id);
  const next = { ...history };
  if (list.length === 0) delete next[scope];
  else next[scope] = list;
  return next;
}

/** The scope's entries, or project-wide the newest 60 of all the project's scopes. */
export function historyEntries(history: History, scope: string, projectWide: boolean, projectId?: string | null): HistoryEntry[] {
  if (!projectWide) return history[scope] ?? [];
  const prefix = `${projectId ?? ""}:`;
  return Object.entries(history)
    .filter(([key]) => key.startsWith(prefix))
    .flatMap(([, entries]) => entries)
    .sort((a, b) => b.timestampMs - a.timestampMs)
    .slice(0, PROJECT_WIDE_LIMIT);
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadHistory(): History {
  return parseHistory(storage()?.getItem(HISTORY_KEY) ?? null);
}

export function saveHistory(history: History): void {
  try {
    storage()?.setItem(HISTORY_KEY, JSON.stringify(history));
  } catch {
    // A full or unavailable storage only loses the history.
  }
}
