// Attachments and references of one message: the caps per kind, the texts of
// uploads, and pasted rich HTML turned into Markdown with its inline images
// taken out as files. Only images carried inside the clipboard itself (data:
// and blob: sources) are used; a remote address is never fetched.

import type { FileRef, References } from "./sendPipeline";

export const MAX_FILES = 16;
export const MAX_EVIDENCE = 8;
export const MAX_RESOURCES = 16;

export const FILES_FULL = "每条消息最多引用 16 个文件。";
export const UPLOADED_BEYOND_LIMIT = "已保存，引用达到 16 个；可在文件搜索中找到它";
export const EVIDENCE_FULL = "每条消息最多引用 8 条资料片段，已为你打开该资料。";
export const RESOURCES_FULL = "每条消息最多附 16 个资源提议。请返回草稿移除一项后再添加。";

export const failedUploads = (failures: Array<{ name: string; reason: string }>) =>
  `未能保存：${failures.map((f) => `${f.name}（${f.reason}）`).join("、")}`;

function filesOf(refs: References): FileRef[] {
  return refs.files ?? [];
}

/** Adds uploaded files as references; those beyond the cap stay saved but unreferenced. */
export function addFileRefs(refs: References, added: FileRef[]): { refs: References; overflow: FileRef[] } {
  const files = [...filesOf(refs)];
  const overflow: FileRef[] = [];
  for (const file of added) {
    if (files.some((f) => f.path === file.path)) continue;
    if (files.length >= MAX_FILES) overflow.push(file);
    else files.push(file);
  }
  return { refs: { ...refs, files }, overflow };
}

export function removeFileRef(refs: References, path: string): References {
  return { ...refs, files: filesOf(refs).filter((f) => f.path !== path) };
}

/** Adds a material excerpt as evidence; null when the cap is reached. */
export function addEvidence(refs: References, evidence: unknown): References | null {
  if (refs.evidence.length >= MAX_EVIDENCE) return null;
  return { ...refs, evidence: [...refs.evidence, evidence] };
}

/** Adds a resource proposal; null when the cap is reached. */
export function addResource(refs: References, resource: unknown): References | null {
  if (refs.resources.length >= MAX_RESOURCES) return null;
  return { ...refs, resources: [...refs.resources, resource] };
}

/** Whether a file was uploaded before the files cap was reached. */
export const filesFull = (refs: References) => filesOf(refs).length >= MAX_FILES;

// ---- Pasted HTML -------------------------------------------------------------

export interface PastedImage {
  /** The source inside the clipboard: a data: URL or a blob: URL. */
  src: string;
  alt: string;
}

const SAFE_LINK = /^(https?:|mailto:)/i;
const LOCAL_IMAGE = /^(data:image\/|blob:)/i;

/** Whether pasted HTML carries structure worth converting (not just a styled run of text). */
export function isRichHtml(html: string): boolean {
  return /<(img|table|ul|ol|h[1-6]|pre|blockquote|a\s|strong|b>|em>|code)/i.test(html);
}

interface ConvertState {
  images: PastedImage[];
}

function inline(node: Node, state: ConvertState): string {
  if (node.nodeType === 3) return (node.textContent ?? "").replace(/\s+/g, " ");
  if (node.nodeType !== 1) return "";
  const el = node as Element;
  const tag = el.tagName.toLowerCase();
  const children = () => Array.from(el.childNodes, (c) => inline(c, state)).join("");
  switch (tag) {
    case "br":
      return "\n";
    case "strong":
    case "b": {
      const text = children().trim();
      return text ? `**${text}**` : "";
    }
    case "em":
    case "i": {
      const text = children().trim();
      return text ? `*${text}*` : "";
    }
    case "code":
      return `\`${el.textContent ?? ""}\``;
    case "a": {
      const text = children().trim();
      const href = el.getAttribute("href") ?? "";
      return SAFE_LINK.test(href) && text ? `[${text}](${href})` : text;
    }
    case "img": {
      const src = el.getAttribute("src") ?? "";
      const alt = (el.getAttribute("alt") ?? "").trim();
      if (LOCAL_IMAGE.test(src)) {
        state.images.push({ src, alt });
        return "";
      }
      return alt;
    }
    case "script":
    case "style":
    case "template":
    case "noscript":
      return "";
    default:
      return block(el, state);
  }
}

const BLOCK_TAGS = new Set(["p", "div", "section", "article", "header", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "pre", "blockquote", "table", "tr", "hr"]);

function block(el: Element, state: ConvertState): string {
  const tag = el.tagName.toLowerCase();
  const kids = Array.from(el.childNodes);
  const inner = () => kids.map((c) => (c.nodeType === 1 && BLOCK_TAGS.has((c as Element).tagName.toLowerCase()) ? `\n${block(c as Element, state)}\n` : inline(c, state))).join("");
  const clean = (text: string) => text.replace(/[ \t]+\n/g, "\n").replace(/\n{3,}/g, "\n\n").trim();
  if (/^h[1-6]$/.test(tag)) return `${"#".repeat(Number(tag[1]))} ${clean(inner())}\n`;
  switch (tag) {
    case "ul":
    case "ol": {
      let n = 0;
      return (
        kids
          .filter((c) => c.nodeType === 1 && (c as Element).tagName.toLowerCase() === "li")
          .map((li) => {
            n += 1;
            return `${tag === "ol" ? `${n}.` : "-"} ${clean(block(li as Element, state)).replace(/\n/g, "\n  ")}`;
          })
          .join("\n") + "\n"
      );
    }
    case "li":
      return inner();
    case "pre":
      return `\`\`\`\n${(el.textContent ?? "").replace(/\n$/, "")}\n\`\`\`\n`;
    case "blockquote":
      return clean(inner())
        .split("\n")
        .map((line) => `> ${line}`)
        .join("\n") + "\n";
    case "table": {
      const rows = Array.from(el.querySelectorAll("tr")).map((tr) =>
        Array.from(tr.children).map((cell) => clean(inline(cell, state)).replace(/\|/g, "\\|").replace(/\n/g, " ")),
      );
      if (rows.length === 0) return "";
      const width = Math.max(...rows.map((r) => r.length));
      const line = (cells: string[]) => `| ${Array.from({ length: width }, (_, i) => cells[i] ?? "").join(" | ")} |`;
      return [line(rows[0]), `|${" --- |".repeat(width)}`, ...rows.slice(1).map(line)].join("\n") + "\n";
    }
    case "hr":
      return "---\n";
    case "p":
    case "div":
      return `${clean(inner())}\n`;
    default:
      return inner();
  }
}

/** Markdown for pasted HTML and the images it carries inline. The parser never loads anything. */
export function htmlToMarkdown(html: string, parser: { parseFromString(text: string, type: "text/html"): Document }): {
  markdown: string;
  images: PastedImage[];
} {
  const doc = parser.parseFromString(html, "text/html");
  const state: ConvertState = { images: [] };
  const markdown = block(doc.body, state)
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return { markdown, images: state.images };
}

/** The bytes of a data: URL image, or null when it is not one. */
export function dataUrlBytes(src: string): { bytes: Uint8Array; type: string } | null {
  const match = /^data:(image\/[a-z0-9.+-]+)?(;base64)?,(.*)$/is.exec(src);
  if (!match) return null;
  try {
    const payload = match[3];
    if (match[2]) {
      const binary = atob(payload.replace(/\s+/g, ""));
      return { bytes: Uint8Array.from(binary, (c) => c.charCodeAt(0)), type: match[1] ?? "image/png" };
    }
    return { bytes: new TextEncoder().encode(decodeURIComponent(payload)), type: match[1] ?? "image/png" };
  } catch {
    return null;
  }
}

export function imageExtension(type: string): string {
  const sub = type.split("/")[1]?.toLowerCase() ?? "png";
  return sub === "jpeg" ? "jpg" : sub.replace(/\+.*$/, "");
}
