// The texts of the channel settings: editor titles and announcements, the
// applied states, the channel check's labels, results and preview, the native
// write dialogs and their receipts, deletion and the local imports. Pure, so
// the tables can be tested without a page.
import type { ApiError } from "../api/errors";
import { PROTOCOLS, runtimeName, type Channel, type Protocol } from "./channelRules";

export const joinRuntimes = (runtimes: readonly string[]): string => runtimes.map(runtimeName).join("、");

// ---------------------------------------------------------------- editor

export function editorTitle(channel: Pick<Channel, "name" | "version"> | null, runtime?: string | null): string {
  if (channel && channel.version !== "0") return `编辑渠道 · ${channel.name}`;
  if (runtime) return `为 ${runtimeName(runtime)} 新建渠道`;
  return "新建渠道";
}

export function usedByLine(runtimes: readonly string[]): string | null {
  return runtimes.length > 0 ? `${joinRuntimes(runtimes)} 正在使用此渠道，修改后重新应用即可生效。` : null;
}

export function savedAnnouncement(name: string, users: readonly string[], runtime?: string | null): string {
  if (users.length > 0) return `已保存“${name}”，${joinRuntimes(users)} 重新应用后生效。`;
  if (runtime) return `已保存“${name}”，可继续应用到 ${runtimeName(runtime)}。`;
  return `已保存“${name}”。`;
}

export function submitLabel(isNew: boolean, runtime?: string | null): string {
  if (runtime) return "保存并继续";
  return isNew ? "创建渠道" : "保存修改";
}

export function footerNote(hasHeaders: boolean): string {
  return hasHeaders ? "密钥及请求头值仅保存在本机，只显示掩码" : "密钥仅保存在本机，只显示掩码";
}

export function saveErrorSummary(error: ApiError): string | undefined {
  if (error.code === "version_conflict") return "渠道已在别处修改或删除，你的填写内容仍保留。";
  if (error.code === "invalid_config") return "请核对名称、端点、代理、认证与密钥、请求头和模型编号。";
  return undefined;
}

export const protocolLabel = (protocol: string): string => PROTOCOLS.find((p) => p.value === protocol)?.label ?? protocol;
export const protocolShort = (protocol: string): string => PROTOCOLS.find((p) => p.value === protocol)?.short ?? protocol;
export const AUTH_LABELS: Record<string, string> = { "x-api-key": "x-api-key 请求头", bearer: "Bearer 令牌", none: "无认证" };

export const MODEL_ORIGINS: Record<string, string> = {
  native_alias: "原生别名",
  native_config: "本机配置",
  native_cache: "本机缓存",
  native_session: "原生会话",
  channel: "工作台渠道",
};

// ---------------------------------------------------------------- applied states

export const APPLIED_STATUS: Record<string, { label: string; detail: string; current: string }> = {
  unmanaged: { label: "未由 Tess 管理", detail: "本机配置保持原样，Tess 尚未写入任何字段。", current: "无（未由 Tess 写入）" },
  managed: { label: "Tess 管理中", detail: "Tess 已写入所选渠道并记录了这些字段的原值，可随时恢复。", current: "由 Tess 写入" },
  restored: { label: "已恢复原配置", detail: "Tess 写入过的字段已还原为首次写入前的值。", current: "无（已恢复原配置）" },
  released: {
    label: "已停止管理",
    detail: "Tess 不再跟踪这些字段；本机文件保持停止管理时的内容，原值备份仍保留在私有目录。",
    current: "不再由 Tess 跟踪（文件保留停止管理时写入的设置）",
  },
};

// ---------------------------------------------------------------- checks

export type CheckKind = "local_conditions" | "models" | "minimal_request";

export const CHECK_KINDS: ReadonlyArray<{ value: CheckKind; label: string; hint: string }> = [
  { value: "local_conditions", label: "本地条件检查", hint: "不联网，核对渠道字段、协议与本机配置。" },
  { value: "models", label: "获取模型列表", hint: "会联网并使用此渠道的密钥，个别服务可能计费。" },
  { value: "minimal_request", label: "最小请求", hint: "会联网向所选模型发送一次“hi”（不含项目内容），可能产生费用。" },
];

export const CHECK_SOURCES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "direct_local", label: "直接沿用本机配置" },
  { value: "copy_local", label: "Tess 私有副本" },
  { value: "private_login", label: "Tess 私有登录" },
  { value: "environment_only", label: "仅继承环境" },
];

export const CHECK_STATES: Record<string, string> = {
  sending: "进行中",
  succeeded: "已完成",
  failed: "未通过",
  outcome_unknown: "结果未知",
};

export const CONDITION_LABELS: Record<string, string> = {
  channel_fields: "渠道字段",
  native_protocol: "协议与认证",
  native_configuration_and_drift: "本机配置与外部修改",
  selected_source_configuration: "所选来源的配置",
  executable_and_version: "入口与实际版本",
  authentication_validity: "认证是否有效",
  restricted_mode: "受限模式条件",
  native_launch: "实际启动",
};

export const CONDITION_STATES: Record<string, string> = { passed: "通过", blocked: "阻断", unknown: "未知" };

export const CHECK_CODES: Record<string, string> = {
  timeout: "请求超时，提供方可能已收到请求，请稍后再试。",
  transport: "网络连接失败或中断，提供方可能已收到请求，请检查网络后再试。",
  proxy_connect_failed: "代理连接失败，请检查代理是否可用、是否允许连接目标端口。",
  proxy_authentication_required: "代理要求认证，请改用无需账号密码的代理。",
  proxy_forbidden: "代理拒绝连接目标，请检查代理访问规则。",
  certificate_untrusted: "证书不受信任（不支持企业私有 CA），请改用证书受信任的地址。",
  unauthorized: "提供方拒绝了认证（401），请核对密钥或认证方式。",
  forbidden: "提供方拒绝访问（403），请核对账号权限。",
  rate_limited: "提供方限流（429），请稍后再试。",
  redirect_blocked: "提供方返回了重定向，请改填最终地址。",
  response_too_large: "响应超过 1 MiB 上限，请核对端点。",
  invalid_response: "响应不符合所选协议，请核对端点和协议。",
  unsupported_encoding: "响应使用了不支持的压缩编码。",
  pagination_limit: "模型列表超过 20 页或 5000 项上限，结果已截断。",
  invalid_pagination: "模型列表的分页信息无效。",
  http_status: "提供方返回了错误状态码，请核对端点后再试。",
  unsupported_protocol: "所选 Agent 不支持此协议或认证方式。",
  native_configuration_invalid: "本机配置损坏、格式不受支持或存在冲突设置，请修正后重新检查。",
  config_drift: "本机配置已在 Tess 外修改，Tess 不会覆盖。",
  conditions_unknown: "登录与实际启动情况尚未核对。",
  outcome_unknown: "结果无法确认，请求可能已经发出。",
};

/** The text of a result code; an unknown one names the raw code under "详情". */
export function checkCodeText(code: string | null | undefined): { text: string; detail: string | null } | null {
  if (!code) return null;
  const known = CHECK_CODES[code];
  return known ? { text: known, detail: null } : { text: "检查结果无法识别，原始代码见详情。", detail: code };
}

export function checkStateLabel(state: string, code?: string | null): string {
  if (state === "failed" && code === "conditions_unknown") return "未发现阻断";
  return CHECK_STATES[state] ?? state;
}

export interface CheckRequest {
  channel_id: string;
  channel_version: string;
  kind: CheckKind;
  runtime: string | null;
  source: string | null;
  model: string | null;
}

export function checkRequest(
  channel: Pick<Channel, "id" | "version">,
  kind: CheckKind,
  runtime: string | null,
  source: string | null,
  model: string | null,
): CheckRequest {
  const local = kind === "local_conditions";
  return {
    channel_id: channel.id,
    channel_version: channel.version,
    kind,
    runtime: local ? runtime : null,
    source: local && runtime ? source : null,
    model: kind === "minimal_request" ? model : null,
  };
}

export interface ConnectionRoute {
  kind?: string;
  origin?: string | null;
}

export interface CheckPreview {
  request: CheckRequest;
  preview_id: string;
  valid_for_seconds: number;
  possible_charge: boolean;
  target_origin: string;
  target_path: string;
  connection_route?: ConnectionRoute | null;
}

export const routeText = (route: ConnectionRoute | null | undefined): string =>
  route?.kind === "http_proxy" ? `经 CONNECT 代理 ${route.origin ?? ""}`.trim() : "直连";

export function keyHandling(channel: Pick<Channel, "auth" | "key_mask">): string {
  if (channel.auth === "none") return "无认证，不发送密钥";
  return channel.key_mask ? "使用此渠道保存的密钥（不显示）" : "不发送渠道 API 密钥";
}

/** The consent sentence: the route, the target and whether the key goes along. */
export function consentText(preview: CheckPreview, channel: Pick<Channel, "auth" | "key_mask">): string {
  const target = preview.target_origin + preview.target_path;
  const sendsKey = channel.auth !== "none" && !!channel.key_mask;
  const route = routeText(preview.connection_route);
  // An origin needs a blank before the Chinese text that follows it.
  const gap = preview.connection_route?.kind === "http_proxy" ? " " : "";
  return `我确认${route}${gap}向 ${target} 发送请求${sendsKey ? "，并使用此渠道的密钥" : ""}`;
}

export const CHARGE_CONSENT = "我知道这次最小请求可能产生费用，且只会发送一次";

export interface CheckRecord {
  check_id: string;
  request?: Partial<CheckRequest>;
  state: string;
  code?: string | null;
  elapsed_ms?: number | null;
  base_host?: string | null;
  model?: string | null;
  connection_route?: ConnectionRoute | null;
  local_conditions?: Array<{ code: string; status: string }> | null;
  models?: Array<{ id: string; [key: string]: unknown }> | null;
  [key: string]: unknown;
}

export function checkSummaryLine(record: CheckRecord): string {
  const parts = [`耗时 ${record.elapsed_ms ?? 0} ms`, record.base_host ?? ""];
  if (record.model) parts.push(record.model);
  return parts.filter(Boolean).join(" · ");
}

/** The warnings under a finished check. */
export function checkWarnings(record: CheckRecord): string[] {
  const out: string[] = [];
  const troubled = record.state === "failed" || record.state === "outcome_unknown";
  if (troubled && record.connection_route?.kind === "http_proxy") out.push("不会自动改为直连重发。");
  if (record.state === "outcome_unknown" && record.request?.kind === "minimal_request") out.push("上次请求可能已经发送并计费。");
  return out;
}

// ---------------------------------------------------------------- native writes

export type NativeAction = "apply" | "restore" | "rollback";

export function nativeTitle(action: NativeAction, runtime: string): string {
  const name = runtimeName(runtime);
  if (action === "apply") return `应用到 ${name}`;
  if (action === "restore") return `恢复 ${name} 原配置`;
  return `撤销 ${name} 中断写入`;
}

export const NATIVE_CONFIRM: Record<NativeAction, string> = { apply: "备份并应用", rollback: "确认撤销", restore: "恢复原配置" };

export const NATIVE_GUARANTEE: Record<NativeAction, string> = {
  apply: "确认后备份并更新这些字段，之后可随时恢复原配置。",
  rollback: "若文件在中断后被其他程序修改，撤销会停止。",
  restore: "只还原 Tess 写入过的字段；若它们已在 Tess 外修改，恢复会停止。",
};

export const CODEX_RESTORE_WARNING = "依赖 tessoric 提供方创建的 Codex 会话，恢复原配置后可能无法再续接。";

export const CHANGE_LABELS: Record<string, string> = { add: "新增", change: "修改", remove: "删除" };

export interface PreviewValue {
  kind?: string;
  value?: unknown;
}

export function previewValueText(value: PreviewValue | null | undefined): string {
  if (!value || value.kind === "absent") return "（无）";
  if (value.kind === "masked") return "已掩码";
  const inner = value.value;
  return typeof inner === "string" ? inner : JSON.stringify(inner);
}

export function changeCounts(changes: ReadonlyArray<{ change: string }>): string {
  const counts = ["add", "change", "remove"]
    .map((kind) => [kind, changes.filter((c) => c.change === kind).length] as const)
    .filter(([, n]) => n > 0)
    .map(([kind, n]) => `${CHANGE_LABELS[kind]} ${n}`);
  return `${changes.length} 个字段将改动（${counts.join("，")}）`;
}

/** Preview errors that make the preview stale and ask for a fresh one. */
export const STALE_PREVIEW_CODES = new Set(["preview_expired", "preview_stale", "version_conflict", "native_aborted"]);

export function previewErrorText(error: ApiError): string {
  return error.code === "busy" ? "上次写入尚未完成核对，暂时不能生成新的预览。" : "预览失败，请重试。";
}

export interface RestartItem {
  project_id?: string;
  project_name?: string;
  conversation_id?: string | null;
  conversation_name?: string | null;
  instance_id?: string;
  instance_label?: string;
  effect?: string;
}

export interface WriteReceipt {
  command_id: string;
  runtime?: string;
  change?: { changed_fields?: number } | null;
  backup_id?: string | null;
  restart?: {
    affected?: RestartItem[];
    unaffected?: RestartItem[];
    unavailable_projects?: Array<{ project_name?: string; conversation_name?: string | null }>;
    terminal_hint?: string | null;
  } | null;
  [key: string]: unknown;
}

export const EFFECT_LABELS: Record<string, string> = {
  restart_required: "需要重启",
  hot_reload: "自动热重载",
  next_start: "下次启动生效",
};

export const instanceLine = (item: RestartItem): string =>
  [item.project_name, item.conversation_name, item.instance_label].filter((part) => !!part).join(" · ");

export function nativeSuccessTitle(action: NativeAction, channelName: string): string {
  if (action === "apply") return `已写入渠道“${channelName}”`;
  if (action === "rollback") return "已撤销中断的写入";
  return "已恢复原配置";
}

export function changedLine(receipt: WriteReceipt): string {
  const fields = receipt.change?.changed_fields ?? 0;
  if (!receipt.change || fields === 0) return "本机文件内容无需修改，已记录当前状态。";
  return `已修改 ${fields} 个字段${receipt.backup_id ? "，写入前已备份原文件" : ""}。`;
}

// ---------------------------------------------------------------- delete and imports

export function deleteRefusal(users: readonly string[]): string | null {
  return users.length > 0 ? `此渠道正被 ${joinRuntimes(users)} 使用，不能删除；请先切换渠道、恢复原配置或停止管理。` : null;
}

export function deleteErrorText(error: ApiError): string {
  if (error.code === "active_channel") return "渠道仍在使用，请先切换、恢复或停止管理。";
  if (error.code === "version_conflict") return "渠道已在别处修改，请关闭后刷新再删除。";
  return "删除失败，请重试。";
}

export const MAGPIE_DEFAULT_HINT = "kktqps-spawkxeg";

export function magpieAddressProblem(address: string): string | null {
  try {
    const url = new URL(address.trim());
    if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "" && /^https?:\/\/[^/]/i.test(address.trim())) return null;
  } catch {
    // falls through
  }
  return "请填写完整的网关地址（例如 http://127.0.0.1:3425）";
}

export function magpieKeyHint(callerKeyConfigured: boolean): string {
  return callerKeyConfigured ? "检测到 Magpie 调用密钥，请填入网关 API Key" : "留空使用本机默认令牌（已配置调用密钥请填入）";
}

export function magpieAuthHint(hint: string | null | undefined): string | null {
  if (!hint) return null;
  return hint === MAGPIE_DEFAULT_HINT ? "留空时自动使用本机默认调用令牌。" : hint;
}

export function magpieImportBody(
  commandId: string,
  protocol: Protocol,
  key: string,
  address: string,
  detectedAddress: string,
  addressEdited: boolean,
): { command_id: string; protocol: Protocol; api_key?: string; base_url?: string } {
  const body: { command_id: string; protocol: Protocol; api_key?: string; base_url?: string } = { command_id: commandId, protocol };
  if (key !== "") body.api_key = key;
  if (addressEdited || address.trim() !== detectedAddress) body.base_url = address.trim();
  return body;
}

export function magpieButtonLabel(existingProtocols: readonly string[], protocol: string): string {
  return existingProtocols.includes(protocol) ? "同步 Magpie 渠道" : "导入为 Magpie 渠道";
}

export function magpieAnnouncement(name: string, created: boolean, models: number): string {
  return created ? `已导入本机 Magpie 渠道“${name}”（${models} 个模型）` : `已同步本机 Magpie 渠道“${name}”`;
}

const normalAddress = (address: string): string => address.trim().replace(/\/+$/, "").toLowerCase();

/** Drafts whose endpoint is the Magpie gateway are dropped and counted. */
export function filterDrafts<T extends { base_url?: string }>(
  drafts: readonly T[],
  gatewayAddresses: readonly string[],
): { drafts: T[]; dropped: number } {
  const gateways = gatewayAddresses.filter(Boolean).map(normalAddress);
  const kept = drafts.filter((draft) => {
    const address = normalAddress(draft.base_url ?? "");
    return !gateways.some((gateway) => address === gateway || address.startsWith(`${gateway}/`));
  });
  return { drafts: kept, dropped: drafts.length - kept.length };
}
