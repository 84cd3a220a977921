// How failures move the workbench's connection status.

import type { WorkbenchStatus } from "./context";

export interface FailureLike {
  status: number;
  code: string;
  message: string;
}

export function asFailure(error: unknown): FailureLike {
  if (error && typeof error === "object") {
    const e = error as { status?: unknown; code?: unknown; message?: unknown };
    return {
      status: typeof e.status === "number" ? e.status : 0,
      code: typeof e.code === "string" ? e.code : "network_error",
      message: typeof e.message === "string" ? e.message : "",
    };
  }
  return { status: 0, code: "network_error", message: "" };
}

/**
 * A request the page cancelled itself (a screen went away, a newer request
 * replaced it) also fails with status 0, but says nothing about the
 * connection.
 */
export function isCancelled(error: FailureLike): boolean {
  return error.code === "aborted";
}

export interface FailureOutcome {
  status: WorkbenchStatus;
  /** Open the reconnect dialog. */
  reconnect: boolean;
  /** Keep this message as the last failure. */
  message: string | null;
}

/**
 * The status after a failure of any request. `recovering`: the shell reports
 * that it is restarting the service (desktop mode only), when a 401 is
 * expected and no new key is asked for.
 */
export function statusAfterFailure(current: WorkbenchStatus, error: FailureLike, recovering: boolean): FailureOutcome {
  if (isCancelled(error)) return { status: current, reconnect: false, message: null };
  if (error.status === 401) {
    if (recovering) return { status: current, reconnect: false, message: error.message };
    return { status: "authentication", reconnect: true, message: error.message };
  }
  if (error.status === 0 || error.status >= 500) return { status: "disconnected", reconnect: false, message: error.message };
  return { status: current, reconnect: false, message: error.message };
}

/** The status after a failed read of the project list: any failure but a 401 is a lost connection. */
export function statusAfterListFailure(current: WorkbenchStatus, error: FailureLike, recovering: boolean): FailureOutcome {
  if (isCancelled(error) || error.status === 401) return statusAfterFailure(current, error, recovering);
  return { status: "disconnected", reconnect: false, message: error.message };
}

export const AUTH_BANNER = "连接密钥已失效，未提交内容会保留。";
export const DISCONNECTED_BANNER = "本地服务连接中断；恢复连接后再提交决定。";
export const NOT_CONNECTED_MESSAGE = "本地服务未连接，请稍后重试。";
