// The palette's command registry: every command with its category, aliases,
// shortcut spellings, and whether it is hidden, disabled (with why) or enabled
// in the current context.

import { type ShortcutId, shortcutSpellings } from "../shortcuts";
import type { ScoredCommand } from "./scoring";

export type CategoryId = "conversation" | "model" | "workspace" | "settings" | "task";

export const CATEGORIES: { id: CategoryId; label: string }[] = [
  { id: "conversation", label: "对话与分叉" },
  { id: "model", label: "模型与模式" },
  { id: "workspace", label: "工作区与快照" },
  { id: "settings", label: "设置与导航" },
  { id: "task", label: "当前任务与旁路" },
];
export const CATEGORY_ORDER = CATEGORIES.map((c) => c.id);
export const categoryLabel = (id: string): string => CATEGORIES.find((c) => c.id === id)?.label ?? id;

const ALIASES: Record<string, string[]> = {
  fork: ["fork", "branch", "分叉", "分支"],
  snapshot: ["snapshot", "timeline", "restore", "快照", "时间线", "回滚"],
  appearance: ["theme", "appearance", "dark", "light", "外观", "主题", "深色", "浅色"],
  settings: ["settings", "preferences", "config", "设置", "偏好"],
  model: ["model", "agent", "模型", "代理"],
  effort: ["effort", "thinking", "reasoning", "思考", "深度"],
  mode: ["mode", "approval", "模式", "执行"],
  git: ["git", "diff", "changes", "commit", "变更", "提交", "版本"],
  resources: ["resources", "skills", "mcp", "资源", "技能"],
  tasks: ["tasks", "task", "monitor", "任务", "监控"],
  side: ["side", "question", "旁路", "提问"],
};

/** Where a command without a category goes, by its id. */
export function categoryForId(id: string): CategoryId {
  if (/^(conversation|recent|fork|new|return|entry)/.test(id)) return "conversation";
  if (/^(model|effort|mode)/.test(id)) return "model";
  if (/^(layout|file|search|git|diagram|browser|terminal|context|resources|snapshot|reveal|workspace)/.test(id)) return "workspace";
  if (/^(task|plan|monitor|usage|side|delegat|sessions)/.test(id)) return "task";
  return "settings";
}

export interface PaletteCommand extends ScoredCommand {
  category: CategoryId;
  shortcut?: ShortcutId;
  disabledReason?: string;
  run(): void;
}

export interface CommandSpec {
  id: string;
  label: string;
  run(): void;
  detail?: string;
  category?: CategoryId;
  aliases?: (keyof typeof ALIASES)[];
  keywords?: string[];
  shortcut?: ShortcutId;
  /** Why it cannot run now; null or undefined when it can. */
  disabled?: string | null;
  hidden?: boolean;
  searchOnly?: boolean;
}

export function resolveCommands(specs: CommandSpec[]): PaletteCommand[] {
  return specs
    .filter((spec) => !spec.hidden)
    .map((spec) => {
      const category = spec.category ?? categoryForId(spec.id);
      return {
        id: spec.id,
        label: spec.label,
        detail: spec.detail,
        category,
        categoryLabel: categoryLabel(category),
        keywords: [
          ...(spec.keywords ?? []),
          ...(spec.aliases ?? []).flatMap((alias) => ALIASES[alias]),
          ...(spec.shortcut ? shortcutSpellings(spec.shortcut) : []),
        ],
        shortcut: spec.shortcut,
        disabled: !!spec.disabled,
        disabledReason: spec.disabled ?? undefined,
        searchOnly: spec.searchOnly,
        run: spec.run,
      };
    });
}

export const NEED_PROJECT = "请先打开一个项目工作区";
export const NEED_CONNECTION = "本地服务未连接，请恢复连接后重试";
export const NEED_IDLE = "当前有进行中的操作，完成后可用";
export const NEED_CHAT = "请先返回对话视图";

export const PRESETS = [
  { id: "slate", label: "石板" },
  { id: "paper", label: "纸页" },
  { id: "iris", label: "鸢尾" },
  { id: "graphite", label: "石墨" },
] as const;

export const SETTINGS_SECTIONS = [
  { id: "appearance", label: "外观" },
  { id: "notifications", label: "通知" },
  { id: "agent-config", label: "模型与代理" },
  { id: "agents", label: "Agent 管理" },
  { id: "storage", label: "存储与备份" },
  { id: "updates", label: "应用更新" },
  { id: "desktop", label: "桌面与窗口" },
] as const;
