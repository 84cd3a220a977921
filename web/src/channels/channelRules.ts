// Model channels: the editor's validation, the save body, protocol and preset
// rules, model merging and the per-runtime compatibility rule. The typed key
// never appears in a message: rules that look for it only say where it is.

export type Protocol = "anthropic-messages" | "openai-responses" | "openai-chat";
export type AuthMode = "x-api-key" | "bearer" | "none";

export const PROTOCOLS: ReadonlyArray<{ value: Protocol; label: string; short: string }> = [
  { value: "anthropic-messages", label: "Anthropic Messages", short: "Anthropic" },
  { value: "openai-responses", label: "OpenAI Responses", short: "Responses" },
  { value: "openai-chat", label: "OpenAI Chat Completions", short: "OpenAI Chat" },
];

export const AUTH_MODES: ReadonlyArray<{ value: AuthMode; label: string }> = [
  { value: "x-api-key", label: "x-api-key 请求头" },
  { value: "bearer", label: "Bearer 令牌" },
  { value: "none", label: "无认证" },
];

export const LIMITS = {
  models: 5000,
  modelIdBytes: 256,
  nameBytes: 160,
  headers: 64,
  headerName: 128,
  headerValue: 16384,
  headersTotal: 65536,
  proxy: 2048,
} as const;

export const RUNTIME_NAMES: Record<string, string> = {
  claude: "Claude Code",
  codex: "Codex",
  opencode: "OpenCode",
  pi: "Pi",
  kimi: "Kimi Code",
  qwen: "Qwen Code",
  codebuddy: "CodeBuddy",
  copilot: "GitHub Copilot",
  droid: "Droid",
  "grok-build": "Grok Build",
  dsh: "DeepSeek Harness",
};

export function runtimeName(runtime: string): string {
  return RUNTIME_NAMES[runtime] ?? runtime;
}

export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** The defaults of a channel made for a runtime (or none). */
export function runtimeDefaults(runtime: string | null | undefined): { protocol: Protocol; auth: AuthMode } {
  if (runtime === "claude") return { protocol: "anthropic-messages", auth: "x-api-key" };
  if (runtime === "codex") return { protocol: "openai-responses", auth: "bearer" };
  return { protocol: "openai-chat", auth: "bearer" };
}

function protocolDefaultAuth(protocol: Protocol): AuthMode {
  return protocol === "anthropic-messages" ? "x-api-key" : "bearer";
}

/** A protocol change carries the authentication along only while it is the old protocol's default. */
export function authAfterProtocolChange(from: Protocol, to: Protocol, auth: AuthMode): AuthMode {
  return auth === protocolDefaultAuth(from) ? protocolDefaultAuth(to) : auth;
}

/** How a runtime's configuration names a channel model after a write. */
export function runtimeModelId(runtime: string, modelId: string): string {
  if (runtime === "droid") return `custom:tessoric/${modelId}`;
  if (["opencode", "pi", "copilot", "grok-build", "dsh"].includes(runtime)) return `tessoric/${modelId}`;
  if (runtime === "kimi") return "tessoric";
  return modelId;
}

export interface ChannelModel {
  id: string;
  label?: string | null;
  origin?: string;
  observed_at?: string | null;
  reasoning?: boolean;
  reasoning_efforts?: string[];
  default_effort?: string | null;
  service_tiers?: string[];
  fast_mode?: boolean;
  context_window?: number | null;
  max_output_tokens?: number | null;
  custom_efforts?: string[];
  reasoning_disabled?: boolean;
  fast_offered?: boolean;
}

export const EFFORT_LEVELS = ["none", "minimal", "low", "medium", "high", "xhigh", "max", "ultra"] as const;

export function thinkingMode(model: ChannelModel): "disabled" | "custom" | "auto" {
  if (model.reasoning_disabled) return "disabled";
  if ((model.custom_efforts ?? []).length > 0) return "custom";
  return "auto";
}

export interface Channel {
  id: string;
  version: string;
  name: string;
  provider_label: string;
  preset_id: string | null;
  protocol: Protocol;
  base_url: string;
  auth: AuthMode;
  key_mask?: string | null;
  header_masks?: Record<string, string>;
  http_proxy?: string | null;
  models: ChannelModel[];
  default_model: string | null;
}

export type HeaderRow =
  | { kind: "saved"; name: string; mask: string; action: "keep" | "replace" | "remove"; value: string }
  | { kind: "new"; name: string; value: string };

export interface ChannelForm {
  channelId: string;
  baseVersion: string;
  name: string;
  providerLabel: string;
  presetId: string | null;
  protocol: Protocol;
  baseUrl: string;
  loopbackConfirmed: boolean;
  auth: AuthMode;
  /** Typed key; empty keeps the saved one. */
  key: string;
  hasSavedKey: boolean;
  models: ChannelModel[];
  defaultModel: string | null;
  /** A model id still in the add field. */
  typedModel: string;
  headers: HeaderRow[];
  proxy: string;
  proxyTouched: boolean;
  savedProxy: string | null;
  isNew: boolean;
}

export function newChannelId(): string {
  return `channel-${crypto.randomUUID()}`;
}

export function formFromChannel(channel: Channel | null, runtime?: string | null, imported: ChannelModel[] = []): ChannelForm {
  if (!channel) {
    const defaults = runtimeDefaults(runtime);
    const models = mergeModels([], imported).models;
    return {
      channelId: newChannelId(),
      baseVersion: "0",
      name: "",
      providerLabel: "",
      presetId: null,
      protocol: defaults.protocol,
      baseUrl: "",
      loopbackConfirmed: false,
      auth: defaults.auth,
      key: "",
      hasSavedKey: false,
      models,
      defaultModel: models[0]?.id ?? null,
      typedModel: "",
      headers: [],
      proxy: "",
      proxyTouched: false,
      savedProxy: null,
      isNew: true,
    };
  }
  const models = mergeModels(channel.models, imported).models;
  return {
    channelId: channel.id,
    baseVersion: channel.version,
    name: channel.name,
    providerLabel: channel.provider_label,
    presetId: channel.preset_id,
    protocol: channel.protocol,
    baseUrl: channel.base_url,
    loopbackConfirmed: channel.base_url.startsWith("http://"),
    auth: channel.auth,
    key: "",
    hasSavedKey: !!channel.key_mask,
    models,
    defaultModel: channel.default_model,
    typedModel: "",
    headers: savedHeaderRows(channel.header_masks),
    proxy: channel.http_proxy ?? "",
    proxyTouched: false,
    savedProxy: channel.http_proxy ?? null,
    isNew: channel.version === "0",
  };
}

export function savedHeaderRows(masks: Record<string, string> | undefined): HeaderRow[] {
  return Object.entries(masks ?? {}).map(([name, mask]) => ({ kind: "saved", name, mask, action: "keep", value: "" }));
}

export interface Preset {
  id: string;
  name: string;
  protocol: Protocol;
  base_url: string;
  auth: AuthMode;
}

/** Choosing a preset; the name follows it while it is empty or still the old preset's name. */
export function applyPreset(form: ChannelForm, preset: Preset | null, presets: readonly Preset[]): ChannelForm {
  if (!preset) return { ...form, presetId: null };
  const previous = presets.find((p) => p.id === form.presetId);
  const followName = form.name.trim() === "" || (previous !== undefined && form.name === previous.name);
  return {
    ...form,
    presetId: preset.id,
    providerLabel: preset.name,
    protocol: preset.protocol,
    baseUrl: preset.base_url,
    auth: preset.auth,
    name: followName ? preset.name : form.name,
  };
}

// ---------------------------------------------------------------- validation

export type ChannelField = "name" | "provider" | "endpoint" | "loopback" | "proxy" | "key" | "models" | "headers";

export interface Problem {
  field: ChannelField;
  message: string;
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const EDGE_SPACE = /^\s|\s$/;

function textProblem(text: string, empty: string, tooLong: string): string | null {
  if (text === "" || EDGE_SPACE.test(text) || CONTROL.test(text)) return empty;
  if (utf8Bytes(text) > LIMITS.nameBytes) return tooLong;
  return null;
}

export function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase();
  return h === "localhost" || h === "[::1]" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

function hostOf(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.hostname === "" ? null : parsed.hostname;
  } catch {
    return null;
  }
}

export function endpointProblem(url: string, confirmed: boolean): Problem | null {
  if (url === "") return { field: "endpoint", message: "请填写端点地址。" };
  if (/[\s@?#\\]/.test(url)) return { field: "endpoint", message: "端点不能包含空白、认证信息（@）、查询（?）或片段（#）。" };
  const lower = url.toLowerCase();
  if (lower.startsWith("https://")) {
    return hostOf(url) ? null : { field: "endpoint", message: "请填写完整的端点地址。" };
  }
  if (lower.startsWith("http://")) {
    const host = hostOf(url);
    if (!host) return { field: "endpoint", message: "请填写完整的 HTTPS 地址，或有效的本机回环 HTTP 地址。" };
    if (!isLoopbackHost(host)) {
      return { field: "endpoint", message: "HTTP 只允许本机回环地址（localhost、127.x.x.x、[::1]）；其他地址请使用 HTTPS。" };
    }
    return confirmed ? null : { field: "loopback", message: "使用本机回环 HTTP 前请勾选确认。" };
  }
  return { field: "endpoint", message: "端点必须以 https:// 开头（本机回环地址可用 http://）。" };
}

const PROXY_MESSAGE = "代理应为 http:// 或 https:// 的主机与端口，不含账号、密码、路径、查询或片段。";

export function proxyProblem(proxy: string): Problem | null {
  if (proxy === "") return null;
  const bad = { field: "proxy" as const, message: PROXY_MESSAGE };
  if (proxy.length > LIMITS.proxy || /[\s@?#\\%]/.test(proxy)) return bad;
  const match = /^https?:\/\/(\[[0-9a-fA-F:.]+\]|[^/:]+)(?::(\d{1,5}))?\/?$/i.exec(proxy);
  if (!match) return bad;
  const [, host, port] = match;
  if (!host.startsWith("[")) {
    if (host.length > 253) return bad;
    for (const label of host.split(".")) {
      if (label.length < 1 || label.length > 63 || label.startsWith("-") || label.endsWith("-")) return bad;
      if (!/^[A-Za-z0-9-]+$/.test(label)) return bad;
    }
  }
  if (port !== undefined && (Number(port) < 1 || Number(port) > 65535)) return bad;
  return null;
}

export function modelIdProblem(id: string): string | null {
  if (id === "" || EDGE_SPACE.test(id)) return "模型 ID 不能为空或带首尾空白。";
  if (CONTROL.test(id)) return "模型 ID 不能包含换行或控制字符。";
  if (utf8Bytes(id) > LIMITS.modelIdBytes) return `模型 ID 最多 ${LIMITS.modelIdBytes} 个 UTF-8 字节。`;
  return null;
}

const TOKEN = /^[A-Za-z0-9!#$%&'*+.^_`|~-]+$/;
const RESERVED_HEADERS = new Set([
  "host", "connection", "content-length", "transfer-encoding", "trailer", "te", "upgrade", "proxy-authorization",
  "proxy-authenticate", "accept-encoding", "content-type", "accept", "anthropic-version",
]);

function keptOrSet(row: HeaderRow): boolean {
  return row.kind === "new" || row.action !== "remove";
}

function setValue(row: HeaderRow): string | null {
  if (row.kind === "new") return row.value;
  return row.action === "replace" ? row.value : null;
}

export function headersProblem(rows: readonly HeaderRow[], auth: AuthMode): string | null {
  const live = rows.filter(keptOrSet);
  if (live.length > LIMITS.headers) return "额外请求头最多 64 项。";
  const seen = new Set<string>();
  let total = 0;
  for (const row of live) {
    const name = row.name.trim().toLowerCase();
    if (name === "" || name.length > LIMITS.headerName || !TOKEN.test(name)) return "请填写有效的 HTTP 请求头名称。";
    if (seen.has(name)) return "请求头名称重复（不区分大小写）。";
    seen.add(name);
    if (name === "anthropic-version") return "anthropic-version 由原协议设置，额外请求头不能覆盖。";
    if (RESERVED_HEADERS.has(name) || (name === "authorization" && auth === "bearer") || (name === "x-api-key" && auth === "x-api-key")) {
      return "此请求头与协议、传输或所选认证冲突。认证请使用渠道的认证方式和密钥。";
    }
    const value = setValue(row);
    if (value !== null && (value.length > LIMITS.headerValue || EDGE_SPACE.test(value) || !/^[\x20-\x7e]*$/.test(value))) {
      return "请求头值须为可打印 ASCII 字面值，不能含换行、控制字符或首尾空白。";
    }
    total += name.length + (value?.length ?? 0);
  }
  if (total > LIMITS.headersTotal) return "额外请求头总大小超过 64 KiB。";
  return null;
}

/** The models as they will be saved: the list plus a still-typed id. */
export function modelsToSave(form: Pick<ChannelForm, "models" | "typedModel">): ChannelModel[] {
  const typed = form.typedModel.trim();
  if (typed === "" || form.models.some((m) => m.id === typed)) return form.models;
  return [...form.models, { id: typed, origin: "manual", label: null }];
}

export function validateChannel(form: ChannelForm): Problem | null {
  const name = textProblem(form.name, "请填写渠道名称，不要包含首尾空格或控制字符。", `渠道名称最多 ${LIMITS.nameBytes} 个 UTF-8 字节。`);
  if (name) return { field: "name", message: name };
  const provider = form.providerLabel === "" && form.isNew ? form.name : form.providerLabel;
  const providerError = textProblem(provider, "请填写提供方名称，不要包含首尾空格或控制字符。", `提供方名称最多 ${LIMITS.nameBytes} 个 UTF-8 字节。`);
  if (providerError) return { field: "provider", message: providerError };
  const endpoint = endpointProblem(form.baseUrl, form.loopbackConfirmed);
  if (endpoint) return endpoint;
  const proxy = proxyProblem(form.proxy);
  if (proxy) return proxy;
  if (form.auth !== "none") {
    if (form.key === "" && !form.hasSavedKey) return { field: "key", message: "此认证方式需要密钥。" };
    if (form.key !== "" && (EDGE_SPACE.test(form.key) || CONTROL.test(form.key))) {
      return { field: "key", message: "密钥首尾不能有空格、换行或控制字符。" };
    }
  }
  const models = modelsToSave(form);
  if (models.length > LIMITS.models) {
    return { field: "models", message: `每个渠道最多保存 ${LIMITS.models} 个模型，当前有 ${models.length} 个。` };
  }
  const ids = new Set<string>();
  for (const model of models) {
    const problem = modelIdProblem(model.id);
    if (problem) return { field: "models", message: problem };
    if (ids.has(model.id)) return { field: "models", message: "模型列表中有重复 ID。" };
    ids.add(model.id);
  }
  if (form.defaultModel) {
    const problem = modelIdProblem(form.defaultModel);
    if (problem) return { field: "models", message: problem };
  }
  const headers = headersProblem(form.headers, form.auth);
  if (headers) return { field: "headers", message: headers };
  const key = form.key;
  if (key !== "" && [form.baseUrl, form.proxy, form.typedModel, ...models.map((m) => m.id)].some((text) => text.includes(key))) {
    return { field: "key", message: "密钥不能出现在端点、代理或模型编号中。" };
  }
  return null;
}

// ---------------------------------------------------------------- save body

export type KeyOp = { op: "keep" } | { op: "clear" } | { op: "set"; value: string };
export type ProxyOp = { op: "keep" } | { op: "clear" } | { op: "set"; url: string };
export type HeaderOp = { op: "keep" } | { op: "clear" } | { op: "set"; value: string };

export function keyOperation(form: Pick<ChannelForm, "auth" | "key" | "hasSavedKey">): KeyOp {
  if (form.auth === "none") return form.hasSavedKey ? { op: "clear" } : { op: "keep" };
  return form.key !== "" ? { op: "set", value: form.key } : { op: "keep" };
}

export function proxyOperation(form: Pick<ChannelForm, "isNew" | "proxyTouched" | "proxy">): ProxyOp {
  if (!form.isNew && !form.proxyTouched) return { op: "keep" };
  return form.proxy.trim() === "" ? { op: "clear" } : { op: "set", url: form.proxy.trim() };
}

export function headerOperations(rows: readonly HeaderRow[]): Record<string, HeaderOp> {
  const out: Record<string, HeaderOp> = {};
  for (const row of rows) {
    const name = row.name.trim().toLowerCase();
    if (row.kind === "new") out[name] = { op: "set", value: row.value };
    else if (row.action === "keep") out[name] = { op: "keep" };
    else if (row.action === "replace") out[name] = { op: "set", value: row.value };
    else out[name] = { op: "clear" };
  }
  return out;
}

/** The secrets a save of this form sends: the typed key and every header value it sets. */
export function formSecrets(form: Pick<ChannelForm, "auth" | "key" | "hasSavedKey" | "headers">): string[] {
  const key = keyOperation(form);
  const headers = Object.values(headerOperations(form.headers));
  return [key, ...headers].flatMap((op) => (op.op === "set" && op.value !== "" ? [op.value] : []));
}

export function saveBody(form: ChannelForm, commandId: string): Record<string, unknown> {
  const models = modelsToSave(form);
  const typed = form.typedModel.trim();
  const body: Record<string, unknown> = {
    command_id: commandId,
    expected_version: form.isNew ? "0" : form.baseVersion,
    name: form.name,
    preset_id: form.presetId,
    provider_label: form.providerLabel === "" && form.isNew ? form.name : form.providerLabel,
    protocol: form.protocol,
    base_url: form.baseUrl,
    auth: form.auth,
    key: keyOperation(form),
    models,
    default_model: form.defaultModel ?? (typed !== "" ? typed : null),
    allow_loopback_http: form.baseUrl.toLowerCase().startsWith("http://") && form.loopbackConfirmed,
    http_proxy: proxyOperation(form),
  };
  if (form.headers.length > 0) body.headers = headerOperations(form.headers);
  return body;
}

// ---------------------------------------------------------------- models

export type BulkLine = { id: string; state: "新增" | "重复" | "错误"; message?: string; hidden?: boolean };

/** Sorts the lines of a bulk add; a line that holds the typed key is an error and is not shown. */
export function bulkModelLines(text: string, existing: readonly ChannelModel[], key: string): { lines: BulkLine[]; error: string | null } {
  const lines: BulkLine[] = [];
  const known = new Set(existing.map((m) => m.id));
  for (const raw of text.split(/\r?\n/)) {
    const id = raw.trim();
    if (id === "") continue;
    if (key !== "" && id.includes(key)) {
      lines.push({ id: "", state: "错误", message: "模型 ID 不能包含 API 密钥。", hidden: true });
      continue;
    }
    const problem = modelIdProblem(id);
    if (problem) {
      lines.push({ id, state: "错误", message: problem });
      continue;
    }
    if (known.has(id)) {
      lines.push({ id, state: "重复" });
      continue;
    }
    known.add(id);
    lines.push({ id, state: "新增" });
  }
  const added = lines.filter((l) => l.state === "新增").length;
  const total = existing.length + added;
  const error =
    total > LIMITS.models
      ? `合计 ${total} 个模型，超过 ${LIMITS.models} 个上限，请减少 ${total - LIMITS.models} 个。`
      : lines.some((l) => l.state === "错误")
        ? "请修正全部错误后再加入。"
        : null;
  return { lines, error };
}

const UPSTREAM_FIELDS = [
  "observed_at", "reasoning", "reasoning_efforts", "default_effort", "service_tiers", "fast_mode", "context_window",
  "max_output_tokens",
] as const;

/** Merges checked or imported models: a known model keeps the user's choices and takes the upstream facts. */
export function mergeModels(
  list: readonly ChannelModel[],
  incoming: readonly ChannelModel[],
): { models: ChannelModel[]; added: number; updated: number; skipped: number } {
  const models = list.map((m) => ({ ...m }));
  let added = 0;
  let updated = 0;
  let skipped = 0;
  for (const model of incoming) {
    const existing = models.find((m) => m.id === model.id);
    if (existing) {
      for (const field of UPSTREAM_FIELDS) {
        if (model[field] !== undefined) (existing as Record<string, unknown>)[field] = model[field];
      }
      updated += 1;
    } else if (models.length < LIMITS.models) {
      models.push({ ...model });
      added += 1;
    } else {
      skipped += 1;
    }
  }
  return { models, added, updated, skipped };
}

/** Removing the default model makes the first remaining one the default. */
export function removeModel(form: ChannelForm, id: string): ChannelForm {
  const models = form.models.filter((m) => m.id !== id);
  const defaultModel = form.defaultModel === id ? (models[0]?.id ?? null) : form.defaultModel;
  return { ...form, models, defaultModel };
}

export type AddModel = { ok: true; form: ChannelForm } | { ok: false; message: string };

export function addModel(form: ChannelForm, typed: string): AddModel {
  const id = typed.trim();
  const problem = modelIdProblem(id);
  if (problem) return { ok: false, message: problem };
  if (form.key !== "" && id.includes(form.key)) return { ok: false, message: "密钥不能出现在模型编号中。" };
  if (form.models.some((m) => m.id === id)) return { ok: false, message: "此模型已在列表中。" };
  if (form.models.length >= LIMITS.models) {
    return { ok: false, message: `每个渠道最多保存 ${LIMITS.models} 个模型，当前有 ${form.models.length + 1} 个。` };
  }
  return {
    ok: true,
    form: {
      ...form,
      typedModel: "",
      models: [...form.models, { id, origin: "manual", label: null }],
      defaultModel: form.defaultModel ?? id,
    },
  };
}

// ---------------------------------------------------------------- compatibility

/** Why the channel cannot be applied to the runtime (with `model` as its default), or null. */
export function compatibilityProblem(
  runtime: string,
  channel: Pick<Channel, "protocol" | "auth" | "key_mask" | "header_masks" | "models" | "default_model">,
  model?: string | null,
): string | null {
  const name = runtimeName(runtime);
  const { protocol, auth } = channel;
  const openai = protocol !== "anthropic-messages";
  const hasHeaders = Object.keys(channel.header_masks ?? {}).length > 0;
  switch (runtime) {
    case "claude":
      if (protocol !== "anthropic-messages") return "Claude Code 只支持 Anthropic Messages 协议。";
      if (auth === "none") return "Claude Code 需要 x-api-key 或 Bearer 认证。";
      break;
    case "codex":
      if (protocol !== "openai-responses") {
        return protocol === "openai-chat" ? "Codex 只支持 Responses；此渠道是 Chat Completions，不能应用。" : "Codex 只支持 OpenAI Responses 协议。";
      }
      if (auth === "x-api-key") return "Codex 的提供方只支持 Bearer 令牌或无认证。";
      break;
    case "kimi":
    case "qwen":
      if (!(protocol === "openai-chat" && auth === "bearer")) return `${name} 需要 Chat Completions 协议和 Bearer 令牌。`;
      break;
    case "codebuddy":
      if (!(protocol !== "anthropic-messages" && auth === "bearer")) return "CodeBuddy 需要 Chat Completions 或 Responses 协议，以及 Bearer 令牌。";
      break;
    case "copilot":
    case "droid":
    case "grok-build":
      if (openai && auth === "x-api-key") {
        const short = runtime === "copilot" ? "Copilot" : name;
        return `${short} 的 OpenAI 连接需要 Bearer 令牌或无认证。`;
      }
      break;
    case "opencode":
    case "pi":
    case "dsh":
      if (protocol === "anthropic-messages" && auth !== "x-api-key") return `${name} 的 Anthropic 连接需要 x-api-key 认证。`;
      if (openai && auth !== "bearer") return `${name} 的 OpenAI 连接需要 Bearer 令牌。`;
      break;
  }
  if (["qwen", "codebuddy", "copilot", "droid", "grok-build", "dsh"].includes(runtime) && hasHeaders) {
    return `${name} 的当前渠道适配尚未接入额外请求头。`;
  }
  const chosen = model ?? channel.default_model ?? channel.models[0]?.id ?? null;
  if (!chosen) return "应用前请在渠道中选择默认模型。";
  if (auth !== "none" && !channel.key_mask) return "此认证方式需要先保存密钥。";
  return null;
}

/** The (channel, model) pairs a runtime can use. */
export function offeredPairs(runtime: string, channels: readonly Channel[]): Array<{ channel: Channel; model: string }> {
  const pairs: Array<{ channel: Channel; model: string }> = [];
  for (const channel of channels) {
    const ids = channel.models.map((m) => m.id);
    if (channel.default_model && !ids.includes(channel.default_model)) ids.unshift(channel.default_model);
    for (const model of ids) {
      if (compatibilityProblem(runtime, channel, model) === null) pairs.push({ channel, model });
    }
  }
  return pairs;
}

export function isMagpieChannel(channel: Pick<Channel, "preset_id" | "provider_label" | "base_url">): boolean {
  if (channel.preset_id === "magpie-local") return true;
  if (channel.provider_label.toLowerCase().includes("magpie")) return true;
  try {
    const url = new URL(channel.base_url);
    return url.port === "3425" && ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
  } catch {
    return false;
  }
}
