// The built-in browser client: one per project and optional conversation.

import { currentConnection } from "../connection";
import { apiBase, coreFailure, defaultTransport, liveBinding, withDeadline, type Transport } from "../core";
import { ApiError, envelopeError, isOk, networkError } from "../errors";
import { enc } from "../scoping";

type Json = Record<string, unknown>;

const BROWSER_TIMEOUT_MS = 15_000;
const UNREADABLE = "浏览器服务返回了无法读取的响应，请刷新状态后重试。";

export class BrowserClient {
  private readonly transport: Transport;

  constructor(
    private readonly projectId: string,
    private readonly conversationId?: string,
    private readonly token?: string,
    transport?: Transport,
    private readonly apiOrigin?: string | null,
  ) {
    this.transport = transport ?? defaultTransport;
  }

  private get base(): string {
    const project = `/projects/${enc(this.projectId)}`;
    const scope = this.conversationId === undefined ? project : `${project}/conversations/${enc(this.conversationId)}`;
    return `${apiBase(liveBinding(this.token ?? "", this.apiOrigin).origin)}${scope}/browser`;
  }

  private headers(extra: Record<string, string> = {}): Record<string, string> {
    const token = (this.token && liveBinding(this.token, this.apiOrigin).token) || currentConnection().token || "";
    return token ? { Authorization: `Bearer ${token}`, ...extra } : { ...extra };
  }

  async request<T = Json>(path: string, body?: unknown, method?: string, timeoutMs = BROWSER_TIMEOUT_MS): Promise<T | null> {
    const hasBody = body !== undefined;
    let reply: { status: number; noBody: boolean; text: string };
    try {
      reply = await withDeadline(timeoutMs, undefined, async (signal) => {
        const response = await this.transport(this.base + path, {
          method: method ?? (hasBody ? "POST" : "GET"),
          headers: this.headers(hasBody ? { "Content-Type": "application/json" } : {}),
          body: hasBody ? JSON.stringify(body) : undefined,
          cache: "no-store",
          credentials: "omit",
          signal,
        });
        const noBody = response.status === 204 || response.headers.get("content-length") === "0";
        return { status: response.status, noBody, text: noBody ? "" : await response.text() };
      });
    } catch {
      throw networkError();
    }
    if (reply.noBody) {
      if (isOk(reply.status)) return null;
      throw new ApiError("request_failed", "浏览器请求未成功，请稍后重试。", reply.status);
    }
    let value: unknown = null;
    if (reply.text !== "") {
      try {
        value = JSON.parse(reply.text);
      } catch {
        throw new ApiError("invalid_response", UNREADABLE, isOk(reply.status) ? 0 : reply.status);
      }
    }
    if (!isOk(reply.status)) throw envelopeError(value, reply.status, "browser_request_failed", "浏览器操作未成功，请重试。");
    return value as T;
  }

  async status(): Promise<Json> {
    const state = await this.request<Json>("/status");
    if (!state || typeof state !== "object" || Array.isArray(state) || !Array.isArray(state.tabs)) {
      throw new ApiError("invalid_response", "浏览器状态响应格式不正确。", 0);
    }
    return state;
  }

  /** Opens the browser's event stream, after `lastEventId` when one is known; the body goes to the stream reader. */
  async stream(signal: AbortSignal, lastEventId?: string): Promise<ReadableStream<Uint8Array>> {
    const extra: Record<string, string> = { Accept: "text/event-stream" };
    if (lastEventId) extra["Last-Event-ID"] = lastEventId;
    let response: Response;
    try {
      response = await this.transport(`${this.base}/stream`, {
        method: "GET",
        headers: this.headers(extra),
        cache: "no-store",
        credentials: "omit",
        signal,
      });
    } catch (error) {
      throw coreFailure(error);
    }
    if (!isOk(response.status)) {
      let value: unknown = null;
      try {
        value = JSON.parse(await response.text());
      } catch {
        // no envelope
      }
      throw envelopeError(value, response.status, "browser_stream_failed", "浏览器实时画面连接未建立。");
    }
    if (!response.body || !(response.headers.get("content-type") ?? "").startsWith("text/event-stream")) {
      await response.body?.cancel().catch(() => {});
      throw new ApiError("invalid_response", "浏览器推送流响应格式不正确。", 0);
    }
    return response.body;
  }

  createTab(url?: string) { return this.request("/tabs", url ? { url } : {}, "POST", 30_000); }
  selectTab(tabId: string) { return this.request(`/tabs/${enc(tabId)}/select`, {}); }
  closeTab(tabId: string) { return this.request(`/tabs/${enc(tabId)}`, undefined, "DELETE"); }
  navigate(tabId: string, url: string) { return this.request("/navigate", { tab_id: tabId, url, new_tab: false }, "POST", 30_000); }
  history(tabId: string, action: string) { return this.request("/history", { tab_id: tabId, action }, "POST", 20_000); }
  setViewport(tabId: string, viewport: { preset: string; width: number; height: number; dpr: number }) {
    return this.request("/viewport", { tab_id: tabId, ...viewport });
  }
  ackFrame(tabId: string, sessionId: string) {
    return this.request(`/tabs/${enc(tabId)}/frame-ack`, { session_id: sessionId }, "POST", 6_000);
  }
  sendInput(tabId: string, event: Json) { return this.request("/input", { tab_id: tabId, ...event }, "POST", 8_000); }
  setControlMode(mode: "shared" | "human_takeover") { return this.request("/control", { control_mode: mode }); }
  respondDialog(tabId: string, answer: Json) { return this.request("/dialog", { tab_id: tabId, ...answer }); }
  pickElement(tabId: string, x: number, y: number, options: { save_to_attachments?: boolean; label?: string } = {}) {
    const body: Json = { tab_id: tabId, x, y, save_to_attachments: options.save_to_attachments ?? true };
    if (options.label) body.label = options.label;
    return this.request("/pick", body, "POST", 15_000);
  }
  screenshot(tabId: string, options: { full_page?: boolean; save_to_attachments?: boolean; label?: string } = {}) {
    const body: Json = {
      tab_id: tabId,
      full_page: options.full_page ?? false,
      save_to_attachments: options.save_to_attachments ?? true,
    };
    if (options.label) body.label = options.label;
    return this.request("/screenshot", body, "POST", 25_000);
  }
  diagnostics(tabId: string, options: { kind?: string; clear?: boolean; limit?: number } = {}) {
    const parts = [`tab_id=${encodeURIComponent(tabId)}`];
    if (options.kind) parts.push(`kind=${encodeURIComponent(options.kind)}`);
    if (options.clear) parts.push("clear=true");
    if (options.limit !== undefined) parts.push(`limit=${options.limit}`);
    return this.request(`/diagnostics?${parts.join("&")}`);
  }
  listActions(tabId?: string) { return this.request(`/actions${tabId ? `?tab_id=${encodeURIComponent(tabId)}` : ""}`); }
  clearActions(tabId?: string) {
    return this.request(`/actions${tabId ? `?tab_id=${encodeURIComponent(tabId)}` : ""}`, undefined, "DELETE");
  }
  shutdown() { return this.request("/shutdown", {}); }
}
