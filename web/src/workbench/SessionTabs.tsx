// The title bar's strip of session tabs.

import { MoreHorizontal, Plus, X } from "lucide-react";
import { IconButton } from "../ui/Button";
import { cn } from "../ui/cn";
import { Menu, MenuItem, MenuSeparator } from "../ui/Menu";
import type { SessionTab, TabClose } from "./sessionTabs";

export interface SessionTabsProps {
  tabs: SessionTab[];
  currentKey: string | null;
  onSelect(tab: SessionTab): void;
  onClose(tab: SessionTab, mode: TabClose): void;
  onNew(): void;
  onPin(tab: SessionTab): void;
  onRename(tab: SessionTab): void;
  onCopyId(tab: SessionTab): void;
  onFork(tab: SessionTab): void;
  onExport(tab: SessionTab, format?: "md" | "json"): void;
  disabled: boolean;
}

const STATUS_DOT = { needs_you: "bg-warning", working: "bg-accent animate-pulse", idle: "" };

export function SessionTabs(props: SessionTabsProps) {
  const current = props.tabs.find((t) => t.key === props.currentKey) ?? null;
  return (
    <div className="flex min-w-0 items-center gap-0.5 self-stretch" data-no-window-drag="true">
      <div role="tablist" aria-label="会话标签" className="flex min-w-0 items-center gap-0.5 overflow-x-auto py-1.5 [scrollbar-width:none]">
        {props.tabs.map((tab) => {
          const selected = tab.key === props.currentKey;
          return (
            <div
              key={tab.key}
              className={cn(
                "group flex h-7 max-w-48 shrink-0 items-center rounded-control border text-[12.5px]",
                selected ? "border-line bg-raised text-fg shadow-card" : "border-transparent text-fg-muted hover:bg-hover hover:text-fg",
              )}
            >
              <button
                type="button"
                role="tab"
                aria-selected={selected}
                title={`${tab.title} · ${tab.projectName}`}
                disabled={props.disabled}
                onClick={() => props.onSelect(tab)}
                className="flex min-w-0 items-center gap-1.5 pl-2.5 pr-1"
              >
                {tab.status !== "idle" && (
                  <span aria-label={tab.status === "needs_you" ? "需要你处理" : "运行中"} className={cn("size-1.5 shrink-0 rounded-full", STATUS_DOT[tab.status])} />
                )}
                <span className="truncate">{tab.title || "未命名对话"}</span>
              </button>
              <button
                type="button"
                aria-label={`关闭标签：${tab.title}`}
                disabled={props.disabled}
                onClick={() => props.onClose(tab, "one")}
                className={cn(
                  "mr-1 flex size-4.5 shrink-0 items-center justify-center rounded text-fg-subtle hover:bg-hover hover:text-fg [&_svg]:size-3",
                  !selected && "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
                )}
              >
                <X />
              </button>
            </div>
          );
        })}
      </div>
      <IconButton label="新建会话标签" size="sm" disabled={props.disabled} onClick={props.onNew}>
        <Plus />
      </IconButton>
      {current && (
        <Menu
          label="标签操作"
          trigger={
            <IconButton label="标签操作" size="sm" noTooltip disabled={props.disabled}>
              <MoreHorizontal />
            </IconButton>
          }
        >
          <MenuItem onSelect={() => props.onPin(current)} disabled={!current.conversationId}>
            {current.pinned ? "取消置顶" : "置顶"}
          </MenuItem>
          <MenuItem onSelect={() => props.onRename(current)} disabled={!current.conversationId}>
            重命名
          </MenuItem>
          <MenuItem onSelect={() => props.onCopyId(current)} disabled={!current.conversationId}>
            复制对话 ID
          </MenuItem>
          <MenuItem onSelect={() => props.onFork(current)} disabled={!current.conversationId}>
            新建分支对话
          </MenuItem>
          <MenuItem onSelect={() => props.onExport(current)} disabled={!current.conversationId}>
            导出对话
          </MenuItem>
          <MenuItem onSelect={() => props.onExport(current, "json")} disabled={!current.conversationId}>
            导出对话 JSON
          </MenuItem>
          <MenuSeparator />
          <MenuItem onSelect={() => props.onClose(current, "others")}>关闭其他标签</MenuItem>
          <MenuItem onSelect={() => props.onClose(current, "right")}>关闭右侧标签</MenuItem>
          <MenuItem onSelect={() => props.onClose(current, "idle")}>关闭空闲标签</MenuItem>
        </Menu>
      )}
    </div>
  );
}
