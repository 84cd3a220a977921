// The explorer's rules: reading the service's listings and search replies,
// the rows of the tree as shown, full-text search results and their
// highlights, the texts of the desktop actions, and what a quote puts into
// the composer.

import { CREDENTIAL_LABEL } from "./fileKinds";
import { MAX_GREP_HIGHLIGHTS_PER_LINE } from "./readerRules";
import { normalizePath, type DirNode, type FlatEntry, type TreeNode } from "./fileTree";

export interface EntryList {
  entries: FlatEntry[];
  truncated: boolean;
}

type Rec = Record<string, unknown>;

function record(value: unknown): Rec | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Rec) : null;
}

function entryKind(item: Rec): "dir" | "file" | undefined {
  const kind = item.kind ?? item.type;
  if (kind === "dir" || kind === "directory" || kind === "folder" || item.is_dir === true) return "dir";
  if (kind === "file" || item.is_dir === false) return "file";
  return undefined;
}

function firstList(reply: Rec, names: string[]): unknown[] | null {
  for (const name of names) {
    const value = reply[name];
    if (Array.isArray(value)) return value;
  }
  return null;
}

/**
 * Entries of a listing or a search reply: a bare array, or an object with
 * `entries`, `items`, `files` or `results`; an entry is a path string or an
 * object with `path` (or `name` joined to the listed folder). Null when the
 * reply has no list at all.
 */
export function readEntryList(reply: unknown, dir = ""): EntryList | null {
  const root = record(reply);
  const list = Array.isArray(reply) ? reply : root ? firstList(root, ["entries", "items", "files", "results"]) : null;
  if (!list) return null;
  const base = normalizePath(dir);
  const entries: FlatEntry[] = [];
  for (const item of list) {
    if (typeof item === "string") {
      if (item.trim() !== "") entries.push({ path: item });
      continue;
    }
    const rec = record(item);
    if (!rec) continue;
    const path =
      typeof rec.path === "string" && rec.path !== ""
        ? rec.path
        : typeof rec.name === "string" && rec.name !== ""
          ? base ? `${base}/${rec.name}` : rec.name
          : null;
    if (path === null) continue;
    const kind = entryKind(rec);
    entries.push(kind ? { path, kind } : { path });
  }
  return { entries, truncated: root?.truncated === true };
}

export interface TreeRow {
  node: TreeNode;
  depth: number;
  expanded: boolean;
}

/** The rows shown: every node under an expanded folder, depth first. A filter shows everything. */
export function visibleRows(root: DirNode, expanded: ReadonlySet<string>, showAll: boolean): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (dir: DirNode, depth: number) => {
    for (const node of dir.children) {
      const open = node.kind === "dir" && (showAll || expanded.has(node.path));
      rows.push({ node, depth, expanded: open });
      if (node.kind === "dir" && open) walk(node, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

/** Counts every node in the tree (the summary's loaded count). */
export function countNodes(dir: DirNode): number {
  let n = 0;
  for (const child of dir.children) n += 1 + (child.kind === "dir" ? countNodes(child) : 0);
  return n;
}

export function anyTruncated(dir: DirNode): boolean {
  return dir.isTruncated || dir.children.some((c) => c.kind === "dir" && anyTruncated(c));
}

/** Replaces the folder at `path` (the root is ""), leaving the rest of the tree shared. */
export function replaceDir(root: DirNode, path: string, update: (dir: DirNode) => DirNode): DirNode {
  if (root.path === path) return update(root);
  if (path !== "" && !path.startsWith(root.path === "" ? "" : `${root.path}/`)) return root;
  let changed = false;
  const children = root.children.map((child) => {
    if (child.kind !== "dir") return child;
    if (child.path !== path && !path.startsWith(`${child.path}/`)) return child;
    const next = replaceDir(child, path, update);
    if (next !== child) changed = true;
    return next;
  });
  return changed ? { ...root, children } : root;
}

export function findDir(root: DirNode, path: string): DirNode | null {
  if (root.path === path) return root;
  for (const child of root.children) {
    if (child.kind === "dir" && (child.path === path || path.startsWith(`${child.path}/`))) return findDir(child, path);
  }
  return null;
}

/** Folders holding a changed file: every ancestor of a path with a Git status. */
export function changedFolders(paths: Iterable<string>): Set<string> {
  const out = new Set<string>();
  for (const raw of paths) {
    const parts = normalizePath(raw).split("/");
    for (let i = 1; i < parts.length; i += 1) out.add(parts.slice(0, i).join("/"));
  }
  return out;
}

/** The status letter of each changed file in a Git status record. */
export function gitLetters(status: unknown): Map<string, string> {
  const out = new Map<string, string>();
  const files = record(status)?.files;
  if (!Array.isArray(files)) return out;
  for (const item of files) {
    const rec = record(item);
    if (!rec || typeof rec.path !== "string") continue;
    const letter = rec.untracked === true ? "U" : [rec.unstaged, rec.staged].find((l) => typeof l === "string" && l.trim() !== "" && l !== ".");
    if (typeof letter === "string") out.set(normalizePath(rec.path), letter.trim());
  }
  return out;
}

export function fileRowLabel(name: string, isSecret: boolean): string {
  return isSecret ? `${name}${CREDENTIAL_LABEL}` : name;
}

// ---------------------------------------------------------------- full-text search

export interface GrepMatch {
  line: number;
  column: number;
  text: string;
}

export interface GrepGroup {
  path: string;
  matches: GrepMatch[];
}

export interface GrepResult {
  groups: GrepGroup[];
  totalMatches: number;
  truncated: boolean;
}

function positive(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : fallback;
}

/**
 * The grouped search reply (`files`, `results` or `groups` of `path` with
 * `matches` of `line`, `column`, `text` or `preview`), or a flat list of
 * matches each carrying its `path`. Null when the reply is none of these.
 */
export function readGrep(reply: unknown): GrepResult | null {
  const root = record(reply);
  const list = Array.isArray(reply) ? reply : root ? firstList(root, ["files", "results", "groups", "matches", "items"]) : null;
  if (!list) return null;
  const byPath = new Map<string, GrepGroup>();
  const groupOf = (path: string) => {
    let group = byPath.get(path);
    if (!group) {
      group = { path, matches: [] };
      byPath.set(path, group);
    }
    return group;
  };
  const readMatch = (rec: Rec): GrepMatch | null => {
    const text = typeof rec.text === "string" ? rec.text : typeof rec.preview === "string" ? rec.preview : null;
    const line = positive(rec.line ?? rec.line_number, 0);
    if (text === null || line < 1) return null;
    return { line, column: positive(rec.column, 0), text };
  };
  for (const item of list) {
    const rec = record(item);
    if (!rec || typeof rec.path !== "string" || rec.path === "") return null;
    const path = normalizePath(rec.path);
    if (Array.isArray(rec.matches)) {
      const group = groupOf(path);
      for (const m of rec.matches) {
        const match = record(m) && readMatch(m as Rec);
        if (match) group.matches.push(match);
      }
    } else {
      const match = readMatch(rec);
      if (match) groupOf(path).matches.push(match);
    }
  }
  const groups = [...byPath.values()].filter((g) => g.matches.length > 0);
  const counted = groups.reduce((n, g) => n + g.matches.length, 0);
  return { groups, totalMatches: positive(root?.total_matches, counted), truncated: root?.truncated === true };
}

/** Where `query` occurs in a line, at most 32 times. */
export function highlightRanges(text: string, query: string, caseSensitive: boolean): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  if (query === "") return out;
  const hay = caseSensitive ? text : text.toLowerCase();
  const needle = caseSensitive ? query : query.toLowerCase();
  let from = 0;
  while (out.length < MAX_GREP_HIGHLIGHTS_PER_LINE) {
    const at = hay.indexOf(needle, from);
    if (at < 0) break;
    out.push([at, at + needle.length]);
    from = at + needle.length;
  }
  return out;
}

export function segments(text: string, ranges: Array<[number, number]>): Array<{ text: string; hit: boolean }> {
  const out: Array<{ text: string; hit: boolean }> = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) out.push({ text: text.slice(at, start), hit: false });
    out.push({ text: text.slice(start, end), hit: true });
    at = end;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}

export function grepQuoteLabel(path: string, line: number): string {
  return `引用 ${path} 第 ${line} 行到对话`;
}

// ---------------------------------------------------------------- quoting

function quoted(text: string): string {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => `> ${line}`)
    .join("\n");
}

/** A path into the composer as a file reference. */
export function quotePath(path: string): string {
  return `\`${path}\``;
}

export function quoteLine(path: string, line: number, text: string): string {
  return `\`${path}#L${line}\`\n${quoted(text.trim())}`;
}

export function quoteSelection(path: string, first: number, last: number, text: string): string {
  const place = first === last ? `#L${first}` : `#L${first}-L${last}`;
  return `\`${path}${place}\`（第 ${first}–${last} 行的选中文字）\n${quoted(text)}`;
}

// ---------------------------------------------------------------- desktop actions

export function editorMessage(reply: unknown): { ok: boolean; text: string } {
  const rec = record(reply) ?? {};
  if (rec.opened === false) return { ok: false, text: "没有找到编辑器，请复制路径后手动打开。" };
  const editor = typeof rec.editor === "string" && rec.editor.trim() ? rec.editor.trim() : null;
  return { ok: true, text: editor ? `已发送到 ${editor}` : "已发送到编辑器" };
}

export function terminalMessage(reply: unknown): { ok: boolean; text: string } {
  const rec = record(reply) ?? {};
  if (rec.opened === false) return { ok: false, text: "打开终端失败，请重试。" };
  const terminal = typeof rec.terminal === "string" && rec.terminal.trim() ? rec.terminal.trim() : null;
  return { ok: true, text: terminal ? `已在 ${terminal} 中打开` : "已在终端中打开" };
}

export function revealMessage(reply: unknown): { ok: boolean; text: string } {
  return record(reply)?.opened === false ? { ok: false, text: "打开文件夹失败，请重试。" } : { ok: true, text: "已在文件夹中显示" };
}

export const ACTION_FAILURES = {
  editor: "打开编辑器失败，请复制路径后手动打开。",
  reveal: "打开文件夹失败，请重试。",
  terminal: "打开终端失败，请重试。",
  copy: "复制路径失败，请检查剪贴板权限。",
} as const;
