// The workbench's global keyboard shortcuts: Command on macOS, Control
// elsewhere, alone (no Alt), not repeated, not while composing text.

export type ShortcutId =
  | "search"
  | "quickOpenFile"
  | "workspaceSearch"
  | "settings"
  | "sidebar"
  | "context"
  | "studioPaneToggle"
  | "newConversation"
  | "find"
  | "promptHistory"
  | "modelPicker"
  | "cycleEffort"
  | "toggleMode"
  | "shortcutsHelp"
  | "zoomIn"
  | "zoomOut"
  | "zoomReset";

export type ShortcutGroup = "navigation" | "conversation" | "studio";

export interface Shortcut {
  id: ShortcutId;
  /** The key as `KeyboardEvent.key` gives it (lower-case letters). */
  keys: string[];
  shift: boolean;
  label: string;
  /** How the key is written after the modifier. */
  display: string;
  group: ShortcutGroup;
  context: string;
  keywords: string[];
}

export const SHORTCUTS: Shortcut[] = [
  { id: "search", keys: ["k"], shift: false, label: "全局搜索", display: "K", group: "navigation", context: "任意位置", keywords: ["搜索", "命令", "palette"] },
  { id: "quickOpenFile", keys: ["p"], shift: false, label: "快速打开文件", display: "P", group: "navigation", context: "已打开项目", keywords: ["文件", "打开", "file"] },
  { id: "workspaceSearch", keys: ["f"], shift: true, label: "全仓文本搜索", display: "Shift+F", group: "studio", context: "已打开项目", keywords: ["搜索", "grep", "全文"] },
  { id: "settings", keys: [","], shift: false, label: "打开设置", display: ",", group: "navigation", context: "任意位置", keywords: ["设置", "偏好", "settings"] },
  { id: "sidebar", keys: ["b"], shift: false, label: "切换左侧栏", display: "B", group: "navigation", context: "任意位置", keywords: ["侧栏", "导航", "sidebar"] },
  { id: "context", keys: ["b"], shift: true, label: "切换右侧栏", display: "Shift+B", group: "studio", context: "对话视图", keywords: ["右栏", "上下文", "panel"] },
  { id: "studioPaneToggle", keys: ["\\", "|"], shift: true, label: "切换工作室布局", display: "Shift+\\", group: "studio", context: "对话视图", keywords: ["布局", "工作室", "layout"] },
  { id: "newConversation", keys: ["o"], shift: true, label: "新建独立对话", display: "Shift+O", group: "conversation", context: "已连接", keywords: ["新建", "对话", "new"] },
  { id: "find", keys: ["f"], shift: false, label: "对话内查找", display: "F", group: "conversation", context: "对话视图", keywords: ["查找", "find"] },
  { id: "promptHistory", keys: ["r"], shift: false, label: "历史提示词", display: "R", group: "conversation", context: "输入框", keywords: ["历史", "提示词", "history"] },
  { id: "modelPicker", keys: ["m"], shift: true, label: "切换 Agent / 模型", display: "Shift+M", group: "conversation", context: "输入框", keywords: ["模型", "agent", "model"] },
  { id: "cycleEffort", keys: ["e"], shift: true, label: "切换思考深度", display: "Shift+E", group: "conversation", context: "输入框", keywords: ["思考", "深度", "effort"] },
  { id: "toggleMode", keys: ["a"], shift: true, label: "切换执行模式", display: "Shift+A", group: "conversation", context: "输入框", keywords: ["模式", "执行", "mode"] },
  { id: "shortcutsHelp", keys: ["/", "?"], shift: false, label: "快捷键一览", display: "/", group: "navigation", context: "任意位置", keywords: ["快捷键", "帮助", "help"] },
  { id: "zoomIn", keys: ["=", "+"], shift: false, label: "放大界面", display: "=", group: "navigation", context: "任意位置", keywords: ["放大", "缩放", "zoom"] },
  { id: "zoomOut", keys: ["-", "_"], shift: false, label: "缩小界面", display: "-", group: "navigation", context: "任意位置", keywords: ["缩小", "缩放", "zoom"] },
  { id: "zoomReset", keys: ["0"], shift: false, label: "重置界面缩放", display: "0", group: "navigation", context: "任意位置", keywords: ["重置", "缩放", "zoom"] },
];

export const SHORTCUT_GROUPS: { id: ShortcutGroup; label: string }[] = [
  { id: "navigation", label: "导航与窗口" },
  { id: "conversation", label: "对话与输入" },
  { id: "studio", label: "协作与右侧工作室" },
];

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
  isComposing?: boolean;
}

export const isMacPlatform = (platform: string): boolean => /mac|iphone|ipad/i.test(platform);

/** The modifier's name as the guide shows it. */
export const modifierLabel = (mac: boolean): string => (mac ? "⌘" : "Ctrl");

/** A chord as text: "⌘K" on macOS, "Ctrl+K" elsewhere. */
export const chordText = (modifier: string, rest: string): string => (modifier === "⌘" ? `⌘${rest}` : `${modifier}+${rest}`);

/** Which shortcut the key press is, or null. Zoom ignores Shift ("+" needs it on many layouts). */
export function matchShortcut(event: KeyLike, mac: boolean): ShortcutId | null {
  if (event.repeat || event.isComposing || event.altKey) return null;
  const modifier = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!modifier) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  for (const shortcut of SHORTCUTS) {
    if (!shortcut.keys.includes(key)) continue;
    const zoom = shortcut.id === "zoomIn" || shortcut.id === "zoomOut";
    if (zoom || shortcut.id === "shortcutsHelp" || shortcut.shift === event.shiftKey) return shortcut.id;
  }
  return null;
}

/** While a dialog or menu is open only these act. */
export const ALWAYS_ACTIVE: ReadonlySet<ShortcutId> = new Set(["zoomIn", "zoomOut", "zoomReset", "cycleEffort"]);

/** Handled by the conversation workspace or the composer, not the shell. */
export const LEFT_TO_SCREENS: ReadonlySet<ShortcutId> = new Set(["studioPaneToggle", "find", "promptHistory"]);

/** The spellings of a shortcut for searching ("ctrl+k", "⌘k"). */
export function shortcutSpellings(id: ShortcutId): string[] {
  const shortcut = SHORTCUTS.find((s) => s.id === id);
  if (!shortcut) return [];
  const key = shortcut.display.toLowerCase();
  return [`ctrl+${key}`, `cmd+${key}`, `⌘${key}`];
}

export const ZOOM_STEP = 0.1;
