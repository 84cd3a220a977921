// Files and folders dropped on the window: the shell's three events (or an
// injected host's calls) become three DOM events of the page, and the page
// tells the shell in which context dropped files are accepted.

export const DROP_HOVER_EVENT = "tessoric:desktop-drop-hover";
export const DROP_FOLDER_EVENT = "tessoric:desktop-drop-folder";
export const DROP_FILES_EVENT = "tessoric:desktop-drop-files";
export const MAX_REFERENCES = 16;

export type DropHover = { active: false } | { active: true; kind: "folder" | "files"; count: number };

export interface DropFiles {
  workspaceFiles: string[];
  uploaded: string[];
  errors: { name: string; message: string }[];
}

export interface DropContext {
  readonly projectId: string;
  readonly workspace: string;
  readonly canAttachFiles: boolean;
}

export function normalizeHover(payload: unknown): DropHover | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (p.active === false) return { active: false };
  if (p.active !== true || (p.kind !== "folder" && p.kind !== "files")) return null;
  if (typeof p.count !== "number" || !Number.isFinite(p.count) || p.count < 0) return null;
  return { active: true, kind: p.kind, count: Math.floor(p.count) };
}

export function normalizeFolder(payload: unknown): string | null {
  const path =
    typeof payload === "string"
      ? payload
      : payload && typeof payload === "object" && typeof (payload as { path?: unknown }).path === "string"
        ? (payload as { path: string }).path
        : null;
  return path !== null && path.trim() !== "" ? path : null;
}

export function normalizeFiles(payload: unknown): DropFiles | null {
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  const texts = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v !== "") : []);
  const errors = Array.isArray(p.errors)
    ? p.errors
        .filter((e) => e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string" && (e as { message: string }).message !== "")
        .map((e) => {
          const entry = e as { name?: unknown; message: string };
          return { name: typeof entry.name === "string" ? entry.name : "", message: entry.message };
        })
    : [];
  return { workspaceFiles: texts(p.workspaceFiles), uploaded: texts(p.uploaded), errors };
}

/** The overlay's lines while something is dragged over the window. */
export function hoverTexts(hover: DropHover): { title: string; hint: string } | null {
  if (!hover.active) return null;
  if (hover.kind === "folder") {
    return { title: "松开以打开或登记项目目录", hint: "已登记目录会直接切换，新目录将自动加入 Tessoric 项目列表" };
  }
  const what = hover.count > 1 ? ` ${hover.count} 个文件` : "文件";
  return { title: `松开以附加${what}到当前对话`, hint: "工作区内文件会直接引用，外部文件将上传保存到附件目录" };
}

/** One toast for the results of a drop: the composer's, or the workbench's for a drop nobody took. */
export const DROPPED_FILES_TOAST = "dropped-files";

export interface AttachOutcome {
  /** Paths to add as references, in order. */
  added: string[];
  refused: number;
  success: string | null;
  error: string | null;
}

/** What a composer holding `existing` references takes from a drop, and what it says. */
export function attachDroppedFiles(existing: number, files: DropFiles): AttachOutcome {
  const paths = [...files.workspaceFiles, ...files.uploaded];
  const room = Math.max(0, MAX_REFERENCES - existing);
  const added = paths.slice(0, room);
  const refused = paths.length - added.length;
  const problems = files.errors.map((e) => (e.name ? `${e.name}（${e.message}）` : e.message));
  if (refused > 0) problems.push(`有 ${refused} 个文件超出每条消息最多引用 ${MAX_REFERENCES} 个文件的限制`);
  let success: string | null = null;
  if (added.length === 1) success = "已将拖入的文件附加到当前对话";
  else if (added.length > 1) success = `已将 ${added.length} 个拖入的文件附加到当前对话`;
  return { added, refused, success, error: problems.length > 0 ? `部分文件未能附加：${problems.join("、")}` : null };
}

/** Folder paths compared as the same place: trimmed, forward slashes, no trailing slash, drive paths in lower case. */
export function sameFolder(a: string, b: string): boolean {
  const norm = (path: string) => {
    let p = path.trim().replace(/\\/g, "/").replace(/\/+$/, "");
    if (/^[A-Za-z]:/.test(p) || p.startsWith("//")) p = p.toLowerCase();
    return p;
  };
  return norm(a) === norm(b);
}

export interface DropWindow {
  dispatchEvent(event: Event): boolean;
  [key: string]: unknown;
}

export interface DropDeps {
  win(): DropWindow | null;
  listenDesktopEvent(name: string, handler: (payload: unknown) => void): () => void;
  sendDropContext(context: DropContext | null): void;
}

export function createDropBridge(deps: DropDeps) {
  let context: DropContext | null = null;
  let subscriptions: (() => void)[] = [];

  const dispatch = (name: string, detail: unknown) => deps.win()?.dispatchEvent(new CustomEvent(name, { detail }));

  const api = Object.freeze({
    setHover(payload: unknown): void {
      const hover = normalizeHover(payload);
      if (hover) dispatch(DROP_HOVER_EVENT, hover);
    },
    dropFolder(payload: unknown): void {
      const path = normalizeFolder(payload);
      if (path !== null) dispatch(DROP_FOLDER_EVENT, { path });
    },
    dropFiles(payload: unknown): void {
      const files = normalizeFiles(payload);
      if (files) dispatch(DROP_FILES_EVENT, files);
    },
  });

  function subscribe(): void {
    if (subscriptions.length > 0) return;
    subscriptions = [
      deps.listenDesktopEvent("desktop:drop-hover", api.setHover),
      deps.listenDesktopEvent("desktop:drop-folder", api.dropFolder),
      deps.listenDesktopEvent("desktop:drop-files", api.dropFiles),
    ];
  }

  return {
    api,
    getContext: () => context,
    install(): void {
      const w = deps.win();
      if (w && !("__TESSORIC_DESKTOP_DROP__" in w)) {
        Object.defineProperty(w, "__TESSORIC_DESKTOP_DROP__", { value: api, enumerable: false, configurable: true });
        Object.defineProperty(w, "__TESSORIC_DESKTOP_DROP_CTX__", { get: () => context, enumerable: false, configurable: true });
      }
      subscribe();
    },
    /** Drops the shell subscriptions; the next install makes them again. */
    unsubscribe(): void {
      for (const off of subscriptions) off();
      subscriptions = [];
    },
    /** Stores and sends the context; the answered function clears it while it is still the current one. */
    setDropContext(next: { projectId: string; workspace: string; canAttachFiles: unknown } | null): () => void {
      const frozen: DropContext | null = next
        ? Object.freeze({ projectId: next.projectId, workspace: next.workspace, canAttachFiles: next.canAttachFiles === true })
        : null;
      context = frozen;
      deps.sendDropContext(frozen);
      return () => {
        if (context !== frozen) return;
        context = null;
        deps.sendDropContext(null);
      };
    },
  };
}

export type DropBridge = ReturnType<typeof createDropBridge>;
