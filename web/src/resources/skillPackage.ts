// Skill text packages: which chosen files make a package, read as strict UTF-8.

export const SKILL_MESSAGES = {
  count: "请选择 1–64 个文本文件，总大小不超过 512 KiB。",
  bounded: "技能包仅支持有界文本文件；入口 SKILL.md 最大 64 KiB，其他单文件最大 128 KiB。",
  entry: "技能包根目录必须包含 SKILL.md。",
  duplicate: "技能包不能包含重复路径。",
  encoding: "技能包文件必须是 UTF-8 文本：",
  path: "技能包路径无效：",
};

const KIB = 1024;
const EXTENSIONS = [".md", ".txt", ".json", ".yaml", ".yml", ".toml", ".csv"];

export interface ChosenFile {
  /** The path relative to the chosen folder's parent (the folder itself first), or a bare file name. */
  relativePath: string;
  size: number;
}

export interface BundleFile {
  path: string;
  text: string;
}

/** The path inside the package: the chosen folder's own name dropped. */
export function packagePath(relativePath: string): string {
  const parts = relativePath.replace(/\\/g, "/").split("/");
  return parts.length > 1 ? parts.slice(1).join("/") : parts[0];
}

/** Checks what can be known before reading: count, sizes, names, the entry file. Null when fine. */
export function checkChosen(files: readonly ChosenFile[]): string | null {
  const total = files.reduce((sum, f) => sum + f.size, 0);
  if (files.length < 1 || files.length > 64 || total > 512 * KIB) return SKILL_MESSAGES.count;
  const seen = new Set<string>();
  let entry = false;
  for (const file of files) {
    const path = packagePath(file.relativePath);
    const segments = path.split("/");
    if (segments.some((s) => s === "" || s === "." || s === "..")) return SKILL_MESSAGES.path + path;
    const lower = path.toLowerCase();
    if (!EXTENSIONS.some((ext) => lower.endsWith(ext))) return SKILL_MESSAGES.bounded;
    const limit = path === "SKILL.md" ? 64 * KIB : 128 * KIB;
    if (file.size > limit) return SKILL_MESSAGES.bounded;
    if (seen.has(lower)) return SKILL_MESSAGES.duplicate;
    seen.add(lower);
    if (path === "SKILL.md") entry = true;
  }
  return entry ? null : SKILL_MESSAGES.entry;
}

/** Decodes one file; a byte sequence that is not UTF-8 refuses the package. */
export function decodeStrict(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** The bundle for chosen files with their bytes, or the refusal. */
export function buildBundle(
  files: ReadonlyArray<ChosenFile & { bytes: Uint8Array }>,
): { ok: true; files: BundleFile[] } | { ok: false; message: string } {
  const refused = checkChosen(files);
  if (refused) return { ok: false, message: refused };
  const out: BundleFile[] = [];
  for (const file of files) {
    const path = packagePath(file.relativePath);
    const text = decodeStrict(file.bytes);
    if (text === null) return { ok: false, message: SKILL_MESSAGES.encoding + path };
    out.push({ path, text });
  }
  out.sort((a, b) => (a.path === "SKILL.md" ? -1 : b.path === "SKILL.md" ? 1 : a.path.localeCompare(b.path)));
  return { ok: true, files: out };
}

/** The name and description a package's SKILL.md declares in its front matter, when it does. */
export function skillFrontMatter(text: string): { name: string; description: string } {
  const match = /^---\r?\n([\s\S]*?)\r?\n---/.exec(text);
  const out = { name: "", description: "" };
  if (!match) return out;
  for (const line of match[1].split(/\r?\n/)) {
    const field = /^(name|description)\s*:\s*(.*)$/.exec(line);
    if (field) out[field[1] as "name" | "description"] = field[2].trim().replace(/^["']|["']$/g, "");
  }
  return out;
}

/** The entry text without its front matter, for reading. */
export function withoutFrontMatter(text: string): string {
  return text.replace(/^---\r?\n[\s\S]*?\r?\n---\r?\n?/, "");
}
