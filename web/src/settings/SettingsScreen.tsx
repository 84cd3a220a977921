// The settings page: the index's tabs and search, the preference panels over
// the preferences store, the service and about panels with the update row,
// and the developer view.
import { Plus, RefreshCw, Search, X } from "lucide-react";
import { Suspense, lazy, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from "react";
import { useDesktopFeatures } from "../bridge/desktopBridge";
import { ExitButton } from "../exit/ServiceExitFlow";
import { DEFAULT_PREFERENCES, ZOOM_STEP, type Preferences, type PreferencesPatch } from "../preferences/preferences";
import { resetZoom, usePreferences, zoomBy } from "../preferences/preferencesStore";
import { Badge, Button, Callout, Dialog, EmptyState, IconButton, Input, Kbd, Panel, ScreenHeader, Section, Select, Switch, TabPanel, Tabs, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps } from "../workbench/routes";
import { SHORTCUTS } from "../workbench/shortcuts";
import { diagnosticsText, useDiagnosticsExport } from "../workbench/diagnosticsExport";
import { BackupsPanel, StoragePanel } from "./BackupsPanel";

// The agent, provider and channel tabs are large and load when first opened.
const AgentsPanel = lazy(() => import("../agents/AgentsPanel"));
const ProviderAccounts = lazy(() => import("../agents/ProviderAccounts"));
const CollaborationPanel = lazy(() => import("../agents/CollaborationPanel"));
const ChannelSettings = lazy(() => import("../channels/ChannelSettings"));

import { changelogLines, displayVersion, downloadProgress, releaseDate, updateButtonLabel, updateStore, type UpdateClient } from "./appUpdate";
import { readReleaseNotes, type Block, type Inline } from "./releaseNotes";
import {
  DEVELOPER_TABS,
  GROUPS,
  HIGHLIGHT_MS,
  SETTINGS,
  TAB_LABELS,
  developerTap,
  entryVisible,
  openEntry,
  resolveTab,
  searchSettings,
  type Capability,
  type TabId,
  type VisibilityContext,
} from "./settingsIndex";

type ProvidersView = "accounts" | "channels";

type Option<T extends string | number> = { value: T; label: string };

const THEME: Option<Preferences["theme"]>[] = [
  { value: "system", label: "跟随系统" },
  { value: "light", label: "浅色" },
  { value: "dark", label: "深色" },
];
const PRESET: Option<Preferences["themePreset"]>[] = [
  { value: "slate", label: "岩灰" },
  { value: "paper", label: "暖纸" },
  { value: "iris", label: "鸢尾" },
  { value: "graphite", label: "深墨（深色推荐）" },
];
const SURFACE: Option<Preferences["surfaceLight"]>[] = [
  { value: "off", label: "关闭" },
  { value: "soft", label: "柔和" },
  { value: "std", label: "明亮" },
];
const SKIN: Option<Preferences["composerSkin"]>[] = [
  { value: "default", label: "默认" },
  { value: "glass", label: "磨砂玻璃" },
  { value: "prism", label: "棱镜微光" },
  { value: "obsidian", label: "曜石质感" },
];
const TRAIL: Option<Preferences["activityTrail"]>[] = [
  { value: "off", label: "关闭" },
  { value: "subtle", label: "轻柔脉动" },
  { value: "beam", label: "边框流光" },
  { value: "aurora", label: "底部极光" },
];
const BEAM: Option<Preferences["sidebarBeam"]>[] = [
  { value: "off", label: "关闭" },
  { value: "sweep", label: "底部扫光" },
  { value: "pulse", label: "脉冲微光" },
];
const FX: Option<Preferences["visualFxPalette"]>[] = [
  { value: "prism", label: "棱镜四色" },
  { value: "aurora", label: "极光青紫" },
  { value: "neon", label: "霓虹电光" },
  { value: "accent", label: "跟随主题色" },
];
const DENSITY: Option<Preferences["density"]>[] = [
  { value: "compact", label: "紧凑" },
  { value: "comfortable", label: "舒适" },
  { value: "cozy", label: "宽松" },
];
const CODE_FONT: Option<Preferences["codeFont"]>[] = [
  { value: "default", label: "默认" },
  { value: "cascadia", label: "Cascadia" },
  { value: "jetbrains", label: "JetBrains" },
  { value: "system", label: "系统等宽" },
];
const WIDTH: Option<Preferences["readingWidth"]>[] = [
  { value: "standard", label: "标准" },
  { value: "wide", label: "宽" },
  { value: "full", label: "全宽" },
];
const DETAIL: Option<Preferences["toolDetail"]>[] = [
  { value: "full", label: "完整过程" },
  { value: "concise", label: "精简摘要" },
  { value: "hidden", label: "仅正文" },
];
const CLOSE: Option<Preferences["closeBehavior"]>[] = [
  { value: "ask", label: "每次询问" },
  { value: "tray", label: "最小化到托盘" },
  { value: "quit", label: "直接退出" },
];
const KEEP_AWAKE: Option<Preferences["keepAwake"]>[] = [
  { value: "off", label: "关闭" },
  { value: "auto", label: "运行中" },
  { value: "on", label: "始终" },
];

const SECTION_KEYS = {
  desktop: ["closeBehavior", "alwaysOnTop", "keepAwake"],
  appearance: ["theme", "themePreset", "surfaceLight", "uiZoom", "density", "reduceMotion", "composerSkin", "activityTrail", "sidebarBeam", "visualFxPalette", "effortSpectrum", "progressOrb"],
  effects: ["composerSkin", "activityTrail", "sidebarBeam", "visualFxPalette", "effortSpectrum", "progressOrb"],
  reading: ["fontSize", "readingWidth", "codeFont", "codeFontSize", "toolDetail"],
} as const satisfies Record<string, ReadonlyArray<keyof Preferences>>;

function defaultsOf(keys: ReadonlyArray<keyof Preferences>): PreferencesPatch {
  return Object.fromEntries(keys.map((k) => [k, DEFAULT_PREFERENCES[k]])) as PreferencesPatch;
}

function differs(prefs: Preferences, keys: ReadonlyArray<keyof Preferences>): boolean {
  return keys.some((k) => prefs[k] !== DEFAULT_PREFERENCES[k]);
}

export default function SettingsScreen({ settings: target }: ScreenProps) {
  const { navigation, desktop, serviceClient, connected, status, toast, project } = useWorkbench();
  const features = useDesktopFeatures();
  const { preferences, persisted, update } = usePreferences();
  const ctx: VisibilityContext = useMemo(() => {
    const capabilities = new Set<Capability>();
    if (features.tray) capabilities.add("tray");
    if (features.pin) capabilities.add("pin");
    if (features.keepAwake) capabilities.add("keep-awake");
    return { desktop, features: features.available, capabilities, developerMode: preferences.developerMode };
  }, [desktop, features, preferences.developerMode]);

  const [tab, setTab] = useState<TabId>(() => {
    if (target.runtime) return "agents";
    const opened = target.section ? openEntry(target.section, ctx) : null;
    return opened?.tab ?? resolveTab(target.runtime ? "agents" : target.section, preferences.developerMode);
  });
  const [providersView, setProvidersView] = useState<ProvidersView>(
    () => (target.section ? openEntry(target.section, ctx)?.providersView : undefined) ?? "accounts",
  );
  // The toolbar's commands ("刷新设置" for the agent, provider and collaboration
  // tabs, "新建渠道" for the channels), handed to the sections as request numbers.
  const [requests, setRequests] = useState({ refresh: 0, create: 0 });
  // A press of "新建渠道" waits here until the channels section takes it: it may come
  // before that section has loaded and mounted.
  const createPending = useRef({ pending: false });
  // The runtime a link asked for, shown in "Agent 管理"; the number tells a repeated link apart.
  const [runtimeRequest, setRuntimeRequest] = useState(() => (target.runtime ? { runtime: target.runtime, request: 1 } : null));
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState<string | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const tabRefs = useRef(new Map<TabId, HTMLButtonElement>());
  const results = useMemo(() => searchSettings(search, ctx), [search, ctx]);

  // A location request (a new target from a deep link or the palette) is acted on once.
  const handledTarget = useRef(target);
  useEffect(() => {
    if (handledTarget.current === target) return;
    if (document.querySelector("dialog[open]")) return;
    handledTarget.current = target;
    if (target.runtime) {
      const runtime = target.runtime;
      setSearch("");
      setTab("agents");
      setRuntimeRequest((previous) => ({ runtime, request: (previous?.request ?? 0) + 1 }));
    } else if (target.section && openEntry(target.section, ctx)) go(target.section);
    else setTab(resolveTab(target.runtime ? "agents" : target.section, preferences.developerMode));
    // `go` and `ctx` are read as they are when the request arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target]);

  // Leaving developer mode on a developer tab moves to "about".
  useEffect(() => {
    if (!preferences.developerMode && DEVELOPER_TABS.includes(tab)) setTab("about");
  }, [preferences.developerMode, tab]);

  useEffect(() => {
    updateStore.setClient(serviceClient as unknown as UpdateClient, connected);
  }, [serviceClient, connected]);

  const go = (id: string) => {
    const opened = openEntry(id, ctx);
    if (!opened) return;
    setSearch("");
    setTab(opened.tab);
    if (opened.providersView) setProvidersView(opened.providersView);
    requestAnimationFrame(() => {
      const element = contentRef.current?.querySelector<HTMLElement>(`[data-setting-id="${id}"]`);
      if (opened.scrollTop && contentRef.current) contentRef.current.scrollTop = 0;
      else element?.scrollIntoView({ block: "center" });
      element?.focus({ preventScroll: true });
    });
    if (opened.highlight) {
      setHighlight(id);
      setTimeout(() => setHighlight((current) => (current === id ? null : current)), HIGHLIGHT_MS);
    }
  };

  const visibleGroups = GROUPS.filter((g) => !g.developer || preferences.developerMode);
  const flatTabs = visibleGroups.flatMap((g) => g.tabs);

  const onTabKey = (event: KeyboardEvent) => {
    const index = flatTabs.indexOf(tab);
    let next: TabId | null = null;
    if (event.key === "ArrowDown" || event.key === "ArrowRight") next = flatTabs[(index + 1) % flatTabs.length];
    else if (event.key === "ArrowUp" || event.key === "ArrowLeft") next = flatTabs[(index - 1 + flatTabs.length) % flatTabs.length];
    else if (event.key === "Home") next = flatTabs[0];
    else if (event.key === "End") next = flatTabs[flatTabs.length - 1];
    if (!next) return;
    event.preventDefault();
    setTab(next);
    tabRefs.current.get(next)?.focus();
  };

  // Escape leaves settings unless something else wants it.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
      const active = document.activeElement as HTMLElement | null;
      if (search !== "" || document.querySelector("dialog[open]") || document.querySelector("[role=menu]")) return;
      if (active && (["INPUT", "TEXTAREA", "SELECT"].includes(active.tagName) || active.isContentEditable)) return;
      navigation.closeSettings();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [search, navigation]);

  const row = (id: string, label: ReactNode, control: ReactNode, hint?: ReactNode) => {
    const entry = SETTINGS.find((e) => e.id === id);
    if (entry && !entryVisible(entry, ctx)) return null;
    return (
      <div
        key={id}
        data-setting-id={id}
        tabIndex={-1}
        className={cn("flex items-center gap-4 rounded-control px-3 py-2.5 outline-none", highlight === id && "bg-accent-soft ring-1 ring-accent")}
      >
        <div className="min-w-0 flex-1">
          <p className="text-sm text-fg">{label}</p>
          {hint && <p className="text-xs text-fg-muted">{hint}</p>}
        </div>
        <div className="shrink-0">{control}</div>
      </div>
    );
  };

  const select = <K extends keyof Preferences>(key: K, options: Option<string | number>[], label: string) => (
    <Select
      aria-label={label}
      value={String(preferences[key])}
      onChange={(e) => update({ [key]: typeof DEFAULT_PREFERENCES[key] === "number" ? Number(e.target.value) : e.target.value } as PreferencesPatch)}
      options={options.map((o) => ({ value: String(o.value), label: o.label }))}
      className="w-40"
    />
  );
  const toggle = (key: keyof Preferences, label: string, on = "已开启", off = "已关闭") => (
    <div className="flex items-center gap-2">
      <span className="text-xs text-fg-muted">{preferences[key] ? on : off}</span>
      <Switch checked={preferences[key] === true} onCheckedChange={(checked) => update({ [key]: checked } as PreferencesPatch)} label={label} />
    </div>
  );
  const resetButton = (keys: ReadonlyArray<keyof Preferences>) => (
    <Button size="sm" variant="ghost" disabled={!differs(preferences, keys)} onClick={() => update(defaultsOf(keys))}>
      恢复默认
    </Button>
  );

  const saveState = (
    <span className={cn("text-xs", persisted ? "text-fg-subtle" : "text-warning")} title={persisted ? undefined : "无法保存偏好，重新打开页面后会恢复原设置。"}>
      {persisted ? "自动保存" : "本窗口生效"}
    </span>
  );

  let content: ReactNode;
  switch (tab) {
    case "general":
      content = (
        <>
          <Section title="桌面窗口" actions={ctx.features ? resetButton(SECTION_KEYS.desktop) : <Badge>桌面端专属</Badge>}>
            {ctx.features ? (
              <div className="flex flex-col">
                {row("close-behavior", "关闭窗口时", select("closeBehavior", CLOSE, "关闭窗口时"))}
                {row("always-on-top", "窗口置顶", toggle("alwaysOnTop", "窗口置顶"))}
                {row("keep-awake", "防休眠", select("keepAwake", KEEP_AWAKE, "防休眠"), "运行期间阻止系统空闲休眠")}
              </div>
            ) : (
              <div data-setting-id="desktop-window">
                <p className="text-sm text-fg">当前运行在浏览器模式</p>
                <p className="text-xs text-fg-muted">关闭行为、窗口置顶与防休眠仅在桌面端应用可用。</p>
              </div>
            )}
          </Section>
          <Section title="后台通知" actions={<NotificationPermission />}>
            {row("notifications", "问题与审批", <Switch checked={preferences.notifications.attention} onCheckedChange={(v) => update({ notifications: { attention: v } })} label="问题与审批" />)}
            {row("notifications-failures", "执行失败与异常", <Switch checked={preferences.notifications.failures} onCheckedChange={(v) => update({ notifications: { failures: v } })} label="执行失败与异常" />)}
            {row("notifications-completion", "提交与完成", <Switch checked={preferences.notifications.completion} onCheckedChange={(v) => update({ notifications: { completion: v } })} label="提交与完成" />)}
            {row(
              "notification-sound",
              "后台提示音",
              <div className="flex items-center gap-2">
                <Button size="sm" variant="ghost" onClick={() => playChime()}>
                  试听
                </Button>
                <Switch checked={preferences.notifications.sound} onCheckedChange={(v) => update({ notifications: { sound: v } })} label="后台提示音" />
              </div>,
            )}
          </Section>
          <Section title="底部状态栏">{row("show-status-bar", "底部状态栏", toggle("showStatusBar", "底部状态栏", "显示", "隐藏"), "底部的连接、Git、活动与通知状态")}</Section>
        </>
      );
      break;
    case "appearance":
      content = (
        <>
          <Section title="外观" actions={resetButton(SECTION_KEYS.appearance)}>
            {row("appearance", "外观模式", select("theme", THEME, "外观模式"))}
            {row("theme-preset", "配色预设", select("themePreset", PRESET, "配色预设"))}
            {row("surface-light", "表面光照", select("surfaceLight", SURFACE, "表面光照"))}
            {row(
              "ui-zoom",
              "界面缩放",
              <div className="flex items-center gap-1">
                <Button size="sm" variant="secondary" aria-label="缩小界面" onClick={() => zoomBy(-ZOOM_STEP)}>
                  −
                </Button>
                <span className="w-14 text-center text-sm tabular-nums">{`${Math.round(preferences.uiZoom * 100)}%`}</span>
                <Button size="sm" variant="secondary" aria-label="放大界面" onClick={() => zoomBy(ZOOM_STEP)}>
                  +
                </Button>
                <Button size="sm" variant="ghost" onClick={() => resetZoom()}>
                  重置
                </Button>
              </div>,
              "80%–150%",
            )}
            {row("density", "界面密度", select("density", DENSITY, "界面密度"))}
            {row("motion", "减少动态效果", toggle("reduceMotion", "减少动态效果", "已开启", "跟随系统"))}
          </Section>
          <Section title="视觉效果" actions={resetButton(SECTION_KEYS.effects)}>
            {row("composer-skin", "输入框皮肤", select("composerSkin", SKIN, "输入框皮肤"))}
            {row("activity-trail", "工作活跃轨迹", select("activityTrail", TRAIL, "工作活跃轨迹"))}
            {row("sidebar-beam", "侧栏运行流光", select("sidebarBeam", BEAM, "侧栏运行流光"))}
            {row("visual-fx-palette", "流光色板", select("visualFxPalette", FX, "流光色板"))}
            {row("effort-spectrum", "思考深度光谱渐变", toggle("effortSpectrum", "思考深度光谱渐变"))}
            {row("progress-orb", "3D 任务粒子球", toggle("progressOrb", "3D 任务粒子球"))}
          </Section>
          <Section title="阅读" actions={resetButton(SECTION_KEYS.reading)}>
            {row("font-size", "正文大小", select("fontSize", [14, 16, 18, 20].map((n) => ({ value: n, label: `${n} px` })), "正文大小"))}
            {row("reading-width", "阅读宽度", select("readingWidth", WIDTH, "阅读宽度"))}
            {row("code-font", "代码字体", select("codeFont", CODE_FONT, "代码字体"))}
            {row("code-size", "代码字号", select("codeFontSize", [12, 13, 14, 15].map((n) => ({ value: n, label: `${n} px` })), "代码字号"))}
            {row("tool-detail", "对话过程细节", select("toolDetail", DETAIL, "对话过程细节"), "错误、审批与提问始终显示。")}
            <p className="mt-2 rounded-control bg-sunken px-3 py-2 text-fg" data-reading-preview>
              示例正文：主控已将实验拆成三个步骤，第一步的基线复现已经完成，等待你验收。
            </p>
          </Section>
        </>
      );
      break;
    case "shortcuts":
      content = (
        <Section title="快捷键一览">
          <ul data-setting-id="shortcuts" className="flex flex-col divide-y divide-line" aria-label="快捷键一览">
            {SHORTCUTS.map((s) => (
              <li key={s.id} className="flex items-center gap-3 py-2 text-sm">
                <span className="flex-1 text-fg">{s.label}</span>
                <span className="text-xs text-fg-subtle">{s.context}</span>
                <Kbd>{`Ctrl+${s.display}`}</Kbd>
              </li>
            ))}
          </ul>
        </Section>
      );
      break;
    case "browser":
      content = <BrowserToolsPanel />;
      break;
    case "system":
      content = (
        <>
          <Section title="本地服务与诊断">
            <div data-setting-id="tess-service" className="flex flex-col gap-2">
              <div className="flex items-center gap-3">
                <Badge tone={connected ? "success" : "warning"}>{connected ? "已连接" : status === "authentication" ? "需要重新连接" : "未连接"}</Badge>
                <Button size="sm" variant="secondary" onClick={() => void navigation.refreshProjects()}>
                  刷新状态
                </Button>
              </div>
              <UpdateRow />
              {project && <DiagnosticsRow />}
            </div>
          </Section>
          <BackupsPanel />
          <StoragePanel />
          {!desktop && (
            <Section title="退出 Tess" description="离开当前页面或停止本地后台服务。">
              <div data-setting-id="tess-exit">
                <ExitButton />
              </div>
            </Section>
          )}
        </>
      );
      break;
    case "about":
      content = <AboutPanel onToast={(message) => toast({ message, tone: "info" })} />;
      break;
    case "agents":
      content = <AgentsPanel refreshRequest={requests.refresh} runtimeRequest={runtimeRequest} />;
      break;
    case "providers":
      content = (
        <Tabs
          label="模型与服务商"
          value={providersView}
          onValueChange={(value) => setProvidersView(value as ProvidersView)}
          items={[
            { value: "accounts", label: "AI 提供商账户" },
            { value: "channels", label: "API 渠道" },
          ]}
        >
          <TabPanel value="accounts" className="flex flex-col gap-6 pt-4">
            <ProviderAccounts refreshRequest={requests.refresh} />
          </TabPanel>
          <TabPanel value="channels" className="flex flex-col gap-6 pt-4">
            <ChannelSettings refreshRequest={requests.refresh} createRequest={requests.create} createPending={createPending.current} />
          </TabPanel>
        </Tabs>
      );
      break;
    case "collaboration":
      content = <CollaborationPanel refreshRequest={requests.refresh} />;
      break;
    default:
      content = <DeveloperMatrix tab={tab} />;
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col bg-surface">
      <ScreenHeader
        title="设置"
        description={TAB_LABELS[tab]}
        actions={
          <>
            {saveState}
            {(tab === "agents" || tab === "providers" || tab === "collaboration") && (
              <IconButton label="刷新设置" onClick={() => setRequests((r) => ({ ...r, refresh: r.refresh + 1 }))}>
                <RefreshCw />
              </IconButton>
            )}
            {tab === "providers" && providersView === "channels" && (
              <Button
                variant="primary"
                icon={<Plus />}
                onClick={() => {
                  createPending.current.pending = true;
                  setRequests((r) => ({ ...r, create: r.create + 1 }));
                }}
              >
                新建渠道
              </Button>
            )}
            <Button onClick={navigation.closeSettings}>返回</Button>
          </>
        }
      />
      {!persisted && (
        <div className="px-6 pt-3">
          <Callout tone="warning">无法保存偏好，重新打开页面后会恢复原设置。</Callout>
        </div>
      )}
      <div className="grid min-h-0 flex-1 grid-cols-[15rem_minmax(0,1fr)]">
        <nav aria-label="设置导航" className="flex min-h-0 flex-col gap-3 overflow-auto border-r border-line bg-canvas px-3 py-4">
          <div className="relative">
            <Search aria-hidden="true" className="pointer-events-none absolute left-2 top-2 size-4 text-fg-subtle" />
            <Input aria-label="搜索设置" placeholder="搜索设置…" value={search} onChange={(e) => setSearch(e.target.value)} className="pl-7" />
            {search && (
              <IconButton label="清除搜索" className="absolute right-0.5 top-0.5" size="sm" onClick={() => setSearch("")}>
                <X />
              </IconButton>
            )}
          </div>
          <div role="tablist" aria-orientation="vertical" aria-label="设置分组" className="flex flex-col gap-3" onKeyDown={onTabKey}>
            {visibleGroups.map((group) => (
              <div key={group.id} className="flex flex-col gap-0.5">
                <p className="px-2 text-[11px] font-medium text-fg-subtle">{group.label}</p>
                {group.tabs.map((t) => (
                  <button
                    key={t}
                    ref={(node) => {
                      if (node) tabRefs.current.set(t, node);
                    }}
                    type="button"
                    role="tab"
                    aria-selected={tab === t}
                    tabIndex={tab === t ? 0 : -1}
                    onClick={() => {
                      setTab(t);
                      setSearch("");
                    }}
                    className={cn("rounded-control px-2 py-1.5 text-left text-sm", tab === t ? "bg-selected font-medium text-fg" : "text-fg-muted hover:bg-hover")}
                  >
                    {TAB_LABELS[t]}
                  </button>
                ))}
              </div>
            ))}
          </div>
        </nav>
        <div ref={contentRef} role="tabpanel" aria-label={TAB_LABELS[tab]} className="min-h-0 overflow-auto px-8 py-6">
          {search.trim() !== "" ? (
            results.length === 0 ? (
              <EmptyState title="没有匹配的设置。" />
            ) : (
              <ul className="flex flex-col gap-2" aria-label="搜索结果">
                {results.map((entry) => (
                  <li key={entry.id}>
                    <button type="button" onClick={() => go(entry.id)} className="flex w-full flex-col items-start rounded-card border border-line bg-raised px-4 py-3 text-left hover:bg-hover">
                      <span className="text-sm font-medium text-fg">{entry.label}</span>
                      <span className="text-xs text-fg-muted">{`${entry.description} · ${TAB_LABELS[entry.tab]} · ${entry.scope}`}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )
          ) : (
            <div className="mx-auto flex max-w-3xl flex-col gap-6"><Suspense fallback={<p className="text-sm text-fg-muted">正在加载…</p>}>{content}</Suspense></div>
          )}
        </div>
      </div>
    </div>
  );
}

function playChime(): void {
  try {
    const audio = new AudioContext();
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.08, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.0001, audio.currentTime + 0.35);
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.35);
  } catch {
    // No audio here: nothing to play.
  }
}

function NotificationPermission() {
  if (typeof Notification === "undefined") return <span className="text-xs text-fg-muted">当前环境不支持系统通知。</span>;
  const permission = Notification.permission;
  if (permission === "denied") return <span className="text-xs text-warning">通知权限已被拒绝，请在系统或浏览器中允许。</span>;
  return <Badge tone={permission === "granted" ? "success" : "neutral"}>{permission === "granted" ? "已开启" : "等待通知权限"}</Badge>;
}

function useUpdates() {
  const state = useSyncExternalStore(updateStore.subscribe, updateStore.getSnapshot);
  useEffect(() => updateStore.mount(), []);
  return state;
}

function UpdateRow() {
  const state = useUpdates();
  const view = state.view;
  return (
    <div className="flex flex-wrap items-center gap-2" data-setting-id="about-updates">
      <Button size="sm" variant={view?.status === "available" ? "primary" : "secondary"} busy={state.checking} onClick={() => (view?.status === "available" ? updateStore.openModal(true) : void updateStore.check(false))}>
        {updateButtonLabel(view, state.checking)}
      </Button>
      {view?.checked_at_ms ? <span className="text-xs text-fg-subtle">{`检查于 ${new Date(view.checked_at_ms).toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit", hour12: false })}`}</span> : null}
      {view?.status === "error" && view.error && <span className="text-xs text-danger">{view.error}</span>}
      {state.notice && <span className="text-xs text-fg-muted">{state.notice}</span>}
      <UpdateDialog />
    </div>
  );
}

function UpdateDialog() {
  const state = useUpdates();
  const view = state.view;
  const progress = downloadProgress(view);
  return (
    <Dialog
      open={state.modalOpen}
      onClose={() => updateStore.openModal(false)}
      title={view?.latest_version ? `发现新版本 ${displayVersion(view.latest_version)}` : "应用更新"}
      description={[displayVersion(view?.current_version) && `当前 ${displayVersion(view?.current_version)}`, releaseDate(view?.release_date)].filter(Boolean).join(" · ")}
      footer={
        view?.download?.phase === "ready" ? (
          <Button variant="primary" busy={state.downloading} onClick={() => void updateStore.install()}>
            {state.installUnsettled ? "核对安装状态" : "安装更新"}
          </Button>
        ) : (
          <Button variant="primary" busy={state.downloading} onClick={() => void updateStore.download()}>
            下载更新
          </Button>
        )
      }
    >
      <div className="flex max-h-[50vh] flex-col gap-2 overflow-auto text-sm">
        <ReleaseNotes notes={view?.release_notes} />
        {progress && <p className="text-fg-muted">{progress}</p>}
        {state.downloadError && <p className="text-danger">{state.downloadError}</p>}
        {state.installUnsettled && state.notice && <p className="text-warning">{state.notice}</p>}
        {changelogLines(view).length > 0 && (
          <ol aria-label="更新日志" className="flex flex-col gap-2 border-t border-line pt-2">
            {changelogLines(view).map((entry) => (
              <li key={entry.key} className="flex flex-col gap-1">
                <p className="font-medium text-fg">{entry.heading}</p>
                {entry.notes && <ReleaseNotes notes={entry.notes} />}
              </li>
            ))}
          </ol>
        )}
      </div>
    </Dialog>
  );
}

function renderInline(parts: Inline[]): ReactNode {
  return parts.map((part, i) => {
    switch (part.kind) {
      case "code":
        return (
          <code key={i} className="rounded bg-sunken px-1 font-mono text-xs">
            {part.text}
          </code>
        );
      case "bold":
        return <strong key={i}>{part.text}</strong>;
      case "link":
        return (
          <a key={i} href={part.href} target="_blank" rel="noopener noreferrer" className="text-accent-text underline">
            {part.text}
          </a>
        );
      default:
        return <span key={i}>{part.text}</span>;
    }
  });
}

function ReleaseNotes({ notes }: { notes: string | null | undefined }) {
  const blocks: Block[] = readReleaseNotes(notes);
  if (blocks.length === 0) return <p className="text-fg-muted">暂无更新说明</p>;
  return (
    <div className="flex flex-col gap-2">
      {blocks.map((block, i) => {
        switch (block.kind) {
          case "rule":
            return <hr key={i} className="border-line" />;
          case "heading":
            return (
              <p key={i} className="font-semibold text-fg">
                {renderInline(block.content)}
              </p>
            );
          case "list": {
            const List = block.ordered ? "ol" : "ul";
            return (
              <List key={i} className={cn("pl-5", block.ordered ? "list-decimal" : "list-disc")}>
                {block.items.map((item, j) => (
                  <li key={j}>{renderInline(item)}</li>
                ))}
              </List>
            );
          }
          default:
            return <p key={i}>{renderInline(block.content)}</p>;
        }
      })}
    </div>
  );
}

function AboutPanel({ onToast }: { onToast(message: string): void }) {
  const { preferences, update } = usePreferences();
  const state = useUpdates();
  const taps = useRef<number[]>([]);
  const version = displayVersion(state.view?.current_version) || displayVersion(import.meta.env.VITE_APP_VERSION as string | undefined) || "—";
  const tap = () => {
    if (preferences.developerMode) {
      onToast("开发者模式已开启，可在下方开关随时关闭或打开「开发进度总览」。");
      return;
    }
    const result = developerTap(taps.current, Date.now());
    taps.current = result.taps;
    if (result.enable) update({ developerMode: true });
    if (result.message) onToast(result.message);
  };
  return (
    <>
      <Section title="关于 Tessoric">
        <div className="flex flex-col gap-3">
          <button type="button" onClick={tap} className="self-start rounded-control px-2 py-1 text-left hover:bg-hover" aria-label={`版本 ${version}`}>
            <span className="text-lg font-semibold text-fg">Tessoric</span> <span className="text-sm text-fg-muted">{version}</span>
          </button>
          <p className="text-sm text-fg-muted">本地优先：工作区文件、对话与配置都留在这台机器上；工作台通过本机回环地址上的本地服务与各个 Agent 协作。</p>
          <UpdateRow />
        </div>
      </Section>
      <Section title="开发者模式">
        <div className="flex items-center gap-3">
          <span className="flex-1 text-sm text-fg-muted">在设置侧栏显示「开发视图 · 规划进度」看板。</span>
          <Switch
            checked={preferences.developerMode}
            onCheckedChange={(on) => {
              update({ developerMode: on });
              if (!on) onToast("已关闭开发者模式，设置已恢复为面向用户的简洁视图。");
            }}
            label="开发者模式"
          />
        </div>
      </Section>
    </>
  );
}

function BrowserToolsPanel() {
  const { agentConfigClient, connected } = useWorkbench();
  const [env, setEnv] = useState<Record<string, unknown> | null>(null);
  const [state, setState] = useState<"checking" | "done" | "failed">("checking");
  useEffect(() => {
    if (!connected) return;
    let live = true;
    agentConfigClient.browserEnvironment().then(
      (reply) => {
        if (!live) return;
        setEnv(reply as Record<string, unknown>);
        setState("done");
      },
      () => live && setState("failed"),
    );
    return () => {
      live = false;
    };
  }, [agentConfigClient, connected]);
  const found = env?.found === true || env?.available === true;
  const label = !connected ? "未连接本地服务" : state === "checking" ? "检测中…" : state === "failed" ? "待检测" : found ? "已检测到浏览器" : "未检测到浏览器";
  return (
    <Section title="内置浏览器与工具">
      <div data-setting-id="builtin-browser" className="flex flex-col gap-2 text-sm">
        <div className="flex items-center gap-2">
          <Badge tone={found ? "success" : "neutral"}>{label}</Badge>
          {typeof env?.executable === "string" && <span className="font-mono text-xs text-fg-muted">{env.executable}</span>}
        </div>
        {env && (
          <p className="text-xs text-fg-muted">
            {[env.custom_path ? "已指定自定义路径" : "自动探测", env.allowed_origins_configured ? "已配置私有源白名单" : "默认禁止私有网络", `Agent 工具：${Number(env.tool_count ?? 0)}`].join(" · ")}
          </p>
        )}
        {env && !found && (
          <p className="text-xs text-fg-muted">
            可用环境变量 <code className="font-mono">TESSORIC_BROWSER_PATH</code>（浏览器可执行文件路径）与 <code className="font-mono">TESSORIC_BROWSER_ALLOWED_ORIGINS</code>（允许访问的私有源）。
          </p>
        )}
        <p className="text-fg-muted">工作台内置 Draw.io 画板、PDF 图表标注与精选科研技能，可在资源库中查看与启用。</p>
      </div>
    </Section>
  );
}

const CAPABILITIES: Array<{ name: string; status: "已实装" | "部分实装" | "规划中"; tab: TabId }> = [
  { name: "多 Agent 协作对话", status: "已实装", tab: "dev-roadmap" },
  { name: "任务中心与验收", status: "已实装", tab: "dev-roadmap" },
  { name: "自动化与团队预设", status: "已实装", tab: "dev-roadmap" },
  { name: "用量与额度看板", status: "部分实装", tab: "dev-usage" },
  { name: "插件与扩展市场", status: "规划中", tab: "dev-extensions" },
  { name: "工作区清理", status: "规划中", tab: "dev-workspaces" },
  { name: "网络与代理设置", status: "部分实装", tab: "dev-network" },
  { name: "远程连接与 SSH", status: "规划中", tab: "dev-remote" },
  { name: "隐私与安全中心", status: "规划中", tab: "dev-privacy" },
  { name: "多语言界面", status: "规划中", tab: "dev-i18n" },
];

function DeveloperMatrix({ tab }: { tab: TabId }) {
  const [filter, setFilter] = useState<string>("all");
  const items = CAPABILITIES.filter((c) => (tab === "dev-roadmap" || c.tab === tab) && (filter === "all" || c.status === filter));
  const counts = (["已实装", "部分实装", "规划中"] as const).map((s) => `${s} ${CAPABILITIES.filter((c) => c.status === s).length}`);
  return (
    <Section title={TAB_LABELS[tab]} description={counts.join(" · ")} actions={<Select aria-label="按状态筛选" value={filter} onChange={(e) => setFilter(e.target.value)} options={[{ value: "all", label: "全部" }, { value: "已实装", label: "已实装" }, { value: "部分实装", label: "部分实装" }, { value: "规划中", label: "规划中" }]} />}>
      <Panel className="divide-y divide-line" data-setting-id={tab}>
        {items.map((c) => (
          <div key={c.name} className="flex items-center gap-3 px-4 py-2.5 text-sm">
            <span className="flex-1 text-fg">{c.name}</span>
            <Badge tone={c.status === "已实装" ? "success" : c.status === "部分实装" ? "warning" : "neutral"}>{c.status}</Badge>
          </div>
        ))}
      </Panel>
    </Section>
  );
}

/** The export is the workbench's: the same request, file and texts as its banner. */
function DiagnosticsRow() {
  const { connected } = useWorkbench();
  const diagnostics = useDiagnosticsExport();
  if (!diagnostics) return null;
  const busy = diagnostics.state?.state === "busy";
  return (
    <div className="flex flex-wrap items-center gap-3">
      <span className="text-sm text-fg">脱敏诊断包</span>
      <span className="text-xs text-fg-muted">不包含密钥或凭据。</span>
      <Button size="sm" variant="secondary" disabled={!connected || busy} onClick={() => void diagnostics.run()}>
        {busy ? "正在导出…" : "导出脱敏诊断"}
      </Button>
      {diagnostics.state && (
        <span role="status" className={diagnostics.state.state === "error" ? "text-xs text-danger" : "text-xs text-fg-muted"}>
          {diagnosticsText(diagnostics.state)}
        </span>
      )}
    </div>
  );
}
