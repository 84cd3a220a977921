// The navigation history: at most 30 settled views and the index of the
// current one.

import type { MaterialsView, MonitorView, RouteName, TaskCenterTab } from "./routes";

export interface HistoryEntry {
  route: RouteName;
  projectId: string | null;
  conversationId: string | null;
  tab?: TaskCenterTab;
  monitorView?: MonitorView;
  materialsView?: MaterialsView;
}

export interface NavHistory {
  entries: HistoryEntry[];
  index: number;
}

export const NAV_HISTORY_LIMIT = 30;
export const EMPTY_HISTORY: NavHistory = { entries: [], index: -1 };

export function sameEntry(a: HistoryEntry, b: HistoryEntry): boolean {
  return (
    a.route === b.route &&
    a.projectId === b.projectId &&
    a.conversationId === b.conversationId &&
    a.tab === b.tab &&
    a.monitorView === b.monitorView &&
    a.materialsView === b.materialsView
  );
}

/** Appends a settled view: later entries are dropped first; the current one is not repeated. */
export function pushEntry(history: NavHistory, entry: HistoryEntry): NavHistory {
  const current = history.entries[history.index];
  if (current && sameEntry(current, entry)) return history;
  const entries = [...history.entries.slice(0, history.index + 1), entry].slice(-NAV_HISTORY_LIMIT);
  return { entries, index: entries.length - 1 };
}

/** The entry one step back (-1) or forward (1), or null at either end. */
export function step(history: NavHistory, direction: -1 | 1): { history: NavHistory; entry: HistoryEntry } | null {
  const index = history.index + direction;
  const entry = history.entries[index];
  return entry ? { history: { ...history, index }, entry } : null;
}
