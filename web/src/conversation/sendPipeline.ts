// Sending a message: when it may go, the request body, the steps before it
// (resume a paused conversation, choose a coordinator automatically) and the
// version-conflict retry. A send fixes its command identifiers once, so a
// retry after an uncertain result repeats exactly the same request.

import { ApiError } from "../api/errors";
import { newCommandId } from "../api/commandId";
import { canControl, canSend } from "../api/retries";
import { memberRefs, type Member } from "./mentions";
import { hasAction, type AgentInstance, type ProjectRecord } from "./types";

export interface FileRef {
  path: string;
  name?: string;
  bytes?: number;
  [key: string]: unknown;
}

export interface References {
  evidence: unknown[];
  resources: unknown[];
  members?: Member[];
  files?: FileRef[];
  mention_history?: unknown[];
  /** The composer send whose outcome is not known yet, kept so a reload can retry it as it was. */
  pending_send?: PendingSend | null;
  /** The side question whose outcome is not known yet, kept so a reload can retry it with its command. */
  pending_side?: PendingSide | null;
}

export interface PendingSide {
  question: string;
  command_id: string;
}

export interface PendingSend {
  /** The composer text the send was made from. */
  text: string;
  attempt: SendAttempt;
}

export const EMPTY_REFERENCES: References = { evidence: [], resources: [], members: [], files: [] };

export interface MessageRequest {
  command_id: string;
  expected_version: string;
  text: string;
  evidence_refs?: unknown[];
  resource_refs?: unknown[];
  member_refs?: unknown[];
  file_refs?: unknown[];
  timing?: "current";
  current_turn?: unknown;
}

export function hasReferences(refs: References | null | undefined): boolean {
  if (!refs) return false;
  return (
    refs.evidence.length > 0 || refs.resources.length > 0 || (refs.members?.length ?? 0) > 0 || (refs.files?.length ?? 0) > 0
  );
}

/** `list` without one entry for each of `sent` (compared as JSON). */
function withoutSent<T>(list: T[] | undefined, sent: unknown[] | undefined): T[] {
  const left = new Map<string, number>();
  for (const item of sent ?? []) left.set(JSON.stringify(item), (left.get(JSON.stringify(item)) ?? 0) + 1);
  return (list ?? []).filter((item) => {
    const key = JSON.stringify(item);
    const count = left.get(key) ?? 0;
    if (count === 0) return true;
    left.set(key, count - 1);
    return false;
  });
}

/**
 * The composer's references once `request` went out: what it carried is gone, while an excerpt,
 * resource or file added while it was on its way (or unconfirmed) stays for the next message.
 * Mentions go with the text they were typed in.
 */
export function referencesAfterSend(old: References | null, request: MessageRequest | null | undefined): References {
  const kept: References = {
    ...EMPTY_REFERENCES,
    evidence: request ? withoutSent(old?.evidence, request.evidence_refs) : [],
    resources: request ? withoutSent(old?.resources, request.resource_refs) : [],
    files: request ? withoutSent(old?.files, request.file_refs) : [],
  };
  return old?.pending_side ? { ...kept, pending_side: old.pending_side } : kept;
}

/** The body of `sendMessage`: the trimmed text and the non-empty reference lists. */
export function messageRequest(
  text: string,
  refs: References | null | undefined,
  version: string,
  options: { commandId?: string; currentTurn?: unknown } = {},
): MessageRequest {
  const trimmed = text.trim();
  const body: MessageRequest = { command_id: options.commandId ?? newCommandId(), expected_version: version, text: trimmed };
  const members = refs?.members ? memberRefs(trimmed, refs.members) : [];
  if (refs?.evidence.length) body.evidence_refs = refs.evidence;
  if (refs?.resources.length) body.resource_refs = refs.resources;
  if (members.length) body.member_refs = members.map((m) => ({ instance_id: m.instance_id, label: m.label }));
  if (refs?.files?.length) body.file_refs = refs.files;
  if (options.currentTurn !== undefined && options.currentTurn !== null) {
    body.timing = "current";
    body.current_turn = options.currentTurn;
  }
  return body;
}

// ---- When a send may go -----------------------------------------------------

export const REFUSE = {
  ending: "后台退出流程已启动；草稿保留，不能继续发送。",
  locked: "先完成当前对话操作，再继续发送；草稿会保留。",
  disconnected: "连接中断，草稿已保留。重连后再继续。",
  draftsNotReady: "正在恢复或核对本机草稿，处理完成后可发送。",
  editingQueue: "正在编辑待发送草稿，请先保存或取消编辑后再加入主草稿。",
  sendAndNew: "当前轮次仍在运行，暂不支持“发送并新开对话”；请等待本轮结束，或直接按 Enter 加入待发送队列。",
  resumedNoSend: "对话已恢复，当前暂不能发送，草稿已保留。",
  currentTurn: "当前轮暂不可插入，草稿已保留。",
  notSaved: "这条消息尚未保存到本机，还没有发送。请处理草稿保存状态后再发送。",
  unconfirmed: "重新载入前发出的消息尚未确认结果。",
  sideUnconfirmed: "重新载入前发出的旁路提问尚未确认结果。",
  turnLimit: "已达到轮次上限，请在用量设置中调整后再发送。",
  noAssistant: "还没有可以直接使用的 Agent。请选择一个 Agent，或按指引安装后重新检测。",
} as const;

/** No coordinator yet, and one can be chosen automatically before sending. */
export function canChooseCoordinator(record: ProjectRecord): boolean {
  return (
    !record.coordinator &&
    !record.handoff_pending &&
    hasAction(record, "select_coordinator") &&
    !!record.authorization?.native_config &&
    !!record.authorization?.model_calls
  );
}

export function turnLimitReached(record: ProjectRecord): boolean {
  const max = record.authorization?.max_turns ?? 0;
  return max > 0 && (record.authorization?.used_turns ?? 0) >= max;
}

export interface SendGate {
  text: string;
  references: References | null | undefined;
  connected: boolean;
  ending: boolean;
  locked: boolean;
  draftsReady: boolean;
  record: ProjectRecord | null;
}

/**
 * Whether the composer's contents may be sent now: null when they may, "" when there is
 * silently nothing to do, else the reason shown to the user.
 */
export function sendRefusal(gate: SendGate): string | null {
  if (!gate.text.trim() && !hasReferences(gate.references)) return "";
  if (gate.ending) return REFUSE.ending;
  if (!gate.connected) return REFUSE.disconnected;
  if (gate.locked) return REFUSE.locked;
  if (!gate.draftsReady) return REFUSE.draftsNotReady;
  const record = gate.record;
  if (!record) return REFUSE.disconnected;
  if (turnLimitReached(record)) return REFUSE.turnLimit;
  if (hasAction(record, "send") || canChooseCoordinator(record)) return null;
  if (record.status === "paused" && canControl(record, "resume")) return null;
  return "";
}

// ---- Choosing a coordinator automatically -------------------------------------

const RUNTIME_ORDER = ["claude", "codex"];

function isAvailable(instance: AgentInstance): boolean {
  if (instance.available === false) return false;
  const availability = (instance as Record<string, unknown>).availability;
  return availability === undefined || availability === "available" || availability === true;
}

/** Candidates for coordinator: available instances with that role, the last lead's runtime first, then claude, codex, the rest. */
export function coordinatorCandidates(instances: AgentInstance[], lastLead: string | null): AgentInstance[] {
  const rank = (runtime: string | undefined) => {
    if (lastLead && runtime === lastLead) return 0;
    const index = RUNTIME_ORDER.indexOf(runtime ?? "");
    return index >= 0 ? index + 1 : RUNTIME_ORDER.length + 1;
  };
  return instances
    .map((instance, index) => ({ instance, index }))
    .filter(({ instance }) => (instance.role ?? "coordinator") === "coordinator" && isAvailable(instance))
    .sort((a, b) => rank(a.instance.runtime) - rank(b.instance.runtime) || a.index - b.index)
    .map(({ instance }) => instance);
}

// ---- The pipeline --------------------------------------------------------------

type Json = Record<string, unknown>;

export interface SendClient {
  project(projectId: string): Promise<Json>;
  controlProject(projectId: string, body: Json): Promise<Json>;
  sendMessage(projectId: string, body: Json & { expected_version: string; text: string }): Promise<Json>;
  assembleTeam(projectId: string, commandId?: string): Promise<Json>;
  instances(projectId: string): Promise<Json>;
  selectCoordinator(projectId: string, body: Json): Promise<Json>;
  nativeProfile(projectId: string, instanceId: string): Promise<Json>;
}

export interface SendEnv {
  client: SendClient;
  projectId: string;
  /** The record as the workspace holds it now. */
  record(): ProjectRecord;
  /** Hands a newer record to the workspace. */
  setRecord(record: ProjectRecord): void;
  lastLeadRuntime(): string | null;
  rememberLead(runtime: string): void;
}

/** The command identifiers and prepared body of one send, fixed when the send starts. */
export interface SendAttempt {
  request: MessageRequest;
  resumeCommandId: string;
  assembleCommandId: string;
  selectCommandId: string;
  /** Set once the message request has gone out: from then on its body never changes. */
  sent: boolean;
}

export function newAttempt(request: MessageRequest): SendAttempt {
  return {
    request,
    sent: false,
    resumeCommandId: newCommandId(),
    assembleCommandId: newCommandId(),
    selectCommandId: newCommandId(),
  };
}

const asRecord = (value: unknown): ProjectRecord | null =>
  value && typeof value === "object" && typeof (value as Json).version === "string" ? (value as ProjectRecord) : null;

async function reread(env: SendEnv): Promise<ProjectRecord> {
  const record = asRecord(await env.client.project(env.projectId));
  if (!record) throw new ApiError("invalid_response", "本地服务返回了无法读取的响应，请重新连接后核对。", 0);
  env.setRecord(record);
  return record;
}

/** Runs `send` with the attempt's id; after "version_conflict" re-reads and, when still allowed, sends once more with a new id. */
async function conflictRetry(
  env: SendEnv,
  ids: { commandId: string; version: string },
  setIds: (commandId: string, version: string) => void | Promise<void>,
  send: (commandId: string, version: string) => Promise<Json>,
  stillAllowed: (record: ProjectRecord) => boolean,
): Promise<Json> {
  try {
    return await send(ids.commandId, ids.version);
  } catch (first) {
    if (!(first instanceof ApiError) || first.code !== "version_conflict") throw first;
    let record: ProjectRecord;
    try {
      record = await reread(env);
    } catch {
      throw first;
    }
    if (!stillAllowed(record)) throw first;
    const commandId = newCommandId();
    await setIds(commandId, record.version);
    return send(commandId, record.version);
  }
}

async function resume(env: SendEnv, attempt: SendAttempt): Promise<void> {
  const record = env.record();
  let version = record.version;
  const reply = await conflictRetry(
    env,
    { commandId: attempt.resumeCommandId, version },
    (commandId, next) => {
      attempt.resumeCommandId = commandId;
      version = next;
    },
    (commandId, expected) =>
      env.client.controlProject(env.projectId, {
        command_id: commandId,
        expected_version: expected,
        action: "resume",
        scope: { kind: "project" },
      }),
    (fresh) => canControl(fresh, "resume"),
  );
  const fresh = asRecord(reply) ?? (await reread(env));
  env.setRecord(fresh);
  if (!canSend(fresh) && !canChooseCoordinator(fresh)) throw new ApiError("send_unavailable", REFUSE.resumedNoSend, 409);
}

function instancesOf(reply: Json): AgentInstance[] {
  const items = Array.isArray(reply.items) ? reply.items : [];
  return items.filter((i): i is AgentInstance => !!i && typeof i === "object" && typeof (i as Json).id === "string");
}

/** Assembles the team, picks a coordinator and selects it; opens nothing itself. */
async function chooseCoordinator(env: SendEnv, attempt: SendAttempt): Promise<void> {
  const assembled = await env.client.assembleTeam(env.projectId, attempt.assembleCommandId);
  const assembledRecord = asRecord(assembled.project);
  if (assembledRecord) env.setRecord(assembledRecord);
  else if (typeof assembled.version === "string") env.setRecord({ ...env.record(), version: assembled.version });
  const candidates = coordinatorCandidates(instancesOf(await env.client.instances(env.projectId)), env.lastLeadRuntime());
  if (candidates.length === 0) throw new ApiError("no_assistant", REFUSE.noAssistant, 409);
  const fine = env.record().mode === "fine";
  let lastError: unknown = null;
  for (const candidate of candidates) {
    if (fine) {
      const profile = await env.client.nativeProfile(env.projectId, candidate.id);
      const capabilities = (profile.capabilities ?? {}) as Json;
      if (!profile.configured || !capabilities.fine) {
        throw new ApiError("native_profile_required", "请先为这个 Agent 配置精细模式所需的原生配置。", 409);
      }
    }
    const select = (commandId: string, expected: string) =>
      env.client.selectCoordinator(env.projectId, {
        command_id: commandId,
        expected_version: expected,
        instance_id: candidate.id,
        executor_ids: [],
        mode: fine ? "fine" : "automatic",
      });
    try {
      const reply = await conflictRetry(
        env,
        { commandId: attempt.selectCommandId, version: env.record().version },
        (commandId) => {
          attempt.selectCommandId = commandId;
        },
        select,
        (fresh) => !fresh.coordinator && hasAction(fresh, "select_coordinator"),
      );
      const fresh = asRecord(reply) ?? (await reread(env));
      env.setRecord(fresh);
      if (candidate.runtime) env.rememberLead(candidate.runtime);
      return;
    } catch (error) {
      if (error instanceof ApiError && (error.status === 400 || error.status === 409) && error.code !== "version_conflict") {
        lastError = error;
        attempt.selectCommandId = newCommandId();
        continue;
      }
      throw error;
    }
  }
  throw lastError ?? new ApiError("no_assistant", REFUSE.noAssistant, 409);
}

/**
 * Sends the attempt's message: resumes a paused conversation first, chooses a coordinator
 * when none is selected and one can be, then sends with the version-conflict retry.
 * Answers the project record the service returned.
 */
export async function runSend(
  env: SendEnv,
  attempt: SendAttempt,
  onRequest?: (request: MessageRequest) => void | Promise<void>,
): Promise<ProjectRecord> {
  let record = env.record();
  if (record.status === "paused" && !canSend(record) && canControl(record, "resume")) {
    await resume(env, attempt);
    record = env.record();
  }
  if (canChooseCoordinator(record)) {
    await chooseCoordinator(env, attempt);
    record = env.record();
  }
  // Steps before the message changed the version; an already sent request stays as it was.
  if (!attempt.sent && attempt.request.expected_version !== record.version) {
    attempt.request = { ...attempt.request, expected_version: record.version };
  }
  if (!attempt.sent) await onRequest?.(attempt.request);
  return sendPrepared(env, attempt, onRequest);
}

/**
 * Sends the attempt's prepared request with the version-conflict retry (only while the fresh
 * record still allows sending); `onRequest` hears of the request that replaced it before that
 * request goes out, and a failure of `onRequest` sends nothing more.
 */
export async function sendPrepared(
  env: SendEnv,
  attempt: SendAttempt,
  onRequest?: (request: MessageRequest) => void | Promise<void>,
): Promise<ProjectRecord> {
  const reply = await conflictRetry(
    env,
    { commandId: attempt.request.command_id, version: attempt.request.expected_version },
    async (commandId, version) => {
      attempt.request = { ...attempt.request, command_id: commandId, expected_version: version };
      await onRequest?.(attempt.request);
    },
    (commandId, version) => {
      attempt.sent = true;
      return env.client.sendMessage(env.projectId, { ...attempt.request, command_id: commandId, expected_version: version });
    },
    canSend,
  );
  const fresh = asRecord(reply) ?? (await reread(env));
  env.setRecord(fresh);
  return fresh;
}
