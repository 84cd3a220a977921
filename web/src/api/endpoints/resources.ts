// Agent resources family: MCP servers, prompts and skills shared by all projects.

import type { ApiCore } from "../core";
import { commandIdFor } from "../commandId";
import { type Json, defined, enc, query, withCommand } from "./helpers";

const BASE = "/agent-config/resources";
const resourcePath = (resourceId: string) => `${BASE}/${enc(resourceId)}`;

export const resourceEndpoints = {
  resources(this: ApiCore) {
    return this.request<Json>(BASE);
  },
  onDemandResources(this: ApiCore) {
    return this.request<Json>(`${BASE}/on-demand`);
  },
  localResources(this: ApiCore, signal?: AbortSignal) {
    return this.request<Json>(`${BASE}/local`, undefined, "GET", { signal });
  },
  previewLocalResource(this: ApiCore, body: { local_id: string; resource_id: string; name: string }) {
    return this.request<{ preview_id: string }>(`${BASE}/local/preview`, body);
  },
  importLocalResource(this: ApiCore, previewId: string, resourceId: string, commandId?: string) {
    return this.request<Json>(
      `${BASE}/local/import`,
      withCommand({ command_id: commandId, preview_id: previewId, resource_id: resourceId, confirmed: true }, "resource-command"),
    );
  },
  putResource(this: ApiCore, resourceId: string, record: Json) {
    return this.request<Json>(resourcePath(resourceId), withCommand(record, "resource-command"), "PUT");
  },
  deleteResource(this: ApiCore, resourceId: string, record: Json = {}) {
    return this.request<Json>(`${resourcePath(resourceId)}/delete`, withCommand(record, "resource-command"));
  },
  resourceOperation(this: ApiCore, commandId: string) {
    return this.request<Json>(`${BASE}/operations/${enc(commandId)}`);
  },
  builtinResources(this: ApiCore) {
    return this.request<Json>(`${BASE}/builtin`);
  },
  builtinSkillText(this: ApiCore, skillId: string, file: string) {
    return this.request<Json>(`${BASE}/builtin/skills/${enc(skillId)}${query([["file", file]])}`);
  },
  resourceRouting(this: ApiCore) {
    return this.request<Json>(`${BASE}/routing`);
  },
  routeResource(this: ApiCore, resourceId: string, kind: string, enabled: boolean) {
    return this.request<Json>(`${BASE}/routing/${enc(resourceId)}`, { kind, enabled }, "PUT");
  },
  routeNativeMcp(this: ApiCore, onDemand: boolean) {
    return this.request<Json>(`${BASE}/routing`, { native_mcp_on_demand: onDemand }, "PUT");
  },
  checkMcp(this: ApiCore, resourceId: string) {
    return this.request<Json>(`${resourcePath(resourceId)}/check`, {}, "POST", { timeoutMs: 70_000 });
  },
  resourceExtensions(this: ApiCore) {
    return {
      previewRemoteSkill: (body: Json & { repository: string }) =>
        this.request<Json>(`${BASE}/remote-skills/preview`, body, "POST", { timeoutMs: 100_000 }),
      importRemoteSkill: (body: Json) => this.request<Json>(`${BASE}/remote-skills/import`, body),
      reviewSkill: (bundle: unknown) => this.request<Json>(`${BASE}/skills/review`, { bundle }),
      savedSkillFile: (resourceId: string, version: string, file: string) =>
        this.request<Json>(
          `${resourcePath(resourceId)}/skill/file${query([
            ["version", version],
            ["file", file],
          ])}`,
        ),
      enableImportedSkill: (resourceId: string, expectedVersion: string) =>
        this.request<Json>(`${resourcePath(resourceId)}/skill/enable`, {
          expected_version: expectedVersion,
          confirmed: true,
        }),
      oauthStatus: (resourceId: string) => this.request<Json>(`${resourcePath(resourceId)}/oauth`),
      previewOAuth: (resourceId: string, authorizationServer?: string | null) =>
        this.request<Json>(
          `${resourcePath(resourceId)}/oauth/preview`,
          { authorization_server: authorizationServer ?? null },
          "POST",
          { timeoutMs: 100_000 },
        ),
      startOAuth: (
        resourceId: string,
        start: { preview_id: string; scopes: string[]; client_id?: string; callback_port?: number; command_id?: string },
      ) => {
        const port = start.callback_port;
        const validPort = port !== undefined && Number.isInteger(port) && port >= 1 && port <= 65535 ? port : undefined;
        return this.request<Json>(
          `${resourcePath(resourceId)}/oauth/start`,
          defined({
            command_id: start.command_id || commandIdFor("resource-oauth"),
            preview_id: start.preview_id,
            client_id: start.client_id || undefined,
            scopes: start.scopes,
            callback_port: validPort,
            confirmed: true,
          }),
          "POST",
          { timeoutMs: 45_000 },
        );
      },
      logoutOAuth: (resourceId: string, generation: unknown) =>
        this.request<Json>(`${resourcePath(resourceId)}/oauth/logout`, { generation, confirmed: true }),
    };
  },
};
