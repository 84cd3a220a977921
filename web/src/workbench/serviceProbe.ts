// The placeholder workbench's check that the service answers with this token.
// Every request carries the bearer token, no cookies and no HTTP caching.

import type { WorkbenchStatus } from "./statusChip";

export interface ProbeResult {
  status: Exclude<WorkbenchStatus, "connecting">;
  error: string | null;
}

export const PROBE_FAILED = "无法连接本地服务，请确认服务仍在运行。";

async function replyMessage(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as { message?: unknown };
    return typeof body?.message === "string" && body.message.trim() ? body.message : null;
  } catch {
    return null;
  }
}

export async function probeService(fetchFn: typeof fetch, url: string, token: string, signal?: AbortSignal): Promise<ProbeResult> {
  let response: Response;
  try {
    response = await fetchFn(url, {
      method: "GET",
      headers: { Authorization: `Bearer ${token}` },
      credentials: "omit",
      cache: "no-store",
      signal,
    });
  } catch {
    return { status: "disconnected", error: PROBE_FAILED };
  }
  if (response.ok) return { status: "connected", error: null };
  const message = await replyMessage(response);
  if (response.status === 401) return { status: "authentication", error: message ?? PROBE_FAILED };
  return { status: "disconnected", error: message ?? PROBE_FAILED };
}
