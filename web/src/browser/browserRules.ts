// Texts and messages of the browser panel: errors by code, viewports, dialog
// kinds, picked elements and diagnostics composed for the conversation.

import { toApiError } from "../api";

export const VIEWPORTS = [
  { preset: "desktop", label: "桌面", width: 1280, height: 800, dpr: 1 },
  { preset: "tablet", label: "平板", width: 768, height: 1024, dpr: 2 },
  { preset: "mobile", label: "手机", width: 390, height: 844, dpr: 2 },
] as const;

export type ViewportPreset = (typeof VIEWPORTS)[number]["preset"];

export const viewportLabel = (v: (typeof VIEWPORTS)[number]) => `${v.label} ${v.width}×${v.height}`;

const DIALOG_KINDS: Record<string, string> = {
  alert: "页面提醒",
  confirm: "页面确认",
  prompt: "页面输入",
  beforeunload: "离开确认",
};

export function dialogKindLabel(kind: unknown): string {
  return (typeof kind === "string" && DIALOG_KINDS[kind]) || "页面弹窗";
}

const CODE_TEXTS: Record<string, string> = {
  network_error: "无法连接本地服务，请检查启动终端是否仍在运行。",
  authentication_required: "连接密钥已失效，请用本次服务启动时的密钥重新连接。",
  cdp_error: "浏览器没有连上，请重试。",
  browser_launch_failed: "浏览器没有启动，请重试。",
  browser_timeout: "浏览器没有响应，请重试。",
  browser_not_running: "浏览器已关闭，请重新打开网页。",
  browser_not_found: "未检测到本地浏览器。",
  browser_policy_denied: "这个网址不能在内置浏览器打开。",
};

export const OPERATION_TEXTS = {
  navigate: "打开网页失败，请重试。",
  createTab: "新建标签页失败，请重试。",
  selectTab: "切换标签页失败，请重试。",
  closeTab: "关闭标签页失败，请重试。",
  viewport: "切换视口失败，请重试。",
  back: "后退失败，请重试。",
  forward: "前进失败，请重试。",
  reload: "刷新失败，请重试。",
  stop: "停止加载失败，请重试。",
  takeover: "人工接管失败，请重试。",
  share: "切回共享观察失败，请重试。",
  input: "输入没有送达页面，请重试。",
  dialog: "回应页面弹窗失败，请重试。",
  pick: "框选元素失败，请重试。",
  screenshot: "截图失败，请重试。",
  shutdown: "关闭浏览器失败，请重试。",
} as const;

export type Operation = keyof typeof OPERATION_TEXTS;

/** The notice for a failed operation: the text of its code, else the operation's own; the error's message as detail. */
export function browserError(operation: Operation, error: unknown): { message: string; detail: string } {
  const e = toApiError(error);
  return { message: CODE_TEXTS[e.code] ?? OPERATION_TEXTS[operation], detail: e.message };
}

export interface PickedElement {
  selector: string;
  tag: string;
  text: string;
  rect: { x: number; y: number; width: number; height: number };
  page_title: string;
  url: string;
  intent?: string;
  note?: string;
  thumbnail?: string;
}

export const DESIGN_INTENTS = [
  "调整样式：优化视觉外观与层级",
  "对齐与间距：修正元素对齐与留白",
  "修复交互：排查点击与状态反馈异常",
  "无障碍检查：核查对比度、焦点与可访问性",
];

export function pickedOf(raw: unknown): PickedElement | null {
  if (!raw || typeof raw !== "object") return null;
  const outer = raw as Record<string, unknown>;
  const value = (outer.element && typeof outer.element === "object" ? outer.element : outer) as Record<string, unknown>;
  const r = (value.rect ?? {}) as Record<string, unknown>;
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  if (!s(value.selector) && !s(value.tag)) return null;
  return {
    selector: s(value.selector),
    tag: s(value.tag).toLowerCase(),
    text: s(value.text),
    rect: { x: n(r.x), y: n(r.y), width: n(r.width), height: n(r.height) },
    page_title: s(value.page_title ?? outer.page_title),
    url: s(value.url ?? outer.url),
  };
}

export const pickedNotice = (element: PickedElement) => `已框选 <${element.tag.toLowerCase()}> 元素`;

export function pickedMessage(elements: readonly PickedElement[]): string {
  const head =
    elements.length === 1 ? "以下是我在内置浏览器中框选的页面元素：" : `以下是我在内置浏览器中框选的 ${elements.length} 个页面元素：`;
  const blocks = elements.map((element, index) => {
    const lines = [`${index + 1}. \`${element.selector}\``];
    lines.push(`- 页面：${element.page_title} ${element.url}`.trimEnd());
    if (element.text) lines.push(`- 文本：「${element.text}」`);
    const r = element.rect;
    lines.push(`- 位置：(${Math.round(r.x)}, ${Math.round(r.y)}) ${Math.round(r.width)}×${Math.round(r.height)}`);
    const note = [element.intent, element.note?.trim()].filter(Boolean).join("；");
    if (note) lines.push(`- 说明：${note}`);
    return lines.join("\n");
  });
  return [head, ...blocks].join("\n\n");
}

export interface ConsoleEntry {
  key: string;
  tab_id: string;
  level: "error" | "warning" | "log";
  text: string;
  source: string;
  url: string;
  line: number | null;
}

export interface NetworkEntry {
  key: string;
  tab_id: string;
  method: string;
  url: string;
  path: string;
  status: number | null;
  failed: boolean;
}

export const DIAGNOSTICS_LIMIT = 300;

export function consoleOf(raw: unknown): ConsoleEntry | null {
  if (!raw || typeof raw !== "object") return null;
  const v = raw as Record<string, unknown>;
  const key = v.id ?? v.seq;
  if (key === undefined || key === null) return null;
  const level = v.level === "error" || v.level === "warning" ? v.level : "log";
  return {
    key: String(key),
    tab_id: typeof v.tab_id === "string" ? v.tab_id : "",
    level,
    text: typeof v.text === "string" ? v.text : "",
    source: typeof v.source === "string" ? v.source : "",
    url: typeof v.url === "string" ? v.url : "",
    line: typeof v.line === "number" ? v.line : null,
  };
}

export function networkOf(raw: unknown): NetworkEntry | null {
  if (!raw || typeof raw !== "object") return null;
  const v = raw as Record<string, unknown>;
  const key = v.id ?? v.request_id;
  if (key === undefined || key === null) return null;
  return {
    key: String(key),
    tab_id: typeof v.tab_id === "string" ? v.tab_id : "",
    method: typeof v.method === "string" && v.method ? v.method : "GET",
    url: typeof v.url === "string" ? v.url : "",
    path: typeof v.path === "string" ? v.path : "",
    status: typeof v.status === "number" ? v.status : null,
    failed: v.failed === true || v.failure === true,
  };
}

export const isAbnormal = (entry: NetworkEntry) => entry.failed || (entry.status !== null && entry.status >= 400);

/** Adds entries by key (a later copy replaces an earlier one), keeping the newest 300. */
export function keepNewest<T extends { key: string }>(list: readonly T[], incoming: readonly T[]): T[] {
  const map = new Map<string, T>();
  for (const item of list) map.set(item.key, item);
  for (const item of incoming) {
    map.delete(item.key);
    map.set(item.key, item);
  }
  const all = [...map.values()];
  return all.length > DIAGNOSTICS_LIMIT ? all.slice(all.length - DIAGNOSTICS_LIMIT) : all;
}

export function diagnosticsMessage(url: string, consoleEntries: readonly ConsoleEntry[], network: readonly NetworkEntry[]): string {
  const lines = ["请帮我排查内置浏览器中观察到的前端报错与异常请求：", `- 页面：${url}`];
  const errors = consoleEntries.filter((e) => e.level === "error");
  const warnings = consoleEntries.filter((e) => e.level === "warning");
  const bad = network.filter(isAbnormal);
  const where = (e: ConsoleEntry) => (e.url ? ` (${e.url}${e.line !== null ? `:${e.line}` : ""})` : "");
  if (errors.length) lines.push("", "### 控制台错误", ...errors.map((e) => `- ${e.text}${where(e)}`));
  if (warnings.length) lines.push("", "### 控制台警告", ...warnings.map((e) => `- ${e.text}${where(e)}`));
  if (bad.length) {
    lines.push("", "### 异常网络请求", ...bad.map((e) => `- ${e.method} ${e.url || e.path} ${e.failed ? "失败" : (e.status ?? "")}`.trimEnd()));
  }
  return lines.join("\n");
}

export const controlLabel = (mode: unknown) => (mode === "human_takeover" ? "人工接管" : "共享观察");
