// Input history ("输入历史"): this conversation's earlier messages or, project-wide,
// the newest of all its conversations; Enter inserts, Escape closes.

import { Trash2 } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { Button, IconButton } from "../ui/Button";
import { historyEntries, historyScope, loadHistory, removeFromHistory, saveHistory } from "./promptHistory";

export interface PromptHistoryPanelProps {
  projectId: string;
  conversationId: string | null;
  onPick(text: string): void;
  onClose(): void;
}

export function PromptHistoryPanel({ projectId, conversationId, onPick, onClose }: PromptHistoryPanelProps) {
  const [history, setHistory] = useState(loadHistory);
  const [projectWide, setProjectWide] = useState(false);
  const [index, setIndex] = useState(0);
  const scope = historyScope(projectId, conversationId);
  const entries = historyEntries(history, scope, projectWide, projectId);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => list.current?.focus(), []);

  const remove = (id: string | null) => {
    const next = removeFromHistory(history, scope, id);
    saveHistory(next);
    setHistory(next);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") onClose();
    else if (event.key === "ArrowDown") setIndex((i) => Math.min(i + 1, entries.length - 1));
    else if (event.key === "ArrowUp") setIndex((i) => Math.max(i - 1, 0));
    else if (event.key === "Enter" && entries[index]) onPick(entries[index].text);
    else return;
    event.preventDefault();
  };

  return (
    <section aria-label="输入历史" className="mb-2 rounded-card border border-line bg-surface p-2 shadow-card" onKeyDown={onKeyDown}>
      <div className="mb-1 flex items-center gap-2 text-[12px] text-fg-muted">
        <span className="font-medium text-fg">输入历史</span>
        <span>Enter 插入草稿 · Esc 关闭</span>
        <label className="ml-auto flex items-center gap-1">
          <input type="checkbox" checked={projectWide} onChange={(e) => setProjectWide(e.target.checked)} />
          整个项目
        </label>
        {!projectWide && entries.length > 0 ? (
          <Button size="sm" variant="ghost" onClick={() => remove(null)}>
            全部删除
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={onClose}>
          关闭
        </Button>
      </div>
      {entries.length === 0 ? <p className="px-1 py-2 text-[12px] text-fg-muted">还没有发送过的消息。</p> : null}
      <ul ref={list} role="listbox" aria-label="历史消息" tabIndex={0} className="max-h-56 overflow-y-auto focus:outline-none">
        {entries.map((entry, i) => (
          <li
            key={entry.id}
            role="option"
            aria-selected={i === index}
            className="flex cursor-pointer items-center gap-2 rounded-control px-2 py-1 text-[13px] aria-selected:bg-selected"
            onClick={() => onPick(entry.text)}
          >
            <span className="min-w-0 flex-1 truncate">{entry.text}</span>
            {projectWide && entry.conversationName ? <span className="text-[11px] text-fg-subtle">{entry.conversationName}</span> : null}
            {!projectWide ? (
              <IconButton
                size="sm"
                label="删除这条历史"
                onClick={(event) => {
                  event.stopPropagation();
                  remove(entry.id);
                }}
              >
                <Trash2 />
              </IconButton>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
