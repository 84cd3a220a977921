// The explorer's tree: built from a flat list or filled one folder at a time.
import { fileType, isCredentialFile, isNoise, type FileType } from "./fileKinds";

export interface DirNode {
  kind: "dir";
  name: string;
  path: string;
  rawPath: string;
  children: TreeNode[];
  fileCount: number;
  isLoaded: boolean;
  isLoading: boolean;
  isTruncated: boolean;
  error?: string;
  isNoise: boolean;
}

export interface FileNode {
  kind: "file";
  name: string;
  path: string;
  rawPath: string;
  ftype: FileType;
  isSecret: boolean;
  isNoise: boolean;
}

export type TreeNode = DirNode | FileNode;

export interface FlatEntry {
  path: string;
  kind?: "dir" | "file";
}

export const EXPANDED_KEY_PREFIX = "tessoric:explorer-expanded:";
export const WORD_WRAP_KEY = "tessoric:file-reader-word-wrap";
export const TREE_WIDTH_KEY = "tessoric:file-tree-width";
export const TREE_WIDTH = { default: 256, min: 176, max: 448, step: 16 } as const;
export const WORKSPACE_FILE_MIME = "application/x-tessoric-workspace-file";

export function normalizePath(raw: string): string {
  return raw.replace(/\\/g, "/").replace(/\/{2,}/g, "/").replace(/^\.\//, "").replace(/\/$/, "");
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function compareNodes(a: TreeNode, b: TreeNode): number {
  if (a.kind !== b.kind) return a.kind === "dir" ? -1 : 1;
  return collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

export function makeDir(rawPath: string, loaded = false): DirNode {
  const path = normalizePath(rawPath);
  const name = path.split("/").pop() ?? path;
  return {
    kind: "dir",
    name,
    path,
    rawPath,
    children: [],
    fileCount: 0,
    isLoaded: loaded,
    isLoading: false,
    isTruncated: false,
    isNoise: isNoise(path, "dir"),
  };
}

export function makeFile(rawPath: string): FileNode {
  const path = normalizePath(rawPath);
  return {
    kind: "file",
    name: path.split("/").pop() ?? path,
    path,
    rawPath,
    ftype: fileType(path),
    isSecret: isCredentialFile(path),
    isNoise: isNoise(path, "file"),
  };
}

function sortTree(dir: DirNode): number {
  dir.children.sort(compareNodes);
  let files = 0;
  for (const child of dir.children) files += child.kind === "dir" ? sortTree(child) : 1;
  dir.fileCount = files;
  return files;
}

/** A whole tree from the flat search list; folders are implied by their files. */
export function treeFromFlat(entries: readonly FlatEntry[]): DirNode {
  const root = makeDir("", true);
  const dirs = new Map<string, DirNode>([["", root]]);
  const dirFor = (path: string): DirNode => {
    const known = dirs.get(path);
    if (known) return known;
    const slash = path.lastIndexOf("/");
    const parent = dirFor(slash < 0 ? "" : path.slice(0, slash));
    const dir = makeDir(path, true);
    dirs.set(path, dir);
    parent.children.push(dir);
    return dir;
  };
  const seenFiles = new Set<string>();
  for (const entry of entries) {
    const path = normalizePath(entry.path);
    if (path === "") continue;
    if (entry.kind === "dir") {
      dirFor(path);
      continue;
    }
    if (seenFiles.has(path)) continue;
    seenFiles.add(path);
    const slash = path.lastIndexOf("/");
    dirFor(slash < 0 ? "" : path.slice(0, slash)).children.push(makeFile(entry.path));
  }
  sortTree(root);
  return root;
}

/** Fills one folder with the entries of one level, as the lazy listing gives them. */
export function withChildren(dir: DirNode, entries: readonly FlatEntry[], truncated: boolean): DirNode {
  const children = entries.map((e) => (e.kind === "dir" ? makeDir(e.path) : makeFile(e.path)));
  children.sort(compareNodes);
  return {
    ...dir,
    children,
    fileCount: children.filter((c) => c.kind === "file").length,
    isLoaded: true,
    isLoading: false,
    isTruncated: truncated,
    error: undefined,
  };
}

/** The folders expanded on a project's first visit: top-level folders that are not noise. */
export function defaultExpanded(root: DirNode): string[] {
  return root.children.filter((c): c is DirNode => c.kind === "dir" && !c.isNoise).map((c) => c.path);
}

export function ancestorsOf(path: string): string[] {
  const parts = normalizePath(path).split("/");
  const out: string[] = [];
  for (let i = 1; i < parts.length; i += 1) out.push(parts.slice(0, i).join("/"));
  return out;
}

export function readExpanded(storage: Pick<Storage, "getItem">, projectId: string): string[] | null {
  try {
    const raw = storage.getItem(EXPANDED_KEY_PREFIX + projectId);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((p): p is string => typeof p === "string") : null;
  } catch {
    return null;
  }
}

export function clampTreeWidth(width: number): number {
  if (!Number.isFinite(width)) return TREE_WIDTH.default;
  const stepped = Math.round(width / TREE_WIDTH.step) * TREE_WIDTH.step;
  return Math.min(TREE_WIDTH.max, Math.max(TREE_WIDTH.min, stepped));
}

export function folderNote(dir: DirNode): string | null {
  if (dir.isLoading) return "正在读取…";
  if (dir.error) return "没有载入，请重试。";
  if (dir.isTruncated) return "条目过多，已截断。";
  if (dir.isLoaded && dir.children.length === 0) return "空文件夹";
  return null;
}

export function summaryLine(mode: "lazy" | "flat", root: DirNode, loadedCount: number): string {
  return mode === "lazy" ? `顶层 ${root.children.length} 项 · 已加载 ${loadedCount} 项` : `${loadedCount} 项`;
}
