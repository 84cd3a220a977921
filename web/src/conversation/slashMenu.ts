// The slash menu: the workspace's own commands, the coordinator runtime's
// native commands and the project's resources, filtered by what was typed.

export const MAX_RESOURCES = 12;

export type WorkspaceCommand = "btw" | "new" | "model" | "focus" | "tasks" | "files" | "team" | "export" | "clear";

export interface SlashEntry {
  key: string;
  kind: "workspace" | "native" | "resource" | "library";
  slug: string;
  label: string;
  detail?: string;
  keywords: string[];
  command?: WorkspaceCommand;
  resource?: Record<string, unknown>;
}

const WORKSPACE: Array<[WorkspaceCommand, string, string[]]> = [
  ["btw", "旁路提问", ["side", "question", "旁路", "提问", "顺便"]],
  ["new", "新建对话", ["new", "conversation", "新建", "对话"]],
  ["model", "切换模型", ["model", "agent", "模型"]],
  ["focus", "专注聊天", ["focus", "专注", "聊天"]],
  ["tasks", "打开任务栏", ["tasks", "任务"]],
  ["files", "浏览工作区文件", ["files", "文件", "工作区"]],
  ["team", "调整团队", ["team", "团队", "成员"]],
  ["export", "导出对话 Markdown", ["export", "markdown", "导出"]],
  ["clear", "清空草稿", ["clear", "清空", "草稿"]],
];

const NATIVE_ALIASES: Record<string, string[]> = {
  compact: ["压缩", "上下文压缩"],
  compress: ["压缩"],
  review: ["审查", "代码审查"],
  "security-review": ["安全审查", "安全"],
  init: ["初始化"],
  context: ["上下文"],
  cost: ["费用", "花费"],
  doctor: ["诊断", "检查"],
  status: ["状态"],
  memory: ["记忆"],
  help: ["帮助"],
};

export interface NativeCommand {
  name: string;
  description?: string;
  argument_hint?: string;
}

export function buildSlashEntries(
  natives: NativeCommand[],
  resources: Array<Record<string, unknown>>,
  sideQuestionsAvailable = true,
): SlashEntry[] {
  const entries: SlashEntry[] = WORKSPACE.filter(([command]) => command !== "btw" || sideQuestionsAvailable).map(
    ([command, label, keywords]) => ({ key: `ws:${command}`, kind: "workspace", slug: command, label, keywords, command }),
  );
  for (const native of natives) {
    if (!native?.name) continue;
    entries.push({
      key: `native:${native.name}`,
      kind: "native",
      slug: native.name,
      label: native.description || native.name,
      detail: native.argument_hint,
      keywords: NATIVE_ALIASES[native.name] ?? [],
    });
  }
  let listed = 0;
  for (const resource of resources) {
    if (listed >= MAX_RESOURCES) break;
    if (resource.held_back === true || resource.withheld === true) continue;
    const name = String(resource.name ?? resource.id ?? "");
    if (!name) continue;
    listed += 1;
    entries.push({
      key: `resource:${String(resource.id ?? name)}`,
      kind: "resource",
      slug: name,
      label: String(resource.title ?? name),
      detail: String(resource.kind ?? ""),
      keywords: [String(resource.kind ?? "")],
      resource,
    });
  }
  entries.push({ key: "library", kind: "library", slug: "resources", label: "打开资源库", keywords: ["资源", "library"] });
  return entries;
}

/** The entries matching `query` against slug, label and keywords; slug prefixes first. */
export function filterSlashEntries(entries: SlashEntry[], query: string): SlashEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return entries;
  const scored = entries
    .map((entry, index) => {
      const slug = entry.slug.toLowerCase();
      let score = -1;
      if (slug === q) score = 0;
      else if (slug.startsWith(q)) score = 1;
      else if (entry.label.toLowerCase().includes(q)) score = 2;
      else if (entry.keywords.some((k) => k.toLowerCase().includes(q))) score = 3;
      else if (slug.includes(q)) score = 4;
      return { entry, index, score };
    })
    .filter((s) => s.score >= 0);
  scored.sort((a, b) => a.score - b.score || a.index - b.index);
  return scored.map((s) => s.entry);
}

/** A native command inserted as "/name " in place of the typed trigger (no space when one follows). */
export function insertNativeCommand(text: string, start: number, caret: number, name: string): { text: string; caret: number } {
  const rest = text.slice(caret);
  const space = rest.startsWith(" ") || rest.startsWith("\n") ? "" : " ";
  const insert = `/${name}${space}`;
  return { text: text.slice(0, start) + insert + rest, caret: start + insert.length };
}

/** The typed "/query" removed (for commands that run instead of inserting). */
export function removeTrigger(text: string, start: number, caret: number): { text: string; caret: number } {
  return { text: text.slice(0, start) + text.slice(caret), caret: start };
}
