// The request core shared by every operation of the service client.

import { currentConnection } from "./connection";
import {
  ABORTED_MESSAGE,
  ApiError,
  INVALID_RESPONSE_MESSAGE,
  REQUEST_FAILED_MESSAGE,
  TIMEOUT_MESSAGE,
  envelopeError,
  isOk,
  networkError,
} from "./errors";
import { scopePath } from "./scoping";

export type Transport = (url: string, init: RequestInit) => Promise<Response>;

export interface RequestOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
}

export const DEFAULT_TIMEOUT_MS = 12_000;

export const defaultTransport: Transport = (url, init) => globalThis.fetch(url, init);

/** The origin without trailing "/" plus "/api/v1"; the bare path when there is no origin. */
export function apiBase(apiOrigin?: string | null): string {
  const origin = (apiOrigin ?? "").trim() || (currentConnection().apiOrigin ?? "").trim();
  return `${origin.replace(/\/+$/, "")}/api/v1`;
}

/** What a request is sent with: the service's key and the origin it is reached at. */
export interface Binding {
  token: string;
  origin: string | undefined;
}

const normalOrigin = (origin: string | null | undefined): string | undefined => (origin ?? "").trim().replace(/\/+$/, "") || undefined;
const bindingKey = (binding: Binding): string => JSON.stringify([normalOrigin(binding.origin) ?? null, binding.token]);

// A connection whose key or origin was replaced (a new key entered, the
// service started again): clients made for the old one, and the requests kept
// with them for "重试原请求", go out with the new one. Each old binding points
// at its successor; the newest has no entry, so the chain cannot loop.
const successors = new Map<string, Binding>();

/** The connection `from` was replaced by `to`. A first connection (no key before) replaces nothing. */
export function replaceConnection(from: Binding, to: Binding): void {
  if (!from.token || !to.token || bindingKey(from) === bindingKey(to)) return;
  successors.delete(bindingKey(to));
  successors.set(bindingKey(from), { token: to.token, origin: normalOrigin(to.origin) });
}

/** The binding a client made for `token` and `origin` sends with now. */
export function liveBinding(token: string, origin?: string | null): Binding {
  let current: Binding = { token, origin: normalOrigin(origin) };
  for (let next = successors.get(bindingKey(current)); next; next = successors.get(bindingKey(current))) current = next;
  return current;
}

export type ExchangeFailureKind = "aborted" | "timeout" | "network";

/** Why an exchange failed before a readable reply arrived. */
export class ExchangeFailure extends Error {
  constructor(readonly kind: ExchangeFailureKind) {
    super(kind);
    this.name = "ExchangeFailure";
  }
}

/**
 * Runs `work` with an abort signal that fires on the caller's signal or after `timeoutMs`
 * (no timer when absent). The deadline covers everything `work` does, body reading included.
 * Failures of `work` that are not `ApiError`s come back as `ExchangeFailure`.
 */
export async function withDeadline<T>(
  timeoutMs: number | undefined,
  signal: AbortSignal | undefined,
  work: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  const controller = new AbortController();
  let timedOut = false;
  const timer =
    timeoutMs === undefined
      ? undefined
      : setTimeout(() => {
          timedOut = true;
          controller.abort();
        }, timeoutMs);
  const onAbort = () => controller.abort();
  if (signal) {
    if (signal.aborted) controller.abort();
    else signal.addEventListener("abort", onAbort, { once: true });
  }
  try {
    return await work(controller.signal);
  } catch (error) {
    if (error instanceof ApiError) throw error;
    if (signal?.aborted) throw new ExchangeFailure("aborted");
    if (timedOut) throw new ExchangeFailure("timeout");
    throw new ExchangeFailure("network");
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

/** The JSON core's reading of an exchange failure. */
export function coreFailure(error: unknown): ApiError {
  if (error instanceof ApiError) return error;
  if (error instanceof ExchangeFailure) {
    if (error.kind === "aborted") return new ApiError("aborted", ABORTED_MESSAGE, 0);
    if (error.kind === "timeout") return new ApiError("request_timeout", TIMEOUT_MESSAGE, 0);
  }
  return networkError();
}

/**
 * Reads a reply's body as JSON; `{ ok: false }` when it is not JSON. Without `cancelledBy`, read
 * failures propagate. With it (the exchange's signal, or null for none), a body that breaks off
 * mid-read is an unreadable reply too, unless the signal aborted it: a time-out or a cancellation
 * stays one.
 */
export async function readJson(
  response: Response,
  cancelledBy?: AbortSignal | null,
): Promise<{ ok: true; value: unknown } | { ok: false }> {
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    if (cancelledBy === undefined || cancelledBy?.aborted) throw error;
    return { ok: false };
  }
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export class ApiCore {
  readonly token: string;
  readonly transport: Transport;
  readonly projectId: string | undefined;
  readonly conversationId: string | undefined;
  readonly apiOrigin: string | undefined;

  constructor(token: string, transport?: Transport, projectId?: string, conversationId?: string, apiOrigin?: string) {
    this.token = token;
    this.transport = transport ?? defaultTransport;
    this.projectId = projectId;
    this.conversationId = conversationId;
    this.apiOrigin = apiOrigin;
  }

  get baseUrl(): string {
    return apiBase(liveBinding(this.token, this.apiOrigin).origin);
  }

  /** The path after conversation scoping. */
  scoped(path: string): string {
    return scopePath(path, this.projectId, this.conversationId);
  }

  authHeaders(): Record<string, string> {
    return { Authorization: `Bearer ${liveBinding(this.token, this.apiOrigin).token}` };
  }

  /** The platform's fetch options every request shares. */
  init(method: string, headers: Record<string, string>, body: BodyInit | undefined, signal: AbortSignal): RequestInit {
    return { method, headers, body, cache: "no-store", credentials: "omit", signal };
  }

  async request<T = unknown>(path: string, body?: unknown, method?: string, options: RequestOptions = {}): Promise<T> {
    const url = this.baseUrl + this.scoped(path);
    const hasBody = body !== undefined;
    const headers = this.authHeaders();
    if (hasBody) headers["Content-Type"] = "application/json";
    const verb = method ?? (hasBody ? "POST" : "GET");
    const payload = hasBody ? JSON.stringify(body) : undefined;
    let reply: { status: number; parsed: Awaited<ReturnType<typeof readJson>> };
    try {
      reply = await withDeadline(options.timeoutMs ?? DEFAULT_TIMEOUT_MS, options.signal, async (signal) => {
        const response = await this.transport(url, this.init(verb, headers, payload, signal));
        return { status: response.status, parsed: await readJson(response, signal) };
      });
    } catch (error) {
      throw coreFailure(error);
    }
    if (!reply.parsed.ok) {
      throw new ApiError("invalid_response", INVALID_RESPONSE_MESSAGE, isOk(reply.status) ? 0 : reply.status);
    }
    if (!isOk(reply.status)) {
      throw envelopeError(reply.parsed.value, reply.status, "request_failed", REQUEST_FAILED_MESSAGE);
    }
    return reply.parsed.value as T;
  }
}
