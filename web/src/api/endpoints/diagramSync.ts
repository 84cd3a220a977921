// The camelCase view of the diagram operations that the diagram screens use.

import type { ApiCore } from "../core";
import { commandIdFor } from "../commandId";
import { type Json, projectPath, withCommand } from "./helpers";
import { fileEndpoints } from "./files";
import { specialEndpoints } from "./special";

export interface DiagramEntry {
  path: string;
  name: string;
  sizeBytes: number;
  modifiedAtMs: number;
  etag: string;
  pageCount: number;
  nodeCount: number;
  edgeCount: number;
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function diagramEntry(raw: Json): DiagramEntry {
  const path = typeof raw.path === "string" ? raw.path : "";
  const segments = path.replace(/\\/g, "/").split("/");
  const pages = Array.isArray(raw.pages) ? (raw.pages as Json[]) : [];
  return {
    path,
    name: segments[segments.length - 1],
    sizeBytes: num(raw.byte_length),
    modifiedAtMs: num(raw.modified_ms),
    etag: typeof raw.etag === "string" ? raw.etag : "",
    pageCount: num(raw.page_count),
    nodeCount: pages.reduce((sum, page) => sum + num(page.node_count), 0),
    edgeCount: pages.reduce((sum, page) => sum + num(page.edge_count), 0),
  };
}

/** The title a diagram gets as a material: the given one, else the file name without its extension. */
export function diagramTitle(path: string, title?: string): string {
  const given = title?.trim();
  if (given) return given.slice(0, 200);
  const name = path.replace(/\\/g, "/").split("/").pop() ?? path;
  return name.replace(/\.drawio(\.xml)?$/i, "").slice(0, 200);
}

export const diagramSyncEndpoints = {
  diagramSyncClient(this: ApiCore) {
    return {
      list: async (projectId: string, options: { prefix?: string; limit?: number; signal?: AbortSignal } = {}) => {
        const reply = await fileEndpoints.diagrams.call(this, projectId, options);
        return (Array.isArray(reply.items) ? (reply.items as Json[]) : []).map(diagramEntry);
      },
      read: (projectId: string, path: string, options: { page?: string; ifNoneMatch?: string; signal?: AbortSignal } = {}) =>
        specialEndpoints.diagramRead.call(this, projectId, path, options),
      write: (projectId: string, path: string, xml: string, options: { etag?: string | null; force?: boolean; mustNotExist?: boolean } = {}) =>
        fileEndpoints.diagramWrite.call(this, projectId, {
          path,
          xml,
          expected_etag: options.force ? null : (options.etag ?? null),
          must_not_exist: options.mustNotExist,
        }),
      create: (projectId: string, path: string, xml: string) =>
        fileEndpoints.diagramWrite.call(this, projectId, { path, xml, expected_etag: null, must_not_exist: true }),
      rename: (projectId: string, path: string, newPath: string, etag?: string | null) =>
        fileEndpoints.diagramRename.call(this, projectId, path, newPath, etag),
      remove: (projectId: string, path: string, etag?: string, signal?: AbortSignal) =>
        specialEndpoints.diagramDelete.call(this, projectId, path, etag, signal),
      feedSource: this,
      registerAsMaterial: async (
        projectId: string,
        path: string,
        options: { title?: string; summary?: string; commandId?: string; materialId?: string } = {},
      ) => {
        await this.request(
          `${projectPath(projectId)}/materials`,
          withCommand(
            {
              command_id: options.commandId,
              material_id: options.materialId || commandIdFor("mat"),
              title: diagramTitle(path, options.title),
              category: "结果",
              tags: ["diagram", "drawio"],
              content: { kind: "workspace_file", path },
              change_note: options.summary?.trim() || `登记图表文件 ${path}`,
              origin: null,
              inputs: [],
            },
            "material",
          ),
        );
        return "已将此图表登记为项目资料";
      },
    };
  },
};
