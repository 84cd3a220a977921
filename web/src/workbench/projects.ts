// The project list as the workbench reads it, the start-up target, and which
// project record may replace the kept one.

import { compareVersions } from "../api";
import { folderName } from "../api/endpoints/projects";
import type { ActiveTarget } from "./storage";

export type ProjectStatus = "closed" | "idle" | "running" | "paused" | "needs_attention";

export interface ConversationSummary {
  conversation_id: string;
  name: string;
  pinned: boolean;
  archived: boolean;
  status: string;
  coordinator_runtime: string | null;
  coordinator_label: string | null;
  updated_at?: string | null;
  pending_count?: number;
}

export interface ProjectSummary {
  project_id: string;
  name: string;
  workspace: string;
  status: ProjectStatus | string;
  open: boolean;
  is_scratch: boolean;
  default_conversation_id: string | null;
  conversations: ConversationSummary[];
  updated_at?: string | null;
}

const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const optionalText = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

function readConversation(value: unknown): ConversationSummary | null {
  if (!value || typeof value !== "object") return null;
  const c = value as Record<string, unknown>;
  const id = text(c.conversation_id);
  if (!id) return null;
  return {
    conversation_id: id,
    name: text(c.name),
    pinned: c.pinned === true,
    archived: c.archived === true,
    status: text(c.status, "idle"),
    coordinator_runtime: optionalText(c.coordinator_runtime),
    coordinator_label: optionalText(c.coordinator_label),
    updated_at: optionalText(c.updated_at),
    pending_count: typeof c.pending_count === "number" ? c.pending_count : 0,
  };
}

/** The reply of `projects({includeConversations: true})`: a list, or an object with `projects` or `items`. */
export function readProjectList(reply: unknown): ProjectSummary[] {
  const list = Array.isArray(reply)
    ? reply
    : reply && typeof reply === "object"
      ? ((reply as { projects?: unknown; items?: unknown }).projects ?? (reply as { items?: unknown }).items)
      : undefined;
  if (!Array.isArray(list)) return [];
  const projects: ProjectSummary[] = [];
  for (const value of list) {
    if (!value || typeof value !== "object") continue;
    const p = value as Record<string, unknown>;
    const id = text(p.project_id);
    if (!id) continue;
    const conversations = Array.isArray(p.conversations)
      ? p.conversations.map(readConversation).filter((c): c is ConversationSummary => c !== null)
      : [];
    projects.push({
      project_id: id,
      // A blank name would leave an empty row and card title: the folder's name stands in, else the id.
      name: text(p.name).trim() || folderName(text(p.workspace)).trim() || id,
      workspace: text(p.workspace),
      status: text(p.status, "idle"),
      open: p.open === true,
      is_scratch: p.is_scratch === true,
      default_conversation_id: optionalText(p.default_conversation_id),
      conversations,
      updated_at: optionalText(p.updated_at),
    });
  }
  return projects;
}

export const tabKey = (projectId: string, conversationId: string | null): string => `${projectId}::${conversationId ?? "default"}`;

/**
 * What to open after the first successful read: the last target when its
 * project still exists, else the first open project, else the first one. A
 * hidden target conversation gives way to the first conversation of its
 * project that is neither archived nor hidden; with none left nothing opens.
 */
export function chooseStartTarget(
  projects: ProjectSummary[],
  last: ActiveTarget | null,
  hiddenTabs: ReadonlySet<string>,
): ActiveTarget | null {
  if (projects.length === 0) return null;
  const remembered = last ? projects.find((p) => p.project_id === last.projectId) : undefined;
  if (remembered && last) {
    const conversationId = last.conversationId;
    if (conversationId === null || !hiddenTabs.has(tabKey(remembered.project_id, conversationId))) {
      return { projectId: remembered.project_id, conversationId };
    }
    const visible = remembered.conversations.find(
      (c) => !c.archived && !hiddenTabs.has(tabKey(remembered.project_id, c.conversation_id)),
    );
    return visible ? { projectId: remembered.project_id, conversationId: visible.conversation_id } : null;
  }
  const project = projects.find((p) => p.open) ?? projects[0];
  return { projectId: project.project_id, conversationId: null };
}

/** A project record as the shell reads it. */
export interface ProjectRecord {
  project_id: string;
  conversation_id: string | null;
  version: string;
  [key: string]: unknown;
}

export function readProjectRecord(value: unknown): ProjectRecord | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  const projectId = text(r.project_id);
  if (!projectId) return null;
  return {
    ...r,
    project_id: projectId,
    conversation_id: optionalText(r.conversation_id),
    version: typeof r.version === "string" ? r.version : typeof r.version === "number" ? String(r.version) : "0",
  };
}

/**
 * Whether `incoming` replaces `current`: a record for another project or
 * conversation always does (the caller only passes records it asked for); one
 * for the same project and conversation only when its version is not older.
 */
export function acceptsRecord(current: ProjectRecord | null, incoming: ProjectRecord): boolean {
  if (!current) return true;
  if (current.project_id !== incoming.project_id || current.conversation_id !== incoming.conversation_id) return true;
  return compareVersions(incoming.version, current.version) >= 0;
}
