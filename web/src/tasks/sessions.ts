// Registered agent sessions as the task centre lists them: status, native
// identity, the current attempt, and where its channel and model came from.

import { compareVersions } from "../api/revisions";

export interface SessionRecord {
  session_id: string;
  version?: string;
  status?: string;
  native_confirmed?: boolean;
  attempt_count?: number;
  current_attempt?: {
    kind?: string;
    observation?: Record<string, unknown> | null;
    run_binding?: { task?: string; revision?: number | string; run?: string } | null;
    failure?: { message?: string } | string | null;
  } | null;
  failure?: { message?: string } | string | null;
  [key: string]: unknown;
}

export const SESSION_STATUS: Record<string, string> = {
  planned: "待启动",
  starting: "启动待确认",
  active: "已登记确认",
  reconcile: "待核对",
  closed: "尝试已关闭",
};

const OBSERVATION_SOURCES: Record<string, string> = {
  external: "本机外部配置（未使用 Tess 渠道）",
  external_modified: "本机外部配置/未知（Tess 渠道字段已在外部修改）",
  pending_reapply: "本机外部配置/未知（渠道已保存新版本，尚未重新应用）",
  private: "Tess 私有配置（不受渠道写入影响）",
  unavailable: "未知（渠道管理不可用）",
};

const text = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);

/** The channel an attempt ran with, as observed when it started. */
export function channelText(observation: Record<string, unknown> | null | undefined): string {
  if (!observation) return "未记录（此尝试早于渠道观察）";
  const source = text(observation.source) ?? text(observation.kind);
  if (source === "channel") {
    const name = text(observation.channel_name) ?? text(observation.channel_id);
    if (!name) return "未知";
    const host = text(observation.host);
    return host ? `Tess 渠道「${name}」 · ${host}` : `Tess 渠道「${name}」`;
  }
  return (source && OBSERVATION_SOURCES[source]) || "未知";
}

/** The model: natively confirmed, else requested, else the channel's, else unknown. */
export function modelText(observation: Record<string, unknown> | null | undefined): string {
  const o = observation ?? {};
  const observed = text(o.observed_model);
  if (observed) return `${observed}（原生确认）`;
  const requested = text(o.requested_model);
  if (requested) return `${requested}（请求）`;
  const channel = text(o.channel_model);
  if (channel) return `${channel}（渠道配置）`;
  return "默认/未知";
}

export function attemptText(session: SessionRecord): string {
  const kind = session.current_attempt?.kind === "creation" ? "创建" : "恢复";
  const count = typeof session.attempt_count === "number" ? session.attempt_count : 0;
  return `${kind} · 共 ${count} 次`;
}

export function sessionFailure(session: SessionRecord): string | null {
  const failure = session.current_attempt?.failure ?? session.failure;
  if (!failure) return null;
  return typeof failure === "string" ? failure : text(failure.message);
}

/** Pages of sessions merged by id, keeping the higher record version. */
export function mergeSessions(current: readonly SessionRecord[], incoming: readonly SessionRecord[]): SessionRecord[] {
  const byId = new Map(current.map((s) => [s.session_id, s]));
  for (const session of incoming) {
    if (!session || typeof session.session_id !== "string") continue;
    const known = byId.get(session.session_id);
    if (!known || compareVersions(String(session.version ?? "0"), String(known.version ?? "0")) >= 0) byId.set(session.session_id, session);
  }
  return [...byId.values()];
}
