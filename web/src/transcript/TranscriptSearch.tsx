// Searching the conversation: matches with excerpts, stepping with Enter and
// F3, the bookmarks, and loading earlier pages while a query is open.

import { useEffect, useMemo, useRef, useState } from "react";
import { Button, Input } from "../ui";
import {
  SEARCH_LOAD_INTERVAL_MS,
  clockTime,
  historyPhase,
  nextBookmark,
  searchEntries,
  searchStatus,
  stepMatch,
  type SearchEntry,
} from "./search";
import type { EarlierHistory } from "./TranscriptViewport";

export interface TranscriptSearchProps {
  entries: SearchEntry[];
  bookmarks: string[];
  history?: EarlierHistory;
  onLocate: (anchor: string) => void;
  onClose: () => void;
}

const DIRECTORY_LIMIT = 200;

function useVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return visible;
}

export function TranscriptSearch({ entries, bookmarks, history, onLocate, onClose }: TranscriptSearchProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(-1);
  const [listOpen, setListOpen] = useState(true);
  const [bookmark, setBookmark] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const visible = useVisible();
  const matches = useMemo(() => searchEntries(entries, query), [entries, query]);
  const phase = history ? historyPhase(history, visible) : "done";
  const status = searchStatus(query, matches.length, phase);

  useEffect(() => input.current?.focus(), []);
  useEffect(() => setSelected(-1), [query]);

  // Earlier pages load one after another while a query is open.
  useEffect(() => {
    if (!query.trim() || !history || phase !== "searching" || history.loading) return;
    const timer = setTimeout(() => history.load(), SEARCH_LOAD_INTERVAL_MS);
    return () => clearTimeout(timer);
  }, [query, history, history?.loading, history?.cursor, phase]);

  const select = (index: number) => {
    setSelected(index);
    if (index >= 0) onLocate(matches[index].entry.key);
  };
  const step = (backwards: boolean) => select(stepMatch(selected, matches.length, backwards));

  const order = entries.map((e) => e.key);
  const marks = new Set(bookmarks);

  return (
    <div
      className="transcript-search"
      role="search"
      aria-label="搜索对话"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          onClose();
        } else if (e.key === "F3") {
          e.preventDefault();
          step(e.shiftKey);
        }
      }}
    >
      <div className="transcript-search-row">
        <Input
          ref={input}
          aria-label="搜索对话"
          placeholder="搜索对话"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              step(e.shiftKey);
            }
          }}
        />
        {query.trim() ? (
          <span className="transcript-search-count" aria-live="polite">
            {matches.length ? `${selected >= 0 ? selected + 1 : 0} / ${matches.length}` : "0 / 0"}
          </span>
        ) : null}
        <Button size="sm" variant="ghost" disabled={!matches.length} onClick={() => step(true)} aria-label="上一处匹配">
          ↑
        </Button>
        <Button size="sm" variant="ghost" disabled={!matches.length} onClick={() => step(false)} aria-label="下一处匹配">
          ↓
        </Button>
        <Button
          size="sm"
          variant="ghost"
          disabled={!bookmarks.length}
          title="下一条收藏（按住 Shift 到上一条）"
          onClick={(e) => {
            const next = nextBookmark(order.length ? order : bookmarks, marks, bookmark, e.shiftKey);
            if (next) {
              setBookmark(next);
              onLocate(next);
            }
          }}
        >
          ★ 收藏 ({bookmarks.length})
        </Button>
        <Button size="sm" variant="ghost" onClick={onClose} aria-label="关闭搜索">
          ×
        </Button>
      </div>
      <div className="transcript-search-status">
        <span role="status">{status}</span>
        {phase === "failed" && query.trim() ? (
          <>
            <span role="alert">更早的消息没有载入，请重试。</span>
            <Button size="sm" variant="link" onClick={() => history?.load()}>
              继续查找
            </Button>
          </>
        ) : null}
        {query.trim() && matches.length ? (
          <Button size="sm" variant="link" aria-expanded={listOpen} onClick={() => setListOpen(!listOpen)}>
            {listOpen ? "收起匹配列表" : "查看匹配列表"}
          </Button>
        ) : null}
      </div>
      {query.trim() ? (
        matches.length === 0 && phase === "done" ? (
          <p className="transcript-search-empty">未找到匹配消息。</p>
        ) : listOpen ? (
          <ul className="transcript-search-list" aria-label="匹配列表">
            {matches.map((m, i) => (
              <li key={m.entry.key}>
                <button type="button" aria-current={i === selected || undefined} onClick={() => select(i)}>
                  <span className="transcript-search-meta">
                    {m.entry.author || "消息"} {clockTime(m.entry.observedAt)}
                  </span>
                  <span>
                    {m.before}
                    <mark>{m.match}</mark>
                    {m.after}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ) : null
      ) : entries.length === 0 ? (
        <p className="transcript-search-empty">输入关键词查找消息。</p>
      ) : (
        <ul className="transcript-search-list" aria-label="对话目录">
          {entries.slice(-DIRECTORY_LIMIT).map((e) => (
            <li key={e.key}>
              <button type="button" onClick={() => onLocate(e.key)}>
                <span className="transcript-search-meta">
                  {e.author || "消息"} {clockTime(e.observedAt)}
                </span>
                <span>{e.label || e.text.slice(0, 80)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
