// Projects and conversations family.

import type { ApiCore } from "../core";
import { mismatchError, OPEN_SCOPE_MISMATCH_MESSAGE, RELOCATION_MISMATCH_MESSAGE } from "../errors";
import { commandIdFor, newCommandId } from "../commandId";
import { type Json, defined, enc, page, projectPath, query, withCommand } from "./helpers";

const conversationPath = (projectId: string, conversationId: string) =>
  `${projectPath(projectId)}/conversations/${enc(conversationId)}`;

/** The command id of a fork stays the same while the same fork is retried. */
const forkCommandIds = new Map<string, string>();

/** The last segment of a folder path, either separator. */
export function folderName(path: string): string {
  const parts = path.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/** A relocation record (the reply of a relocation, or the pending one of a read) as far as it names its project, command and token. */
export interface RelocationRecord {
  command_id?: string;
  token?: string;
  project?: { project_id?: string } | null;
  preview?: { project_id?: string; token?: string } | null;
  status?: string;
}

/** A relocation record must name this project, and the command and token when they are known. */
export function relocationMatches(record: RelocationRecord, projectId: string, commandId?: string, token?: string): boolean {
  const recordProject = record.project?.project_id ?? record.preview?.project_id;
  const recordToken = record.token ?? record.preview?.token;
  return (
    recordProject === projectId &&
    (commandId === undefined || record.command_id === commandId) &&
    (token === undefined || recordToken === token)
  );
}

const relocationMismatch = () => mismatchError("relocation_mismatch", RELOCATION_MISMATCH_MESSAGE);

export const projectEndpoints = {
  projects(this: ApiCore, options: { includeConversations?: boolean } = {}) {
    return this.request<Json>(options.includeConversations ? "/projects?include=conversations" : "/projects");
  },
  registerProject(this: ApiCore, workspace: string, commandId?: string) {
    return this.request<Json>("/projects", withCommand({ command_id: commandId, workspace, name: folderName(workspace) }));
  },
  createProject(this: ApiCore, body: Json) {
    return this.request<Json>("/projects/create", withCommand(body));
  },
  /** Confirms the folder of an unconfirmed creation: the path names the creation, the body carries a command of its own. */
  reconcileProjectCreation(this: ApiCore, creationCommandId: string, expectedWorkspace: string, commandId?: string) {
    return this.request<Json>(
      `/projects/create/${enc(creationCommandId)}/reconcile`,
      withCommand({ command_id: commandId, expected_workspace: expectedWorkspace, confirm_existing: true }),
    );
  },
  openScratchProject(this: ApiCore, name?: string, commandId?: string) {
    return this.request<Json>(
      "/projects/scratch",
      withCommand({ command_id: commandId, create_conversation: true, name: name?.trim() || "新对话" }),
    );
  },
  openProject(this: ApiCore, projectId: string, commandId?: string) {
    return this.request<Json>(`${projectPath(projectId)}/open`, withCommand({ command_id: commandId }));
  },
  project(this: ApiCore, projectId: string, options: { signal?: AbortSignal } = {}) {
    return this.request<Json>(projectPath(projectId), undefined, "GET", options);
  },
  conversations(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/conversations`);
  },
  createConversation(this: ApiCore, projectId: string, name = "新对话", commandId?: string) {
    return this.request<Json>(`${projectPath(projectId)}/conversations`, withCommand({ command_id: commandId, name }));
  },
  async openConversation(this: ApiCore, projectId: string, conversationId: string, commandId?: string) {
    const record = await this.request<Json>(
      `${conversationPath(projectId, conversationId)}/open`,
      withCommand({ command_id: commandId }),
    );
    if (record?.project_id !== projectId || record?.conversation_id !== conversationId) {
      throw mismatchError("conversation_scope_mismatch", OPEN_SCOPE_MISMATCH_MESSAGE);
    }
    return record;
  },
  async forkConversation(
    this: ApiCore,
    projectId: string,
    conversationId: string,
    source: { source_message_id?: string; source_label?: string } = {},
    givenCommandId?: string,
  ) {
    const key = JSON.stringify([projectId, conversationId, source.source_message_id ?? null, source.source_label ?? null]);
    const commandId = givenCommandId || forkCommandIds.get(key) || commandIdFor();
    forkCommandIds.set(key, commandId);
    const reply = await this.request<Json>(
      `${conversationPath(projectId, conversationId)}/fork`,
      defined({ command_id: commandId, source_message_id: source.source_message_id, source_label: source.source_label }),
    );
    forkCommandIds.delete(key);
    return reply;
  },
  renameConversation(this: ApiCore, projectId: string, conversationId: string, name: string, commandId?: string) {
    return this.request<{ name: string }>(
      `${conversationPath(projectId, conversationId)}/rename`,
      withCommand({ command_id: commandId, name }),
    );
  },
  setConversationFlags(this: ApiCore, projectId: string, conversationId: string, body: Json) {
    return this.request<{ pinned: boolean; archived: boolean }>(
      `${conversationPath(projectId, conversationId)}/flags`,
      body,
      "PUT",
    );
  },
  resolveConversation(this: ApiCore, conversationId: string, options: { includeExcerpt?: boolean } = {}) {
    return this.request<Json>(
      `/conversations/resolve/${enc(conversationId)}${options.includeExcerpt ? "?include_excerpt=true" : ""}`,
    );
  },
  sessions(this: ApiCore, after?: string) {
    const base = this.projectId !== undefined ? `${projectPath(this.projectId)}/sessions` : "/sessions";
    return this.request<Json>(base + page(after));
  },
  projectDiagnostics(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/diagnostics`);
  },
  /** The relocation state; a pending record of another project or command is refused. */
  async projectRelocation(this: ApiCore, projectId: string, commandId?: string) {
    const reply = await this.request<Json>(`${projectPath(projectId)}/relocation${query([["command", commandId]])}`);
    const pending = reply?.pending as RelocationRecord | null | undefined;
    if (pending && typeof pending === "object" && !relocationMatches(pending, projectId, commandId)) throw relocationMismatch();
    return reply;
  },
  previewProjectRelocation(this: ApiCore, projectId: string, newWorkspace: string) {
    return this.request<Json>(`${projectPath(projectId)}/relocation/preview`, { new_workspace: newWorkspace });
  },
  /** Relocates; the reply must carry this project, command and token. */
  async relocateProject(this: ApiCore, projectId: string, token: string, commandId?: string) {
    const body = withCommand({ command_id: commandId, token });
    const reply = await this.request<Json>(`${projectPath(projectId)}/relocation`, body);
    if (!relocationMatches((reply ?? {}) as RelocationRecord, projectId, body.command_id, token)) throw relocationMismatch();
    return reply;
  },
  undoProjectRelocation(this: ApiCore, projectId: string, relocationCommandId: string) {
    return this.request<Json>(`${projectPath(projectId)}/relocation/undo`, { command_id: relocationCommandId });
  },
  uiDrafts(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/ui-drafts`);
  },
  saveUiDraft(
    this: ApiCore,
    projectId: string,
    draft: { kind: string; key: string; expected_version: string; value: unknown; write_id?: string },
  ) {
    return this.request<Json>(
      `${projectPath(projectId)}/ui-drafts`,
      {
        kind: draft.kind,
        key: draft.key,
        expected_version: draft.expected_version,
        write_id: draft.write_id ?? newCommandId("draft-write"),
        value: draft.value ?? null,
      },
      "PUT",
    );
  },
  usagePricing(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/usage-pricing`);
  },
  setUsagePricing(this: ApiCore, projectId: string, body: { expected_version: string; configuration: Json; command_id?: string }) {
    return this.request<Json>(`${projectPath(projectId)}/usage-pricing`, withCommand(body), "PUT");
  },
};
