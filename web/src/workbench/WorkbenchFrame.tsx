// The drawn workbench: title bar with session tabs, banners, sidebar, the
// route's screen and the status bar, with the palette, the shortcuts and the
// shared dialogs. "settings" replaces the whole frame; the conversation stays
// mounted (hidden and inert) while another route is on show.

import { Command, Inbox, Moon, Settings, Sun } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { desktopCommands, useDesktopFeatures } from "../bridge/desktopBridge";
import type { ConnectionState } from "../connection/connectionState";
import { useExitFlow } from "../exit/ServiceExitFlow";
import { attachDroppedFiles, DROP_FILES_EVENT, DROP_FOLDER_EVENT, DROPPED_FILES_TOAST, type DropFiles } from "../preferences/dropBridge";
import { dropBridge } from "../preferences/desktopIntegrations";
import { OPEN_NOTIFICATION_EVENT } from "../preferences/notices";
import { usePreferences, zoomBy, resetZoom } from "../preferences/preferencesStore";
import { normalizeZoom } from "../preferences/preferences";
import { useStatusSummary } from "../preferences/statusSummary";
import { Button, IconButton } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { SecretInput } from "../ui/SecretInput";
import { LoadingState } from "../ui/States";
import { useDocumentAppearance } from "./appearance";
import { Banner } from "./Banner";
import { AUTH_BANNER, DISCONNECTED_BANNER } from "./connectionRules";
import { useConversationActions, type ConversationRef } from "./conversationActions";
import { folderReaction, noticeReaction, type NoticeTarget } from "./desktopReactions";
import { DiagnosticsExportProvider, diagnosticsText, useWorkbenchDiagnosticsExport } from "./diagnosticsExport";
import { reportedUsage } from "./formats";
import { CommandPalette, type PaletteMode, type SearchHit } from "./palette/CommandPalette";
import { buildPaletteCommands } from "./palette/paletteCommands";
import { tabKey } from "./projects";
import { RouteView } from "./RouteView";
import { ROUTE_TITLES } from "./routes";
import { SessionTabs } from "./SessionTabs";
import { buildSessionTabs, closeTabs, type SessionTab, type TabClose } from "./sessionTabs";
import { chordText, isMacPlatform, modifierLabel, ZOOM_STEP } from "./shortcuts";
import { ShortcutGuide } from "./ShortcutGuide";
import { Sidebar } from "./Sidebar";
import { StatusBar, type KeepAwakeMode } from "./StatusBar";
import {
  browserStorage,
  readFlag,
  readQuickOpen,
  readSidebarWidth,
  recordQuickOpen,
  STORAGE_KEYS,
  writeFlag,
  writeQuickOpen,
  type QuickOpenFile,
} from "./storage";
import { isEditable, useShortcuts } from "./useShortcuts";
import { useAgentUpdatesBadge, useAutomationBadge, useGitStatus } from "./useFrameData";
import type { WorkbenchShell } from "./useWorkbenchShell";
import { WorkbenchTitleBar } from "./WorkbenchTitleBar";

export interface WorkbenchFrameProps {
  shell: WorkbenchShell;
  shellState: ConnectionState | null;
  onConnect(token: string): void;
}

const NARROW_WIDTH = 760;
const mac = typeof navigator !== "undefined" && isMacPlatform(navigator.platform || navigator.userAgent);

function pendingOf(record: Record<string, unknown> | null): number {
  if (!record) return 0;
  const count = (value: unknown) => (Array.isArray(value) ? value.length : 0);
  return count(record.pending_approvals) + count(record.pending_questions) + (record.handoff_pending === true ? 1 : 0);
}

export function WorkbenchFrame({ shell, shellState, onConnect }: WorkbenchFrameProps) {
  const { route, project, context, record } = shell;
  const { navigation, serviceClient, toast, desktop, onFailure } = context;
  const storage = browserStorage();
  const { preferences, update } = usePreferences();
  const theme = useDocumentAppearance(preferences, desktop);
  const features = useDesktopFeatures();
  const [collapsed, setCollapsed] = useState(() => readFlag(storage, STORAGE_KEYS.sidebarCollapsed, false));
  const [width, setWidth] = useState(() => readSidebarWidth(storage));
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_WIDTH);
  const [overlayNav, setOverlayNav] = useState(false);
  const [palette, setPalette] = useState<{ open: boolean; mode: PaletteMode }>({ open: false, mode: "all" });
  const [guideOpen, setGuideOpen] = useState(false);
  const [quickOpen, setQuickOpen] = useState(() => readQuickOpen(storage));
  const [pendingNotice, setPendingNotice] = useState<NoticeTarget | null>(null);
  const { actions, dialogs } = useConversationActions(shell);
  const { git, refresh: refreshGit } = useGitStatus(typeof record?.version === "string" ? record.version : null);
  const unreadAutomations = useAutomationBadge();
  const agentUpdates = useAgentUpdatesBadge(shell.loaded);
  const pendingCount = pendingOf(record);
  // Running agents and failures across the project come from the attention watcher; tokens and cost from the open conversation's report.
  const summary = useStatusSummary();
  const exitFlow = useExitFlow();
  const usage = reportedUsage(record);
  const modifier = modifierLabel(mac);
  const focusBeforeRoute = useRef<Element | null>(null);

  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < NARROW_WIDTH);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // Leaving a route gives the focus back to where it was before.
  const previousRoute = useRef(route);
  useEffect(() => {
    if (previousRoute.current === route) return;
    const from = previousRoute.current;
    previousRoute.current = route;
    if (route !== "chat" && from === "chat") return;
    if (route === "chat") {
      const target = focusBeforeRoute.current;
      focusBeforeRoute.current = null;
      const fallback = document.querySelector<HTMLElement>("[data-chat-focus-target]");
      if (target instanceof HTMLElement && target.isConnected) target.focus();
      else fallback?.focus();
    }
  }, [route]);
  if (route === "chat" && document.activeElement && document.activeElement !== document.body) focusBeforeRoute.current = document.activeElement;

  const toggleSidebar = useCallback(() => {
    if (narrow) {
      setOverlayNav((v) => !v);
      return;
    }
    setCollapsed((value) => {
      writeFlag(storage, STORAGE_KEYS.sidebarCollapsed, !value);
      return !value;
    });
  }, [narrow, storage]);

  const zoom = useCallback((value: number | "in" | "out") => {
    if (value === "in") zoomBy(ZOOM_STEP);
    else if (value === "out") zoomBy(-ZOOM_STEP);
    else if (value === 1) resetZoom();
    else update({ uiZoom: normalizeZoom(value) });
    // The root's zoom indicator shows the change.
  }, [update]);

  const diagnosticsExport = useWorkbenchDiagnosticsExport();
  const diagnostics = diagnosticsExport.state;
  const exportDiagnostics = diagnosticsExport.run;

  const openFile = useCallback(
    (file: QuickOpenFile) => {
      if (!project) return;
      setQuickOpen((map) => {
        const next = recordQuickOpen(map, project.projectId, file);
        writeQuickOpen(storage, next);
        return next;
      });
      navigation.openSideLayout("files");
      window.dispatchEvent(new CustomEvent("tessoric:open-file", { detail: { projectId: project.projectId, path: file.path, line: file.line } }));
    },
    [project, navigation, storage],
  );

  const openHit = useCallback(
    (hit: SearchHit) => {
      if (hit.kind === "file" && hit.path) openFile({ path: hit.path, line: hit.line ?? null });
      else if (hit.conversationId && project) void navigation.openConversation(project.projectId, hit.conversationId);
      else if (hit.kind === "task") navigation.openTaskCenter("tasks", { taskId: hit.taskId ?? null });
      else if (hit.kind === "material") navigation.openTaskCenter("materials");
    },
    [openFile, project, navigation],
  );

  // A clicked notice opens its conversation (and task) in the open project, or waits behind a banner
  // while the workbench cannot switch, nor while the start-up target opens (only the user's own
  // choice on the page takes over from it); a dropped folder opens its project or registers a new one.
  const switchState = {
    connected: shell.status === "connected",
    locked: navigation.locked || shell.autoOpening,
    openProjectId: project?.projectId ?? null,
  };
  const latestSwitch = useRef(switchState);
  latestSwitch.current = switchState;
  const latestProjects = useRef(shell.projects);
  latestProjects.current = shell.projects;
  const openNotice = useCallback(
    async (target: NoticeTarget) => {
      const opened = await navigation.openConversation(target.projectId, target.conversationId);
      if (opened === false) return;
      if (target.taskId) navigation.openTaskCenter("tasks", { taskId: target.taskId });
      else if (target.category === "attention") navigation.returnToChat();
    },
    [navigation],
  );
  useEffect(() => {
    const onOpen = (event: Event) => {
      const reaction = noticeReaction((event as CustomEvent).detail, latestSwitch.current);
      if (reaction.kind === "hold") setPendingNotice(reaction.target);
      else if (reaction.kind === "open") void openNotice(reaction.target);
    };
    const onFolder = (event: Event) => {
      const reaction = folderReaction((event as CustomEvent<{ path?: unknown }>).detail?.path, latestSwitch.current, latestProjects.current);
      if (reaction.kind === "toast") toast({ message: reaction.message, tone: reaction.tone });
      else if (reaction.kind === "open") void navigation.openProject(reaction.projectId);
      else if (reaction.kind === "register") {
        serviceClient.registerProject(reaction.path).then(
          async (reply) => {
            await navigation.refreshProjects();
            const registered = (reply as { project?: { project_id?: unknown }; project_id?: unknown } | null) ?? {};
            const id = registered.project?.project_id ?? registered.project_id;
            if (typeof id === "string" && id) await navigation.openProject(id);
          },
          (error) => {
            onFailure(error);
            toast({ message: error instanceof Error ? error.message : "未能登记项目目录，请稍后重试。", tone: "error" });
          },
        );
      }
    };
    // Files no composer could take (or of which nothing was attached): their errors still show.
    const onFiles = (event: Event) => {
      const files = (event as CustomEvent<DropFiles>).detail;
      if (!files || files.errors.length === 0) return;
      const taker = dropBridge.getContext();
      if (taker?.canAttachFiles && files.workspaceFiles.length + files.uploaded.length > 0) return;
      const { error } = attachDroppedFiles(0, { ...files, workspaceFiles: [], uploaded: [] });
      if (error) toast({ id: DROPPED_FILES_TOAST, message: error, tone: "error", durationMs: 4200 });
    };
    window.addEventListener(OPEN_NOTIFICATION_EVENT, onOpen);
    window.addEventListener(DROP_FOLDER_EVENT, onFolder);
    window.addEventListener(DROP_FILES_EVENT, onFiles);
    return () => {
      window.removeEventListener(OPEN_NOTIFICATION_EVENT, onOpen);
      window.removeEventListener(DROP_FOLDER_EVENT, onFolder);
      window.removeEventListener(DROP_FILES_EVENT, onFiles);
    };
  }, [navigation, openNotice, serviceClient, toast, onFailure]);

  const tabs = useMemo(
    () =>
      buildSessionTabs(
        shell.projects,
        project
          ? {
              projectId: project.projectId,
              conversationId: project.conversationId,
              projectName: project.name,
              conversationName: project.conversationName,
              status: typeof record?.status === "string" ? record.status : undefined,
              coordinatorState: (record?.coordinator_process as { state?: string } | undefined)?.state ?? null,
              pendingCount,
            }
          : null,
        shell.recentConversations,
        new Set(shell.hiddenTabs),
      ),
    [shell.projects, project, record, pendingCount, shell.recentConversations, shell.hiddenTabs],
  );
  const currentKey = project ? tabKey(project.projectId, project.conversationId) : null;

  const refOfTab = (tab: SessionTab): ConversationRef => ({
    projectId: tab.projectId,
    conversationId: tab.conversationId ?? "",
    name: tab.title,
    projectName: tab.projectName,
    pinned: tab.pinned,
    archived: false,
  });

  const selectTab = (tab: SessionTab) => {
    if (tab.key === currentKey) navigation.returnToChat();
    else if (tab.conversationId) void navigation.openConversation(tab.projectId, tab.conversationId);
    else void navigation.openProject(tab.projectId);
  };
  const closeTab = (tab: SessionTab, mode: TabClose) => {
    if (navigation.locked) return;
    const { hide, next } = closeTabs(tabs, tab.key, mode, currentKey);
    shell.hideTabs(hide);
    if (next === "entry") navigation.openEntry();
    else if (next !== "stay" && next) selectTab(next);
  };
  const newTab = () => {
    const currentProject = shell.projects.find((p) => p.project_id === project?.projectId);
    if (project && currentProject && currentProject.conversations.length > 0 && !currentProject.is_scratch) void navigation.newConversation();
    else void navigation.newStandaloneConversation();
  };

  // The palette is refused while the workbench is locked, from every button as from its shortcut.
  const openPalette = (mode: PaletteMode) => {
    if (!navigation.locked) setPalette({ open: true, mode });
  };

  const commands = buildPaletteCommands({
    shell,
    preferences,
    theme,
    update,
    desktop,
    pinAvailable: features.pin,
    collapsed,
    toggleSidebar,
    zoom,
    openPalette,
    openGuide: () => setGuideOpen(true),
    exportDiagnostics,
  });

  const recentItems = shell.recentConversations
    .filter((r) => !(r.projectId === project?.projectId && r.conversationId === project?.conversationId))
    .map((r) => ({
      key: tabKey(r.projectId, r.conversationId),
      label: r.conversationName || r.projectName,
      detail: r.projectName,
      run: () => {
        shell.unhideTab(tabKey(r.projectId, r.conversationId));
        void navigation.openConversation(r.projectId, r.conversationId);
      },
    }));

  useShortcuts(mac, navigation.locked, (id, event) => {
    switch (id) {
      case "search":
        setPalette({ open: true, mode: "all" });
        return true;
      case "quickOpenFile":
        if (!project || isEditable(event.target)) return false;
        setPalette({ open: true, mode: "file" });
        return true;
      case "workspaceSearch":
        if (!project) return false;
        navigation.openSideLayout("search");
        return true;
      case "settings":
        navigation.openSettings();
        return true;
      case "sidebar":
        toggleSidebar();
        return true;
      case "context":
        window.dispatchEvent(new Event("tessoric:toggle-context-panel"));
        return true;
      case "newConversation":
        if (!context.connected) return false;
        void navigation.newStandaloneConversation();
        return true;
      case "modelPicker":
      case "cycleEffort":
      case "toggleMode":
        window.dispatchEvent(new CustomEvent("tessoric:composer-shortcut", { detail: { action: id } }));
        return true;
      case "shortcutsHelp":
        setGuideOpen(true);
        return true;
      case "zoomIn":
        zoom("in");
        return true;
      case "zoomOut":
        zoom("out");
        return true;
      case "zoomReset":
        zoom(1);
        return true;
      default:
        return false;
    }
  });

  // Alt+Left and Alt+Right step through the history outside editable fields and dialogs.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || isEditable(event.target)) return;
      if (document.querySelector("dialog[open]")) return;
      if (event.key === "ArrowLeft") navigation.back();
      else if (event.key === "ArrowRight") navigation.forward();
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [navigation]);

  // Escape leaves settings unless something else wants it.
  useEffect(() => {
    if (route !== "settings") return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      if (document.querySelector('dialog[open], [role="menu"]')) return;
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("[data-settings-rail]")) return;
      if (target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement || target?.isContentEditable) return;
      if (target instanceof HTMLInputElement && target.value !== "") return;
      navigation.closeSettings();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [route, navigation]);

  const screenProps = { taskCenter: shell.taskCenter, settings: shell.settingsTarget };
  const closePalette = useCallback(() => setPalette((p) => ({ ...p, open: false })), []);
  const shared = (
    <>
      <ReconnectDialog shell={shell} onConnect={onConnect} />
      <CommandPalette
        open={palette.open}
        mode={palette.mode}
        onClose={closePalette}
        commands={commands}
        recent={recentItems}
        recentFiles={project ? (quickOpen[project.projectId] ?? []) : []}
        onOpenFile={openFile}
        onOpenHit={openHit}
        modifierLabel={modifier}
      />
      <ShortcutGuide open={guideOpen} onClose={() => setGuideOpen(false)} modifier={modifier} />
      {dialogs}
    </>
  );

  const recovering = shellState?.state === "recovering";
  // The service has ended: the shell says so, or the page's own exit flow saw it end or stop.
  const ended = shellState?.state === "ended" || exitFlow?.serviceStopped === true;
  const showConnectionBanner = shell.status !== "connected" && !recovering;
  const breadcrumb =
    route === "chat" || route === "entry" ? (project?.name ?? "项目空间") : ROUTE_TITLES[route];
  // Settings replaces the whole frame, drawn in the same place as the other routes so that the
  // conversation behind it stays mounted.
  const framed = route !== "settings";
  const sidebarVisible = framed && (narrow ? overlayNav : !collapsed);
  const sidebar = (
    <Sidebar
      shell={shell}
      width={width}
      onWidth={setWidth}
      onCollapse={toggleSidebar}
      onPalette={() => openPalette("all")}
      modifier={modifier}
      pendingCount={pendingCount}
      unreadAutomations={unreadAutomations}
      agentUpdates={agentUpdates}
      actions={actions}
    />
  );

  return (
    <DiagnosticsExportProvider value={diagnosticsExport}>
    <div className="flex h-screen min-h-0 flex-col bg-canvas text-fg">
      {framed && (
        <WorkbenchTitleBar
          projectTitle={breadcrumb}
          sidebarCollapsed={!sidebarVisible}
          onToggleSidebar={toggleSidebar}
          left={
            project && route !== "chat" ? (
              <Button size="sm" variant="ghost" onClick={navigation.returnToChat} className="ml-1">
                返回对话
              </Button>
            ) : undefined
          }
          centre={
            tabs.length > 0 ? (
              <SessionTabs
                tabs={tabs}
                currentKey={route === "chat" ? currentKey : null}
                onSelect={selectTab}
                onClose={closeTab}
                onNew={newTab}
                onPin={(tab) => actions.togglePin(refOfTab(tab))}
                onRename={(tab) => actions.rename(refOfTab(tab))}
                onCopyId={(tab) => actions.copyId(refOfTab(tab))}
                onFork={(tab) => actions.fork(refOfTab(tab))}
                onExport={(tab, format) => actions.exportConversation(refOfTab(tab), format)}
                disabled={navigation.locked}
              />
            ) : undefined
          }
          right={
            <>
              {project && (
                <Button size="sm" variant="ghost" icon={<Inbox />} onClick={() => navigation.openTaskCenter("tasks")} aria-label={`待处理 ${pendingCount} 项`}>
                  待处理
                  {pendingCount > 0 && <span className="rounded-full bg-warning px-1.5 text-[10px] font-semibold text-accent-fg">{pendingCount}</span>}
                </Button>
              )}
              <IconButton label="搜索与快速打开" tooltip={`搜索与快速打开（${chordText(modifier, "K")}）`} onClick={() => openPalette("all")}>
                <Command />
              </IconButton>
              <IconButton
                label={theme === "dark" ? "切换为浅色外观" : "切换为深色外观"}
                onClick={() => update({ theme: theme === "dark" ? "light" : "dark" })}
              >
                {theme === "dark" ? <Sun /> : <Moon />}
              </IconButton>
              <IconButton label="设置" tooltip={`设置（${chordText(modifier, ",")}）`} onClick={() => navigation.openSettings()}>
                <Settings />
              </IconButton>
            </>
          }
        />
      )}
      {framed && pendingNotice && (
        <Banner
          tone="info"
          action={
            <>
              <Button
                size="sm"
                disabled={!switchState.connected || navigation.locked}
                onClick={() => {
                  const target = pendingNotice;
                  setPendingNotice(null);
                  void openNotice(target);
                }}
              >
                查看通知对话
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setPendingNotice(null)}>
                收起通知入口
              </Button>
            </>
          }
        >
          通知对应的对话等待打开。完成当前操作后可继续查看。
        </Banner>
      )}
      {framed && diagnostics && (
        <Banner
          tone={diagnostics.state === "busy" ? "busy" : diagnostics.state === "error" ? "danger" : "info"}
          action={diagnostics.state !== "busy" ? <Button size="sm" variant="ghost" onClick={diagnosticsExport.dismiss}>关闭</Button> : undefined}
        >
          {diagnosticsText(diagnostics)}
        </Banner>
      )}
      {framed && showConnectionBanner &&
        (shell.status === "authentication" ? (
          <Banner tone="warning" action={<Button size="sm" onClick={() => shell.setReconnectOpen(true)}>重新连接</Button>}>
            {AUTH_BANNER}
          </Banner>
        ) : (
          <Banner tone="danger" action={<Button size="sm" onClick={() => void shell.readProjects()}>重新检查</Button>}>
            {DISCONNECTED_BANNER}
          </Banner>
        ))}
      {framed && shell.shellCommandState.error && (
        <div className="border-b border-line px-4 py-2">
          <SubmissionNotice
            controller={shell.shellCommands}
            state={shell.shellCommandState}
            disconnected={shell.status === "disconnected"}
            browserMode={!desktop}
            onReview={() => shell.readProjects()}
          />
        </div>
      )}
      <div className="relative flex min-h-0 flex-1">
        {sidebarVisible && (narrow ? <div className="absolute inset-y-0 left-0 z-40 flex shadow-pop">{sidebar}</div> : sidebar)}
        {framed && narrow && !sidebarVisible && (
          <Button size="sm" variant="secondary" className="absolute bottom-3 left-3 z-30" onClick={() => setOverlayNav(true)}>
            展开导航
          </Button>
        )}
        <main
          className="relative flex min-w-0 flex-1 flex-col bg-surface"
          data-route={route === "chat" && !project ? "entry" : route}
          aria-busy={shell.locked || shell.autoOpening || undefined}
        >
          {project && (
            <div className={route === "chat" ? "flex min-h-0 flex-1 flex-col" : "hidden"} inert={route !== "chat"}>
              <RouteView route="chat" active={route === "chat"} {...screenProps} />
            </div>
          )}
          {/* One place for every other screen: the entry shown for "chat" without a project and the "entry" route are the same screen. */}
          {/* While the start-up target opens, the entry it replaces is not drawn; the area says what it waits for. */}
          {shell.autoOpening && route === "entry" ? (
            <LoadingState label="正在打开项目…" className="flex-1" />
          ) : (
            (route !== "chat" || !project) && <RouteView route={route === "chat" ? "entry" : route} active {...screenProps} />
          )}
        </main>
      </div>
      {framed && preferences.showStatusBar && (
        <StatusBar
          connection={ended ? "ended" : shell.status === "connected" ? "online" : shell.status === "connecting" ? "connecting" : "offline"}
          projectId={project?.projectId ?? null}
          projectName={project?.name ?? null}
          workspacePath={project?.workspace ?? null}
          git={git}
          activeAgents={Math.max(summary.activeAgents, record?.status === "running" ? 1 : 0)}
          pendingCount={pendingCount}
          failures={summary.failures}
          totalTokens={usage.tokens}
          costUsd={usage.costUsd}
          keepAwake={{ mode: preferences.keepAwake as KeepAwakeMode, available: features.keepAwake }}
          alwaysOnTop={{ on: preferences.alwaysOnTop, available: features.pin }}
          zoom={preferences.uiZoom}
          onWorkspaceAction={(action) => {
            if (!project) return;
            const fail = (error: unknown) => {
              onFailure(error);
              toast({ message: error instanceof Error ? error.message : "操作未完成。", tone: "error" });
            };
            if (action === "reveal") serviceClient.revealWorkspacePath(project.projectId).catch(fail);
            else if (action === "terminal") serviceClient.openWorkspaceTerminal(project.projectId).catch(fail);
            else if (action === "editor") serviceClient.openWorkspaceFileEditor(project.projectId, ".").catch(fail);
            else if (action === "switch") navigation.openEntry();
            else
              navigator.clipboard?.writeText(project.workspace).then(
                () => toast({ id: "copy-path", message: "已复制路径", tone: "success", durationMs: 2600 }),
                () => toast({ id: "copy-path", message: "复制失败，请重试", tone: "error" }),
              );
          }}
          onRefreshGit={() => refreshGit(true)}
          onOpenTasks={() => navigation.openTaskCenter("monitor")}
          onKeepAwake={(mode) => {
            update({ keepAwake: mode });
            void desktopCommands.setWindowPrefs({ keepAwake: mode });
          }}
          onAlwaysOnTop={(on) => {
            update({ alwaysOnTop: on });
            void desktopCommands.setWindowPrefs({ alwaysOnTop: on });
          }}
          onZoom={zoom}
          onReconnect={() => void shell.readProjects()}
        />
      )}
      {shared}
    </div>
    </DiagnosticsExportProvider>
  );
}

function ReconnectDialog({ shell, onConnect }: { shell: WorkbenchShell; onConnect(token: string): void }) {
  const [value, setValue] = useState("");
  const close = () => {
    setValue("");
    shell.setReconnectOpen(false);
  };
  const submit = () => {
    const key = value.trim();
    close();
    shell.setStatus(key ? "connecting" : "authentication");
    onConnect(key);
  };
  return (
    <Dialog
      open={shell.reconnectOpen}
      onClose={close}
      title="重新连接本地服务"
      description="粘贴本次启动密钥；未提交的内容会保留。"
      size="sm"
      footer={
        <>
          <Button onClick={close}>取消</Button>
          <Button variant="primary" onClick={submit}>
            连接
          </Button>
        </>
      }
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <label className="flex flex-col gap-1.5 text-xs font-medium text-fg-muted">
          启动密钥
          <SecretInput placeholder="粘贴启动密钥" value={value} onValueChange={setValue} />
        </label>
      </form>
    </Dialog>
  );
}
