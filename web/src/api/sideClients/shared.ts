// The exchange shape shared by the smaller clients beside ApiClient.

import { apiBase, defaultTransport, liveBinding, readJson, type Transport } from "../core";
import {
  ApiError,
  INVALID_RESPONSE_REFRESH_MESSAGE,
  PAYLOAD_TOO_LARGE_MESSAGE,
  REQUEST_FAILED_MESSAGE,
  envelopeError,
  isOk,
  networkError,
} from "../errors";

export interface SideClientOptions {
  token: string;
  transport?: Transport;
  apiOrigin?: string | null;
}

/**
 * One JSON exchange without a time-out of its own: any exchange failure is the network error,
 * an unreadable reply "invalid_response", a non-2xx reply the envelope or "request_failed".
 */
export async function sideRequest<T>(
  options: SideClientOptions,
  url: string,
  method: string,
  body?: unknown,
  extra: { signal?: AbortSignal; tooLarge?: boolean } = {},
): Promise<T> {
  const headers: Record<string, string> = { Authorization: `Bearer ${liveBinding(options.token, options.apiOrigin).token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  let response: Response;
  let parsed: Awaited<ReturnType<typeof readJson>>;
  try {
    response = await (options.transport ?? defaultTransport)(url, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: "no-store",
      credentials: "omit",
      signal: extra.signal,
    });
    if (extra.tooLarge && response.status === 413) {
      throw new ApiError("payload_too_large", PAYLOAD_TOO_LARGE_MESSAGE, 413);
    }
    parsed = await readJson(response, extra.signal ?? null);
  } catch (error) {
    if (error instanceof ApiError) throw error;
    throw networkError();
  }
  if (!parsed.ok) {
    throw new ApiError("invalid_response", INVALID_RESPONSE_REFRESH_MESSAGE, isOk(response.status) ? 0 : response.status);
  }
  if (!isOk(response.status)) throw envelopeError(parsed.value, response.status, "request_failed", REQUEST_FAILED_MESSAGE);
  return parsed.value as T;
}

export function sideBase(options: SideClientOptions, path: string): string {
  return apiBase(liveBinding(options.token, options.apiOrigin).origin) + path;
}
