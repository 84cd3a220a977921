// Materials family: versioned research results registered in a project.

import type { ApiCore } from "../core";
import { commandIdFor } from "../commandId";
import { type Json, enc, projectPath, query, withCommand } from "./helpers";

export interface ListOptions {
  after?: string;
  limit?: number;
}

const materialPath = (projectId: string, materialId: string) => `${projectPath(projectId)}/materials/${enc(materialId)}`;
const listQuery = (options: ListOptions = {}) =>
  query([
    ["after", options.after],
    ["limit", options.limit],
  ]);

export const materialEndpoints = {
  materials(this: ApiCore, projectId: string, options?: ListOptions) {
    return this.request<Json>(`${projectPath(projectId)}/materials${listQuery(options)}`);
  },
  material(this: ApiCore, projectId: string, materialId: string, version?: string) {
    return this.request<Json>(`${materialPath(projectId, materialId)}${query([["version", version]])}`);
  },
  materialVersions(this: ApiCore, projectId: string, materialId: string, options?: ListOptions) {
    return this.request<Json>(`${materialPath(projectId, materialId)}/versions${listQuery(options)}`);
  },
  createMaterial(this: ApiCore, projectId: string, body: Json) {
    const withId = { ...body, material_id: body.material_id || commandIdFor("mat") };
    return this.request<Json>(`${projectPath(projectId)}/materials`, withCommand(withId, "material"));
  },
  updateMaterial(this: ApiCore, projectId: string, materialId: string, body: Json & { expected_version: string }) {
    return this.request<Json>(materialPath(projectId, materialId), withCommand(body, "material"), "PUT");
  },
  publishedMaterials(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/published-materials`);
  },
  publishMaterial(this: ApiCore, projectId: string, materialId: string, version: string, commandId?: string) {
    return this.request<Json>(
      `${materialPath(projectId, materialId)}/publish`,
      withCommand({ command_id: commandId, version }, "material-publish"),
    );
  },
  importMaterial(this: ApiCore, projectId: string, publicationId: string, commandId?: string, materialId?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/material-imports`,
      withCommand(
        { command_id: commandId, publication_id: publicationId, material_id: materialId || commandIdFor("mat") },
        "material-import",
      ),
    );
  },
  materialTextExcerpt(
    this: ApiCore,
    projectId: string,
    materialId: string,
    body: { version: string; start_line: number; end_line?: number | null; cursor?: string | null },
  ) {
    return this.request<Json>(`${materialPath(projectId, materialId)}/excerpt`, {
      version: body.version,
      range: { start_line: body.start_line, end_line: body.end_line ?? null },
      cursor: body.cursor ?? null,
    });
  },
  materialPdfExcerpt(
    this: ApiCore,
    projectId: string,
    materialId: string,
    body: { version: string; page: number; cursor?: string | null },
  ) {
    return this.request<Json>(
      `${materialPath(projectId, materialId)}/pdf-excerpt`,
      { version: body.version, page: body.page, cursor: body.cursor ?? null },
      "POST",
      { timeoutMs: 20_000 },
    );
  },
  resolveMaterialEvidence(this: ApiCore, projectId: string, reference: unknown) {
    return this.request<Json>(`${projectPath(projectId)}/materials/evidence/resolve`, { reference }, "POST", {
      timeoutMs: 20_000,
    });
  },
  materialEvidenceHistory(this: ApiCore, projectId: string, materialId: string, version: string, after?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/materials/evidence${query([
        ["material_id", materialId],
        ["version", version],
        ["limit", "20"],
        ["after", after],
      ])}`,
    );
  },
  taskMaterials(this: ApiCore, projectId: string, taskId: string, options?: ListOptions) {
    return this.request<Json>(`${projectPath(projectId)}/tasks/${enc(taskId)}/materials${listQuery(options)}`);
  },
  runMaterials(this: ApiCore, projectId: string, taskId: string, runId: string, options: Record<string, unknown> = {}) {
    return this.request<Json>(
      `${projectPath(projectId)}/tasks/${enc(taskId)}/runs/${enc(runId)}/materials${query(Object.entries(options))}`,
    );
  },
  setTaskMaterials(this: ApiCore, projectId: string, taskId: string, body: Json) {
    return this.request<Json>(
      `${projectPath(projectId)}/tasks/${enc(taskId)}/materials`,
      withCommand(body, "material-inputs"),
      "PUT",
    );
  },
  materialComments(this: ApiCore, projectId: string) {
    const base = `${projectPath(projectId)}/material-comments`;
    return {
      list: (materialId: string, version: string, after?: string) =>
        this.request<Json>(
          base +
            query([
              ["material_id", materialId],
              ["version", version],
              ["limit", "20"],
              ["after", after],
            ]),
        ),
      pending: (options: ListOptions = {}) =>
        this.request<Json>(
          `${base}/open${query([
            ["limit", options.limit ?? 20],
            ["after", options.after],
          ])}`,
        ),
      read: (threadId: string) => this.request<Json>(`${base}/${enc(threadId)}`),
      create: (body: Json) => this.request<Json>(base, body),
      reply: (body: Json) => this.request<Json>(`${projectPath(projectId)}/material-comment-replies`, body),
      setStatus: (body: Json) => this.request<Json>(`${projectPath(projectId)}/material-comment-status`, body),
    };
  },
  knowledge(this: ApiCore, projectId: string) {
    const base = `${projectPath(projectId)}/conventions`;
    return {
      conventions: () => this.request<Json>(base),
      adopt: (body: Json) => this.request<Json>(`${base}/adoptions`, body),
      clear: (body: Json) => this.request<Json>(`${base}/clear`, body),
    };
  },
  experimentLedger(this: ApiCore, projectId: string) {
    const project = projectPath(projectId);
    return {
      list: () => this.request<Json>(`${project}/experiment-ledgers`),
      read: (ledgerId: string, options: { version?: string; after?: string } = {}) =>
        this.request<Json>(
          `${project}/experiment-ledgers/${enc(ledgerId)}${query([
            ["version", options.version],
            ["after", options.after],
          ])}`,
        ),
      create: (body: Json) => this.request<Json>(`${project}/experiment-ledgers`, body),
      propose: (body: Json) => this.request<Json>(`${project}/experiment-ledger-proposals`, body),
      accept: (body: Json) => this.request<Json>(`${project}/experiment-ledger-adoptions`, body),
      decline: (body: Json) => this.request<Json>(`${project}/experiment-ledger-declines`, body),
      resume: (commandId?: string) =>
        this.request<Json>(`${project}/experiment-ledger-resume`, withCommand({ command_id: commandId })),
    };
  },
};
