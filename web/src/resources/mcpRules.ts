// The MCP editor: its form, the checks before saving, the definition sent to
// the service (saved private values kept through their mask), and the JSON
// view in both directions.

import { type JSONVisitor, type ParseError, visit } from "jsonc-parser";
import { mcpUrlError } from "./mcpUrl";
import { hasControl, hasControlExceptBreaks, nameAcceptable, sameName, utf8Bytes } from "./text";

export const MASK = "••••••••";

export type Transport = "stdio" | "http";

export interface Pair {
  name: string;
  value: string;
}

export interface McpForm {
  name: string;
  description: string;
  transport: Transport;
  command: string;
  /** One argument per line. */
  args: string;
  env: Pair[];
  url: string;
  headers: Pair[];
  allow_private_network: boolean;
}

/** What the loaded definition had saved: its masked arguments and the names of saved values. */
export interface Saved {
  args: string[];
  env: string[];
  headers: string[];
}

export const NO_SAVED: Saved = { args: [], env: [], headers: [] };

export const emptyMcpForm = (): McpForm => ({
  name: "",
  description: "",
  transport: "stdio",
  command: "",
  args: "",
  env: [],
  url: "",
  headers: [],
  allow_private_network: false,
});

export const MESSAGES = {
  name: "请填写资源名称，不要包含首尾空白或控制字符。",
  duplicateName: "资源库已有同类型同名资源，请换一个名称。",
  description: "用途说明过长或包含控制字符，请精简后保存。",
  command: "请填写可执行程序或其路径，不要包含首尾空白或控制字符；最多 1024 字节。",
  args: "参数最多 64 项，每行一项，每项最多 8192 字节，不可包含控制字符。",
  maskedArgs: "要修改已保存的参数，请填写完整参数，或清空全部参数；不能把掩码当作参数保存。",
  stdioHeaders: "stdio 配置不使用 HTTP 请求头。",
  mixed: "stdio 与 HTTP 字段不能混用，请保留所选传输方式的配置。",
  fieldCount: "字段名称重复或数量超过 64 项，请逐项核对。",
  fieldName: "字段名称仅支持字母、数字、下划线和连字符。",
  fieldValue: "字段值不能包含换行或控制字符，且不能超过 8192 字节。",
  newMasked: "新字段不能使用已保存值的掩码，请填写实际值。",
  privateNetwork: "开启后，此服务及其 OAuth 可访问局域网/私网地址和代理 Fake-IP（198.18.0.0/15），请只对可信服务开启。",
};

export type McpErrors = Partial<Record<"name" | "description" | "command" | "args" | "env" | "url" | "headers" | "form", string>>;

export type Op = { op: "keep" } | { op: "set"; value: unknown };

export const argLines = (args: string) => (args === "" ? [] : args.split("\n"));

function pairsError(pairs: Pair[], saved: string[]): string | null {
  const names = pairs.map((p) => p.name);
  if (pairs.length > 64 || new Set(names).size !== names.length) return MESSAGES.fieldCount;
  for (const pair of pairs) {
    if (!/^[A-Za-z0-9_-]{1,128}$/.test(pair.name)) return MESSAGES.fieldName;
    if (pair.value === MASK) {
      if (!saved.includes(pair.name)) return MESSAGES.newMasked;
      continue;
    }
    if (hasControl(pair.value) || utf8Bytes(pair.value) > 8192) return MESSAGES.fieldValue;
  }
  return null;
}

function argsOp(args: string, saved: Saved): Op | string {
  const lines = argLines(args);
  const masked = lines.includes(MASK);
  if (masked) {
    const same = saved.args.length > 0 && lines.length === saved.args.length && lines.every((line, i) => line === saved.args[i]);
    return same ? { op: "keep" } : MESSAGES.maskedArgs;
  }
  if (lines.length > 64 || lines.some((line) => utf8Bytes(line) > 8192 || hasControl(line))) return MESSAGES.args;
  return { op: "set", value: lines };
}

const pairsOps = (pairs: Pair[]) =>
  Object.fromEntries(pairs.map((p) => [p.name, p.value === MASK ? { op: "keep" } : { op: "set", value: p.value }]));

/** Every refusal of the form, by field; empty when it may be saved. */
export function validateMcp(form: McpForm, saved: Saved, otherNames: string[]): McpErrors {
  const errors: McpErrors = {};
  if (!nameAcceptable(form.name, 240)) errors.name = MESSAGES.name;
  else if (otherNames.some((other) => sameName(other, form.name))) errors.name = MESSAGES.duplicateName;
  if (utf8Bytes(form.description) > 2048 || hasControlExceptBreaks(form.description)) errors.description = MESSAGES.description;
  const envError = pairsError(form.env, saved.env);
  if (form.transport === "stdio") {
    if (form.url.trim() !== "" || form.allow_private_network) errors.form = MESSAGES.mixed;
    if (form.headers.length > 0) errors.headers = MESSAGES.stdioHeaders;
    const command = form.command;
    if (command === "" || command !== command.trim() || hasControl(command) || utf8Bytes(command) > 1024) {
      errors.command = MESSAGES.command;
    }
    const args = argsOp(form.args, saved);
    if (typeof args === "string") errors.args = args;
    if (envError) errors.env = envError;
  } else {
    if (form.command.trim() !== "" || form.args !== "" || form.env.length > 0) errors.form = MESSAGES.mixed;
    const urlError = mcpUrlError(form.url);
    if (urlError) errors.url = urlError;
    const headerError = pairsError(form.headers, saved.headers);
    if (headerError) errors.headers = headerError;
  }
  return errors;
}

export const firstError = (errors: McpErrors) => Object.values(errors).find(Boolean) ?? null;

/** The definition sent with a save; call only when `validateMcp` found nothing. */
export function mcpDefinition(form: McpForm, saved: Saved): Record<string, unknown> {
  const base = { kind: "mcp", name: form.name, description: form.description.trim(), transport: form.transport };
  if (form.transport === "stdio") {
    return { ...base, command: form.command, args: argsOp(form.args, saved), env: pairsOps(form.env) };
  }
  return { ...base, url: form.url, headers: pairsOps(form.headers), allow_private_network: form.allow_private_network };
}

/** The private values a definition sends (arguments, environment and header values): what an echo must not show. */
export function mcpSentSecrets(definition: Record<string, unknown>): string[] {
  const sent: string[] = [];
  const collect = (field: unknown) => {
    const op = field && typeof field === "object" ? (field as { op?: unknown; value?: unknown }) : null;
    if (op?.op !== "set") return;
    for (const value of Array.isArray(op.value) ? op.value : [op.value]) if (typeof value === "string") sent.push(value);
  };
  collect(definition.args);
  for (const pairs of [definition.env, definition.headers]) if (pairs && typeof pairs === "object") Object.values(pairs).forEach(collect);
  return sent;
}

/** The form for a definition read from the service (saved private values arrive masked). */
export function formFromDefinition(definition: Record<string, unknown>): { form: McpForm; saved: Saved } {
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const pairs = (v: unknown): Pair[] =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.entries(v as Record<string, unknown>).map(([name, value]) => ({ name, value: text(value) }))
      : [];
  const args = Array.isArray(definition.args) ? definition.args.map(text) : [];
  const env = pairs(definition.env);
  const headers = pairs(definition.headers);
  const form: McpForm = {
    name: text(definition.name),
    description: text(definition.description),
    transport: definition.transport === "http" ? "http" : "stdio",
    command: text(definition.command),
    args: args.join("\n"),
    env,
    url: text(definition.url),
    headers,
    allow_private_network: definition.allow_private_network === true,
  };
  return {
    form,
    saved: {
      args: args.includes(MASK) ? args : [],
      env: env.filter((p) => p.value === MASK).map((p) => p.name),
      headers: headers.filter((p) => p.value === MASK).map((p) => p.name),
    },
  };
}

export interface SummaryLine {
  label: string;
  value: string;
}

/** The save summary the user confirms before the write. */
export function saveSummary(form: McpForm, saved: Saved): SummaryLine[] {
  const kept: string[] = [];
  if (form.transport === "stdio") {
    const args = argsOp(form.args, saved);
    if (typeof args !== "string" && args.op === "keep") kept.push("参数");
    for (const pair of form.env) if (pair.value === MASK) kept.push(`环境变量 ${pair.name}`);
  } else {
    for (const pair of form.headers) if (pair.value === MASK) kept.push(`请求头 ${pair.name}`);
  }
  return [
    { label: "范围", value: "本机 Tessoric 私有资源库" },
    { label: "Agent 原生配置", value: "不改写" },
    { label: "传输方式", value: form.transport === "stdio" ? "stdio" : "HTTP" },
    form.transport === "stdio" ? { label: "程序", value: form.command } : { label: "地址", value: form.url },
    {
      label: "网络范围",
      value: form.transport === "stdio" ? "本机进程" : form.allow_private_network ? "允许局域网/私网地址" : "不访问局域网/私网地址",
    },
    { label: "保留的私有字段", value: kept.length ? kept.join("、") : "无" },
    { label: "调用", value: "保存后需另行允许调用" },
  ];
}

// JSON view.

export const JSON_MESSAGES = {
  empty: "请粘贴一个 MCP 配置。",
  notObject: "MCP 配置需要是一个 JSON 对象。",
  root: "根对象仅支持 mcpServers；其他字段仍保留在 JSON 中，请先确认后移除。",
  none: "没有找到 MCP server，请至少填写一个有名称的配置。",
  many: "每次保存一个 MCP server。请保留本次要添加的一项。",
  transport: "传输方式仅支持 stdio 或 HTTP。",
  transportMismatch: "type 与 transport 不一致，请只保留一个或让两者相同。",
  emptyArg: "单个空参数无法用每行一项的表单表达；原 JSON 已保留，请核对后调整。",
};

const SERVER_KEYS = ["type", "transport", "command", "url", "args", "env", "headers", "description", "allow_private_network"];

const duplicateMessage = (line: number) => `第 ${line} 行存在重复字段，请为每个资源或配置字段保留一个值。`;

export type JsonRead = { ok: true; value: unknown } | { ok: false; message: string };

/**
 * Reads strict JSON, refusing a key repeated in one object with the line of
 * its second appearance (the platform parser keeps the last value silently).
 */
export function readStrictJson(text: string): JsonRead {
  const objects: Array<Set<string>> = [];
  let duplicateLine: number | null = null;
  let syntaxLine: number | null = null;
  const errors: ParseError[] = [];
  const visitor: JSONVisitor = {
    onObjectBegin: () => {
      objects.push(new Set());
    },
    onObjectEnd: () => {
      objects.pop();
    },
    onObjectProperty: (property, _offset, _length, startLine) => {
      const keys = objects[objects.length - 1];
      if (!keys) return;
      if (keys.has(property) && duplicateLine === null) duplicateLine = startLine + 1;
      keys.add(property);
    },
    onError: (error, offset, length, startLine) => {
      errors.push({ error, offset, length });
      if (syntaxLine === null) syntaxLine = startLine + 1;
    },
  };
  visit(text, visitor, { disallowComments: true, allowTrailingComma: false, allowEmptyContent: false });
  if (errors.length > 0) {
    return { ok: false, message: `JSON 格式不正确${syntaxLine !== null ? `，请检查第 ${syntaxLine} 行附近` : ""}。` };
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, message: "JSON 格式不正确。" };
  }
  if (duplicateLine !== null) return { ok: false, message: duplicateMessage(duplicateLine) };
  return { ok: true, value };
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function stringMap(value: unknown, field: string): Pair[] | string {
  if (value === undefined) return [];
  if (!isObject(value)) return `${field} 需为对象，值均为文本。`;
  const pairs: Pair[] = [];
  for (const [name, v] of Object.entries(value)) {
    if (typeof v !== "string") return `${field} 需为对象，值均为文本。`;
    pairs.push({ name, value: v });
  }
  return pairs;
}

/** The form for a pasted MCP configuration, or the reason it cannot be read. */
export function formFromJson(text: string): { ok: true; form: McpForm } | { ok: false; message: string } {
  if (text.trim() === "") return { ok: false, message: JSON_MESSAGES.empty };
  const read = readStrictJson(text);
  if (!read.ok) return read;
  const root = read.value;
  if (!isObject(root)) return { ok: false, message: JSON_MESSAGES.notObject };
  let servers: Record<string, unknown> = root;
  if ("mcpServers" in root) {
    if (Object.keys(root).length !== 1) return { ok: false, message: JSON_MESSAGES.root };
    if (!isObject(root.mcpServers)) return { ok: false, message: "mcpServers 需为对象。" };
    servers = root.mcpServers;
  }
  const names = Object.keys(servers).filter((name) => name.trim() !== "");
  if (names.length === 0) return { ok: false, message: JSON_MESSAGES.none };
  if (Object.keys(servers).length > 1) return { ok: false, message: JSON_MESSAGES.many };
  const name = names[0];
  const server = servers[name];
  if (!isObject(server)) return { ok: false, message: `「${name}」的配置需为对象。` };
  const unknown = Object.keys(server).filter((key) => !SERVER_KEYS.includes(key));
  if (unknown.length > 0) return { ok: false, message: `不支持的字段：${unknown.join("、")}。` };
  for (const key of ["type", "transport", "command", "url", "description"]) {
    if (server[key] !== undefined && typeof server[key] !== "string") return { ok: false, message: `${key} 需为文本。` };
  }
  if (server.allow_private_network !== undefined && typeof server.allow_private_network !== "boolean") {
    return { ok: false, message: "allow_private_network 需为 true 或 false。" };
  }
  if (server.args !== undefined && !(Array.isArray(server.args) && server.args.every((a) => typeof a === "string"))) {
    return { ok: false, message: "args 需为文本数组。" };
  }
  const env = stringMap(server.env, "env");
  if (typeof env === "string") return { ok: false, message: env };
  const headers = stringMap(server.headers, "headers");
  if (typeof headers === "string") return { ok: false, message: headers };
  const type = server.type as string | undefined;
  const declared = server.transport as string | undefined;
  if (type !== undefined && declared !== undefined && type !== declared) return { ok: false, message: JSON_MESSAGES.transportMismatch };
  const named = declared ?? type;
  let transport: Transport;
  if (named === undefined) {
    if (server.url !== undefined && (server.command !== undefined || server.args !== undefined || server.env !== undefined)) {
      return { ok: false, message: MESSAGES.mixed };
    }
    transport = server.url !== undefined ? "http" : "stdio";
  } else if (named === "stdio") {
    transport = "stdio";
  } else if (named === "http" || named === "sse" || named === "streamable-http") {
    transport = "http";
  } else {
    return { ok: false, message: JSON_MESSAGES.transport };
  }
  const stdioFields = server.command !== undefined || server.args !== undefined || server.env !== undefined;
  const httpFields = server.url !== undefined || server.headers !== undefined || server.allow_private_network !== undefined;
  if ((transport === "stdio" && httpFields) || (transport === "http" && stdioFields)) return { ok: false, message: MESSAGES.mixed };
  const args = (server.args as string[] | undefined) ?? [];
  if (args.length === 1 && args[0] === "") return { ok: false, message: JSON_MESSAGES.emptyArg };
  return {
    ok: true,
    form: {
      name,
      description: (server.description as string | undefined) ?? "",
      transport,
      command: (server.command as string | undefined) ?? "",
      args: args.join("\n"),
      env,
      url: (server.url as string | undefined) ?? "",
      headers,
      allow_private_network: server.allow_private_network === true,
    },
  };
}

/** The form as a configuration a user could paste elsewhere, two-space indented. */
export function formToJson(form: McpForm): string {
  const server: Record<string, unknown> = {};
  if (form.description.trim()) server.description = form.description;
  if (form.transport === "stdio") {
    server.type = "stdio";
    server.command = form.command;
    const args = argLines(form.args);
    if (args.length) server.args = args;
    if (form.env.length) server.env = Object.fromEntries(form.env.map((p) => [p.name, p.value]));
  } else {
    server.type = "http";
    server.url = form.url;
    if (form.headers.length) server.headers = Object.fromEntries(form.headers.map((p) => [p.name, p.value]));
    if (form.allow_private_network) server.allow_private_network = true;
  }
  return JSON.stringify({ mcpServers: { [form.name]: server } }, null, 2);
}
