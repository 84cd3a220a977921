// The command palette ("搜索与快速打开"; in file mode "快速打开文件"):
// commands, recent items, recent files and the service's search results.

import { CornerDownLeft, FileText, MessageSquare, Search } from "lucide-react";
import { type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import { cn } from "../../ui/cn";
import { Kbd } from "../../ui/Panel";
import { useWorkbench } from "../context";
import type { QuickOpenFile } from "../storage";
import { type PaletteCommand, categoryLabel, CATEGORY_ORDER } from "./commands";
import { parseFileQuery, rankCommands } from "./scoring";
import { SHORTCUTS, chordText, type ShortcutId } from "../shortcuts";

const shortcutDisplay = (id: ShortcutId) => SHORTCUTS.find((s) => s.id === id)?.display ?? "";

export type PaletteMode = "all" | "file";
export type SearchKind = "all" | "conversation" | "message" | "task" | "material" | "file";

const KINDS: { id: SearchKind; label: string }[] = [
  { id: "all", label: "全部" },
  { id: "conversation", label: "对话" },
  { id: "message", label: "消息" },
  { id: "task", label: "任务" },
  { id: "material", label: "资料" },
  { id: "file", label: "文件" },
];

export const SEARCH_DELAY_MS = 180;
const RECENT_LIMIT = 9;

export interface RecentItem {
  key: string;
  label: string;
  detail?: string;
  run(): void;
}

export interface SearchHit {
  key: string;
  kind: string;
  title: string;
  detail?: string;
  path?: string;
  line?: number | null;
  conversationId?: string;
  taskId?: string;
}

interface Entry {
  key: string;
  section: string;
  label: string;
  detail?: string;
  shortcut?: string;
  icon?: "file" | "conversation";
  disabled?: boolean;
  run(): void;
}

export interface CommandPaletteProps {
  open: boolean;
  mode: PaletteMode;
  onClose(): void;
  commands: PaletteCommand[];
  recent: RecentItem[];
  recentFiles: QuickOpenFile[];
  onOpenFile(file: QuickOpenFile): void;
  onOpenHit(hit: SearchHit): void;
  modifierLabel: string;
}

/** The service's search reply as a list of hits. */
export function readHits(reply: unknown, fileMode: boolean, line: number | null): SearchHit[] {
  const items = reply && typeof reply === "object" ? (reply as { items?: unknown; results?: unknown }).items ?? (reply as { results?: unknown }).results : null;
  if (!Array.isArray(items)) return [];
  return items.flatMap((value, index) => {
    if (!value || typeof value !== "object") return [];
    const item = value as Record<string, unknown>;
    const path = typeof item.path === "string" ? item.path : undefined;
    const kind = fileMode ? "file" : typeof item.kind === "string" ? item.kind : path ? "file" : "message";
    const title = [item.title, item.name, path, item.text].find((t) => typeof t === "string" && t) as string | undefined;
    if (!title) return [];
    return [
      {
        key: `${kind}:${path ?? item.conversation_id ?? item.task_id ?? index}:${index}`,
        kind,
        title,
        detail: typeof item.snippet === "string" ? item.snippet : typeof item.detail === "string" ? item.detail : undefined,
        path,
        line: kind === "file" ? (line ?? (typeof item.line === "number" ? item.line : null)) : null,
        conversationId: typeof item.conversation_id === "string" ? item.conversation_id : undefined,
        taskId: typeof item.task_id === "string" ? item.task_id : undefined,
      },
    ];
  });
}

export function CommandPalette(props: CommandPaletteProps) {
  const { open, onClose } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (open && !element.open) element.showModal();
    if (!open && element.open) element.close();
  }, [open]);
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const cancel = (event: Event) => {
      event.preventDefault();
      onClose();
    };
    element.addEventListener("cancel", cancel);
    return () => element.removeEventListener("cancel", cancel);
  }, [onClose]);
  return (
    <dialog
      ref={dialog}
      aria-label={props.mode === "file" ? "快速打开文件" : "搜索与快速打开"}
      onMouseDown={(event) => {
        if (event.target === dialog.current) onClose();
      }}
      className="mx-auto mt-[12vh] w-[min(92vw,640px)] overflow-hidden rounded-card border border-line bg-raised p-0 text-fg shadow-pop"
    >
      {open && <PaletteBody {...props} />}
    </dialog>
  );
}

function PaletteBody({ mode, onClose, commands, recent, recentFiles, onOpenFile, onOpenHit, modifierLabel }: CommandPaletteProps) {
  const { client, project, connected, onFailure } = useWorkbench();
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<SearchKind>(mode === "file" ? "file" : "all");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [active, setActive] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  const fileMode = mode === "file";
  const commandQuery = query.trimStart().startsWith(">");

  // The service's search, 180 ms after the query settles.
  useEffect(() => {
    const text = query.trim();
    if (!project || !connected || commandQuery || !text) {
      setHits([]);
      setSearching(false);
      return;
    }
    const controller = new AbortController();
    setSearching(true);
    const timer = setTimeout(() => {
      const { path, line } = fileMode ? parseFileQuery(text) : { path: text, line: null };
      const request = fileMode
        ? client.workspaceFileSearch(project.projectId, path, controller.signal)
        : client.projectSearch(project.projectId, text, controller.signal);
      request
        .then((reply) => {
          if (!controller.signal.aborted) setHits(readHits(reply, fileMode, line));
        })
        .catch((error) => {
          if (!controller.signal.aborted) {
            setHits([]);
            onFailure(error);
          }
        })
        .finally(() => {
          if (!controller.signal.aborted) setSearching(false);
        });
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [query, project, connected, commandQuery, fileMode, client, onFailure]);

  const entries: Entry[] = useMemo(() => {
    const list: Entry[] = [];
    const empty = query.trim() === "";
    const close = (run: () => void) => () => {
      onClose();
      run();
    };
    if (empty && !fileMode) {
      recent.slice(0, RECENT_LIMIT).forEach((item, index) =>
        list.push({ key: `recent:${item.key}`, section: "最近访问", label: item.label, detail: item.detail, icon: "conversation", shortcut: chordText(modifierLabel, String(index + 1)), run: close(item.run) }),
      );
    }
    if (empty && fileMode) {
      [...recentFiles].reverse().forEach((file) =>
        list.push({ key: `file:${file.path}`, section: "最近打开的文件", label: file.path, detail: file.line ? `第 ${file.line} 行` : undefined, icon: "file", run: close(() => onOpenFile(file)) }),
      );
    }
    if (!fileMode) {
      for (const group of rankCommands(commands, query, CATEGORY_ORDER)) {
        for (const { command } of group.commands) {
          list.push({
            key: `cmd:${command.id}`,
            section: categoryLabel(group.category),
            label: command.label,
            detail: command.disabled ? command.disabledReason : command.detail,
            shortcut: command.shortcut ? chordText(modifierLabel, shortcutDisplay(command.shortcut)) : undefined,
            disabled: command.disabled,
            run: close(command.run),
          });
        }
      }
    }
    if (!commandQuery) {
      const shown = hits.filter((hit) => kind === "all" || hit.kind === kind);
      for (const hit of shown) {
        list.push({
          key: `hit:${hit.key}`,
          section: fileMode ? "工作区文件" : "搜索结果",
          label: hit.title,
          detail: hit.line ? `${hit.detail ?? ""} 第 ${hit.line} 行`.trim() : hit.detail,
          icon: hit.kind === "file" ? "file" : "conversation",
          run: close(() => onOpenHit(hit)),
        });
      }
    }
    return list;
  }, [query, fileMode, recent, recentFiles, commands, hits, kind, commandQuery, modifierLabel, onClose, onOpenFile, onOpenHit]);

  const enabled = entries.map((entry, index) => (entry.disabled ? -1 : index)).filter((index) => index >= 0);
  const current = enabled.includes(active) ? active : (enabled[0] ?? -1);

  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const move = (to: "next" | "previous" | "first" | "last") => {
    if (enabled.length === 0) return;
    const at = enabled.indexOf(current);
    const next =
      to === "first" ? 0 : to === "last" ? enabled.length - 1 : to === "next" ? (at + 1) % enabled.length : (at - 1 + enabled.length) % enabled.length;
    setActive(enabled[next]);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const digit = /^[1-9]$/.test(event.key) ? Number(event.key) : 0;
    if (digit && (event.metaKey || event.ctrlKey) && !event.altKey && query.trim() === "" && !fileMode) {
      const item = recent[digit - 1];
      if (item) {
        event.preventDefault();
        onClose();
        item.run();
      }
      return;
    }
    if (event.key === "ArrowDown") move("next");
    else if (event.key === "ArrowUp") move("previous");
    else if (event.key === "Home" && !event.shiftKey) move("first");
    else if (event.key === "End" && !event.shiftKey) move("last");
    else if (event.key === "Enter") {
      if (!event.nativeEvent.isComposing && current >= 0) entries[current].run();
    } else return;
    event.preventDefault();
  };

  let lastSection = "";
  const listId = "palette-results";
  return (
    <div className="flex max-h-[70vh] flex-col" onKeyDown={onKeyDown}>
      <div className="flex items-center gap-2 border-b border-line px-3">
        <Search className="size-4 shrink-0 text-fg-subtle" aria-hidden="true" />
        {commandQuery && <span className="rounded bg-accent-soft px-1.5 py-0.5 text-[11px] font-medium text-accent-text">命令</span>}
        <input
          autoFocus
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={current >= 0 ? `palette-entry-${current}` : undefined}
          aria-label={fileMode ? "快速打开文件" : "搜索与快速打开"}
          placeholder={fileMode ? "输入文件路径，可加 :行号" : "搜索对话、文件、命令…（输入 > 只搜命令）"}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setActive(0);
          }}
          className="h-12 min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-fg-subtle"
        />
        {searching && <span className="text-xs text-fg-subtle">搜索中…</span>}
      </div>
      {project && !fileMode && !commandQuery && (
        <div role="radiogroup" aria-label="结果类型" className="flex gap-1 border-b border-line px-3 py-1.5">
          {KINDS.map((k) => (
            <button
              key={k.id}
              type="button"
              role="radio"
              aria-checked={kind === k.id}
              onClick={() => setKind(k.id)}
              className="rounded-full px-2.5 py-0.5 text-xs text-fg-muted hover:bg-hover aria-checked:bg-selected aria-checked:text-fg"
            >
              {k.label}
            </button>
          ))}
        </div>
      )}
      <div ref={listRef} id={listId} role="listbox" aria-label="结果" className="min-h-0 flex-1 overflow-y-auto p-1.5">
        {entries.length === 0 && (
          <p className="px-3 py-8 text-center text-[13px] text-fg-subtle">{query.trim() ? "没有匹配的结果" : "输入以搜索"}</p>
        )}
        {entries.map((entry, index) => {
          const heading = entry.section !== lastSection ? entry.section : null;
          lastSection = entry.section;
          return (
            <div key={entry.key}>
              {heading && <div className="px-2.5 pb-1 pt-2.5 text-[11px] font-medium text-fg-subtle">{heading}</div>}
              <div
                id={`palette-entry-${index}`}
                data-index={index}
                role="option"
                aria-selected={index === current}
                aria-disabled={entry.disabled || undefined}
                onMouseMove={() => !entry.disabled && setActive(index)}
                onClick={() => !entry.disabled && entry.run()}
                className={cn(
                  "flex cursor-default items-center gap-2.5 rounded-md px-2.5 py-1.5 text-[13px] [&_svg]:size-4 [&_svg]:shrink-0 [&_svg]:text-fg-subtle",
                  index === current && "bg-selected",
                  entry.disabled && "opacity-50",
                )}
              >
                {entry.icon === "file" ? <FileText /> : entry.icon === "conversation" ? <MessageSquare /> : <CornerDownLeft />}
                <span className="min-w-0 flex-1 truncate">{entry.label}</span>
                {entry.detail && <span className="max-w-[45%] truncate text-xs text-fg-subtle">{entry.detail}</span>}
                {entry.shortcut && <Kbd>{entry.shortcut}</Kbd>}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
