// The workbench's own palette commands, resolved against the current state.

import { desktopCommands } from "../../bridge/desktopBridge";
import type { Preferences, PreferencesPatch } from "../../preferences/preferences";
import type { WorkbenchShell } from "../useWorkbenchShell";
import {
  type CommandSpec,
  NEED_CHAT,
  NEED_CONNECTION,
  NEED_IDLE,
  NEED_PROJECT,
  type PaletteCommand,
  PRESETS,
  resolveCommands,
  SETTINGS_SECTIONS,
} from "./commands";
import type { PaletteMode } from "./CommandPalette";

export interface PaletteContext {
  shell: WorkbenchShell;
  preferences: Preferences;
  theme: "light" | "dark";
  update(patch: PreferencesPatch): void;
  desktop: boolean;
  pinAvailable: boolean;
  collapsed: boolean;
  toggleSidebar(): void;
  zoom(value: number | "in" | "out"): void;
  openPalette(mode: PaletteMode): void;
  openGuide(): void;
  exportDiagnostics(): void;
}

const layout = (name: string) => () => window.dispatchEvent(new CustomEvent("tessoric:studio-layout", { detail: { layout: name } }));
const composer = (action: string) => () => window.dispatchEvent(new CustomEvent("tessoric:composer-shortcut", { detail: { action } }));

export function buildPaletteCommands(ctx: PaletteContext): PaletteCommand[] {
  const { shell, preferences } = ctx;
  const nav = shell.context.navigation;
  const client = shell.context.serviceClient;
  const project = shell.project;
  const connected = shell.status === "connected";
  const locked = shell.locked;
  const inChat = shell.route === "chat";
  const needProject = !project ? NEED_PROJECT : null;
  const needService = !connected ? NEED_CONNECTION : null;
  const needIdle = locked ? NEED_IDLE : null;
  const projectCommand = needProject ?? needService ?? needIdle;
  const chatCommand = projectCommand ?? (!inChat ? NEED_CHAT : null);
  const presetIndex = PRESETS.findIndex((p) => p.id === preferences.themePreset);
  const nextPreset = PRESETS[(presetIndex + 1) % PRESETS.length];
  const side = (name: string) => () => nav.openSideLayout(name);
  // Every failure of a workspace action is said on the page, a refusal (4xx) as much as a lost connection.
  const workspaceFailure = (error: unknown) => {
    shell.context.onFailure(error);
    shell.context.toast({ message: error instanceof Error && error.message ? error.message : "操作未完成。", tone: "error" });
  };

  const specs: CommandSpec[] = [
    project && !inChat
      ? { id: "return-chat", label: "返回当前对话", run: nav.returnToChat, category: "conversation" }
      : { id: "entry", label: "项目入口", run: nav.openEntry, category: "conversation", disabled: needIdle },
    { id: "new-standalone", label: "新建独立对话", run: () => void nav.newStandaloneConversation(), shortcut: "newConversation", disabled: needService ?? needIdle },
    {
      id: "fork-current",
      label: "分叉当前对话",
      aliases: ["fork"],
      disabled: projectCommand ?? (!project?.conversationId ? NEED_PROJECT : null),
      run: () => project?.conversationId && void nav.forkConversation(project.projectId, project.conversationId),
    },
    { id: "model-picker", label: "切换 Agent / 模型", aliases: ["model"], shortcut: "modelPicker", disabled: chatCommand, run: composer("modelPicker") },
    { id: "effort-cycle", label: "切换思考深度", aliases: ["effort"], shortcut: "cycleEffort", disabled: chatCommand, run: composer("cycleEffort") },
    { id: "mode-toggle", label: "切换执行模式", aliases: ["mode"], shortcut: "toggleMode", disabled: chatCommand, run: composer("toggleMode") },
    { id: "model-settings", label: "打开模型与代理设置", aliases: ["model", "settings"], category: "model", run: () => nav.openSettings({ section: "agent-config" }) },
    { id: "appearance-preset", label: `切换主题预设：${nextPreset.label}`, aliases: ["appearance"], run: () => ctx.update({ themePreset: nextPreset.id }) },
    {
      id: "appearance-toggle",
      label: ctx.theme === "dark" ? "切换为浅色外观" : "切换为深色外观",
      aliases: ["appearance"],
      run: () => ctx.update({ theme: ctx.theme === "dark" ? "light" : "dark" }),
    },
    { id: "appearance-light", label: "外观模式：浅色 (Light)", aliases: ["appearance"], searchOnly: true, run: () => ctx.update({ theme: "light" }) },
    { id: "appearance-dark", label: "外观模式：深色 (Dark)", aliases: ["appearance"], searchOnly: true, run: () => ctx.update({ theme: "dark" }) },
    { id: "appearance-system", label: "外观模式：跟随系统 (System)", aliases: ["appearance"], searchOnly: true, run: () => ctx.update({ theme: "system" }) },
    { id: "workspace-switch", label: "切换项目工作区", category: "workspace", run: nav.openEntry, disabled: needIdle },
    { id: "teams", label: "多 Agent 团队预设", category: "settings", run: nav.openTeams },
    { id: "file-quick-open", label: "快速打开文件", shortcut: "quickOpenFile", disabled: needProject, run: () => ctx.openPalette("file") },
    { id: "file-browser", label: "打开工作区文件", disabled: needProject, run: side("files") },
    { id: "search-workspace", label: "全仓文本搜索", shortcut: "workspaceSearch", disabled: needProject, run: side("search") },
    { id: "git-changes", label: "打开 Git 变更与提交历史", aliases: ["git"], disabled: needProject, run: side("git") },
    { id: "snapshot-timeline", label: "打开快照时间线", aliases: ["snapshot"], disabled: needProject, run: side("snapshots") },
    { id: "diagram-board", label: "打开内置画板 (Draw.io)", keywords: ["drawio", "diagram", "画图"], disabled: needProject, run: side("diagrams") },
    { id: "browser-panel", label: "打开内置浏览器", keywords: ["browser", "浏览器"], disabled: needProject, run: side("browser") },
    { id: "layout-wide", label: "宽屏工作室布局", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("wide") },
    { id: "layout-split", label: "并排分屏布局", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("split") },
    { id: "layout-focus-side", label: "全宽专注右栏", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("focus-side") },
    { id: "layout-chat", label: "专注聊天", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("chat") },
    { id: "layout-tasks", label: "聊天与任务", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("tasks") },
    { id: "layout-materials", label: "聊天与资料", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("materials") },
    { id: "layout-save", label: "保存当前工作台布局", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("save") },
    { id: "layout-restore", label: "恢复已保存的布局", keywords: ["layout", "布局"], disabled: chatCommand, run: layout("restore") },
    {
      id: "reveal-workspace",
      label: "在文件管理器中显示工作区",
      keywords: ["finder", "folder", "目录"],
      disabled: needProject ?? needService,
      run: () => project && void client.revealWorkspacePath(project.projectId).catch(workspaceFailure),
    },
    {
      id: "terminal-workspace",
      label: "在终端中打开工作区",
      keywords: ["terminal", "shell"],
      disabled: needProject ?? needService,
      run: () => project && void client.openWorkspaceTerminal(project.projectId).catch(workspaceFailure),
    },
    { id: "context-panel", label: "关闭或恢复右侧栏", shortcut: "context", disabled: chatCommand, run: () => window.dispatchEvent(new Event("tessoric:toggle-context-panel")) },
    { id: "settings", label: "设置", aliases: ["settings"], shortcut: "settings", run: () => nav.openSettings() },
    { id: "resources", label: "资源库", aliases: ["resources"], category: "settings", run: nav.openResources },
    { id: "shortcuts", label: "查看快捷键指南", keywords: ["shortcuts", "快捷键"], shortcut: "shortcutsHelp", run: ctx.openGuide },
    { id: "nav-back", label: "后退到上一视图", keywords: ["back", "后退"], disabled: needIdle, run: nav.back },
    { id: "nav-forward", label: "前进到下一视图", keywords: ["forward", "前进"], disabled: needIdle, run: nav.forward },
    {
      id: "window-pin",
      label: preferences.alwaysOnTop ? "取消窗口置顶" : "窗口置顶",
      keywords: ["pin", "top", "置顶"],
      hidden: !ctx.desktop || !ctx.pinAvailable,
      run: () => {
        const on = !preferences.alwaysOnTop;
        ctx.update({ alwaysOnTop: on });
        void desktopCommands.setWindowPrefs({ alwaysOnTop: on });
      },
    },
    { id: "sidebar-toggle", label: ctx.collapsed ? "展开左侧栏" : "收起左侧栏", shortcut: "sidebar", run: ctx.toggleSidebar },
    {
      id: "status-bar",
      label: preferences.showStatusBar ? "隐藏底部状态栏" : "显示底部状态栏",
      keywords: ["status", "状态栏"],
      run: () => ctx.update({ showStatusBar: !preferences.showStatusBar }),
    },
    { id: "zoom-in", label: "放大界面", shortcut: "zoomIn", run: () => ctx.zoom("in") },
    { id: "zoom-out", label: "缩小界面", shortcut: "zoomOut", run: () => ctx.zoom("out") },
    { id: "zoom-reset", label: "重置界面缩放", shortcut: "zoomReset", run: () => ctx.zoom(1) },
    { id: "diagnostics-export", label: "导出脱敏诊断", keywords: ["diagnostics", "诊断"], disabled: needProject ?? needService, run: ctx.exportDiagnostics },
    { id: "delegation-progress", label: "查看委派进展", aliases: ["tasks"], disabled: needProject, run: () => nav.openTaskCenter("monitor") },
    {
      id: "task-refresh",
      label: "刷新当前项目状态",
      keywords: ["refresh", "刷新"],
      disabled: needProject ?? needService,
      run: () => void nav.refreshProjects(),
    },
    { id: "task-center", label: "任务中心", aliases: ["tasks"], run: () => nav.openTaskCenter() },
    { id: "automations", label: "自动化", keywords: ["automation", "schedule", "定时"], category: "settings", run: nav.openAutomations },
    { id: "tasks-manage", label: "任务管理", aliases: ["tasks"], run: () => nav.openTaskCenter("tasks") },
    { id: "plans", label: "模板与计划", keywords: ["plan", "template", "计划", "模板"], run: () => nav.openTaskCenter("plans") },
    { id: "monitor", label: "监控工作台", aliases: ["tasks"], run: () => nav.openTaskCenter("monitor", { monitorView: "monitor" }) },
    { id: "usage", label: "用量统计", keywords: ["usage", "cost", "tokens", "用量"], run: () => nav.openTaskCenter("monitor", { monitorView: "usage" }) },
    { id: "sessions", label: "Tess 会话", keywords: ["sessions", "会话"], run: () => nav.openTaskCenter("materials", { materialsView: "sessions" }) },
    ...SETTINGS_SECTIONS.map(
      (section): CommandSpec => ({
        id: `settings-${section.id}`,
        label: `设置：${section.label}`,
        aliases: ["settings"],
        category: "settings",
        searchOnly: true,
        run: () => nav.openSettings({ section: section.id }),
      }),
    ),
  ];
  // While the workbench is locked only the commands that change the view itself stay usable.
  const viewOnly = (id: string) => /^(zoom-|appearance-)/.test(id) || VIEW_COMMANDS.has(id);
  return resolveCommands(
    locked ? specs.map((spec) => (spec && !spec.disabled && !viewOnly(spec.id) ? { ...spec, disabled: NEED_IDLE } : spec)) : specs,
  );
}

const VIEW_COMMANDS = new Set(["sidebar-toggle", "status-bar", "window-pin", "shortcuts"]);
