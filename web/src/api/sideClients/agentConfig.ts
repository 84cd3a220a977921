// The agent configuration client: its requests run one at a time, GETs that find the
// configuration busy are repeated, and its errors carry the service's reason.

import { DEFAULT_TIMEOUT_MS, apiBase, defaultTransport, liveBinding, readJson, withDeadline, type Transport } from "../core";
import {
  AgentConfigError,
  INVALID_RESPONSE_REFRESH_MESSAGE,
  PAYLOAD_TOO_LARGE_MESSAGE,
  REQUEST_FAILED_MESSAGE,
  NETWORK_ERROR_MESSAGE,
  isOk,
  readEnvelope,
} from "../errors";
import { enc } from "../scoping";
import { type Sleep, realSleep } from "../retries";

type Json = Record<string, unknown>;

export const BUSY_RETRY_DELAYS_MS = [150, 400, 800];

export class AgentConfigClient {
  private queue: Promise<unknown> = Promise.resolve();
  private readonly transport: Transport;

  constructor(
    private readonly token: string,
    transport?: Transport,
    private readonly apiOrigin?: string | null,
    private readonly sleep: Sleep = realSleep,
  ) {
    this.transport = transport ?? defaultTransport;
  }

  /** Queued behind every earlier request of this client; a body-less request is always a GET. */
  send<T = Json>(path: string, body?: unknown, method = "POST", timeoutMs = DEFAULT_TIMEOUT_MS): Promise<T> {
    const run = () => this.sendWithRetry<T>(path, body, method, timeoutMs);
    const next = this.queue.then(run, run);
    this.queue = next.catch(() => undefined);
    return next;
  }

  private async sendWithRetry<T>(path: string, body: unknown, method: string, timeoutMs: number): Promise<T> {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return await this.sendOnce<T>(path, body, method, timeoutMs);
      } catch (error) {
        const retryable = body === undefined && error instanceof AgentConfigError && error.code === "busy";
        if (!retryable || attempt >= BUSY_RETRY_DELAYS_MS.length) throw error;
        await this.sleep(BUSY_RETRY_DELAYS_MS[attempt]);
      }
    }
  }

  private async sendOnce<T>(path: string, body: unknown, method: string, timeoutMs: number): Promise<T> {
    const live = liveBinding(this.token, this.apiOrigin);
    const base = apiBase(live.origin);
    const url = path.startsWith("/api/") ? base.slice(0, -"/api/v1".length) + path : `${base}/agent-config${path}`;
    const hasBody = body !== undefined;
    const headers: Record<string, string> = { Authorization: `Bearer ${live.token}` };
    if (hasBody) headers["Content-Type"] = "application/json";
    let reply: { status: number; parsed?: Awaited<ReturnType<typeof readJson>> };
    try {
      reply = await withDeadline(timeoutMs, undefined, async (signal) => {
        const response = await this.transport(url, {
          method: hasBody ? method : "GET",
          headers,
          body: hasBody ? JSON.stringify(body) : undefined,
          cache: "no-store",
          credentials: "omit",
          signal,
        });
        if (response.status === 413) return { status: 413 };
        return { status: response.status, parsed: await readJson(response, signal) };
      });
    } catch {
      throw new AgentConfigError("network_error", NETWORK_ERROR_MESSAGE, 0);
    }
    if (reply.status === 413) throw new AgentConfigError("payload_too_large", PAYLOAD_TOO_LARGE_MESSAGE, 413);
    if (!reply.parsed!.ok) {
      throw new AgentConfigError("invalid_response", INVALID_RESPONSE_REFRESH_MESSAGE, isOk(reply.status) ? 0 : reply.status);
    }
    if (!isOk(reply.status)) {
      const envelope = readEnvelope(reply.parsed!.value);
      throw new AgentConfigError(
        envelope.code ?? "request_failed",
        envelope.message ?? REQUEST_FAILED_MESSAGE,
        reply.status,
        envelope.reason,
      );
    }
    return reply.parsed!.value as T;
  }

  catalog() { return this.send("/catalog"); }
  presets() { return this.send("/presets"); }
  channels() { return this.send("/channels"); }
  putChannel(channelId: string, record: Json) { return this.send(`/channels/${enc(channelId)}`, record, "PUT"); }
  deleteChannel(channelId: string, record: Json) { return this.send(`/channels/${enc(channelId)}/delete`, record); }
  applied(agent: string) { return this.send(`/agents/${enc(agent)}/applied`); }
  agentModels(agent: string) { return this.send(`/agents/${enc(agent)}/models`); }
  agentAuth(agent: string) { return this.send(`/agents/${enc(agent)}/auth`); }
  putAgentAuth(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/auth`, record, "PUT"); }
  agentUpdates() { return this.send("/updates"); }
  checkAgentUpdates(force = false) { return this.send("/updates/check", { force }, "POST", 45_000); }
  runAgentUpdate(agentId: string) { return this.send("/updates/run", { agent_id: agentId }, "POST", 180_000); }
  executablePickerSupport() { return this.send("/executable-picker"); }
  startExecutablePicker(record: Json) { return this.send("/executable-picker", record, "POST", 12_000); }
  executablePicker(requestId: string) { return this.send(`/executable-picker/${enc(requestId)}`); }
  antigravityOAuth() { return this.send("/agents/antigravity/oauth"); }
  startAntigravityOAuth() { return this.send("/agents/antigravity/oauth/start", {}, "POST", 45_000); }
  submitAntigravityOAuthCode(flowId: string, code: string) {
    return this.send("/agents/antigravity/oauth/code", { flow_id: flowId, code }, "POST", 45_000);
  }
  cancelAntigravityOAuth(flowId?: string) {
    return this.send("/agents/antigravity/oauth/cancel", flowId ? { flow_id: flowId } : {});
  }
  openAntigravityOAuthBrowser(flowId: string) { return this.send("/agents/antigravity/oauth/open-browser", { flow_id: flowId }); }
  nativeChannelDrafts(agent: string) { return this.send(`/agents/${enc(agent)}/channel-drafts`); }
  preview(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/preview`, record); }
  apply(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/apply`, record, "POST", 45_000); }
  restore(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/restore`, record, "POST", 45_000); }
  rollback(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/rollback`, record, "POST", 45_000); }
  release(agent: string, record: Json) { return this.send(`/agents/${enc(agent)}/release`, record); }
  detections() { return this.send("/detections"); }
  scan(record: Json) { return this.send("/detections/scan", record); }
  checkPreview(record: Json) { return this.send("/checks/preview", record); }
  runCheck(record: Json) { return this.send("/checks", record); }
  check(checkId: string) { return this.send(`/checks/${enc(checkId)}`); }
  operation(operationId: string) { return this.send(`/operations/${enc(operationId)}`); }
  getTeamPreferences() { return this.send("/team-preferences"); }
  saveTeamPreferences(record: Json) { return this.send("/team-preferences", record, "PUT"); }
  browserEnvironment() { return this.send("/api/v1/browser/environment"); }
}
