// Workspace files, search, Git, diagrams, snapshots and project skills family.
// The requests here that do not go through the JSON core live in special.ts.

import type { ApiCore } from "../core";
import { type Json, defined, enc, projectPath, query } from "./helpers";

/** Trimmed, non-empty, each path once, in first-seen order. */
export function stagePaths(paths: string[]): string[] {
  return [...new Set(paths.map((path) => path.trim()).filter((path) => path !== ""))];
}

export const fileEndpoints = {
  listWorkspaceEntries(this: ApiCore, projectId: string, dir?: string, signal?: AbortSignal) {
    const folder = dir && dir !== "." && dir !== "/" ? dir : undefined;
    return this.request<Json>(`${projectPath(projectId)}/files/entries${query([["dir", folder]])}`, undefined, "GET", {
      signal,
    });
  },
  workspaceFileSearch(this: ApiCore, projectId: string, text: string, signal?: AbortSignal) {
    return this.request<Json>(`${projectPath(projectId)}/files/search${query([["query", text]])}`, undefined, "GET", {
      signal,
    });
  },
  projectSearch(this: ApiCore, projectId: string, text: string, signal?: AbortSignal) {
    return this.request<Json>(`${projectPath(projectId)}/search${query([["query", text]])}`, undefined, "GET", { signal });
  },
  openWorkspaceFileEditor(this: ApiCore, projectId: string, path: string, line?: number) {
    return this.request<Json>(`${projectPath(projectId)}/files/open-editor`, defined({ path: path || ".", line }));
  },
  revealWorkspacePath(this: ApiCore, projectId: string, path?: string) {
    return this.request<Json>(`${projectPath(projectId)}/files/reveal`, path ? { path } : {});
  },
  openWorkspaceTerminal(this: ApiCore, projectId: string, path?: string) {
    return this.request<Json>(`${projectPath(projectId)}/files/open-terminal`, path ? { path } : {}, "POST", {
      timeoutMs: 20_000,
    });
  },
  gitStatus(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/git-status`);
  },
  gitLog(this: ApiCore, projectId: string, limit?: number) {
    return this.request<Json>(`${projectPath(projectId)}/git-log${query([["limit", limit]])}`);
  },
  projectGitStage(this: ApiCore, projectId: string, action: string, paths: string[]) {
    return this.request<Json>(`${projectPath(projectId)}/git/stage`, { action, paths: stagePaths(paths) });
  },
  projectGitCommit(this: ApiCore, projectId: string, message: string, expectedHead: string | null) {
    return this.request<Json>(
      `${projectPath(projectId)}/git/commit`,
      { message, expected_head: expectedHead ?? null, confirm: true },
      "POST",
      { timeoutMs: 35_000 },
    );
  },
  projectGitPush(this: ApiCore, projectId: string, expectedHead: string | null) {
    return this.request<Json>(
      `${projectPath(projectId)}/git/push`,
      { expected_head: expectedHead ?? null, confirm: true },
      "POST",
      { timeoutMs: 125_000 },
    );
  },
  diagrams(this: ApiCore, projectId: string, options: { prefix?: string; limit?: number; signal?: AbortSignal } = {}) {
    return this.request<Json>(
      `${projectPath(projectId)}/diagrams${query([
        ["prefix", options.prefix],
        ["limit", options.limit],
      ])}`,
      undefined,
      "GET",
      { timeoutMs: 20_000, signal: options.signal },
    );
  },
  diagramWrite(
    this: ApiCore,
    projectId: string,
    write: { path: string; xml: string; expected_etag?: string | null; must_not_exist?: boolean },
  ) {
    return this.request<Json>(
      `${projectPath(projectId)}/diagrams/content`,
      defined({
        path: write.path,
        xml: write.xml,
        expected_etag: write.expected_etag ?? null,
        create_if_missing: true,
        must_not_exist: write.must_not_exist ? true : undefined,
      }),
      "PUT",
      { timeoutMs: 30_000 },
    );
  },
  diagramOps(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/diagrams/ops`, body, "POST", { timeoutMs: 30_000 });
  },
  diagramRename(this: ApiCore, projectId: string, path: string, newPath: string, expectedEtag?: string | null) {
    return this.request<Json>(
      `${projectPath(projectId)}/diagrams/rename`,
      { path, new_path: newPath, expected_etag: expectedEtag ?? null },
      "POST",
      { timeoutMs: 20_000 },
    );
  },
  listTimeTravel(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/time-travel`);
  },
  captureTimeTravelSnapshot(
    this: ApiCore,
    projectId: string,
    snapshot: { label: string; conversation_id?: string | null; turn_id?: string | null },
  ) {
    return this.request<Json>(`${projectPath(projectId)}/time-travel/snapshot`, {
      label: snapshot.label,
      conversation_id: snapshot.conversation_id ?? null,
      turn_id: snapshot.turn_id ?? null,
    });
  },
  previewTimeTravelRestore(this: ApiCore, projectId: string, snapshotId: string, conversationId?: string | null) {
    return this.request<Json>(`${projectPath(projectId)}/time-travel/preview`, {
      snapshot_id: snapshotId,
      conversation_id: conversationId ?? null,
    });
  },
  applyTimeTravelRestore(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/time-travel/restore`, {
      ...body,
      conversation_id: body.conversation_id ?? null,
    });
  },
  listCuratedSkills(this: ApiCore, projectId: string, includeArchived = false) {
    return this.request<Json>(`${projectPath(projectId)}/skills/curated${includeArchived ? "?include_archived=true" : ""}`);
  },
  saveCuratedSkill(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/skills/curated`, body);
  },
  archiveCuratedSkill(this: ApiCore, projectId: string, skillId: string, reason: string, actor = "researcher") {
    return this.request<Json>(`${projectPath(projectId)}/skills/curated/${enc(skillId)}/archive`, { actor, reason });
  },
  restoreCuratedSkill(this: ApiCore, projectId: string, skillId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/skills/curated/${enc(skillId)}/restore`, body);
  },
  readCuratedSkillRevision(this: ApiCore, projectId: string, skillId: string, revision: string | number) {
    return this.request<Json>(
      `${projectPath(projectId)}/skills/curated/${enc(skillId)}/revisions/${enc(String(revision))}`,
    );
  },
  validateContextManifest(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/context-manifest/validate`, body);
  },
};
