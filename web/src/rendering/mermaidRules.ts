// What a Mermaid source must not contain before it is drawn, and the
// configuration that every diagram is drawn with.

export const MERMAID_MAX_TEXT = 50_000;

export const MERMAID_MESSAGES = {
  directive: "图表含有初始化配置，请移除配置段后预览。",
  external: "图表含有图片加载或外部样式引用，请改为本地文字与图形后预览。",
  tooLong: "图表超过预览长度，源文本仍可阅读和复制。",
  failed: "图表绘制失败，请检查语法。",
} as const;

/** The refusal for a source, or null when it may be drawn. */
export function mermaidRefusal(source: string): string | null {
  if (source.includes("%%{") || /^[ \t]*---[ \t]*$/m.test(source)) return MERMAID_MESSAGES.directive;
  const loadsImage =
    /(?:^|[\s{,;"'])img\s*:/im.test(source) || /<\s*img\b/i.test(source) || /!\[[^\]]*\]\([^)]*\)/.test(source);
  const externalStyle = source
    .split("\n")
    .filter((line) => /^\s*(?:classDef|style)\b/.test(line))
    .some((line) => /url\(|\\|@/i.test(line));
  if (loadsImage || externalStyle) return MERMAID_MESSAGES.external;
  if (source.length > MERMAID_MAX_TEXT) return MERMAID_MESSAGES.tooLong;
  return null;
}

export const MERMAID_FONT = "Segoe UI, system-ui, sans-serif";

/** Keys a diagram's own configuration may never change. */
export const MERMAID_LOCKED_KEYS = [
  "securityLevel",
  "startOnLoad",
  "htmlLabels",
  "flowchart",
  "theme",
  "themeCSS",
  "fontFamily",
  "maxTextSize",
];

export function mermaidConfig(dark: boolean) {
  return {
    startOnLoad: false,
    securityLevel: "strict" as const,
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    theme: dark ? ("dark" as const) : ("neutral" as const),
    fontFamily: MERMAID_FONT,
    maxTextSize: MERMAID_MAX_TEXT,
    secure: MERMAID_LOCKED_KEYS,
    suppressErrorRendering: true,
  };
}

let counter = 0;
/** "tessoric-mermaid-" and a running number. */
export function nextMermaidId(): string {
  counter += 1;
  return `tessoric-mermaid-${counter}`;
}

/**
 * Runs jobs one at a time in arrival order: each diagram waits for the one
 * before it, whatever the outcome.
 */
export function createSerialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return function enqueue<T>(job: () => Promise<T>): Promise<T> {
    const run = tail.then(job, job);
    tail = run.catch(() => undefined);
    return run;
  };
}
