// Project entry: cards (monogram, colour, status), ordering and search, new
// folder and path rules, and the texts of relocation.
import type { ProjectSummary } from "../workbench/projects";

const SCRIPT_FIRST = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;

/** The card's monogram. */
export function monogram(name: string): string {
  const stripped = name.replace(/^[^\p{L}\p{N}]+/u, "");
  if (stripped === "") return "P";
  if (SCRIPT_FIRST.test(stripped)) return Array.from(stripped)[0];
  // A word's letters start after any punctuation of its own ("(bar)" counts as "bar").
  const words = stripped
    .split(/[\s\-_./\\]+/)
    .map((w) => w.replace(/^[^\p{L}\p{N}]+/u, ""))
    .filter((w) => w !== "");
  if (words.length >= 2) return (words[0].charAt(0) + words[1].charAt(0)).toUpperCase();
  const parts = stripped.match(/[A-Z]?[a-z]+|[A-Z]+(?![a-z])|\d+/g) ?? [];
  if (parts.length >= 2) return `${parts[0]?.charAt(0) ?? ""}${parts[1]?.charAt(0) ?? ""}`.toUpperCase();
  return Array.from(stripped).slice(0, 2).join("").toUpperCase();
}

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export const CARD_COLOURS = 8;

export function cardColour(projectId: string, directory: string): number {
  const key = projectId.trim() || directory.trim() || "tessoric";
  return fnv1a(key) % CARD_COLOURS;
}

export function statusOf(project: Pick<ProjectSummary, "open" | "status">): { label: string; tone: "live" | "warning" | "neutral" } | null {
  if (project.status === "needs_attention") return { label: "待核对", tone: "neutral" };
  if (project.status === "running") return { label: "有执行中的工作", tone: "warning" };
  if (project.open) return { label: "已打开", tone: "live" };
  return null;
}

/** Pinned projects first; the rest by recent use, never-opened ones last. */
export function arrangeProjects(
  projects: readonly ProjectSummary[],
  pinned: readonly string[],
  recent: readonly string[],
  search: string,
): { pinned: ProjectSummary[]; rest: ProjectSummary[] } {
  const needle = search.trim().toLowerCase();
  const matches = (p: ProjectSummary) => needle === "" || p.name.toLowerCase().includes(needle) || p.workspace.toLowerCase().includes(needle);
  const listed = projects.filter((p) => !p.is_scratch && matches(p));
  const rank = (p: ProjectSummary) => {
    const at = recent.indexOf(p.project_id);
    return at < 0 ? Number.MAX_SAFE_INTEGER : at;
  };
  return {
    pinned: listed.filter((p) => pinned.includes(p.project_id)),
    rest: listed
      .filter((p) => !pinned.includes(p.project_id))
      .map((p, index) => ({ p, index }))
      .sort((a, b) => rank(a.p) - rank(b.p) || a.index - b.index)
      .map((e) => e.p),
  };
}

export type Check = { ok: true } | { ok: false; message: string };

export function newFolderNameCheck(name: string): Check {
  const trimmed = name.trim();
  if (trimmed.includes("\u0000")) return { ok: false, message: "目录路径不能包含空字符，请重新检查。" };
  if (trimmed === "" || trimmed === "." || trimmed === ".." || /[\\/]/.test(trimmed)) {
    return { ok: false, message: "新目录名称只能是一层名称，不能包含路径分隔符或使用 .、..。" };
  }
  return { ok: true };
}

export function pathCheck(path: string): Check {
  if (path.includes("\u0000")) return { ok: false, message: "目录路径不能包含空字符，请重新检查。" };
  if (path.trim() === "") return { ok: false, message: "请输入文件夹路径。" };
  return { ok: true };
}

export function relocationPathCheck(path: string): Check {
  if (path.trim() === "" || /[\u0000-\u001f\u007f]/.test(path)) return { ok: false, message: "请输入项目现在所在的有效目录路径。" };
  return { ok: true };
}

export const RELOCATION_STATUS: Record<string, string> = {
  prepared: "目录登记尚待完成",
  rolling_back: "目录登记回退中",
  completed: "目录已重新定位",
  rolled_back: "已回退目录登记",
};

export { relocationMatches, type RelocationRecord as RelocationReply } from "../api/endpoints/projects";
export { RELOCATION_MISMATCH_MESSAGE as RELOCATION_MISMATCH } from "../api/errors";

export function pathExamples(platform: string): string {
  if (platform === "windows") return "例如 D:\\research\\project";
  if (platform === "macos") return "例如 /Users/you/research/project";
  return "例如 /home/you/research/project";
}
