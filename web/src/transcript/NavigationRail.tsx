// The rail of dots beside the transcript, one per user message (or group of
// them): where the reader is, and a jump to any prompt.

import { useEffect, useRef, useState, type RefObject } from "react";
import {
  RAIL_STATUS_LABEL,
  activeDot,
  dotCount,
  dotName,
  dotTitle,
  jumpAnnouncement,
  railDots,
  railRefreshMs,
  railVisible,
  type RailEntry,
} from "./rail";
import { markEntry } from "./marks";

const JUMP_OFFSET = 24;
const JUMP_MARK_MS = 950;

interface Layout {
  width: number;
  height: number | null;
  active: number;
}

export function NavigationRail({
  entries,
  scroller,
  running,
  changeKey,
  onJump,
  mountAll,
}: {
  entries: RailEntry[];
  scroller: RefObject<HTMLDivElement | null>;
  running: boolean;
  changeKey: string;
  /** Scrolls an entry to the given offset below the top, leaving follow mode. */
  onJump: (entry: Element, offset: number) => void;
  /** Mounts the entries of a long transcript that are still waiting. */
  mountAll?: () => void;
}) {
  const [layout, setLayout] = useState<Layout>({ width: 0, height: null, active: -1 });
  const [preview, setPreview] = useState(-1);
  const [announcement, setAnnouncement] = useState("");
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const dots = railDots(entries, dotCount(layout.height));
  const last = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const dotsRef = useRef(dots);
  dotsRef.current = dots;

  const find = (anchor: string) =>
    scroller.current?.querySelector(`[data-transcript-anchor="${typeof CSS !== "undefined" && CSS.escape ? CSS.escape(anchor) : anchor}"]`) ?? null;

  const read = () => {
    const el = scroller.current;
    if (!el) return;
    last.current = performance.now();
    const viewTop = el.getBoundingClientRect().top;
    const tops = dotsRef.current.map((d) => {
      const entry = find(d.first.anchor);
      return entry ? entry.getBoundingClientRect().top - viewTop : Number.POSITIVE_INFINITY;
    });
    const fromBottom = el.scrollHeight - el.clientHeight - el.scrollTop;
    const active = activeDot(tops, el.clientHeight, fromBottom, el.scrollHeight > el.clientHeight);
    setLayout((prev) =>
      prev.width === el.clientWidth && prev.height === el.clientHeight && prev.active === active
        ? prev
        : { width: el.clientWidth, height: el.clientHeight, active },
    );
  };

  // Re-reading at most every 180 ms (800 ms while running), at once when a run ends.
  const schedule = () => {
    const wait = railRefreshMs(running) - (performance.now() - last.current);
    if (wait <= 0) read();
    else if (timer.current === undefined) {
      timer.current = setTimeout(() => {
        timer.current = undefined;
        read();
      }, wait);
    }
  };
  const scheduleRef = useRef(schedule);
  scheduleRef.current = schedule;

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onScroll = () => scheduleRef.current();
    el.addEventListener("scroll", onScroll, { passive: true });
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(onScroll) : null;
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer?.disconnect();
      clearTimeout(timer.current);
      timer.current = undefined;
    };
  }, [scroller]);

  useEffect(() => scheduleRef.current(), [changeKey, entries.length]);
  useEffect(() => {
    if (!running) read();
    // A run that ends is read at once.
  }, [running]);

  if (!railVisible(layout.width, typeof window === "undefined" ? 0 : window.innerWidth, entries.length)) return null;

  const jump = (i: number) => {
    const el = scroller.current;
    const dot = dots[i];
    if (dot && !find(dot.first.anchor)) mountAll?.();
    const entry = dot && find(dot.first.anchor);
    if (!el || !entry) return;
    onJump(entry, JUMP_OFFSET);
    markEntry(entry, JUMP_MARK_MS);
    setAnnouncement(jumpAnnouncement(dot));
  };

  const focusDot = (i: number) => buttons.current[Math.max(0, Math.min(dots.length - 1, i))]?.focus();

  return (
    <nav
      className="transcript-rail"
      aria-label="对话消息导航"
      onWheel={(e) => {
        scroller.current?.scrollBy({ top: e.deltaY });
      }}
    >
      <ol>
        {dots.map((dot, i) => (
          <li key={`${dot.from}-${dot.to}`}>
            <button
              ref={(b) => {
                buttons.current[i] = b;
              }}
              type="button"
              className="transcript-dot"
              data-status={dot.status}
              aria-current={i === layout.active || undefined}
              aria-label={dotName(dot)}
              tabIndex={i === Math.max(layout.active, 0) ? 0 : -1}
              onClick={() => jump(i)}
              onMouseEnter={() => setPreview(i)}
              onMouseLeave={() => setPreview(-1)}
              onFocus={() => setPreview(i)}
              onBlur={() => setPreview(-1)}
              onKeyDown={(e) => {
                const moves: Record<string, number> = { ArrowUp: i - 1, ArrowLeft: i - 1, ArrowDown: i + 1, ArrowRight: i + 1, Home: 0, End: dots.length - 1 };
                if (e.key in moves) {
                  e.preventDefault();
                  focusDot(moves[e.key]);
                }
              }}
            />
            {preview === i ? (
              <div className="transcript-dot-preview" role="tooltip">
                <div className="transcript-dot-head">
                  <span>{dotTitle(dot)}</span>
                  {RAIL_STATUS_LABEL[dot.status] ? <span data-status={dot.status}>{RAIL_STATUS_LABEL[dot.status]}</span> : null}
                </div>
                <p className="transcript-dot-user">{dot.first.userText.trim() || "（空白消息）"}</p>
                {dot.first.replyText ? <p className="transcript-dot-reply">{dot.first.replyText.slice(0, 200)}</p> : null}
              </div>
            ) : null}
          </li>
        ))}
      </ol>
      <span className="sr-only" role="status" aria-live="polite">
        {announcement}
      </span>
    </nav>
  );
}
