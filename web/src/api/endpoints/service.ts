// Service and installation family.

import type { ApiCore } from "../core";
import { ApiError } from "../errors";
import { newCommandId } from "../commandId";
import { type Json, defined, enc, projectPath, query, withCommand } from "./helpers";

export const SERVICE_MISMATCH_MESSAGE = "退出响应不属于已确认的本次启动，请核对服务状态。";

async function shutdownCall(core: ApiCore, path: string, body: Json): Promise<Json> {
  const reply = await core.request<Json>(path, body);
  if (!reply || reply.service_id !== body.service_id) {
    throw new ApiError("service_mismatch", SERVICE_MISMATCH_MESSAGE, 200);
  }
  return reply;
}

export const serviceEndpoints = {
  service(this: ApiCore) {
    return this.request<Json>("/service");
  },
  serviceConcurrency(this: ApiCore) {
    return this.request<Json>("/service/concurrency");
  },
  setServiceConcurrency(this: ApiCore, body: { expected_version: string; limits: Json; command_id?: string }) {
    return this.request<Json>("/service/concurrency", withCommand(body), "PUT");
  },
  shutdown(this: ApiCore, body: Json) {
    return shutdownCall(this, "/service/shutdown", body);
  },
  retryShutdown(this: ApiCore, commandId: string, body: Json) {
    return shutdownCall(this, `/service/shutdown/${enc(commandId)}/retry`, body);
  },
  finishShutdown(this: ApiCore, commandId: string, body: Json) {
    return shutdownCall(this, `/service/shutdown/${enc(commandId)}/finish`, body);
  },
  /** On a client narrowed to a project the project record stands in for the workspace record. */
  async workspace(this: ApiCore) {
    if (this.projectId === undefined) return this.request<Json>("/workspace");
    const project = await this.request<Json>(projectPath(this.projectId));
    return defined({
      project_id: project.project_id ?? this.projectId,
      workspace: project.workspace,
      conversation_id: project.conversation_id ?? undefined,
      conversation_name: project.conversation_name ?? undefined,
      capabilities: { task_editing: true, agent_execution: true, coordinator_chat: true },
    });
  },
  storageLocations(this: ApiCore) {
    return this.request<Json>("/storage");
  },
  openStorageLocation(this: ApiCore, body: Json) {
    return this.request<Json>("/storage/open", body);
  },
  localBackups(this: ApiCore) {
    return {
      list: () => this.request<Json>("/local-backups"),
      preview: (body: Json) => this.request<Json>("/local-backups/preview", body, "POST", { timeoutMs: 60_000 }),
      create: (previewId: string) =>
        this.request<Json>("/local-backups/create", { preview_id: previewId, confirmed: true }, "POST", {
          timeoutMs: 180_000,
        }),
      restorePreview: (backupId: string) =>
        this.request<Json>("/local-backups/restore-preview", { backup_id: backupId }, "POST", { timeoutMs: 120_000 }),
    };
  },
  appUpdate(this: ApiCore) {
    return this.request<Json>("/app/update");
  },
  checkAppUpdate(this: ApiCore) {
    return this.request<Json>("/app/update/check", {}, "POST", { timeoutMs: 20_000 });
  },
  downloadAppUpdate(this: ApiCore) {
    return this.request<Json>("/app/update/download", {}, "POST", { timeoutMs: 20_000 });
  },
  installAppUpdate(this: ApiCore) {
    return this.request<Json>("/app/update/install", {}, "POST", { timeoutMs: 20_000 });
  },
  openAppUpdateDownload(this: ApiCore) {
    return this.request<Json>("/app/update/open-download", {}, "POST", { timeoutMs: 15_000 });
  },
  publishHtmlSandbox(this: ApiCore, html: string, title: string) {
    return this.request<{ url: string; render_id: string }>("/html-sandbox", { html, title });
  },
  directoryPickerSupport(this: ApiCore) {
    return this.request<Json>("/directory-picker");
  },
  startDirectoryPicker(this: ApiCore, requestId = newCommandId("directory")) {
    return this.request<Json>("/directory-picker", { request_id: requestId });
  },
  directoryPicker(this: ApiCore, requestId: string) {
    return this.request<Json>(`/directory-picker/${enc(requestId)}`);
  },
  researchCuratedSkills(this: ApiCore, options: { category?: string; q?: string } = {}) {
    return this.request<Json>(
      `/research/curated-skills${query([
        ["category", options.category || undefined],
        ["q", options.q || undefined],
      ])}`,
    );
  },
  parseOrxLines(this: ApiCore, body: Json) {
    return this.request<Json>("/research/orx/parse", body);
  },
};
