// Narrowing a client to one conversation: project paths move under the conversation,
// except the workspace-wide segments.

import { ApiError } from "./errors";

export const PROJECT_SCOPE_MISMATCH = "此操作不属于当前对话的项目。";
export const CONVERSATION_SCOPE_MISMATCH = "此操作不属于当前对话。";
export const CONVERSATION_SCOPE_MISSING = "对话缺少所属项目。";

const PROJECT_WIDE_SEGMENTS = [
  "conversations",
  "published-materials",
  "team-overview",
  "attachments",
  "files",
  "diagrams",
  "git-status",
  "git-diff",
  "git-log",
  "git",
  "time-travel",
  "search",
  "diagnostics",
  "relocation",
  "skills",
  "context-manifest",
];

export function enc(id: string): string {
  return encodeURIComponent(id);
}

function startsWithSegment(remainder: string, segment: string): boolean {
  if (!remainder.startsWith(`/${segment}`)) return false;
  const next = remainder.charAt(segment.length + 1);
  return next === "" || next === "/" || next === "?";
}

/** The path a client narrowed to a conversation actually sends; throws before anything is sent. */
export function scopePath(path: string, projectId: string | undefined, conversationId: string | undefined): string {
  if (conversationId === undefined || !path.startsWith("/projects/")) return path;
  if (projectId === undefined) throw new ApiError("conversation_scope_missing", CONVERSATION_SCOPE_MISSING, 400);
  const projectPath = `/projects/${enc(projectId)}`;
  const next = path.charAt(projectPath.length);
  if (!path.startsWith(projectPath) || (next !== "" && next !== "/" && next !== "?")) {
    throw new ApiError("conversation_scope_mismatch", PROJECT_SCOPE_MISMATCH, 400);
  }
  const remainder = path.slice(projectPath.length);
  if (PROJECT_WIDE_SEGMENTS.some((segment) => startsWithSegment(remainder, segment))) return path;
  return `${projectPath}/conversations/${enc(conversationId)}${remainder}`;
}

/**
 * Login-terminal requests carry their scope in the body or query: a conversation client
 * refuses another project or conversation and fills in its own.
 */
export function scopeLoginTerminal<T extends { project_id?: string | null; conversation_id?: string | null }>(
  fields: T,
  projectId: string | undefined,
  conversationId: string | undefined,
): T {
  if (conversationId === undefined) return fields;
  const differs = (value: string | null | undefined, own: string | undefined) =>
    value !== undefined && value !== null && value !== own;
  if (differs(fields.project_id, projectId) || differs(fields.conversation_id, conversationId)) {
    throw new ApiError("conversation_scope_mismatch", CONVERSATION_SCOPE_MISMATCH, 400);
  }
  return { ...fields, project_id: projectId, conversation_id: conversationId };
}
