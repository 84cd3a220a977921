// The settings index: groups and tabs, the entries with their keywords, which
// entries are visible, search, deep links and their aliases.

export type TabId =
  | "general" | "appearance" | "shortcuts"
  | "agents" | "providers" | "collaboration"
  | "browser" | "system" | "about"
  | "dev-roadmap" | "dev-usage" | "dev-extensions" | "dev-workspaces" | "dev-network" | "dev-remote" | "dev-privacy" | "dev-i18n";

export const TAB_LABELS: Record<TabId, string> = {
  general: "常规与窗口",
  appearance: "外观与阅读",
  shortcuts: "快捷键",
  agents: "Agent 管理",
  providers: "模型与服务商",
  collaboration: "协作偏好",
  browser: "内置浏览器与工具",
  system: "系统与数据",
  about: "关于与更新",
  "dev-roadmap": "开发进度总览",
  "dev-usage": "用量与额度",
  "dev-extensions": "插件与扩展",
  "dev-workspaces": "工作区与清理",
  "dev-network": "网络与代理",
  "dev-remote": "远程连接与 SSH",
  "dev-privacy": "隐私与安全",
  "dev-i18n": "多语言（i18n）",
};

export const DEVELOPER_TABS: readonly TabId[] = [
  "dev-roadmap", "dev-usage", "dev-extensions", "dev-workspaces", "dev-network", "dev-remote", "dev-privacy", "dev-i18n",
];

export const GROUPS: ReadonlyArray<{ id: string; label: string; tabs: readonly TabId[]; developer?: boolean }> = [
  { id: "workbench", label: "通用与界面", tabs: ["general", "appearance", "shortcuts"] },
  { id: "agents", label: "智能体与模型", tabs: ["agents", "providers", "collaboration"] },
  { id: "system", label: "工具与系统", tabs: ["browser", "system", "about"] },
  { id: "developer", label: "开发视图 · 规划进度", tabs: DEVELOPER_TABS, developer: true },
];

const TAB_ALIASES: Record<string, TabId> = {
  general: "general", notifications: "general", usage: "general", extensions: "general",
  appearance: "appearance", reading: "appearance",
  shortcuts: "shortcuts",
  agents: "agents", writers: "agents",
  providers: "providers", channels: "providers",
  collaboration: "collaboration", team: "collaboration",
  browser: "browser",
  workspaces: "system", network: "system", remote: "system", privacy: "system", system: "system", data: "system",
  about: "about",
};

/** The tab a link names; a developer tab outside developer mode opens "about". */
export function resolveTab(name: string | null | undefined, developerMode: boolean): TabId {
  if (!name) return "general";
  if ((DEVELOPER_TABS as readonly string[]).includes(name)) return developerMode ? (name as TabId) : "about";
  return TAB_ALIASES[name] ?? "general";
}

const ID_ALIASES: Record<string, string> = {
  "close-to-tray": "close-behavior",
  "agent-config": "agent-management",
  "agent-directory": "agent-management",
};

export function resolveSettingId(id: string): string {
  return ID_ALIASES[id] ?? id;
}

export type Capability = "tray" | "pin" | "keep-awake";

export interface SettingEntry {
  id: string;
  tab: TabId;
  label: string;
  description: string;
  keywords: string;
  scope: string;
  desktop?: "any" | Capability;
  browserOnly?: boolean;
  developer?: boolean;
}

const APP = "此应用／浏览器";
const DESKTOP = "桌面端应用";

export const SETTINGS: readonly SettingEntry[] = [
  { id: "desktop-window", tab: "general", label: "桌面窗口", description: "关闭行为、置顶与防休眠", scope: DESKTOP, desktop: "any", keywords: "desktop window app 桌面 窗口 应用 关闭 置顶 休眠 托盘 tray" },
  { id: "close-behavior", tab: "general", label: "关闭窗口时", description: "每次询问、最小化到托盘或直接退出", scope: DESKTOP, desktop: "tray", keywords: "desktop close quit exit tray minimize window 关闭 退出 托盘 最小化 窗口 询问" },
  { id: "always-on-top", tab: "general", label: "窗口置顶", description: "保持在其他窗口之上", scope: DESKTOP, desktop: "pin", keywords: "desktop always on top pin float window 置顶 窗口 浮动 固定" },
  { id: "keep-awake", tab: "general", label: "防休眠", description: "运行期间阻止系统空闲休眠", scope: DESKTOP, desktop: "keep-awake", keywords: "desktop keep awake sleep idle power caffeinate 休眠 睡眠 唤醒 电源 待机" },
  { id: "notifications", tab: "general", label: "后台通知", description: "问题与审批、失败、提交与完成", scope: APP, keywords: "notifications notify alert background 通知 提醒 后台 审批 失败 完成" },
  { id: "notification-sound", tab: "general", label: "后台提示音", description: "播放提示音", scope: APP, keywords: "sound audio beep chime notification 声音 提示音 铃声 音效 通知声音 通知提示音" },
  { id: "show-status-bar", tab: "general", label: "底部状态栏", description: "底部的连接、Git、活动与通知状态", scope: APP, keywords: "status bar footer git connection 状态栏 底部 连接 状态" },
  { id: "appearance", tab: "appearance", label: "外观模式", description: "跟随系统、浅色或深色", scope: APP, keywords: "appearance theme dark light mode night language 外观 主题 深色 浅色 暗色 夜间 模式 深色模式 浅色模式 暗色模式 夜间模式 语言 界面语言" },
  { id: "theme-preset", tab: "appearance", label: "配色预设", description: "岩灰、暖纸、鸢尾或深墨", scope: APP, keywords: "theme preset colors palette scheme 配色 颜色 主题 预设 色彩" },
  { id: "surface-light", tab: "appearance", label: "表面光照", description: "关闭、柔和或明亮", scope: APP, keywords: "surface light glow brightness 表面 光照 亮度 光泽" },
  { id: "composer-skin", tab: "appearance", label: "输入框皮肤", description: "默认、磨砂玻璃、棱镜微光或曜石质感", scope: APP, keywords: "composer input skin glass style 输入框 皮肤 玻璃 样式" },
  { id: "activity-trail", tab: "appearance", label: "工作活跃轨迹", description: "关闭、轻柔脉动、边框流光或底部极光", scope: APP, keywords: "activity trail animation pulse aurora effect 活跃 轨迹 动画 流光 极光 特效" },
  { id: "sidebar-beam", tab: "appearance", label: "侧栏运行流光", description: "关闭、底部扫光或脉冲微光", scope: APP, keywords: "sidebar beam glow running effect 侧栏 流光 扫光 运行 特效" },
  { id: "visual-fx-palette", tab: "appearance", label: "流光色板", description: "棱镜四色、极光青紫、霓虹电光或跟随主题色", scope: APP, keywords: "effects palette colors glow fx 色板 流光 颜色 特效" },
  { id: "effort-spectrum", tab: "appearance", label: "思考深度光谱渐变", description: "为思考深度档位显示语义光谱色阶", scope: APP, keywords: "effort reasoning thinking spectrum gradient 思考 深度 光谱 渐变 推理" },
  { id: "progress-orb", tab: "appearance", label: "3D 任务粒子球", description: "以 3D 粒子球直观呈现任务推进进度", scope: APP, keywords: "progress orb 3d particles task 进度 粒子 任务 球" },
  { id: "ui-zoom", tab: "appearance", label: "界面缩放", description: "80%–150%，含缩放快捷键", scope: APP, keywords: "zoom scale size bigger smaller 缩放 放大 缩小 界面 大小" },
  { id: "density", tab: "appearance", label: "界面密度", description: "紧凑、舒适或宽松", scope: APP, keywords: "density compact spacing comfortable 密度 紧凑 宽松 间距 舒适" },
  { id: "motion", tab: "appearance", label: "减少动态效果", description: "关闭过渡、闪烁与滚动动画", scope: APP, keywords: "reduce motion animation accessibility transitions 动画 动态 效果 过渡 无障碍" },
  { id: "font-size", tab: "appearance", label: "正文大小", description: "对话中的消息正文", scope: APP, keywords: "font size text reading message 字号 字体 大小 正文 文字 字体大小 文字大小" },
  { id: "reading-width", tab: "appearance", label: "阅读宽度", description: "标准、宽或全宽", scope: APP, keywords: "reading width column layout 阅读 宽度 版面 全宽" },
  { id: "code-font", tab: "appearance", label: "代码字体", description: "代码块、终端与差异对比的等宽字体", scope: APP, keywords: "code font monospace terminal diff 代码 字体 等宽 终端" },
  { id: "code-size", tab: "appearance", label: "代码字号", description: "12–15 px", scope: APP, keywords: "code font size monospace 代码 字号 大小" },
  { id: "tool-detail", tab: "appearance", label: "对话过程细节", description: "完整过程、精简摘要或仅正文", scope: APP, keywords: "tool detail verbose concise transcript process 过程 细节 工具 摘要 精简" },
  { id: "shortcuts", tab: "shortcuts", label: "快捷键", description: "搜索、设置、缩放与右侧栏", scope: APP, keywords: "shortcuts keyboard hotkeys keys bindings 快捷键 键盘 热键 按键" },
  { id: "agent-management", tab: "agents", label: "Agent 管理", description: "检测、版本更新、入口路径、模型来源与原生登录", scope: "本机 Agent", keywords: "agents runtimes detect version update path login cli 智能体 代理 检测 版本 更新 路径 登录" },
  { id: "provider-accounts", tab: "providers", label: "AI 提供商账户", description: "官方订阅账号、原生登录与 Google / Antigravity 授权", scope: "本机账户", keywords: "provider accounts subscription login oauth google 账户 账号 订阅 登录 授权 提供商" },
  { id: "channels", tab: "providers", label: "API 渠道", description: "本机 Magpie 网关、API 提供方、端点、密钥与模型", scope: "本机全部项目", keywords: "api channels endpoint key model provider gateway magpie proxy 渠道 端点 密钥 模型 网关 代理 接口" },
  { id: "collaboration-team", tab: "collaboration", label: "协作偏好", description: "新对话未选用预设时的默认成员、模型与分工", scope: "本机全部项目", keywords: "collaboration team members default roles 协作 团队 成员 默认 分工" },
  { id: "builtin-browser", tab: "browser", label: "内置浏览器与工具", description: "内置浏览器（CDP）、Draw.io 画板、PDF 图表标注与精选科研技能", scope: "本机工作台", keywords: "browser cdp chromium drawio pdf tools skills 浏览器 工具 画板 图表 技能" },
  { id: "tess-service", tab: "system", label: "本地服务与诊断", description: "连接状态、应用更新、刷新与诊断包", scope: "本机服务", keywords: "service diagnostics connection status logs export check update 服务 诊断 连接 状态 日志 导出诊断 诊断包 检查更新 自动更新" },
  { id: "backups", tab: "system", label: "备份与恢复", description: "备份配置与 Tess 状态，预览恢复内容", scope: "本机配置与 Tess 状态", keywords: "backup restore recovery export 备份 恢复 还原 导出" },
  { id: "storage", tab: "system", label: "存储位置", description: "工作区、配置、状态与日志的位置", scope: "本机；工作区跟随当前项目", keywords: "storage location folder path data logs 存储 位置 目录 路径 数据 日志" },
  { id: "tess-exit", tab: "system", label: "退出 Tess", description: "离开页面或停止本地后台服务", scope: "本机服务", browserOnly: true, keywords: "exit quit stop shutdown service 退出 停止 关闭 服务" },
  { id: "about-updates", tab: "about", label: "关于与更新", description: "当前版本、应用更新与本地优先架构说明", scope: "应用信息", keywords: "about version check update upgrade release changelog 关于 版本 更新 升级 发布 检查更新 自动更新 更新日志" },
  { id: "dev-roadmap", tab: "dev-roadmap", label: "开发进度总览", description: "全盘功能已实装与规划中状态一览", scope: "开发视图", developer: true, keywords: "developer roadmap progress features 开发 进度 规划 功能" },
  { id: "dev-usage", tab: "dev-usage", label: "用量与额度（规划）", description: "用量与额度", scope: "开发视图", developer: true, keywords: "developer usage quota 用量 额度" },
  { id: "dev-extensions", tab: "dev-extensions", label: "插件与扩展（规划）", description: "插件与扩展", scope: "开发视图", developer: true, keywords: "developer extensions plugins 插件 扩展" },
  { id: "dev-workspaces", tab: "dev-workspaces", label: "工作区与清理（规划）", description: "工作区与清理", scope: "开发视图", developer: true, keywords: "developer workspaces cleanup 工作区 清理" },
  { id: "dev-network", tab: "dev-network", label: "网络与代理（规划）", description: "网络与代理", scope: "开发视图", developer: true, keywords: "developer network proxy 网络 代理" },
  { id: "dev-remote", tab: "dev-remote", label: "远程连接与 SSH（规划）", description: "远程连接与 SSH", scope: "开发视图", developer: true, keywords: "developer remote ssh 远程 连接" },
  { id: "dev-privacy", tab: "dev-privacy", label: "隐私与安全（规划）", description: "隐私与安全", scope: "开发视图", developer: true, keywords: "developer privacy security 隐私 安全" },
  { id: "dev-i18n", tab: "dev-i18n", label: "多语言（i18n · 规划）", description: "多语言", scope: "开发视图", developer: true, keywords: "developer i18n language locale 多语言 语言 国际化" },
];

export interface VisibilityContext {
  desktop: boolean;
  /** Desktop features are available. */
  features: boolean;
  capabilities: ReadonlySet<Capability>;
  developerMode: boolean;
}

export function entryVisible(entry: SettingEntry, ctx: VisibilityContext): boolean {
  if (entry.browserOnly && ctx.desktop) return false;
  if (entry.developer && !ctx.developerMode) return false;
  if (entry.desktop) {
    if (!ctx.features) return false;
    if (entry.desktop !== "any" && !ctx.capabilities.has(entry.desktop)) return false;
  }
  return true;
}

/** Every term must occur in the label, description, keywords and tab label joined together. */
export function searchSettings(query: string, ctx: VisibilityContext): SettingEntry[] {
  const terms = query.trim().toLowerCase().split(/\s+/).filter((t) => t !== "");
  if (terms.length === 0) return [];
  return SETTINGS.filter((entry) => {
    if (!entryVisible(entry, ctx)) return false;
    const hay = [entry.label, entry.description, entry.keywords, TAB_LABELS[entry.tab]].join(" ").toLowerCase();
    return terms.every((term) => hay.includes(term));
  });
}

const NOT_HIGHLIGHTED = new Set([
  "agent-management", "provider-accounts", "channels", "collaboration-team", "builtin-browser", "about-updates", "shortcuts",
]);

export interface OpenedEntry {
  tab: TabId;
  providersView?: "channels" | "accounts";
  scrollTop: boolean;
  highlight: boolean;
}

/** Where opening a setting leads; null when it cannot be opened here. */
export function openEntry(id: string, ctx: VisibilityContext): OpenedEntry | null {
  const resolved = resolveSettingId(id);
  if (resolved === "tess-exit" && ctx.desktop) return null;
  const entry = SETTINGS.find((e) => e.id === resolved);
  if (!entry || !entryVisible(entry, ctx)) return null;
  return {
    tab: entry.tab,
    providersView: resolved === "channels" ? "channels" : resolved === "provider-accounts" ? "accounts" : undefined,
    scrollTop: resolved === "agent-management" || resolved === "channels",
    highlight: !NOT_HIGHLIGHTED.has(resolved) && !entry.developer,
  };
}

export const HIGHLIGHT_MS = 2600;

/** Five taps on the version, each within three seconds of the last, turn developer mode on. */
export function developerTap(taps: readonly number[], now: number): { taps: number[]; message: string | null; enable: boolean } {
  const recent = taps.length > 0 && now - taps[taps.length - 1] <= 3000 ? [...taps, now] : [now];
  if (recent.length >= 5) return { taps: [], message: "已开启开发者模式：设置侧栏已显示「开发视图 · 规划进度」看板。", enable: true };
  const left = 5 - recent.length;
  return { taps: recent, message: left <= 2 ? `再点击 ${left} 次开启开发者模式` : null, enable: false };
}
