// The sidebar ("主导航"): the workbench's own entries, a filter, the projects
// (pinned first, then recent) with their conversations, the stand-alone
// conversations and the archived view; resizable by its edge.

import {
  Archive,
  ChevronDown,
  ChevronRight,
  FolderOpen,
  FolderPlus,
  LayoutList,
  Library,
  MessageSquare,
  MoreHorizontal,
  PanelLeftClose,
  Pin,
  Plus,
  Search,
  Settings,
  Users,
  Workflow,
} from "lucide-react";
import { type PointerEvent as ReactPointerEvent, type ReactNode, useEffect, useMemo, useState } from "react";
import { requestOpenFolder } from "../entry/openFolderRequest";
import { Badge } from "../ui/Badge";
import { IconButton } from "../ui/Button";
import { cn } from "../ui/cn";
import { Kbd } from "../ui/Panel";
import { Menu, MenuItem, MenuSeparator } from "../ui/Menu";
import type { ConversationRef } from "./conversationActions";
import { chordText } from "./shortcuts";
import { useWorkbench } from "./context";
import { shortAge } from "./formats";
import type { ConversationSummary, ProjectSummary } from "./projects";
import {
  browserStorage,
  dragSidebarWidth,
  readFlag,
  readList,
  SIDEBAR_WIDTH_DEFAULT,
  STORAGE_KEYS,
  writeFlag,
  writeList,
  writeSidebarWidth,
} from "./storage";
import type { WorkbenchShell } from "./useWorkbenchShell";

export const FIRST_CONVERSATIONS = 5;

export interface SidebarProps {
  shell: WorkbenchShell;
  width: number;
  onWidth(width: number): void;
  onCollapse(): void;
  onPalette(): void;
  modifier: string;
  pendingCount: number;
  unreadAutomations: number;
  agentUpdates: { count: number; names: string[] };
  actions: {
    rename(ref: ConversationRef): void;
    togglePin(ref: ConversationRef): void;
    toggleArchive(ref: ConversationRef): void;
    copyId(ref: ConversationRef): void;
    copyTitle(ref: ConversationRef): void;
    exportConversation(ref: ConversationRef, format?: "md" | "json"): void;
    fork(ref: ConversationRef): void;
    remove(ref: ConversationRef): void;
  };
}

/** Pinned projects first in pinned order, then the others most recent first. */
export function orderProjects(projects: ProjectSummary[], pinned: string[], recent: string[]): ProjectSummary[] {
  const byId = new Map(projects.map((p) => [p.project_id, p]));
  const pinnedList = pinned.map((id) => byId.get(id)).filter((p): p is ProjectSummary => !!p);
  const rest = projects.filter((p) => !pinned.includes(p.project_id));
  const rank = (p: ProjectSummary) => {
    const index = recent.indexOf(p.project_id);
    return index < 0 ? Number.MAX_SAFE_INTEGER : index;
  };
  return [...pinnedList, ...[...rest].sort((a, b) => rank(a) - rank(b))];
}

const row =
  "group flex h-8 w-full items-center gap-2 rounded-control px-2 text-left text-[13px] text-fg-muted hover:bg-hover hover:text-fg aria-[current=page]:bg-selected aria-[current=page]:text-fg [&_svg]:size-4 [&_svg]:shrink-0";

export function Sidebar(props: SidebarProps) {
  const { shell, actions } = props;
  const { navigation, serviceClient, toast } = useWorkbench();
  const storage = browserStorage();
  const [filter, setFilter] = useState("");
  const [expanded, setExpanded] = useState<string[]>(() => {
    const stored = readList(storage, STORAGE_KEYS.sidebarExpandedProjects);
    return shell.record && !stored.includes(shell.record.project_id) ? [...stored, shell.record.project_id] : stored;
  });
  // The open project shows its conversations.
  const openProjectId = shell.record?.project_id ?? null;
  useEffect(() => {
    if (openProjectId) setExpanded((list) => (list.includes(openProjectId) ? list : [...list, openProjectId]));
  }, [openProjectId]);
  const [showAll, setShowAll] = useState<Set<string>>(new Set());
  const [projectsOpen, setProjectsOpen] = useState(() => readFlag(storage, STORAGE_KEYS.sidebarSectionProjects, true));
  const [chatsOpen, setChatsOpen] = useState(() => readFlag(storage, STORAGE_KEYS.sidebarSectionChats, true));
  const [archivedView, setArchivedView] = useState(false);
  const now = Date.now();

  const toggleExpanded = (id: string) =>
    setExpanded((list) => {
      const next = list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
      writeList(storage, STORAGE_KEYS.sidebarExpandedProjects, next);
      return next;
    });

  const needle = filter.trim().toLowerCase();
  const ordered = useMemo(
    () => orderProjects(shell.projects.filter((p) => !p.is_scratch), shell.pinnedProjects, shell.recentProjects),
    [shell.projects, shell.pinnedProjects, shell.recentProjects],
  );
  const scratch = shell.projects.filter((p) => p.is_scratch);
  const visibleProjects = needle
    ? ordered.filter((p) => p.name.toLowerCase().includes(needle) || p.conversations.some((c) => c.name.toLowerCase().includes(needle)))
    : ordered;
  const archived = shell.projects.flatMap((p) => p.conversations.filter((c) => c.archived).map((c) => ({ project: p, conversation: c })));

  const refOf = (project: ProjectSummary, c: ConversationSummary): ConversationRef => ({
    projectId: project.project_id,
    conversationId: c.conversation_id,
    name: c.name,
    projectName: project.name,
    pinned: c.pinned,
    archived: c.archived,
  });

  // The entry's folder dialog chooses, registers and opens the folder by the entry's rules.
  const pickFolder = () => {
    if (navigation.locked) return;
    requestOpenFolder();
    navigation.openEntry();
  };

  const startResize = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const startX = event.clientX;
    const start = props.width;
    const move = (e: PointerEvent) => props.onWidth(dragSidebarWidth(start, e.clientX - startX));
    const up = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      writeSidebarWidth(storage, dragSidebarWidth(start, e.clientX - startX));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const conversationRow = (project: ProjectSummary, c: ConversationSummary) => {
    const active = shell.record?.project_id === project.project_id && shell.record?.conversation_id === c.conversation_id && shell.route === "chat";
    const ref = refOf(project, c);
    const updated = c.updated_at ? Date.parse(c.updated_at) : NaN;
    return (
      <li key={c.conversation_id} className="group/row relative">
        <button
          type="button"
          aria-current={active ? "page" : undefined}
          onClick={() => void navigation.openConversation(project.project_id, c.conversation_id)}
          className={cn(row, "h-7 pr-14")}
        >
          {c.pinned ? <Pin className="!size-3.5 text-accent-text" /> : <MessageSquare className="!size-3.5" />}
          <span className="min-w-0 flex-1 truncate">{c.name || "未命名对话"}</span>
        </button>
        <span className="pointer-events-none absolute right-7 top-1/2 flex -translate-y-1/2 items-center gap-1 text-[11px] text-fg-subtle">
          {(c.pending_count ?? 0) > 0 && <span aria-label="需要处理" className="size-1.5 rounded-full bg-warning" />}
          {c.status === "running" && <span aria-label="运行中" className="size-1.5 animate-pulse rounded-full bg-accent" />}
          {Number.isFinite(updated) && <span>{shortAge(updated, now)}</span>}
        </span>
        <span className="absolute right-1 top-1/2 -translate-y-1/2 opacity-0 focus-within:opacity-100 group-hover/row:opacity-100">
          <Menu
            label="对话操作"
            align="end"
            trigger={
              <IconButton size="sm" label={`对话操作：${c.name || "未命名对话"}`} noTooltip>
                <MoreHorizontal />
              </IconButton>
            }
          >
            <MenuItem onSelect={() => actions.rename(ref)}>重命名</MenuItem>
            <MenuItem onSelect={() => actions.togglePin(ref)}>{c.pinned ? "取消置顶" : "置顶"}</MenuItem>
            <MenuItem onSelect={() => actions.toggleArchive(ref)}>{c.archived ? "恢复" : "归档"}</MenuItem>
            <MenuSeparator />
            <MenuItem onSelect={() => actions.copyId(ref)}>复制对话 ID</MenuItem>
            <MenuItem onSelect={() => actions.copyTitle(ref)}>复制对话标题</MenuItem>
            <MenuItem onSelect={() => actions.exportConversation(ref)}>导出对话</MenuItem>
            <MenuItem onSelect={() => actions.exportConversation(ref, "json")}>导出对话 JSON</MenuItem>
            <MenuItem onSelect={() => actions.fork(ref)}>新建分支对话</MenuItem>
            <MenuSeparator />
            <MenuItem tone="danger" onSelect={() => actions.remove(ref)}>
              删除对话
            </MenuItem>
          </Menu>
        </span>
      </li>
    );
  };

  const projectBlock = (project: ProjectSummary) => {
    const open = expanded.includes(project.project_id) || !!needle;
    const current = shell.record?.project_id === project.project_id;
    const pinned = shell.pinnedProjects.includes(project.project_id);
    const conversations = project.conversations.filter(
      (c) => !c.archived && (!needle || c.name.toLowerCase().includes(needle) || project.name.toLowerCase().includes(needle)),
    );
    const limit = showAll.has(project.project_id) || needle ? conversations.length : FIRST_CONVERSATIONS;
    return (
      <li key={project.project_id}>
        <div className={cn("group/project relative flex items-center rounded-control", current && "text-fg")}>
          <button
            type="button"
            aria-expanded={open}
            aria-label={`${open ? "收起" : "展开"}${project.name}的对话`}
            onClick={() => toggleExpanded(project.project_id)}
            className="flex size-6 shrink-0 items-center justify-center rounded text-fg-subtle hover:text-fg [&_svg]:size-3.5"
          >
            {open ? <ChevronDown /> : <ChevronRight />}
          </button>
          <button
            type="button"
            onClick={() => void navigation.openProject(project.project_id)}
            className={cn(row, "h-8 flex-1 pl-1 pr-8 font-medium text-fg", current && "text-fg")}
          >
            <FolderOpen className={cn("text-fg-subtle", current && "text-accent-text")} />
            <span className="min-w-0 flex-1 truncate">{project.name}</span>
            {pinned && <Pin className="!size-3 text-fg-subtle" />}
          </button>
          <span className="absolute right-1 top-1/2 -translate-y-1/2 opacity-0 focus-within:opacity-100 group-hover/project:opacity-100">
            <Menu
              label="项目操作"
              align="end"
              trigger={
                <IconButton size="sm" label={`项目操作：${project.name}`} noTooltip>
                  <MoreHorizontal />
                </IconButton>
              }
            >
              <MenuItem
                icon={<Plus />}
                onSelect={async () => {
                  const opened = await navigation.openProject(project.project_id);
                  if (opened) await navigation.newConversation();
                }}
              >
                同项目新建对话
              </MenuItem>
              <MenuItem onSelect={() => void navigation.refreshProjects()}>{`重新读取 ${project.name} 的对话`}</MenuItem>
              <MenuItem icon={<Pin />} onSelect={() => shell.togglePinnedProject(project.project_id)}>
                {pinned ? "取消置顶" : "置顶"}
              </MenuItem>
              <MenuSeparator />
              <MenuItem
                onSelect={() =>
                  navigator.clipboard?.writeText(project.workspace).then(
                    () => toast({ message: "已复制工作区路径", tone: "success" }),
                    () => toast({ message: "未能写入系统剪贴板，请稍后重试。", tone: "error" }),
                  )
                }
              >
                复制工作区路径
              </MenuItem>
              <MenuItem onSelect={() => serviceClient.revealWorkspacePath(project.project_id).catch(() => toast({ message: "未能打开工作区目录。", tone: "error" }))}>
                打开工作区目录
              </MenuItem>
              <MenuItem onSelect={navigation.openEntry}>管理全部项目</MenuItem>
            </Menu>
          </span>
        </div>
        {open && (
          <ul className="ml-[11px] flex flex-col gap-px border-l border-line pl-1.5">
            {conversations.length === 0 && <li className="px-2 py-1 text-xs text-fg-subtle">{needle ? "无匹配对话" : "暂无对话"}</li>}
            {conversations.slice(0, limit).map((c) => conversationRow(project, c))}
            {conversations.length > limit && (
              <li>
                <button
                  type="button"
                  onClick={() => setShowAll((set) => new Set(set).add(project.project_id))}
                  className="h-7 px-2 text-xs text-fg-subtle hover:text-fg"
                >
                  {`展开其余 ${conversations.length - limit}`}
                </button>
              </li>
            )}
          </ul>
        )}
      </li>
    );
  };

  return (
    <nav aria-label="主导航" className="relative flex shrink-0 flex-col border-r border-line bg-canvas" style={{ width: props.width }}>
      <div className="flex flex-col gap-px px-2 pb-1 pt-2">
        <Entry icon={<LayoutList />} current={shell.route === "task-center"} onClick={() => navigation.openTaskCenter()}
          label={props.pendingCount > 0 ? `任务中心（${props.pendingCount} 项待处理）` : "任务中心"}>
          任务中心
          {props.pendingCount > 0 && <Badge tone="warning" size="sm" className="ml-auto">{props.pendingCount}</Badge>}
        </Entry>
        <Entry icon={<Workflow />} current={shell.route === "automations"} onClick={navigation.openAutomations}
          label={props.unreadAutomations > 0 ? `自动化（${props.unreadAutomations} 项未读）` : "自动化"}>
          自动化
          {props.unreadAutomations > 0 && <Badge tone="accent" size="sm" className="ml-auto">{props.unreadAutomations}</Badge>}
        </Entry>
        <Entry icon={<Users />} current={shell.route === "teams"} onClick={navigation.openTeams}>团队</Entry>
        <Entry icon={<Library />} current={shell.route === "resources"} onClick={navigation.openResources}>资源库</Entry>
        <Entry icon={<Settings />} current={false} onClick={() => navigation.openSettings()}>
          设置
          <Kbd className="ml-auto opacity-0 group-hover:opacity-100">{chordText(props.modifier, ",")}</Kbd>
        </Entry>
        {props.agentUpdates.count > 0 && (
          <button
            type="button"
            onClick={() => navigation.openSettings({ section: "agents" })}
            className="mt-1 rounded-control bg-accent-soft px-2 py-1.5 text-left text-xs text-accent-text hover:opacity-90"
          >
            {/* Each half wraps as a whole when the sidebar is narrow, never mid-word. */}
            <span className="inline-block">{`${props.agentUpdates.count} 个 Agent 有新版可更新`}</span>
            {" "}
            <span className="inline-block">· 点击前往更新</span>
            {props.agentUpdates.names.length > 0 && <span className="block truncate text-fg-muted">{props.agentUpdates.names.slice(0, 3).join("、")}</span>}
          </button>
        )}
      </div>
      <div className="px-2 py-1.5">
        <label className="flex h-7 items-center gap-1.5 rounded-control border border-line bg-surface px-2 text-fg-subtle focus-within:border-accent [&_svg]:size-3.5">
          <Search />
          <input
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            placeholder="筛选项目或对话…"
            aria-label="筛选项目或对话…"
            className="min-w-0 flex-1 bg-transparent text-xs text-fg outline-none placeholder:text-fg-subtle"
          />
          {filter && (
            <button type="button" className="text-[11px] hover:text-fg" onClick={() => setFilter("")}>
              清空筛选
            </button>
          )}
        </label>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2" data-toast-clear="">
        {archivedView ? (
          <SectionBlock title="已归档对话" open onToggle={() => setArchivedView(false)}>
            {archived.length === 0 ? (
              <p className="px-2 py-1 text-xs text-fg-subtle">暂无已归档对话</p>
            ) : (
              <ul className="flex flex-col gap-px">{archived.map(({ project, conversation }) => conversationRow(project, conversation))}</ul>
            )}
          </SectionBlock>
        ) : (
          <>
            <SectionBlock
              title="项目"
              open={projectsOpen}
              onToggle={() => {
                writeFlag(storage, STORAGE_KEYS.sidebarSectionProjects, !projectsOpen);
                setProjectsOpen(!projectsOpen);
              }}
            >
              {visibleProjects.length === 0 ? (
                <p className="px-2 py-1 text-xs text-fg-subtle">{needle ? "无匹配项目" : "还没有项目"}</p>
              ) : (
                <ul className="flex flex-col gap-px">{visibleProjects.map(projectBlock)}</ul>
              )}
            </SectionBlock>
            <SectionBlock
              title="独立对话"
              open={chatsOpen}
              onToggle={() => {
                writeFlag(storage, STORAGE_KEYS.sidebarSectionChats, !chatsOpen);
                setChatsOpen(!chatsOpen);
              }}
              action={
                <IconButton size="sm" label="新建独立对话" onClick={() => void navigation.newStandaloneConversation()}>
                  <Plus />
                </IconButton>
              }
            >
              {scratch.flatMap((p) => p.conversations.filter((c) => !c.archived)).length === 0 ? (
                <p className="px-2 py-1 text-xs text-fg-subtle">暂无独立对话</p>
              ) : (
                <ul className="flex flex-col gap-px">
                  {scratch.flatMap((p) => p.conversations.filter((c) => !c.archived && (!needle || c.name.toLowerCase().includes(needle))).map((c) => conversationRow(p, c)))}
                </ul>
              )}
            </SectionBlock>
          </>
        )}
      </div>
      <div className="flex items-center gap-0.5 border-t border-line px-2 py-1.5">
        <IconButton label="打开或新建项目" onClick={navigation.openEntry}>
          <FolderPlus />
        </IconButton>
        <IconButton label="打开文件夹" onClick={pickFolder}>
          <FolderOpen />
        </IconButton>
        <IconButton label="搜索与快速打开" onClick={props.onPalette}>
          <Search />
        </IconButton>
        <IconButton label={archivedView ? "隐藏已归档对话" : "查看已归档对话"} aria-pressed={archivedView} onClick={() => setArchivedView((v) => !v)}>
          <Archive />
        </IconButton>
        <div className="flex-1" />
        <IconButton label="收起左侧栏" onClick={props.onCollapse}>
          <PanelLeftClose />
        </IconButton>
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="调整左侧栏宽度"
        tabIndex={0}
        aria-valuenow={props.width}
        onPointerDown={startResize}
        onDoubleClick={() => {
          props.onWidth(SIDEBAR_WIDTH_DEFAULT);
          writeSidebarWidth(storage, SIDEBAR_WIDTH_DEFAULT);
        }}
        onKeyDown={(event) => {
          const delta = event.key === "ArrowLeft" ? -16 : event.key === "ArrowRight" ? 16 : 0;
          if (!delta) return;
          event.preventDefault();
          const next = dragSidebarWidth(props.width, delta);
          props.onWidth(next);
          writeSidebarWidth(storage, next);
        }}
        className="absolute -right-1 top-0 z-10 h-full w-2 cursor-col-resize hover:bg-accent/20 focus-visible:bg-accent/30"
      />
    </nav>
  );
}

function Entry({ icon, current, onClick, label, children }: { icon: ReactNode; current: boolean; onClick(): void; label?: string; children: ReactNode }) {
  return (
    <button type="button" aria-label={label} aria-current={current ? "page" : undefined} onClick={onClick} className={row}>
      {icon}
      {children}
    </button>
  );
}

function SectionBlock({ title, open, onToggle, action, children }: { title: string; open: boolean; onToggle(): void; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="mt-2">
      <div className="flex items-center pr-1">
        <button
          type="button"
          aria-expanded={open}
          onClick={onToggle}
          className="flex h-6 flex-1 items-center gap-1 px-1 text-[11px] font-medium tracking-wide text-fg-subtle hover:text-fg [&_svg]:size-3"
        >
          {open ? <ChevronDown /> : <ChevronRight />}
          {title}
        </button>
        {action}
      </div>
      {open && <div className="mt-0.5">{children}</div>}
    </section>
  );
}
