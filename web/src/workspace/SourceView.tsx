// A file's text in windows of 200 lines, with jumping to a line, word wrap
// (Alt+Z, remembered) and searching within the file (Ctrl+F).

import { ChevronDown, ChevronUp, WrapText } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Badge, Button, Checkbox, IconButton, Input, cn } from "../ui";
import { WORD_WRAP_KEY } from "./fileTree";
import {
  LONG_LINE_NOTE,
  checkJumpLine,
  cutLongLine,
  detectLineEnding,
  findCounter,
  findInText,
  lineWindow,
  readWordWrap,
  splitLines,
  windowForLine,
  windowLabel,
  type FindMatch,
  type LineWindow,
} from "./readerRules";

function storedWrap(): boolean {
  try {
    return readWordWrap(window.localStorage.getItem(WORD_WRAP_KEY));
  } catch {
    return false;
  }
}

function lineParts(text: string, lineNo: number, matches: readonly FindMatch[], current: FindMatch | null) {
  const here = matches.filter((m) => m.line === lineNo && m.column < text.length);
  if (here.length === 0) return [text];
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of here) {
    if (match.column < at) continue;
    if (match.column > at) parts.push(text.slice(at, match.column));
    const end = Math.min(text.length, match.column + match.length);
    parts.push(
      <mark key={match.column} className={cn("rounded-sm text-fg", match === current ? "bg-accent-soft outline outline-1 outline-accent" : "bg-warning-soft")}>
        {text.slice(match.column, end)}
      </mark>,
    );
    at = end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

export function SourceView({ text, atLine, atSeq }: { text: string; atLine: number | null; atSeq: number }) {
  const lines = useMemo(() => splitLines(text), [text]);
  const total = lines.length;
  const ending = useMemo(() => detectLineEnding(text), [text]);
  const [window_, setWindow] = useState<LineWindow>(() => (atLine ? windowForLine(atLine, total) : lineWindow(1, total)));
  const [target, setTarget] = useState<number | null>(atLine);
  const [wrap, setWrap] = useState(storedWrap);
  const [jump, setJump] = useState("");
  const [jumpError, setJumpError] = useState<string | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [current, setCurrent] = useState(0);
  const findRef = useRef<HTMLInputElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!atLine) return;
    setWindow(windowForLine(atLine, total));
    setTarget(atLine);
  }, [atLine, atSeq, total]);

  const found = useMemo(() => findInText(text, query, caseSensitive), [text, query, caseSensitive]);
  const currentMatch = found.matches[current] ?? null;

  useEffect(() => setCurrent(0), [query, caseSensitive]);

  useEffect(() => {
    if (!currentMatch) return;
    setWindow((w) => (currentMatch.line >= w.start && currentMatch.line <= w.end ? w : windowForLine(currentMatch.line, total)));
    setTarget(currentMatch.line);
  }, [currentMatch, total]);

  useEffect(() => {
    if (target === null) return;
    scrollRef.current?.querySelector(`[data-line="${target}"]`)?.scrollIntoView({ block: "center" });
  }, [target, window_]);

  const toggleWrap = () =>
    setWrap((old) => {
      try {
        window.localStorage.setItem(WORD_WRAP_KEY, old ? "0" : "1");
      } catch {
        // Kept for this session only.
      }
      return !old;
    });

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === "f") {
      // The reader's own find: the conversation's search, listening on the window, must not open too.
      event.preventDefault();
      event.stopPropagation();
      setFindOpen(true);
      requestAnimationFrame(() => findRef.current?.select());
    } else if (event.altKey && event.code === "KeyZ") {
      event.preventDefault();
      toggleWrap();
    } else if (event.key === "Escape" && findOpen) {
      setFindOpen(false);
    }
  };

  const step = (by: number) => {
    const n = found.matches.length;
    if (n) setCurrent((c) => (c + by + n) % n);
  };

  const doJump = () => {
    const checked = checkJumpLine(jump, total);
    if (!checked.ok) {
      setJumpError(checked.message);
      return;
    }
    setJumpError(null);
    setWindow(windowForLine(checked.line, total));
    setTarget(checked.line);
  };

  const shown = lines.slice(window_.start - 1, window_.end);
  const anyCut = shown.some((line) => line.length > 2000);

  return (
    <div className="flex min-h-0 flex-1 flex-col" onKeyDown={onKey}>
      <div className="flex shrink-0 flex-wrap items-center gap-1 border-b border-line px-2 py-1 text-[12px] text-fg-muted">
        <Button size="sm" variant="ghost" disabled={window_.start <= 1} onClick={() => setWindow(lineWindow(window_.start - 200, total))}>
          上一段
        </Button>
        <span aria-live="polite">{windowLabel(window_)}</span>
        <Button size="sm" variant="ghost" disabled={window_.end >= total} onClick={() => setWindow(lineWindow(window_.end + 1, total))}>
          下一段
        </Button>
        <form
          className="flex items-center gap-1"
          onSubmit={(event) => {
            event.preventDefault();
            doJump();
          }}
        >
          <Input aria-label="跳到行" placeholder="行号" inputMode="numeric" className="h-7 w-16 text-[12px]" value={jump} onChange={(e) => setJump(e.target.value)} />
          <Button size="sm" type="submit">
            跳到行
          </Button>
        </form>
        <IconButton size="sm" label="自动换行（Alt+Z）" aria-pressed={wrap} onClick={toggleWrap}>
          <WrapText />
        </IconButton>
        <Button size="sm" variant="ghost" aria-expanded={findOpen} onClick={() => setFindOpen((v) => !v)}>
          查找（Ctrl+F）
        </Button>
        {ending ? <Badge>{ending}</Badge> : null}
        <span>共 {total} 行</span>
      </div>
      {findOpen ? (
        <div role="search" aria-label="在文件中查找" className="flex shrink-0 items-center gap-2 border-b border-line px-2 py-1 text-[12px]">
          <Input
            ref={findRef}
            aria-label="查找内容"
            placeholder="查找"
            className="h-7 w-44 text-[12px]"
            value={query}
            autoFocus
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                step(event.shiftKey ? -1 : 1);
              }
            }}
          />
          <span aria-live="polite" className="tabular-nums text-fg-muted">
            {findCounter(current, found)}
          </span>
          <IconButton size="sm" label="上一个匹配（Shift+Enter）" onClick={() => step(-1)} disabled={!found.matches.length}>
            <ChevronUp />
          </IconButton>
          <IconButton size="sm" label="下一个匹配（Enter）" onClick={() => step(1)} disabled={!found.matches.length}>
            <ChevronDown />
          </IconButton>
          <Checkbox label="区分大小写" checked={caseSensitive} onCheckedChange={setCaseSensitive} />
        </div>
      ) : null}
      {jumpError ? (
        <p role="alert" className="shrink-0 px-3 py-1 text-[12px] text-danger">
          {jumpError}
        </p>
      ) : null}
      {anyCut ? <p className="shrink-0 px-3 py-1 text-[12px] text-fg-muted">{LONG_LINE_NOTE}</p> : null}
      <div ref={scrollRef} tabIndex={0} aria-label="文件源码" className="min-h-0 flex-1 overflow-auto bg-sunken font-mono text-[12px] leading-5">
        {shown.map((raw, i) => {
          const lineNo = window_.start + i;
          const { text: line } = cutLongLine(raw);
          return (
            <div key={lineNo} data-line={lineNo} className={cn("flex", lineNo === target && "bg-accent-soft")}>
              <span aria-hidden className="w-12 shrink-0 select-none pr-2 text-right text-fg-subtle">
                {lineNo}
              </span>
              <span className={cn("min-w-0 flex-1 pr-2 text-fg", wrap ? "whitespace-pre-wrap break-all" : "whitespace-pre")}>
                {line === "" ? "\n" : lineParts(line, lineNo, found.matches, currentMatch)}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
