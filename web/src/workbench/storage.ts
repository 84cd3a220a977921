// The workbench's values in local storage. Unreadable or malformed values
// count as absent; lists keep each non-empty text once; write failures are
// ignored.

export const STORAGE_KEYS = {
  pinnedProjects: "tessoric:pinned-projects",
  recentProjects: "tessoric:recent-projects",
  hiddenSessionTabs: "tessoric:hidden-session-tabs",
  sidebarCollapsed: "tessoric:sidebar-collapsed",
  sidebarWidth: "tessoric:sidebar-width",
  sidebarExpandedProjects: "tessoric:sidebar-expanded-projects",
  sidebarSectionProjects: "tessoric:sidebar-section-projects",
  sidebarSectionChats: "tessoric:sidebar-section-chats",
  lastActiveTarget: "tessoric:last-active-target",
  recentQuickOpenFiles: "tessoric:recent-quick-open-files",
} as const;

export const RECENT_PROJECTS_LIMIT = 24;
export const HIDDEN_TABS_LIMIT = 200;
export const SIDEBAR_WIDTH_DEFAULT = 248;
export const SIDEBAR_WIDTH_MIN = 192;
export const SIDEBAR_WIDTH_MAX = 432;
export const SIDEBAR_WIDTH_STEP = 16;
export const QUICK_OPEN_PER_PROJECT = 15;
export const QUICK_OPEN_PROJECTS = 20;

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function browserStorage(): StorageLike | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function read(storage: StorageLike | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: StorageLike | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Full or refused storage: the value lives for this page only.
  }
}

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Non-empty texts, each once, in first-seen order. */
export function cleanList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const item of value) if (typeof item === "string" && item !== "" && !seen.has(item)) seen.add(item);
  return [...seen];
}

export function readList(storage: StorageLike | null, key: string): string[] {
  return cleanList(parse(read(storage, key)));
}

export function writeList(storage: StorageLike | null, key: string, list: string[]): void {
  write(storage, key, JSON.stringify(cleanList(list)));
}

export function readFlag(storage: StorageLike | null, key: string, fallback: boolean): boolean {
  const value = read(storage, key);
  return value === "1" ? true : value === "0" ? false : fallback;
}

export function writeFlag(storage: StorageLike | null, key: string, value: boolean): void {
  write(storage, key, value ? "1" : "0");
}

/** A whole width between 192 and 432 (the default 248 is not on the 16-pixel steps). */
export function clampSidebarWidth(value: number): number {
  if (!Number.isFinite(value)) return SIDEBAR_WIDTH_DEFAULT;
  return Math.min(SIDEBAR_WIDTH_MAX, Math.max(SIDEBAR_WIDTH_MIN, Math.round(value)));
}

/** The width after dragging the edge by `delta` pixels: whole 16-pixel steps from where the drag began. */
export function dragSidebarWidth(start: number, delta: number): number {
  return clampSidebarWidth(start + Math.round(delta / SIDEBAR_WIDTH_STEP) * SIDEBAR_WIDTH_STEP);
}

export function readSidebarWidth(storage: StorageLike | null): number {
  const value = parse(read(storage, STORAGE_KEYS.sidebarWidth));
  return typeof value === "number" ? clampSidebarWidth(value) : SIDEBAR_WIDTH_DEFAULT;
}

export function writeSidebarWidth(storage: StorageLike | null, width: number): void {
  write(storage, STORAGE_KEYS.sidebarWidth, JSON.stringify(clampSidebarWidth(width)));
}

export interface ActiveTarget {
  projectId: string;
  conversationId: string | null;
}

export function readLastTarget(storage: StorageLike | null): ActiveTarget | null {
  const value = parse(read(storage, STORAGE_KEYS.lastActiveTarget));
  if (!value || typeof value !== "object") return null;
  const { projectId, conversationId } = value as Record<string, unknown>;
  if (typeof projectId !== "string" || projectId === "") return null;
  return { projectId, conversationId: typeof conversationId === "string" && conversationId !== "" ? conversationId : null };
}

export function writeLastTarget(storage: StorageLike | null, target: ActiveTarget): void {
  write(storage, STORAGE_KEYS.lastActiveTarget, JSON.stringify({ projectId: target.projectId, conversationId: target.conversationId }));
}

/** Moves `id` to the front, keeping at most `limit`. */
export function pushRecent(list: string[], id: string, limit = RECENT_PROJECTS_LIMIT): string[] {
  return [id, ...list.filter((item) => item !== id)].slice(0, limit);
}

/** Adds keys to the hidden list, keeping the last 200. */
export function addHidden(list: string[], keys: string[]): string[] {
  const added = new Set(keys);
  return [...list.filter((k) => !added.has(k)), ...keys].slice(-HIDDEN_TABS_LIMIT);
}

export interface QuickOpenFile {
  path: string;
  line: number | null;
}

export type QuickOpenMap = Record<string, QuickOpenFile[]>;

export function readQuickOpen(storage: StorageLike | null): QuickOpenMap {
  const value = parse(read(storage, STORAGE_KEYS.recentQuickOpenFiles));
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const result: QuickOpenMap = {};
  for (const [projectId, files] of Object.entries(value as Record<string, unknown>)) {
    if (!projectId || !Array.isArray(files)) continue;
    const clean: QuickOpenFile[] = [];
    for (const file of files) {
      if (!file || typeof file !== "object") continue;
      const { path, line } = file as Record<string, unknown>;
      if (typeof path !== "string" || path === "") continue;
      clean.push({ path, line: typeof line === "number" && Number.isInteger(line) && line > 0 ? line : null });
    }
    result[projectId] = clean.slice(-QUICK_OPEN_PER_PROJECT);
  }
  return result;
}

/** Records a file as the project's most recent (last in its list). */
export function recordQuickOpen(map: QuickOpenMap, projectId: string, file: QuickOpenFile): QuickOpenMap {
  const files = [...(map[projectId] ?? []).filter((f) => f.path !== file.path), file].slice(-QUICK_OPEN_PER_PROJECT);
  const others = Object.entries(map).filter(([id]) => id !== projectId);
  const kept = others.slice(Math.max(0, others.length - (QUICK_OPEN_PROJECTS - 1)));
  return Object.fromEntries([...kept, [projectId, files]]);
}

export function writeQuickOpen(storage: StorageLike | null, map: QuickOpenMap): void {
  write(storage, STORAGE_KEYS.recentQuickOpenFiles, JSON.stringify(map));
}
