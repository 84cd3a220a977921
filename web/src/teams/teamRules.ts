// Team presets: the form, its limits, role tags, the member rule and texts.
import type { PresetInput } from "../api/sideClients/teamPresets";

export type ControlMode = "automatic" | "fine";
export type MemberMode = "selected" | "all_installed";

export interface MemberState {
  enabled: boolean;
  defaultModel: string;
  roleDescription: string;
}

export interface PresetFormState {
  name: string;
  description: string;
  coordinatorRuntime: string;
  coordinatorModel: string;
  controlMode: ControlMode;
  parallelLimit: number;
  mode: MemberMode;
  members: Record<string, MemberState>;
}

export const PARALLEL_LIMIT = { min: 1, max: 32, default: 3, quick: [1, 2, 3, 4, 5, 6, 7, 8] } as const;
export const ROLE_LIMIT = 500;
export const ROLE_TAGS = ["主控统筹", "后端开发", "前端与 UI", "实验分析", "代码审查", "文献检索"] as const;

export const CONTROL_MODES: ReadonlyArray<{ value: ControlMode; label: string; hint: string }> = [
  { value: "automatic", label: "自动模式", hint: "主控自动拆解并行推进" },
  { value: "fine", label: "精细模式", hint: "关键操作与派工前逐项确认" },
];

export const MEMBER_MODES: ReadonlyArray<{ value: MemberMode; label: string; hint: string }> = [
  { value: "selected", label: "仅选定成员", hint: "按右侧开关精准组合" },
  { value: "all_installed", label: "本机全部已安装", hint: "自动纳入全部就绪 Agent" },
];

export const COORDINATOR_ORDER = [
  "claude", "codex", "antigravity", "opencode", "pi", "cursor", "grok-build", "kimi", "hermes", "copilot",
  "omp", "dsh", "codebuddy", "droid", "qwen", "cline", "amp", "kilocode", "gemini",
];

export const ALL_INSTALLED_NOTE =
  "当前启用了「本机全部已安装」，已就绪的可用 Agent 默认全部加入团队；关闭单个成员开关会自动切换为「仅选定成员」。";
export const DELETE_NOTE = "删除后不会影响已经创建或正在运行中的对话团队配置。";
export const OFFLINE_SAVE = "本地服务未连接，连接恢复后即可保存团队预设。";

/** A stored limit is shown and saved within 1–32; a missing one is 3. */
export function clampParallelLimit(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return PARALLEL_LIMIT.default;
  return Math.min(PARALLEL_LIMIT.max, Math.max(PARALLEL_LIMIT.min, Math.round(n)));
}

export function cutRole(text: string): string {
  return Array.from(text).slice(0, ROLE_LIMIT).join("");
}

/** Clicking a tag removes it from the role list when it is there, else appends it. */
export function toggleRoleTag(role: string, tag: string): string {
  const parts = role
    .split("、")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  const next = parts.includes(tag) ? parts.filter((p) => p !== tag) : [...parts, tag];
  return cutRole(next.join("、"));
}

export function emptyPresetForm(): PresetFormState {
  return {
    name: "",
    description: "",
    coordinatorRuntime: "",
    coordinatorModel: "",
    controlMode: "automatic",
    parallelLimit: PARALLEL_LIMIT.default,
    mode: "selected",
    members: {},
  };
}

export interface PresetRecord {
  id: string;
  name: string;
  description: string;
  coordinator_runtime: string | null;
  coordinator_model: string | null;
  control_mode?: unknown;
  parallel_limit?: unknown;
  mode?: unknown;
  members?: unknown;
  [key: string]: unknown;
}

export function readMembers(raw: unknown): Record<string, MemberState> {
  const out: Record<string, MemberState> = {};
  if (!raw || typeof raw !== "object") return out;
  for (const [id, value] of Object.entries(raw as Record<string, unknown>)) {
    const member = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
    out[id] = {
      enabled: member.enabled !== false,
      defaultModel: typeof member.default_model === "string" ? member.default_model : "",
      roleDescription: cutRole(typeof member.role_description === "string" ? member.role_description : ""),
    };
  }
  return out;
}

export function formFromPreset(record: PresetRecord): PresetFormState {
  return {
    name: record.name,
    description: record.description,
    coordinatorRuntime: record.coordinator_runtime ?? "",
    coordinatorModel: record.coordinator_model ?? "",
    controlMode: record.control_mode === "fine" ? "fine" : "automatic",
    parallelLimit: clampParallelLimit(record.parallel_limit),
    mode: record.mode === "all_installed" ? "all_installed" : "selected",
    members: readMembers(record.members),
  };
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

/** Members as the service stores them: trimmed texts or null, the role cut to the limit. */
export function membersInput(members: Record<string, MemberState>): Record<string, { enabled: boolean; default_model: string | null; role_description: string | null }> {
  const out: ReturnType<typeof membersInput> = {};
  for (const [id, member] of Object.entries(members)) {
    out[id] = {
      enabled: member.enabled,
      default_model: orNull(member.defaultModel),
      role_description: orNull(cutRole(member.roleDescription)),
    };
  }
  return out;
}

export function presetInput(form: PresetFormState): PresetInput {
  const members = membersInput(form.members);
  return {
    name: form.name.trim(),
    description: orNull(form.description),
    coordinator_runtime: orNull(form.coordinatorRuntime),
    coordinator_model: orNull(form.coordinatorModel),
    control_mode: form.controlMode,
    parallel_limit: clampParallelLimit(form.parallelLimit),
    mode: form.mode,
    members,
  };
}

export function copyName(name: string): string {
  return `${name}（副本）`;
}

/**
 * Switching one member. Under "all installed" every installed agent is in the
 * team, so turning one off lists them all as selected with that one off.
 */
export function setMemberEnabled<F extends Pick<PresetFormState, "mode" | "members">>(
  form: F,
  agentId: string,
  enabled: boolean,
  installed: readonly string[],
): F {
  const blank: MemberState = { enabled: true, defaultModel: "", roleDescription: "" };
  if (form.mode === "all_installed" && !enabled) {
    const members = { ...form.members };
    for (const id of installed) members[id] = { ...(members[id] ?? blank), enabled: true };
    members[agentId] = { ...(members[agentId] ?? blank), enabled: false };
    return { ...form, mode: "selected", members };
  }
  return { ...form, members: { ...form.members, [agentId]: { ...(form.members[agentId] ?? blank), enabled } } };
}

export interface AgentChoice {
  id: string;
  name: string;
  installed: boolean;
  supported: boolean;
  coordinator: boolean;
}

/** Coordinator candidates in their display order; the rest apart. */
export function coordinatorCandidates(agents: readonly AgentChoice[]): { ready: AgentChoice[]; more: AgentChoice[] } {
  const rank = (id: string) => {
    const at = COORDINATOR_ORDER.indexOf(id);
    return at < 0 ? COORDINATOR_ORDER.length : at;
  };
  const sorted = agents.filter((a) => a.coordinator).sort((a, b) => rank(a.id) - rank(b.id) || a.name.localeCompare(b.name));
  return { ready: sorted.filter((a) => a.installed && a.supported), more: sorted.filter((a) => !(a.installed && a.supported)) };
}

export function moreAgentsLabel(count: number): string {
  return `更多 Agent · 未检测到与暂不支持（${count}）`;
}

export function coordinatorLine(record: Pick<PresetRecord, "coordinator_runtime" | "coordinator_model">, nameOf: (id: string) => string): string {
  if (!record.coordinator_runtime) return "主控：自动沿用对话或全局默认";
  return `主控：${nameOf(record.coordinator_runtime)}${record.coordinator_model ? ` · ${record.coordinator_model}` : ""}`;
}

export function presetMatches(record: PresetRecord, filter: string, nameOf: (id: string) => string): boolean {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return true;
  const members = Object.keys(readMembers(record.members)).map(nameOf);
  const coordinator = record.coordinator_runtime ? nameOf(record.coordinator_runtime) : "";
  return [record.name, record.description, coordinator, ...members].some((text) => text.toLowerCase().includes(needle));
}

const MODEL_SOURCES: Record<string, string> = {
  api_channel: "API 渠道",
  channel: "API 渠道",
  native_config: "本机配置",
  native_default: "本机默认",
  native_alias: "本机默认",
  native_discovered: "原生发现",
  native_session: "原生发现",
  native_cache: "原生发现",
};
const SOURCE_ORDER = ["API 渠道", "本机配置", "本机默认", "原生发现", "已配置"];

/** An agent's configured models grouped by where they come from, in the order shown. */
export function modelGroups(reply: unknown): Array<{ source: string; models: string[] }> {
  const raw = (reply && typeof reply === "object" ? reply : {}) as Record<string, unknown>;
  const items = Array.isArray(raw.models) ? raw.models : Array.isArray(raw.items) ? raw.items : Array.isArray(reply) ? (reply as unknown[]) : [];
  const groups = new Map<string, string[]>();
  for (const item of items) {
    const entry = (typeof item === "string" ? { id: item } : item) as Record<string, unknown> | null;
    const id = typeof entry?.id === "string" ? entry.id.trim() : "";
    if (!id) continue;
    const tag = typeof entry?.source === "string" ? entry.source : typeof entry?.origin === "string" ? entry.origin : "";
    const source = MODEL_SOURCES[tag] ?? "已配置";
    const list = groups.get(source) ?? [];
    if (!list.includes(id)) list.push(id);
    groups.set(source, list);
  }
  return SOURCE_ORDER.filter((s) => groups.has(s)).map((source) => ({ source, models: groups.get(source)! }));
}
