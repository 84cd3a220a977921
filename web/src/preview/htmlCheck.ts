// The static check of an HTML result before it is published to the service's
// sandbox, the frame's height steps and which links the frame may ask for.

export type Severity = "error" | "warning";

export interface Finding {
  code: string;
  severity: Severity;
  message: string;
  evidence?: string;
}

export interface CheckResult {
  ok: boolean;
  byteLength: number;
  findings: Finding[];
}

export const HTML_LIMIT_BYTES = 512 * 1024;

export function kib(bytes: number): string {
  const value = bytes / 1024;
  return value < 100 ? `${value.toFixed(1)} KiB` : `${Math.round(value)} KiB`;
}

const MESSAGES = {
  notDocument:
    "内容不像一个 HTML 文档：它需要以 <!doctype html> 或 <html> 开头。工作台只把 HTML 文档当作页面提供，其他内容按文件读取。",
  viewport: (units: string) =>
    `页面用视口高度（${units}）定高。内联框跟着内容长高，这样会反复触发重新量高；请让内容自己决定高度，或用固定像素高度。`,
  fullHeight: (where: string) =>
    `html / body / :root 上写了 height: 100%（${where}）。根盒子跟着框高，框又跟着内容长高；请删掉这条规则，让内容撑开页面。`,
  parent:
    "页面读取了 window.parent / window.top 或直接调用 parent/top.postMessage。沙箱文档是不透明来源，读父页面会抛 SecurityError；请让页面自己承载交互，不要访问宿主。",
  cookie: "页面读取了 document.cookie。沙箱文档没有本站 Cookie，读到的是空值；工作台不会把会话凭据交给产物页面。",
  storage:
    "页面使用了 localStorage / sessionStorage / indexedDB。不透明来源下访问会抛 SecurityError，图表通常在初始化阶段就中断；请把状态放在内存里。",
  base: "<base> 会重写页面里所有相对地址，沙箱内没有需要它的场景；请删除，或写成完整路径。",
  external:
    "页面引用了外部网址。沙箱文档的 CSP 禁止一切网络请求（connect-src / img-src / font-src 均不含远程来源），该资源不会加载；请把脚本、字体和图片内联进页面。",
  refresh: '页面用 <meta http-equiv="refresh"> 自动跳转。产物页面停留在原文档里，跳转会把它悄悄换成另一个页面；请在页内做导航。',
};

const SCRIPT_TYPES = new Set([
  "module",
  "text/javascript",
  "application/javascript",
  "text/ecmascript",
  "application/ecmascript",
  "text/jsx",
  "text/babel",
]);

/** The text with HTML comments replaced by blanks of the same length. */
function blankComments(html: string): string {
  return html.replace(/<!--[\s\S]*?(?:-->|$)/g, (m) => " ".repeat(m.length));
}

function evidence(text: string, at: number, length: number): string {
  const from = Math.max(0, at - Math.floor((64 - length) / 2));
  return text.slice(from, from + 64).replace(/\s+/g, " ").trim().slice(0, 64);
}

function attributeValue(attrs: string, name: string): string | null {
  const m = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, "i").exec(attrs);
  return m ? (m[1] ?? m[2] ?? m[3] ?? "") : null;
}

/** Script bodies that run and the values of event attributes, JS comments removed. */
function executableText(doc: string): string {
  const parts: string[] = [];
  for (const m of doc.matchAll(/<script\b([^>]*)>([\s\S]*?)(?:<\/script\s*>|$)/gi)) {
    const type = attributeValue(m[1], "type");
    if (type === null || type.trim() === "" || SCRIPT_TYPES.has(type.trim().toLowerCase())) parts.push(m[2]);
  }
  for (const m of doc.matchAll(/<[a-z][\w-]*\b[^>]*>/gi)) {
    for (const a of m[0].matchAll(/\son[a-z]+\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi)) parts.push(a[1] ?? a[2] ?? a[3] ?? "");
  }
  return parts.join("\n").replace(/\/\*[\s\S]*?(?:\*\/|$)|(?<![:\w])\/\/[^\n]*/g, " ");
}

interface StyleText {
  css: string;
  /** For a style attribute: the element it stands on. */
  element?: string;
}

function styleTexts(doc: string): StyleText[] {
  const out: StyleText[] = [];
  for (const m of doc.matchAll(/<style\b[^>]*>([\s\S]*?)(?:<\/style\s*>|$)/gi)) out.push({ css: m[1] });
  for (const m of doc.matchAll(/<([a-z][\w-]*)\b([^>]*)>/gi)) {
    const value = attributeValue(m[2], "style");
    if (value !== null) out.push({ css: value, element: m[1].toLowerCase() });
  }
  return out.map((s) => ({ ...s, css: s.css.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, " ") }));
}

const FULL_HEIGHT = /(?:^|[;{\s])(?:min-)?height\s*:\s*100%/i;

function fullHeightPlaces(styles: StyleText[]): string[] {
  const places: string[] = [];
  for (const style of styles) {
    if (style.element) {
      if ((style.element === "html" || style.element === "body") && FULL_HEIGHT.test(style.css)) {
        places.push(`<${style.element} style>`);
      }
      continue;
    }
    for (const rule of style.css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      if (!FULL_HEIGHT.test(rule[2])) continue;
      for (const selector of rule[1].split(",")) {
        const last = selector.trim().split(/[\s>+~]+/).pop() ?? "";
        if (/^(?:html|body|:root)$/i.test(last)) places.push(selector.trim());
      }
    }
  }
  return [...new Set(places)];
}

const PATTERNS: { code: string; message: string; source: "executable" | "document"; pattern: RegExp; severity: Severity }[] = [
  {
    code: "parent-access",
    message: MESSAGES.parent,
    source: "executable",
    severity: "error",
    pattern:
      /\b(?:window|globalThis|self)\s*(?:\?\.|\.)\s*(?:parent|top)\b|\b(?:window|globalThis|self)\s*(?:\?\.)?\[\s*["'`](?:parent|top)["'`]\s*\]|(?<![.\w$])(?:parent|top)\s*(?:\?\.|\.)\s*(?:document|location|frames|postMessage)\b|(?<![.\w$])(?:parent|top)\s*(?:\?\.)?\[\s*["'`](?:document|location|frames|postMessage)["'`]\s*\]/,
  },
  {
    code: "cookie-access",
    message: MESSAGES.cookie,
    source: "executable",
    severity: "error",
    pattern: /\bdocument\s*(?:\?\.|\.)\s*cookie\b|\bdocument\s*(?:\?\.)?\[\s*["'`]cookie["'`]\s*\]/,
  },
  {
    code: "storage-access",
    message: MESSAGES.storage,
    source: "executable",
    severity: "error",
    pattern: /\b(?:localStorage|sessionStorage|indexedDB)\b/,
  },
  { code: "base-element", message: MESSAGES.base, source: "document", severity: "error", pattern: /<base\b/i },
  {
    code: "external-resource",
    message: MESSAGES.external,
    source: "document",
    severity: "warning",
    pattern: /\b(?:src|href)\s*=\s*["']?\s*(?:\/\/|https?:\/\/)|url\(\s*["']?\s*(?:\/\/|https?:\/\/)/i,
  },
];

export function checkHtml(html: string): CheckResult {
  const byteLength = new TextEncoder().encode(html).length;
  if (byteLength > HTML_LIMIT_BYTES) {
    return {
      ok: false,
      byteLength,
      findings: [
        {
          code: "size-limit",
          severity: "error",
          message: `页面 ${kib(byteLength)}，超过 ${kib(HTML_LIMIT_BYTES)} 上限。请压缩内联资源；把图片换成更小的尺寸或矢量图。`,
        },
      ],
    };
  }
  const findings: Finding[] = [];
  const body = html.replace(/^\uFEFF/, "").trimStart();
  if (!/^(?:<!doctype html|<html)[\s>]/i.test(body)) {
    findings.push({ code: "not-a-document", severity: "error", message: MESSAGES.notDocument });
  }
  const doc = blankComments(html);
  const styles = styleTexts(doc);
  const units: string[] = [];
  for (const style of styles) {
    for (const m of style.css.matchAll(/(?<![\w-])-?(?:\d+\.?\d*|\.\d+)\s*(vh|svh|lvh|dvh)\b/gi)) {
      const unit = m[1].toLowerCase();
      if (!units.includes(unit)) units.push(unit);
    }
  }
  if (units.length) {
    findings.push({ code: "viewport-height-unit", severity: "error", message: MESSAGES.viewport(units.join("、")) });
  }
  const places = fullHeightPlaces(styles);
  if (places.length) {
    findings.push({ code: "full-height-root", severity: "error", message: MESSAGES.fullHeight(places.join("、")) });
  }
  const executable = executableText(doc);
  for (const rule of PATTERNS) {
    const text = rule.source === "executable" ? executable : doc;
    const hit = rule.pattern.exec(text);
    if (hit) {
      findings.push({
        code: rule.code,
        severity: rule.severity,
        message: rule.message,
        evidence: evidence(text, hit.index, hit[0].length),
      });
    }
  }
  const refresh = /<meta\b[^>]*\bhttp-equiv\s*=\s*["']?\s*refresh\b[^>]*>/i.exec(doc);
  if (refresh) {
    findings.push({
      code: "meta-refresh",
      severity: "error",
      message: MESSAGES.refresh,
      evidence: evidence(doc, refresh.index, refresh[0].length),
    });
  }
  return { ok: !findings.some((f) => f.severity === "error"), byteLength, findings };
}

// The frame's height.

export const HEIGHT_STEPS = [
  80, 120, 160, 200, 240, 280, 320, 360, 400, 440, 480, 520, 560, 600, 640, 680, 720, 760, 800, 860, 920, 980, 1040,
  1100, 1160, 1220, 1280, 1360, 1440, 1520, 1600, 1700, 1800, 1900, 2000,
];

export const DEFAULT_FRAME_HEIGHT = 320;

/** The frame's next height step after a reported content height. */
export function nextHeightStep(current: number | null, reported: unknown): number {
  const height =
    typeof reported === "number" && Number.isFinite(reported) ? Math.min(2000, Math.max(80, Math.round(reported))) : 80;
  if (current !== null && height <= current && height > 0.75 * current) return current;
  return HEIGHT_STEPS.find((step) => step >= height) ?? 2000;
}

// Links the frame asks for.

function carriesToken(fragment: string): boolean {
  const check = (text: string) => {
    if (/(?:^|[&;?])token=/i.test(text)) return true;
    try {
      for (const key of new URLSearchParams(text).keys()) if (key.toLowerCase() === "token") return true;
    } catch {
      return true;
    }
    return false;
  };
  if (check(fragment)) return true;
  let decoded: string;
  try {
    decoded = decodeURIComponent(fragment);
  } catch {
    return false;
  }
  return decoded !== fragment && check(decoded);
}

/** The link as a URL when the frame may ask the user to open it, else null. */
export function externalLink(href: unknown, pageOrigin: string, serviceOrigin: string): URL | null {
  if (typeof href !== "string" || /[\u0000-\u001f\u007f]/.test(href)) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!url.hostname || url.username || url.password) return null;
  if (url.hash && carriesToken(url.hash.slice(1))) return null;
  const own = [pageOrigin, serviceOrigin].filter(Boolean).map((o) => {
    try {
      return new URL(o).origin;
    } catch {
      return o;
    }
  });
  if (own.includes(url.origin)) return null;
  return url;
}

export const FRAME_MESSAGES = {
  blocked: (n: number) => `未通过静态检查（${n} 项阻断），修复后才会渲染。`,
  publishing: "正在发布到沙箱…",
  badReadyUrl: "渲染地址不在沙箱路由内，没有嵌入。",
  badPublishedUrl: "发布接口返回的地址不在沙箱路由内，没有嵌入。",
  publishFailed: "发布到沙箱失败，请刷新后重试。",
  rendering: "正在渲染页面…",
  redirected: "渲染已终止：页面加载后自行跳转到了别的地址。",
};
