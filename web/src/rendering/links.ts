// Which link targets a message may carry, and what each one renders as.

import {
  conversationUrl,
  contractUrl,
  parseContractUrl,
  parseConversationUrl,
  type ContractRef,
} from "./identifiers";

export interface FilePosition {
  line?: number;
  column?: number;
  endLine?: number;
  page?: number;
}

export interface FileReference extends FilePosition {
  path: string;
}

export type LinkTarget =
  | { kind: "conversation"; id: string }
  | { kind: "contract"; ref: ContractRef }
  | { kind: "web"; url: string }
  | { kind: "file"; file: FileReference }
  | { kind: "text" };

const CONTROL = /[\u0000-\u001f\u007f]/;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
// A drive letter; Markdown hands a backslash over percent-encoded.
const DRIVE = /^[a-z]:(?:[\\/]|%5c)/i;

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function splitPosition(text: string): [string, FilePosition] | null {
  const hash = text.indexOf("#");
  if (hash >= 0) {
    const fragment = text.slice(hash + 1);
    const lines = /^L(\d+)(?:C(\d+))?(?:-L(\d+))?$/.exec(fragment);
    const page = /^page=(\d+)$/.exec(fragment);
    if (lines) {
      const position: FilePosition = { line: Number(lines[1]) };
      if (lines[2]) position.column = Number(lines[2]);
      if (lines[3]) position.endLine = Number(lines[3]);
      return [text.slice(0, hash), position];
    }
    if (page) return [text.slice(0, hash), { page: Number(page[1]) }];
    return null;
  }
  const colon = /:(\d+)(?::(\d+))?$/.exec(text);
  if (colon && !DRIVE.test(text.slice(colon.index))) {
    const position: FilePosition = { line: Number(colon[1]) };
    if (colon[2]) position.column = Number(colon[2]);
    return [text.slice(0, colon.index), position];
  }
  return [text, {}];
}

/** A workspace file reference: a path or a local file URL, with an optional position. */
export function parseFileReference(href: string): FileReference | null {
  if (!href || href !== href.trim() || CONTROL.test(href)) return null;
  let raw: string;
  const scheme = SCHEME.exec(href);
  if (scheme && !DRIVE.test(href)) {
    if (scheme[1].toLowerCase() !== "file") return null;
    let url: URL;
    try {
      url = new URL(href);
    } catch {
      return null;
    }
    if ((url.hostname && url.hostname !== "localhost") || url.username || url.password || url.search) return null;
    raw = url.pathname.replace(/^\/([a-z]:)/i, "$1") + url.hash;
  } else {
    if (href.startsWith("//") || href.startsWith("#") || href.startsWith("?")) return null;
    raw = href;
  }
  const split = splitPosition(raw);
  if (!split) return null;
  const path = decode(split[0]);
  if (!path || path !== path.trim() || CONTROL.test(path)) return null;
  if (SCHEME.test(path) && !DRIVE.test(path)) return null;
  return { path, ...split[1] };
}

function webUrl(href: string): URL | null {
  if (!/^https?:\/\//i.test(href)) return null;
  try {
    const url = new URL(href);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    if (url.username || url.password) return null;
    return url;
  } catch {
    return null;
  }
}

/** What a link or image source renders as. */
export function classifyLink(href: string | null | undefined): LinkTarget {
  if (!href) return { kind: "text" };
  const conversation = parseConversationUrl(href);
  if (conversation) return { kind: "conversation", id: conversation };
  const contract = parseContractUrl(href);
  if (contract) return { kind: "contract", ref: contract };
  if (webUrl(href)) return { kind: "web", url: href };
  const file = parseFileReference(href);
  if (file) return { kind: "file", file };
  return { kind: "text" };
}

/** The URL rule for every link and image source: kept canonical, or empty. */
export function transformUrl(href: string): string {
  const target = classifyLink(href);
  switch (target.kind) {
    case "conversation":
      return conversationUrl(target.id);
    case "contract":
      return contractUrl(target.ref.kind, target.ref.id);
    case "web":
    case "file":
      return href;
    default:
      return "";
  }
}

export function describePosition(file: FilePosition): string {
  if (file.page) return `第 ${file.page} 页`;
  if (!file.line) return "";
  let text = `第 ${file.line} 行`;
  if (file.endLine) text = `第 ${file.line}–${file.endLine} 行`;
  return text;
}
