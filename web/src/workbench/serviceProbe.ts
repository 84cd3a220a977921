// The placeholder workbench's check that the service answers with this token,
// through the page's service client.

import { ApiError } from "../api";
import type { WorkbenchStatus } from "./statusChip";

export interface ProbeResult {
  status: Exclude<WorkbenchStatus, "connecting">;
  error: string | null;
}

export const PROBE_FAILED = "无法连接本地服务，请确认服务仍在运行。";

export async function probeService(ask: () => Promise<unknown>): Promise<ProbeResult> {
  try {
    await ask();
    return { status: "connected", error: null };
  } catch (error) {
    const known = error instanceof ApiError;
    const message = known && error.message ? error.message : PROBE_FAILED;
    if (known && error.status === 401) return { status: "authentication", error: message };
    return { status: "disconnected", error: message };
  }
}
