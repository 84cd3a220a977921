// The library's shared rules: routing state and its window event, prompts,
// version conflicts, lists and their paging, and the texts of routing changes.

import { SKILLS_ROUTING_STORAGE_KEY } from "../api/endpoints/special";
import { nameAcceptable, sameName } from "./text";

export const ROUTING_EVENT = "tessoric:resource-routing-changed";

export interface Routing {
  mcp_allowed: string[];
  skills_off: string[];
  native_mcp_on_demand: boolean | null;
  skills_auto_routing: boolean;
  /** Whether `skills_auto_routing` came from the service (else from this browser). */
  auto_from_service: boolean;
}

const ids = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** The browser's own skill selection, used when the service does not report one. */
export function localAutoRouting(storage: Pick<Storage, "getItem"> | null): boolean {
  try {
    const value = storage?.getItem(SKILLS_ROUTING_STORAGE_KEY);
    return value === "false" ? false : true;
  } catch {
    return true;
  }
}

export function routingOf(raw: unknown, storage: Pick<Storage, "getItem"> | null): Routing {
  const value = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const inner = (value.routing && typeof value.routing === "object" ? value.routing : value) as Record<string, unknown>;
  const fromService = typeof inner.skills_auto_routing === "boolean";
  return {
    mcp_allowed: ids(inner.mcp_allowed),
    skills_off: ids(inner.skills_off),
    native_mcp_on_demand: typeof inner.native_mcp_on_demand === "boolean" ? inner.native_mcp_on_demand : null,
    skills_auto_routing: fromService ? (inner.skills_auto_routing as boolean) : localAutoRouting(storage),
    auto_from_service: fromService,
  };
}

export interface ResourceRecord {
  resource_id: string;
  version: string;
  definition: Record<string, unknown> & { kind?: string; name?: string; description?: string };
  skill_import?: { held?: boolean } & Record<string, unknown>;
}

export function resourcesOf(raw: unknown): ResourceRecord[] {
  const list = Array.isArray(raw) ? raw : raw && typeof raw === "object" ? (raw as { items?: unknown; resources?: unknown }).items ?? (raw as { resources?: unknown }).resources : [];
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => {
    if (!item || typeof item !== "object") return [];
    const v = item as Record<string, unknown>;
    if (typeof v.resource_id !== "string" || !v.definition || typeof v.definition !== "object") return [];
    return [{ ...(v as object), resource_id: v.resource_id, version: String(v.version ?? "0"), definition: v.definition } as ResourceRecord];
  });
}

export const kindOf = (r: ResourceRecord) => String(r.definition.kind ?? "");

/** Whether agents are offered a saved resource. */
export function offered(resource: ResourceRecord, routing: Routing): boolean {
  const kind = kindOf(resource);
  if (kind === "prompt") return true;
  if (kind === "mcp") return routing.mcp_allowed.includes(resource.resource_id);
  if (kind === "skill") return resource.skill_import?.held !== true && !routing.skills_off.includes(resource.resource_id);
  return false;
}

/** Tells every library view that routing changed; without a state they read it again. */
export function publishRouting(state?: Routing, target: EventTarget | null = typeof window === "undefined" ? null : window): void {
  target?.dispatchEvent(new CustomEvent(ROUTING_EVENT, { detail: state ?? null }));
}

export function onRoutingChanged(
  listener: (state: Routing | null) => void,
  target: EventTarget | null = typeof window === "undefined" ? null : window,
): () => void {
  if (!target) return () => {};
  const handler = (event: Event) => listener(((event as CustomEvent).detail as Routing | null) ?? null);
  target.addEventListener(ROUTING_EVENT, handler);
  return () => target.removeEventListener(ROUTING_EVENT, handler);
}

export function autoRoutingMessage(enabled: boolean, stored: "service" | "browser"): string {
  const label = enabled ? "按任务自动选用" : "仅手动指定";
  if (stored === "browser") return `已保存本机偏好为「${label}」（待本地服务同步支持）。`;
  return enabled
    ? "已切换为「按任务自动选用」，新任务将从全局已启用的 Skill 中自动精选。"
    : "已切换为「仅手动指定」，仅提供你在派工或对话中显式选中的 Skill。";
}

export function disableCategoryMessage(category: string, done: number, failed: number): string {
  return failed === 0
    ? `已停用「${category}」分类下全部 ${done} 项 Skill。`
    : `已停用「${category}」下 ${done} 项，另有 ${failed} 项未能更新。`;
}

export function resetDefaultsMessage(done: number, failed: number): string {
  return failed === 0 ? `已恢复全部默认启用（共 ${done} 项）。` : `已恢复启用 ${done} 项，另有 ${failed} 项未能更新。`;
}

export function importAllMessage(added: number, failedNames: string[]): string {
  return `已加入按需范围 ${added} 项${failedNames.length ? `；未能加入：${failedNames.join("、")}。` : ""}`;
}

// Prompts.

export const PROMPT_MESSAGES = {
  name: "请填写提示词名称，不要包含首尾空白或控制字符。",
  body: "请填写提示词正文。",
  duplicate: "资源库已有同名提示词，请换一个名称。",
};

export function validatePrompt(
  form: { name: string; body: string },
  others: readonly string[],
): Partial<Record<"name" | "body", string>> {
  const errors: Partial<Record<"name" | "body", string>> = {};
  if (!nameAcceptable(form.name)) errors.name = PROMPT_MESSAGES.name;
  else if (others.some((other) => sameName(other, form.name))) errors.name = PROMPT_MESSAGES.duplicate;
  if (form.body.trim() === "") errors.body = PROMPT_MESSAGES.body;
  return errors;
}

/** Names of the other saved resources of a kind, for the uniqueness rules. */
export function otherNames(resources: readonly ResourceRecord[], kind: string, selfId: string | null): string[] {
  return resources
    .filter((r) => kindOf(r) === kind && r.resource_id !== selfId)
    .map((r) => String(r.definition.name ?? ""));
}

// Version conflicts.

export type ConflictOutcome =
  | { kind: "gone"; message: string }
  | { kind: "changed"; message: string }
  | { kind: "latest"; resource: ResourceRecord };

export function conflictOutcome(list: readonly ResourceRecord[], resourceId: string, kind: string): ConflictOutcome {
  const found = list.find((r) => r.resource_id === resourceId);
  if (!found) return { kind: "gone", message: "资源已被移除，当前编辑仍保留。" };
  if (kindOf(found) !== kind) return { kind: "changed", message: "资源类型已经变化，请从资源库重新打开编辑器。" };
  return { kind: "latest", resource: found };
}

// Paging and the library's view state.

export const PAGE_SIZE = 12;

export function pageOf<T>(items: readonly T[], offset: number): { items: T[]; offset: number; hasPrev: boolean; hasNext: boolean } {
  const max = items.length === 0 ? 0 : Math.floor((items.length - 1) / PAGE_SIZE) * PAGE_SIZE;
  const start = Math.min(Math.max(0, offset), max);
  return { items: items.slice(start, start + PAGE_SIZE), offset: start, hasPrev: start > 0, hasNext: start + PAGE_SIZE < items.length };
}

export type Kind = "skill" | "mcp" | "prompt";
export type Source = "builtin" | "saved" | "local" | "observed";

export interface ViewState {
  kind: Kind;
  source: Source;
  query: string;
  localSource: string;
  offsets: Record<string, number>;
}

export const INITIAL_VIEW: ViewState = { kind: "skill", source: "builtin", query: "", localSource: "", offsets: {} };

/** A change of kind, source, query or local source forgets the remembered offsets. */
export function changeView(state: ViewState, change: Partial<Omit<ViewState, "offsets">>): ViewState {
  const next = { ...state, ...change };
  if (next.kind === "prompt") next.source = "saved";
  const moved =
    next.kind !== state.kind || next.source !== state.source || next.query !== state.query || next.localSource !== state.localSource;
  return moved ? { ...next, offsets: {} } : { ...next, offsets: state.offsets };
}

export const setOffset = (state: ViewState, list: string, offset: number): ViewState => ({
  ...state,
  offsets: { ...state.offsets, [list]: offset },
});

export function matchesQuery(query: string, ...fields: unknown[]): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return fields.some((f) => typeof f === "string" && f.toLowerCase().includes(q));
}

export const LOCAL_STATES: Record<string, string> = {
  configured: "已配置",
  importable: "可导入",
  native: "原生资源",
  disabled: "原配置已停用",
};

export const CURATED_CATEGORIES: Array<{ value: string; label: string }> = [
  { value: "", label: "全部" },
  { value: "literature", label: "文献" },
  { value: "experiment_design", label: "实验设计" },
  { value: "data_and_figures", label: "数据与图表" },
  { value: "paper_writing", label: "论文写作" },
  { value: "peer_review", label: "同行评审" },
  { value: "reproducibility", label: "可复现性" },
];

// Web sign-in of HTTP MCP servers.

export const OAUTH_STATES: Record<string, string> = {
  not_authorized: "尚未网页登录",
  not_completed: "上次登录未完成",
  waiting: "等待浏览器授权",
  authorized: "授权已保存",
  expired: "授权已到期",
  failed: "授权未完成",
  definition_changed: "服务地址已变化",
  fixed_header: "当前使用固定请求头认证",
  disabled: "已保存授权当前不用于此配置",
  needs_cleanup: "授权清理尚未完成",
};

export const oauthPollMs = (streamLive: boolean) => (streamLive ? 10_000 : 2_000);

export function callbackPortError(text: string): string | null {
  const value = text.trim();
  if (value === "") return null;
  return /^\d{1,5}$/.test(value) && Number(value) >= 1 && Number(value) <= 65535 ? null : "回调端口需在1–65535之间，或留空自动选择。";
}

/** The chosen scopes and the typed ones (space-separated), each once. */
export function chosenScopes(chosen: readonly string[], typed: string): string[] {
  return [...new Set([...chosen, ...typed.split(/\s+/).filter(Boolean)])];
}

export function hasFixedAuthorization(definition: Record<string, unknown>): boolean {
  const headers = definition.headers;
  return !!headers && typeof headers === "object" && Object.keys(headers).some((name) => name.toLowerCase() === "authorization");
}

export function mcpCheckMessage(reply: Record<string, unknown> | null): { ok: boolean; message: string } {
  const state = reply?.state ?? reply?.status;
  if (state === "starting") return { ok: false, message: "服务正在启动，请稍后再试。" };
  const tools = Array.isArray(reply?.tools) ? (reply!.tools as unknown[]) : null;
  if (reply?.ok === false || state === "failed" || !tools) return { ok: false, message: "连接失败，请检查配置后重试。" };
  const names = tools.map((t) => (t && typeof t === "object" ? String((t as { name?: unknown }).name ?? "") : String(t))).filter(Boolean);
  const shown = names.slice(0, 8).join("、");
  return { ok: true, message: `连接成功，提供 ${tools.length} 个工具${shown ? `：${shown}${names.length > 8 ? " 等" : ""}` : ""}` };
}
