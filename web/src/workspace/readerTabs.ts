// The files the reader has open, per project: a small store shared by the
// explorer and the reading panel, and the one place that takes the page's
// "open this file" requests (quick open, links in messages) even before either
// panel has loaded.

export interface ReaderTab {
  path: string;
  /** The line asked for, if any; `seq` changes with every request. */
  line: number | null;
  seq: number;
}

export interface ReaderState {
  tabs: ReaderTab[];
  active: string | null;
  /** False after "收起阅读": the tabs are kept, the reader is hidden. */
  shown: boolean;
}

const EMPTY: ReaderState = { tabs: [], active: null, shown: false };

const states = new Map<string, ReaderState>();
const listeners = new Set<() => void>();
let seq = 0;

function set(projectId: string, next: ReaderState) {
  states.set(projectId, next);
  for (const listener of listeners) listener();
}

export function readerState(projectId: string): ReaderState {
  return states.get(projectId) ?? EMPTY;
}

export function subscribeReader(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function openInReader(projectId: string, path: string, line: number | null = null) {
  const state = readerState(projectId);
  seq += 1;
  const tab: ReaderTab = { path, line, seq };
  const tabs = state.tabs.some((t) => t.path === path) ? state.tabs.map((t) => (t.path === path ? tab : t)) : [...state.tabs, tab];
  set(projectId, { tabs, active: path, shown: true });
}

export function activateTab(projectId: string, path: string) {
  const state = readerState(projectId);
  if (state.tabs.some((t) => t.path === path)) set(projectId, { ...state, active: path, shown: true });
}

export function closeTab(projectId: string, path: string) {
  const state = readerState(projectId);
  const index = state.tabs.findIndex((t) => t.path === path);
  if (index < 0) return;
  const tabs = state.tabs.filter((t) => t.path !== path);
  const active = state.active === path ? (tabs[Math.min(index, tabs.length - 1)]?.path ?? null) : state.active;
  set(projectId, { tabs, active, shown: state.shown && tabs.length > 0 });
}

export function collapseReader(projectId: string) {
  set(projectId, { ...readerState(projectId), shown: false });
}

let installed = false;

/** Takes `tessoric:open-file` requests ({ projectId, path, line }) into the store. */
export function listenForOpenRequests() {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("tessoric:open-file", (event) => {
    const detail = (event as CustomEvent<{ projectId?: unknown; path?: unknown; line?: unknown }>).detail;
    if (!detail || typeof detail.projectId !== "string" || typeof detail.path !== "string" || detail.path === "") return;
    const line = typeof detail.line === "number" && detail.line >= 1 ? Math.floor(detail.line) : null;
    openInReader(detail.projectId, detail.path, line);
  });
}
