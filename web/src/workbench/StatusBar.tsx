// The bottom status bar ("工作台状态栏"): connection, workspace and Git,
// activity, totals, keep-awake, always-on-top, zoom and the notification
// history.

import * as Popover from "@radix-ui/react-popover";
import { Bell, Coffee, FolderOpen, GitBranch, Pin, RefreshCw, ZoomIn } from "lucide-react";
import { useMemo, useState, useSyncExternalStore } from "react";
import { type HistoryEntry, notificationHistory } from "../notifications";
import { OPEN_NOTIFICATION_EVENT } from "../preferences/notices";
import { cn } from "../ui/cn";
import { Menu, MenuItem, MenuLabel, MenuSeparator } from "../ui/Menu";
import { activitySummary, folderLabel, formatCost, formatTokens, type GitStatusLike, gitSummary, notificationAge } from "./formats";

export type KeepAwakeMode = "off" | "auto" | "on";

export interface StatusBarProps {
  connection: "online" | "connecting" | "offline" | "ended";
  projectId: string | null;
  projectName: string | null;
  workspacePath: string | null;
  git: GitStatusLike | null;
  activeAgents: number;
  pendingCount: number;
  failures: number;
  totalTokens: number;
  costUsd: number | null;
  keepAwake: { mode: KeepAwakeMode; available: boolean };
  alwaysOnTop: { on: boolean; available: boolean };
  zoom: number;
  onWorkspaceAction(action: "reveal" | "terminal" | "editor" | "copy" | "switch"): void;
  onRefreshGit(): void;
  onOpenTasks(): void;
  onKeepAwake(mode: KeepAwakeMode): void;
  onAlwaysOnTop(on: boolean): void;
  onZoom(value: number | "in" | "out"): void;
  onReconnect(): void;
}

const KEEP_AWAKE: Record<KeepAwakeMode, { label: string; short: string; next: KeepAwakeMode }> = {
  off: { label: "已关闭", short: "休眠", next: "auto" },
  auto: { label: "运行中防休眠", short: "运行防休眠", next: "on" },
  on: { label: "常亮防休眠", short: "常亮", next: "off" },
};

const ZOOM_VALUES = [0.8, 0.9, 1, 1.1, 1.2, 1.3, 1.5];

const item = "flex h-full items-center gap-1.5 px-2 text-fg-muted hover:bg-hover hover:text-fg [&_svg]:size-3.5 [&_svg]:shrink-0";

export function StatusBar(props: StatusBarProps) {
  const offline = props.connection === "offline" || props.connection === "ended";
  const tone = offline || props.failures > 0 ? "danger" : props.connection === "connecting" || props.pendingCount > 0 ? "warning" : "ok";
  const git = gitSummary(props.git);
  const activity = activitySummary(props.activeAgents, props.pendingCount, props.failures);
  const folder = folderLabel(props.workspacePath, props.projectName);
  const awake = KEEP_AWAKE[props.keepAwake.mode];
  return (
    <footer
      role="contentinfo"
      aria-label="工作台状态栏"
      data-tone={tone}
      className={cn(
        "flex h-7 shrink-0 items-stretch border-t border-line bg-canvas text-[12px]",
        tone === "danger" && "border-t-danger/40",
        tone === "warning" && "border-t-warning/40",
      )}
    >
      <ConnectionItem connection={props.connection} onReconnect={props.onReconnect} />
      {props.projectId && (
        <Menu
          label="工作区操作"
          side="top"
          trigger={
            <button type="button" className={item} aria-label={`工作区：${props.workspacePath ?? folder}`} title={`工作区：${props.workspacePath ?? ""}`}>
              <FolderOpen />
              <span className="max-w-40 truncate">{folder}</span>
            </button>
          }
        >
          <MenuItem onSelect={() => props.onWorkspaceAction("reveal")}>打开目录</MenuItem>
          <MenuItem onSelect={() => props.onWorkspaceAction("terminal")}>打开终端</MenuItem>
          <MenuItem onSelect={() => props.onWorkspaceAction("editor")}>打开编辑器</MenuItem>
          <MenuItem onSelect={() => props.onWorkspaceAction("copy")}>复制路径</MenuItem>
          <MenuSeparator />
          <MenuItem onSelect={() => props.onWorkspaceAction("switch")}>切换项目</MenuItem>
        </Menu>
      )}
      {git && (
        <span className="flex items-center">
          <span className={cn(item, "hover:bg-transparent hover:text-fg-muted")}>
            <GitBranch />
            <span className="truncate">{git}</span>
          </span>
          <button type="button" aria-label="刷新 Git 状态" title="刷新 Git 状态" onClick={props.onRefreshGit} className={cn(item, "px-1.5")}>
            <RefreshCw />
          </button>
        </span>
      )}
      {activity && (
        <button type="button" onClick={props.onOpenTasks} className={cn(item, props.failures > 0 ? "text-danger" : props.pendingCount > 0 && "text-warning")}>
          {activity}
        </button>
      )}
      <div className="flex-1" />
      {(props.totalTokens > 0 || (props.costUsd ?? 0) > 0) && (
        <span className={cn(item, "hover:bg-transparent hover:text-fg-muted")} aria-label="用量">
          {formatTokens(props.totalTokens)} tokens · {formatCost(props.costUsd)}
        </span>
      )}
      {props.keepAwake.available && (
        <button
          type="button"
          className={cn(item, props.keepAwake.mode !== "off" && "text-accent-text")}
          aria-label={`防休眠：${awake.label}`}
          title={`防休眠：${awake.label}`}
          onClick={() => props.onKeepAwake(awake.next)}
        >
          <Coffee />
          {awake.short}
        </button>
      )}
      {props.alwaysOnTop.available && (
        <button
          type="button"
          aria-pressed={props.alwaysOnTop.on}
          className={cn(item, props.alwaysOnTop.on && "text-accent-text")}
          onClick={() => props.onAlwaysOnTop(!props.alwaysOnTop.on)}
        >
          <Pin />
          {props.alwaysOnTop.on ? "取消窗口置顶" : "置顶"}
        </button>
      )}
      <Menu
        label="界面缩放"
        side="top"
        align="end"
        trigger={
          <button type="button" className={item} aria-label={`界面缩放 ${Math.round(props.zoom * 100)}%`}>
            <ZoomIn />
            {Math.round(props.zoom * 100)}%
          </button>
        }
      >
        <MenuLabel>{`界面缩放 ${Math.round(props.zoom * 100)}%`}</MenuLabel>
        <MenuItem onSelect={() => props.onZoom("out")}>缩小界面</MenuItem>
        <MenuItem onSelect={() => props.onZoom("in")}>放大界面</MenuItem>
        <MenuItem onSelect={() => props.onZoom(1)}>重置为 100%</MenuItem>
        <MenuSeparator />
        {ZOOM_VALUES.map((value) => (
          <MenuItem key={value} onSelect={() => props.onZoom(value)}>
            {`${Math.round(value * 100)}%`}
          </MenuItem>
        ))}
      </Menu>
      <NotificationButton currentProjectId={props.projectId} />
    </footer>
  );
}

function ConnectionItem({ connection, onReconnect }: { connection: StatusBarProps["connection"]; onReconnect(): void }) {
  const dot = { online: "bg-success", connecting: "bg-warning", offline: "bg-danger", ended: "bg-fg-subtle" }[connection];
  const label = { online: "在线", connecting: "重连中", offline: "离线", ended: "离线" }[connection];
  const hint = connection === "offline" ? "连接断开，重新连接" : connection === "ended" ? "后台已结束" : undefined;
  const body = (
    <>
      <span aria-hidden="true" className={cn("size-2 rounded-full", dot)} />
      {label}
      {hint && <span className="text-fg-subtle">{hint}</span>}
    </>
  );
  if (connection === "offline") {
    return (
      <button type="button" className={cn(item, "pl-3 text-danger")} onClick={onReconnect}>
        {body}
      </button>
    );
  }
  return (
    <span role="status" className={cn(item, "pl-3 hover:bg-transparent hover:text-fg-muted")}>
      {body}
    </span>
  );
}

type Filter = "all" | "attention" | "errors";

export function filterEntries(entries: readonly HistoryEntry[], filter: Filter): HistoryEntry[] {
  if (filter === "errors") return entries.filter((e) => e.tone === "error");
  if (filter === "attention") return entries.filter((e) => e.tone === "warning" || e.tone === "error" || !!e.taskId || !!e.conversationId);
  return [...entries];
}

export function notificationTone(entries: readonly HistoryEntry[]): "danger" | "warning" | "info" {
  const unread = entries.filter((e) => !e.read);
  if (unread.some((e) => e.tone === "error")) return "danger";
  if (unread.some((e) => e.tone === "warning")) return "warning";
  return "info";
}

function NotificationButton({ currentProjectId }: { currentProjectId: string | null }) {
  const entries = useSyncExternalStore(notificationHistory.subscribe, notificationHistory.getSnapshot);
  const [filter, setFilter] = useState<Filter>("all");
  const [open, setOpen] = useState(false);
  const unread = entries.filter((e) => !e.read).length;
  const tone = notificationTone(entries);
  const shown = useMemo(() => filterEntries(entries, filter), [entries, filter]);
  const label = unread > 0 ? `通知记录（${unread} 条未读）` : `通知记录（共 ${entries.length} 条）`;
  const now = Date.now();
  const openEntry = (entry: HistoryEntry) => {
    notificationHistory.markRead(entry.id);
    if (!entry.conversationId) return;
    const projectId = entry.projectId ?? currentProjectId;
    if (!projectId) return;
    setOpen(false);
    window.dispatchEvent(
      new CustomEvent(OPEN_NOTIFICATION_EVENT, {
        detail: {
          projectId,
          conversationId: entry.conversationId,
          ...(entry.taskId ? { taskId: entry.taskId } : {}),
          category: entry.tone === "error" ? "failures" : entry.tone === "warning" ? "attention" : "completion",
        },
      }),
    );
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen} modal={false}>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label={label}
          title={label}
          className={cn(item, "pr-3", unread > 0 && tone === "danger" && "text-danger", unread > 0 && tone === "warning" && "text-warning")}
        >
          <Bell />
          {unread > 0 && <span className="rounded-full bg-accent px-1.5 text-[10px] font-semibold leading-4 text-accent-fg">{unread}</span>}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="end"
          sideOffset={6}
          collisionPadding={8}
          aria-label="通知记录"
          // Above the toasts (z-60): the list is what the user asked to see.
          className="z-[70] flex max-h-[60vh] w-[min(92vw,380px)] flex-col rounded-lg border border-line bg-raised text-[13px] text-fg shadow-pop"
        >
          <header className="flex items-center gap-2 border-b border-line px-3 py-2">
            <span className="flex-1 font-medium">通知记录</span>
            <button type="button" className="text-xs text-accent-text hover:underline" onClick={() => notificationHistory.markAllRead()}>
              全部已读
            </button>
            <button type="button" className="text-xs text-fg-muted hover:underline" onClick={() => notificationHistory.clear()}>
              清空
            </button>
          </header>
          <div role="radiogroup" aria-label="筛选" className="flex gap-1 px-3 py-1.5">
            {(
              [
                ["all", "全部"],
                ["attention", "需关注"],
                ["errors", "错误"],
              ] as const
            ).map(([id, text]) => (
              <button
                key={id}
                type="button"
                role="radio"
                aria-checked={filter === id}
                onClick={() => setFilter(id)}
                className="rounded-full px-2.5 py-0.5 text-xs text-fg-muted hover:bg-hover aria-checked:bg-selected aria-checked:text-fg"
              >
                {text}
              </button>
            ))}
          </div>
          <ul aria-label="通知列表" className="min-h-0 flex-1 overflow-y-auto p-1.5">
            {shown.length === 0 && (
              <li className="px-3 py-8 text-center text-fg-subtle">{entries.length === 0 ? "暂无通知记录" : "当前筛选下暂无通知"}</li>
            )}
            {shown.map((entry) => (
              <li key={entry.id}>
                <button
                  type="button"
                  onClick={() => openEntry(entry)}
                  className="flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hover"
                >
                  <span
                    aria-hidden="true"
                    className={cn(
                      "mt-1.5 size-1.5 shrink-0 rounded-full",
                      entry.read ? "bg-transparent" : entry.tone === "error" ? "bg-danger" : entry.tone === "warning" ? "bg-warning" : "bg-accent",
                    )}
                  />
                  <span className="min-w-0 flex-1">
                    <span className={cn("block break-words leading-snug", entry.read && "text-fg-muted")}>{entry.message}</span>
                    <span className="text-[11px] text-fg-subtle">
                      {notificationAge(entry.timestamp, now)}
                      {!entry.read && <span className="sr-only">，未读</span>}
                    </span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
