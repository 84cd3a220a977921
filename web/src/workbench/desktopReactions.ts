// How the workbench answers a clicked notice and a folder dropped on the
// window: which conversation or project to open, what to hold for later and
// what to tell the user.

import { sameFolder } from "../preferences/dropBridge";

export type NoticeCategory = "attention" | "failures" | "completion";

export interface NoticeTarget {
  projectId: string;
  conversationId: string;
  category: NoticeCategory;
  taskId?: string;
}

export interface SwitchState {
  connected: boolean;
  /** A switch, a shell command or a pending continuation holds navigation. */
  locked: boolean;
  openProjectId: string | null;
}

const CATEGORIES = new Set<string>(["attention", "failures", "completion"]);
const text = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/** A notice's detail as the workbench accepts it: text project and conversation, and one of the three categories. */
export function readNotice(detail: unknown): NoticeTarget | null {
  if (!detail || typeof detail !== "object") return null;
  const d = detail as Record<string, unknown>;
  if (!text(d.projectId) || !text(d.conversationId) || typeof d.category !== "string" || !CATEGORIES.has(d.category)) return null;
  const target: NoticeTarget = { projectId: d.projectId, conversationId: d.conversationId, category: d.category as NoticeCategory };
  if (text(d.taskId)) target.taskId = d.taskId;
  return target;
}

export type NoticeReaction = { kind: "ignore" } | { kind: "hold"; target: NoticeTarget } | { kind: "open"; target: NoticeTarget };

/** A notice of another project than the open one is ignored; one that cannot open now waits behind the banner. */
export function noticeReaction(detail: unknown, state: SwitchState): NoticeReaction {
  const target = readNotice(detail);
  if (!target) return { kind: "ignore" };
  if (state.openProjectId !== null && target.projectId !== state.openProjectId) return { kind: "ignore" };
  if (!state.connected || state.locked) return { kind: "hold", target };
  return { kind: "open", target };
}

export const FOLDER_TEXTS = {
  disconnected: "本地服务未连接，暂时无法切换或登记项目目录。",
  busy: "当前有未完成的操作，完成后再拖入项目目录。",
  here: (name: string) => `已在当前项目「${name}」中`,
} as const;

export type FolderReaction =
  | { kind: "ignore" }
  | { kind: "toast"; message: string; tone: "error" | "info" }
  | { kind: "open"; projectId: string }
  | { kind: "register"; path: string };

export function folderReaction(
  path: unknown,
  state: SwitchState,
  projects: ReadonlyArray<{ project_id: string; name: string; workspace?: string | null }>,
): FolderReaction {
  if (!text(path)) return { kind: "ignore" };
  if (!state.connected) return { kind: "toast", message: FOLDER_TEXTS.disconnected, tone: "error" };
  if (state.locked) return { kind: "toast", message: FOLDER_TEXTS.busy, tone: "info" };
  const known = projects.find((p) => text(p.workspace) && sameFolder(p.workspace, path));
  if (!known) return { kind: "register", path: path.trim() };
  if (known.project_id === state.openProjectId) return { kind: "toast", message: FOLDER_TEXTS.here(known.name), tone: "info" };
  return { kind: "open", projectId: known.project_id };
}
