// Requests that do not go through the JSON core: binary upload, file and blob reads,
// conditional diagram requests, the feed stream, optional endpoints and routing writes.

import { ApiCore, DEFAULT_TIMEOUT_MS, ExchangeFailure, coreFailure, readJson, withDeadline } from "../core";
import { ApiError, INVALID_RESPONSE_MESSAGE, envelopeError, isOk, networkError } from "../errors";
import { type Json, enc, projectPath, query } from "./helpers";

const UPLOAD_TIMEOUT_MS = 120_000;
const DIAGRAM_TIMEOUT_MS = 20_000;
export const SKILLS_ROUTING_STORAGE_KEY = "tessoric.resources.skillsAutoRouting";

type Exchange = { response: Response; body?: unknown; parsed?: Awaited<ReturnType<typeof readJson>> };

/** Anything that went wrong before a reply could be read is the network error here. */
function plainFailure(error: unknown): ApiError {
  return error instanceof ApiError ? error : networkError();
}

async function send(
  core: ApiCore,
  url: string,
  method: string,
  headers: Record<string, string>,
  body: BodyInit | undefined,
  signal: AbortSignal,
): Promise<Response> {
  return core.transport(url, core.init(method, { ...core.authHeaders(), ...headers }, body, signal));
}

function percentDecoded(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    throw new ApiError("workspace_file_response_invalid", "文件路径无法解析，请重新读取。", 422);
  }
}

const DIGITS = /^[0-9]+$/;

const PROBE_TIMEOUT_MS = 5_000;

/** Whether the service gives any HTTP reply to a small request right now. */
async function serviceAnswers(core: ApiCore, signal: AbortSignal | undefined): Promise<boolean> {
  const probe = new AbortController();
  const timer = setTimeout(() => probe.abort(), PROBE_TIMEOUT_MS);
  const stop = () => probe.abort();
  signal?.addEventListener("abort", stop);
  try {
    const response = await send(core, core.baseUrl + "/service", "GET", {}, undefined, probe.signal);
    await response.body?.cancel().catch(() => undefined);
    return !probe.signal.aborted;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", stop);
  }
}

const incompleteFile = () => new ApiError("workspace_file_incomplete", "文件内容未完整读取，请重试。", 422);

/** The headers and body of a workspace-file reply, checked before they are trusted. */
async function readWorkspaceFile(response: Response, signal: AbortSignal) {
  const header = (name: string) => response.headers.get(name);
  const rawPath = header("x-tessoric-file-path");
  const rawName = header("x-tessoric-file-name");
  const length = header("content-length");
  const readAt = header("x-tessoric-read-at-ms");
  if (rawPath === null || rawName === null || length === null || readAt === null || !DIGITS.test(length) || !DIGITS.test(readAt)) {
    throw new ApiError("workspace_file_response_invalid", "文件读取信息不完整，请重新读取。", 422);
  }
  const path = percentDecoded(rawPath);
  const fileName = percentDecoded(rawName);
  let blob: Blob;
  try {
    blob = await response.blob();
  } catch (error) {
    // The service answered: a body that ends before its declared length makes a
    // browser fail the read as a network error, yet the connection is not lost.
    if (signal.aborted) throw error;
    throw incompleteFile();
  }
  if (BigInt(blob.size) !== BigInt(length)) throw incompleteFile();
  return {
    path,
    file_name: fileName,
    byte_length: length,
    read_at_ms: readAt,
    media_type: header("content-type") ?? "application/octet-stream",
    blob,
  };
}

export interface RoutingBatch extends Json {
  action: string;
  kind: string;
  ids?: string[];
  /** The older name of `ids`. */
  resource_ids?: string[];
}

function readStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The skills routing kept in the browser for a service that has no routing setting. */
export function storedSkillsAutoRouting(): boolean | null {
  const value = readStorage()?.getItem(SKILLS_ROUTING_STORAGE_KEY);
  return value === "true" ? true : value === "false" ? false : null;
}

/** The service has no such endpoint (as opposed to refusing the change). */
const missingEndpoint = (status: number) => status === 404 || status === 405 || status === 501;

export const specialEndpoints = {
  async uploadAttachment(this: ApiCore, projectId: string, bytes: BodyInit, name: string) {
    const url = `${this.baseUrl}${projectPath(projectId)}/attachments${query([["name", name]])}`;
    let exchange: Exchange;
    try {
      exchange = await withDeadline(UPLOAD_TIMEOUT_MS, undefined, async (signal) => {
        const response = await send(this, url, "POST", { "Content-Type": "application/octet-stream" }, bytes, signal);
        return { response, parsed: await readJson(response, signal) };
      });
    } catch (error) {
      throw plainFailure(error);
    }
    const { response, parsed } = exchange;
    if (!parsed!.ok) throw new ApiError("invalid_response", INVALID_RESPONSE_MESSAGE, isOk(response.status) ? 0 : response.status);
    if (!isOk(response.status)) throw envelopeError(parsed!.value, response.status, "request_failed", "附件没有保存成功。");
    return parsed!.value as { path: string; bytes: number };
  },

  async deleteConversation(this: ApiCore, projectId: string, conversationId: string) {
    const url = this.baseUrl + this.scoped(`${projectPath(projectId)}/conversations/${enc(conversationId)}`);
    let exchange: Exchange;
    try {
      exchange = await withDeadline(DEFAULT_TIMEOUT_MS, undefined, async (signal) => {
        const response = await send(this, url, "DELETE", {}, undefined, signal);
        return { response, parsed: await readJson(response, signal) };
      });
    } catch (error) {
      if (error instanceof ExchangeFailure && error.kind === "timeout") {
        throw new ApiError("request_timeout", "删除超时，请重试", 0);
      }
      throw plainFailure(error);
    }
    const { response, parsed } = exchange;
    if (!parsed!.ok) throw new ApiError("invalid_response", "删除失败，请刷新后重试", isOk(response.status) ? 0 : response.status);
    if (!isOk(response.status)) throw envelopeError(parsed!.value, response.status, "request_failed", "删除失败，请重试");
    const reply = parsed!.value as { deleted?: unknown; remaining_conversation_ids?: unknown } | null;
    if (!reply || reply.deleted !== true || !Array.isArray(reply.remaining_conversation_ids)) {
      throw new ApiError("delete_conversation_unconfirmed", "删除失败，请重试", response.status);
    }
    return reply as { deleted: true; remaining_conversation_ids: string[] };
  },

  async workspaceFile(this: ApiCore, projectId: string, path: string, signal?: AbortSignal) {
    const url = this.baseUrl + this.scoped(`${projectPath(projectId)}/workspace-file${query([["path", path]])}`);
    try {
      return await withDeadline(undefined, signal, async (inner) => {
        const response = await send(this, url, "GET", {}, undefined, inner);
        if (!isOk(response.status)) {
          const parsed = await readJson(response).catch(() => ({ ok: false as const }));
          throw envelopeError(parsed.ok ? parsed.value : null, response.status, "workspace_file_failed", "工作区文件未能读取，请重试。");
        }
        return readWorkspaceFile(response, inner);
      });
    } catch (error) {
      const failure = plainFailure(error);
      // A browser may fail a reply whose body ends early as a whole, just as it fails
      // a lost connection; a service that still answers tells the two apart.
      if (failure.code === "network_error" && !signal?.aborted && (await serviceAnswers(this, signal))) throw incompleteFile();
      throw failure;
    }
  },

  materialContent(this: ApiCore, projectId: string, materialId: string, version: string, signal?: AbortSignal) {
    return readBlob(this, `${projectPath(projectId)}/materials/${enc(materialId)}/content${query([["version", version]])}`, signal);
  },

  publishedMaterialContent(this: ApiCore, projectId: string, publicationId: string, signal?: AbortSignal) {
    return readBlob(this, `${projectPath(projectId)}/published-materials/${enc(publicationId)}/content`, signal);
  },

  /** Answers null on 304: the caller keeps its copy. */
  async diagramRead(
    this: ApiCore,
    projectId: string,
    path: string,
    options: { page?: string; ifNoneMatch?: string; signal?: AbortSignal } = {},
  ) {
    const url =
      this.baseUrl +
      this.scoped(`${projectPath(projectId)}/diagrams/content${query([["path", path], ["page", options.page]])}`);
    const headers: Record<string, string> = options.ifNoneMatch ? { "If-None-Match": options.ifNoneMatch } : {};
    return diagramExchange(this, url, "GET", headers, options.signal, "diagram_read_failed", "未能读取工作区图表，请重试。");
  },

  async diagramDelete(this: ApiCore, projectId: string, path: string, ifMatch?: string, signal?: AbortSignal) {
    const url = this.baseUrl + this.scoped(`${projectPath(projectId)}/diagrams/content${query([["path", path]])}`);
    const headers: Record<string, string> = ifMatch ? { "If-Match": ifMatch } : {};
    return diagramExchange(this, url, "DELETE", headers, signal, "diagram_delete_failed", "未能删除工作区图表，请重试。");
  },

  /** Opens the project feed's event stream; the body stream goes to the feed reader. */
  async feedStream(this: ApiCore, projectId: string, options: { lastEventId?: string; signal?: AbortSignal } = {}) {
    const url = this.baseUrl + this.scoped(`${projectPath(projectId)}/feed/stream`);
    const headers: Record<string, string> = { Accept: "text/event-stream" };
    if (options.lastEventId) headers["Last-Event-ID"] = options.lastEventId;
    let response: Response;
    try {
      response = await this.transport(
        url,
        this.init("GET", { ...this.authHeaders(), ...headers }, undefined, options.signal ?? new AbortController().signal),
      );
    } catch {
      throw networkError();
    }
    if (!isOk(response.status)) {
      const parsed = await readJson(response).catch(() => ({ ok: false as const }));
      throw envelopeError(parsed.ok ? parsed.value : null, response.status, "request_failed", "推送连接未建立，页面继续按间隔读取。");
    }
    const type = response.headers.get("content-type") ?? "";
    if (!response.body || !type.startsWith("text/event-stream")) {
      await response.body?.cancel().catch(() => {});
      throw new ApiError("invalid_response", "本地服务返回了无法读取的推送响应。", 0);
    }
    return response.body;
  },

  /** Full-text search; an older service without the endpoint answers 404, 405 or 501. */
  async grepWorkspaceFiles(
    this: ApiCore,
    projectId: string,
    search: { q: string; caseSensitive?: boolean; pathGlob?: string; limit?: number; signal?: AbortSignal },
  ) {
    const url =
      this.baseUrl +
      this.scoped(
        `${projectPath(projectId)}/files/grep${query([
          ["q", search.q],
          ["case_sensitive", search.caseSensitive ? "1" : undefined],
          ["path_glob", search.pathGlob || undefined],
          ["limit", search.limit],
        ])}`,
      );
    let exchange: Exchange;
    try {
      exchange = await withDeadline(undefined, search.signal, async (signal) => {
        const response = await send(this, url, "GET", {}, undefined, signal);
        return { response, parsed: missingEndpoint(response.status) ? undefined : await readJson(response) };
      });
    } catch (error) {
      throw coreFailure(error);
    }
    const { response, parsed } = exchange;
    if (missingEndpoint(response.status)) {
      throw new ApiError("grep_unavailable", "当前本地服务版本尚未启用工作区全文搜索接口。", response.status);
    }
    if (!parsed!.ok) throw new ApiError("invalid_response", "全文搜索返回了无法解析的响应。", isOk(response.status) ? 0 : response.status);
    if (!isOk(response.status)) throw envelopeError(parsed!.value, response.status, "grep_failed", "工作区全文搜索失败，请重试。");
    return parsed!.value as Json;
  },

  /** A diff as text or as an object; an older service without the endpoint answers 404, 405 or 501. */
  async gitDiff(
    this: ApiCore,
    projectId: string,
    options: { scope?: string; path?: string; oid?: string; commit?: string; staged?: boolean; signal?: AbortSignal } = {},
  ): Promise<{ diff: string; truncated: boolean; binary: boolean }> {
    const oid = options.oid ?? options.commit;
    const scope = options.scope ?? (oid ? "commit" : options.staged ? "staged" : undefined);
    const url =
      this.baseUrl +
      this.scoped(`${projectPath(projectId)}/git-diff${query([["scope", scope], ["path", options.path], ["oid", oid]])}`);
    let exchange: { response: Response; text: string };
    try {
      exchange = await withDeadline(undefined, options.signal, async (signal) => {
        const response = await send(this, url, "GET", {}, undefined, signal);
        return { response, text: missingEndpoint(response.status) ? "" : await response.text() };
      });
    } catch (error) {
      throw coreFailure(error);
    }
    const { response, text } = exchange;
    if (missingEndpoint(response.status)) {
      throw new ApiError("git_diff_unavailable", "当前本地服务版本尚未启用文件级 Git 差异接口。", response.status);
    }
    const type = response.headers.get("content-type") ?? "";
    if (type.includes("json")) {
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        throw new ApiError("invalid_response", "无法解析 Git 差异响应。", isOk(response.status) ? 0 : response.status);
      }
      if (!isOk(response.status)) throw envelopeError(value, response.status, "git_diff_failed", "获取 Git 差异失败。");
      const record = (value ?? {}) as Json;
      const diff = [record.diff, record.patch, record.text].find((part) => typeof part === "string") as string | undefined;
      return { diff: diff ?? "", truncated: record.truncated === true, binary: record.binary === true };
    }
    if (!isOk(response.status)) throw new ApiError("git_diff_failed", text || "获取 Git 差异失败。", response.status);
    return { diff: text, truncated: false, binary: false };
  },

  /**
   * Writes whether skills route themselves. A service without the setting keeps it in the
   * browser instead; a service that refuses the value reports its error.
   */
  async setSkillsAutoRouting(this: ApiCore, enabled: boolean): Promise<{ stored: "service" | "browser"; reply?: Json }> {
    const { response, value } = await routingWrite(this, "/agent-config/resources/routing", { skills_auto_routing: enabled });
    if (isOk(response.status)) return { stored: "service", reply: value as Json };
    if (missingEndpoint(response.status)) {
      try {
        readStorage()?.setItem(SKILLS_ROUTING_STORAGE_KEY, enabled ? "true" : "false");
      } catch {
        // storage unavailable: the setting lasts for this page only
      }
      return { stored: "browser" };
    }
    throw envelopeError(value, response.status, "request_failed", "Skill 全局路由方式未能更新，请重试。");
  },

  /** Applies one action to many resources; an older service gets one routing write per resource. */
  async routeResourcesBatch(this: ApiCore, batch: RoutingBatch): Promise<{ fallback: boolean; failed: number; reply?: Json }> {
    const { response, value } = await routingWrite(this, "/agent-config/resources/routing/batch", batch);
    if (isOk(response.status)) return { fallback: false, failed: 0, reply: value as Json };
    if (response.status === 400 || response.status === 404 || response.status === 405) {
      let failed = 0;
      for (const resourceId of batch.ids ?? batch.resource_ids ?? []) {
        try {
          await this.request(
            `/agent-config/resources/routing/${enc(resourceId)}`,
            { kind: batch.kind, enabled: batch.action !== "disable" },
            "PUT",
          );
        } catch {
          failed += 1;
        }
      }
      return { fallback: true, failed };
    }
    throw envelopeError(value, response.status, "request_failed", "批量更新资源状态失败，请重试。");
  },
};

async function readBlob(core: ApiCore, path: string, signal?: AbortSignal): Promise<Blob> {
  const url = core.baseUrl + core.scoped(path);
  try {
    return await withDeadline(undefined, signal, async (inner) => {
      const response = await send(core, url, "GET", {}, undefined, inner);
      if (!isOk(response.status)) {
        const parsed = await readJson(response).catch(() => ({ ok: false as const }));
        throw envelopeError(parsed.ok ? parsed.value : null, response.status, "request_failed", "未能读取这个成果版本，请重试。");
      }
      return response.blob();
    });
  } catch (error) {
    throw plainFailure(error);
  }
}

async function diagramExchange(
  core: ApiCore,
  url: string,
  method: string,
  headers: Record<string, string>,
  signal: AbortSignal | undefined,
  defaultCode: string,
  defaultMessage: string,
): Promise<Json | null> {
  let exchange: Exchange;
  try {
    exchange = await withDeadline(DIAGRAM_TIMEOUT_MS, signal, async (inner) => {
      const response = await send(core, url, method, headers, undefined, inner);
      return { response, parsed: response.status === 304 ? undefined : await readJson(response, inner) };
    });
  } catch (error) {
    throw coreFailure(error);
  }
  const { response, parsed } = exchange;
  if (response.status === 304) return null;
  if (!parsed!.ok) {
    throw new ApiError("invalid_response", "本地服务返回了无法读取的图表响应，请重试。", isOk(response.status) ? 0 : response.status);
  }
  if (!isOk(response.status)) throw envelopeError(parsed!.value, response.status, defaultCode, defaultMessage);
  return parsed!.value as Json;
}

async function routingWrite(core: ApiCore, path: string, body: Json): Promise<{ response: Response; value: unknown }> {
  const url = core.baseUrl + path;
  try {
    return await withDeadline(DEFAULT_TIMEOUT_MS, undefined, async (signal) => {
      const response = await send(core, url, "PUT", { "Content-Type": "application/json" }, JSON.stringify(body), signal);
      const parsed = await readJson(response);
      return { response, value: parsed.ok ? parsed.value : null };
    });
  } catch (error) {
    throw coreFailure(error);
  }
}
