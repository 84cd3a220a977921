// Agent instances and agent runtimes family.

import type { ApiCore } from "../core";
import { scopeLoginTerminal } from "../scoping";
import { type Json, defined, enc, projectPath, query, withCommand } from "./helpers";

const RUNTIMES_TIMEOUT_MS = 45_000;

const runtimeListeners = new Set<() => void>();
const runtimesInFlight = new Map<string, Promise<Json>>();

/** Registers a function told before a runtime refresh and after an executable path changes. */
export function onAgentRuntimesChanged(listener: () => void): () => void {
  runtimeListeners.add(listener);
  return () => runtimeListeners.delete(listener);
}

function notifyRuntimeListeners(): void {
  for (const listener of [...runtimeListeners]) listener();
}

const instancePath = (projectId: string, instanceId: string) => `${projectPath(projectId)}/instances/${enc(instanceId)}`;

export const instanceEndpoints = {
  instances(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/instances`);
  },
  saveInstance(this: ApiCore, projectId: string, instanceId: string, body: Json & { expected_version: string }) {
    return this.request<Json>(instancePath(projectId, instanceId), withCommand(body), "PUT");
  },
  instanceLaunch(this: ApiCore, projectId: string, instanceId: string) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/launch`);
  },
  saveInstanceLaunch(this: ApiCore, projectId: string, instanceId: string, body: Json & { expected_version: string }) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/launch`, withCommand(body), "PUT");
  },
  nativeProfile(this: ApiCore, projectId: string, instanceId: string) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/profile`);
  },
  previewNativeProfile(this: ApiCore, projectId: string, instanceId: string, selection: Json) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/profile/preview`, { selection });
  },
  saveNativeProfile(this: ApiCore, projectId: string, instanceId: string, body: Json & { expected_version: string }) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/profile`, withCommand(body), "PUT");
  },
  restartInstance(this: ApiCore, projectId: string, instanceId: string, body: Json & { when: "now" | "later" }) {
    return this.request<Json>(`${instancePath(projectId, instanceId)}/restart`, withCommand(body));
  },
  agentModels(this: ApiCore, projectId: string, runtime: string, instanceId?: string) {
    return this.request<Json>(`${projectPath(projectId)}/agent-models/${enc(runtime)}${query([["instance", instanceId]])}`);
  },
  /** Calls for the same service, token and path share one request while it is in flight. */
  agentRuntimes(this: ApiCore, options: { refresh?: boolean } = {}) {
    if (options.refresh) notifyRuntimeListeners();
    const path = options.refresh ? "/agent-runtimes?refresh=1" : "/agent-runtimes";
    const key = JSON.stringify([this.baseUrl, this.token, this.scoped(path)]);
    const pending = runtimesInFlight.get(key);
    if (pending) return pending;
    const request = this.request<Json>(path, undefined, "GET", { timeoutMs: RUNTIMES_TIMEOUT_MS });
    const settled = request.finally(() => runtimesInFlight.delete(key));
    runtimesInFlight.set(key, settled);
    return settled;
  },
  agentRuntimeLogin(this: ApiCore, runtimes: string[], projectId?: string) {
    return this.request<Json>(
      "/agent-runtimes/login-status",
      defined({ runtimes, project_id: projectId }),
      "POST",
      { timeoutMs: 25_000 },
    );
  },
  async setAgentRuntimeExecutablePath(this: ApiCore, runtime: string, path: string) {
    const reply = await this.request<Json>(`/agent-runtimes/${enc(runtime)}/executable-path`, { path }, "POST", {
      timeoutMs: 20_000,
    });
    notifyRuntimeListeners();
    return reply;
  },
  async clearAgentRuntimeExecutablePath(this: ApiCore, runtime: string) {
    const reply = await this.request<Json>(`/agent-runtimes/${enc(runtime)}/executable-path`, {}, "DELETE");
    notifyRuntimeListeners();
    return reply;
  },
  checkAgentRuntimeVersion(this: ApiCore, runtime: string) {
    return this.request<Json>(`/agent-runtimes/${enc(runtime)}/version`, {}, "POST", { timeoutMs: 20_000 });
  },
  nativeLoginTerminal(
    this: ApiCore,
    runtime: string,
    scope: { project_id?: string | null; conversation_id?: string | null; instance_id?: string | null } = {},
  ) {
    const fields = scopeLoginTerminal(scope, this.projectId, this.conversationId);
    return this.request<Json>(
      `/agent-runtimes/${enc(runtime)}/login-terminal${query([
        ["project_id", fields.project_id],
        ["conversation_id", fields.conversation_id],
        ["instance_id", fields.instance_id],
      ])}`,
    );
  },
  /** Opens the terminal for the scope of a previous `nativeLoginTerminal` reply. */
  openNativeLoginTerminal(this: ApiCore, runtime: string, expected: Json) {
    const scope = (expected.scope && typeof expected.scope === "object" ? expected.scope : {}) as Json;
    const fields = scopeLoginTerminal(scope as { project_id?: string; conversation_id?: string }, this.projectId, this.conversationId);
    return this.request<Json>(
      `/agent-runtimes/${enc(runtime)}/login-terminal`,
      { ...fields, expected },
      "POST",
      { timeoutMs: 30_000 },
    );
  },
  agentCatalog(this: ApiCore) {
    return this.request<Json>("/agent-config/catalog");
  },
};
