// The transcript's scrolling viewport: follows new output while the reader is
// at the bottom, keeps their place otherwise (also when earlier history is
// prepended), remembers it per conversation, loads earlier pages when they
// scroll up, locates a message on request, and hosts the search and the rail.

import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { NearViewportContext, createNearViewport } from "../rendering/nearViewport";
import { Button } from "../ui";
import {
  LATEST_BUTTON_DELAY_MS,
  distanceFromBottom,
  earlierThreshold,
  followReducer,
  initialFollow,
  keyIntent,
  latestStatus,
  placeMemory,
  type AnchorPosition,
  type RememberedPlace,
  type FollowEvent,
} from "./follow";
import { markEntry } from "./marks";
import { MountControlContext, type MountControl, type MountedList } from "./mountedTail";
import { NavigationRail } from "./NavigationRail";
import { keyboardJump, type RailEntry } from "./rail";
import type { HistoryState, SearchEntry } from "./search";
import { TranscriptSearch } from "./TranscriptSearch";
import "./transcript.css";

export interface EarlierHistory extends HistoryState {
  load: () => void;
}

export interface TranscriptViewportProps {
  /** The conversation's key in the position memory. */
  memoryKey: string;
  /** Changes whenever the content changes. */
  changeKey: string;
  running?: boolean;
  history?: EarlierHistory;
  searchEntries?: SearchEntry[];
  /** Bookmarked message identifiers (their anchors), in transcript order. */
  bookmarks?: string[];
  railEntries?: RailEntry[];
  className?: string;
  children: ReactNode;
}

export interface TranscriptHandle {
  /** Scrolls a message into view, loading earlier pages while needed. */
  locate: (anchor: string) => void;
  openSearch: () => void;
  /** Scrolls a page up or down, as the reader's own gesture. */
  page: (direction: 1 | -1) => void;
}

const ANCHOR = "[data-transcript-anchor]";
const USER_ANCHOR = '[data-transcript-anchor][data-role="user"]';
const LOCATE_OFFSET = 16;
const LOCATE_MARK_MS = 2200;
const JUMP_OFFSET = 20;
const JUMP_MARK_MS = 950;
const NEAR_MARGIN_PX = 1000;

const pageVisible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

function cssEscape(value: string): string {
  return typeof CSS !== "undefined" && CSS.escape ? CSS.escape(value) : value.replace(/["\\]/g, "\\$&");
}

type LocateState = { anchor: string; phase: "loading" | "failed" | "missing" } | null;

export const TranscriptViewport = forwardRef<TranscriptHandle, TranscriptViewportProps>(function TranscriptViewport(
  { memoryKey, changeKey, running = false, history, searchEntries = [], bookmarks = [], railEntries = [], className, children },
  ref,
) {
  const statusId = useId();
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const state = useRef(initialFollow(null));
  const programmatic = useRef<number | null>(null);
  const lastTop = useRef(0);
  const requestedCursor = useRef<string | null>(null);
  const [showLatest, setShowLatest] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [locating, setLocating] = useState<LocateState>(null);
  const latestTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // A remembered place whose entry has not loaded yet (the conversation's
  // messages arrive after it opens); restored when the entry appears, given
  // up when the reader moves first.
  const pendingPlace = useRef<RememberedPlace | null>(null);
  // Cards render their costly content once they come within a view's height or so of it.
  const [nearViewport] = useState(() => createNearViewport(() => scroller.current, NEAR_MARGIN_PX));
  const historyRef = useRef(history);
  historyRef.current = history;
  // Lists that mount a long transcript from its end; an entry to locate once they have all mounted.
  const lists = useRef(new Set<MountedList>());
  const locateWhenMounted = useRef<string | null>(null);
  const waiting = () => [...lists.current].some((l) => l.waiting());
  /** Mounts every waiting entry now; false when nothing was waiting. */
  const mountAll = (): boolean => {
    if (!waiting()) return false;
    flushSync(() => lists.current.forEach((l) => l.mountAll()));
    return true;
  };

  const metrics = () => {
    const el = scroller.current!;
    return { top: el.scrollTop, height: el.scrollHeight, clientHeight: el.clientHeight };
  };

  const scrollTo = (top: number, smooth = false) => {
    const el = scroller.current;
    if (!el) return;
    const target = Math.max(0, Math.min(top, el.scrollHeight - el.clientHeight));
    programmatic.current = target;
    if (smooth && typeof el.scrollTo === "function") el.scrollTo({ top: target, behavior: "smooth" });
    else el.scrollTop = target;
    lastTop.current = target;
  };

  const anchorOf = (element: Element): AnchorPosition => {
    const el = scroller.current!;
    const view = el.getBoundingClientRect();
    const box = element.getBoundingClientRect();
    return {
      key: element.getAttribute("data-transcript-anchor") ?? "",
      offset: box.top - view.top,
      fromBottom: distanceFromBottom(metrics()),
      top: el.scrollTop,
    };
  };

  const topAnchor = (): AnchorPosition | null => {
    const el = scroller.current;
    if (!el) return null;
    const viewTop = el.getBoundingClientRect().top;
    for (const entry of el.querySelectorAll(ANCHOR)) {
      if (entry.getBoundingClientRect().bottom > viewTop) return anchorOf(entry);
    }
    return null;
  };

  const remember = () => {
    const s = state.current;
    placeMemory.set(memoryKey, {
      position: s.anchor ? { key: s.anchor.key, offset: s.anchor.offset } : null,
      following: s.following,
      changeKey: s.seenChangeKey,
    });
  };

  const updateLatest = () => {
    const away = !state.current.following && !state.current.nearBottom;
    clearTimeout(latestTimer.current);
    if (!away) setShowLatest(false);
    else latestTimer.current = setTimeout(() => setShowLatest(true), LATEST_BUTTON_DELAY_MS);
  };

  const dispatch = (event: FollowEvent) => {
    if (event.type === "gesture" || event.type === "userScroll" || event.type === "jumpToLatest") pendingPlace.current = null;
    const before = state.current;
    state.current = followReducer(before, event);
    if (before.following !== state.current.following || before.anchor !== state.current.anchor) remember();
    updateLatest();
  };

  const findEntry = (key: string) => scroller.current?.querySelector(`[data-transcript-anchor="${cssEscape(key)}"]`) ?? null;

  /** Scrolls a remembered anchor back to its offset; false while it is not loaded. */
  const restorePlace = (place: RememberedPlace): boolean => {
    const entry = place.position && findEntry(place.position.key);
    if (!place.position || !entry) return false;
    const el = scroller.current!;
    const now = entry.getBoundingClientRect().top - el.getBoundingClientRect().top;
    scrollTo(el.scrollTop + now - place.position.offset);
    state.current = followReducer(state.current, {
      type: "restore",
      following: false,
      anchor: anchorOf(entry),
      changeKey: place.changeKey,
    });
    state.current.nearBottom = distanceFromBottom(metrics()) <= 24;
    updateLatest();
    return true;
  };

  /** Follows or keeps the anchor after content or size changed. */
  const settle = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const pending = pendingPlace.current;
    if (pending) {
      if (restorePlace(pending)) pendingPlace.current = null;
      // Until then the view waits at the end without writing the memory.
      else scrollTo(el.scrollHeight);
      return;
    }
    if (state.current.following) {
      scrollTo(el.scrollHeight);
      dispatch({ type: "content", changeKey, anchor: null });
      return;
    }
    const anchor = state.current.anchor;
    const entry = anchor && findEntry(anchor.key);
    if (anchor && entry) {
      const now = entry.getBoundingClientRect().top - el.getBoundingClientRect().top;
      if (Math.abs(now - anchor.offset) >= 0.5) scrollTo(el.scrollTop + (now - anchor.offset));
    }
    dispatch({ type: "content", changeKey, anchor: null });
  }, [changeKey]);

  // Restoring the remembered place when a conversation opens.
  useLayoutEffect(() => {
    const place = placeMemory.get(memoryKey);
    state.current = initialFollow(changeKey);
    requestedCursor.current = null;
    pendingPlace.current = null;
    if (place && !place.following && place.position) {
      if (restorePlace(place)) return;
      pendingPlace.current = place;
      scrollTo(scroller.current!.scrollHeight);
      setShowLatest(false);
      return;
    }
    scrollTo(scroller.current!.scrollHeight);
    remember();
    setShowLatest(false);
  }, [memoryKey]);

  useLayoutEffect(() => settle(), [settle, children]);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => settle());
    observer.observe(el);
    observer.observe(inner);
    return () => observer.disconnect();
  }, [settle]);

  useEffect(() => () => clearTimeout(latestTimer.current), []);

  const maybeLoadEarlier = () => {
    const h = historyRef.current;
    const el = scroller.current;
    if (!h || !el || !h.cursor || h.loading || h.disabled || !pageVisible() || waiting()) return;
    if (requestedCursor.current === h.cursor) return;
    if (el.scrollTop > earlierThreshold(el.clientHeight)) return;
    requestedCursor.current = h.cursor;
    h.load();
  };

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const top = el.scrollTop;
    if (programmatic.current !== null && Math.abs(top - programmatic.current) < 2) {
      programmatic.current = null;
      lastTop.current = top;
      return;
    }
    programmatic.current = null;
    const previousTop = lastTop.current;
    lastTop.current = top;
    dispatch({ type: "userScroll", metrics: metrics(), previousTop, anchor: topAnchor(), now: performance.now() });
    if (top < previousTop) maybeLoadEarlier();
  };

  const gesture = (intent: "backward" | "forward" | "scrollbar" | "inspect", anchor?: AnchorPosition | null) =>
    dispatch({ type: "gesture", intent, anchor: anchor ?? topAnchor(), now: performance.now() });

  const touchY = useRef<number | null>(null);

  const jumpToLatest = () => {
    const el = scroller.current;
    if (!el) return;
    const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    scrollTo(el.scrollHeight, !reduced);
    dispatch({ type: "jumpToLatest", changeKey });
  };

  /** Puts an entry `offset` pixels below the top as the reader's own choice: following stops there. */
  const placeEntry = (entry: Element, offset: number) => {
    const el = scroller.current;
    if (!el) return;
    scrollTo(el.scrollTop + entry.getBoundingClientRect().top - el.getBoundingClientRect().top - offset);
    dispatch({ type: "gesture", intent: "inspect", anchor: anchorOf(entry), now: performance.now() });
  };

  // Locating a message, loading earlier pages while it is not loaded.
  const locate = useCallback((anchor: string) => {
    locateWhenMounted.current = null;
    let entry = findEntry(anchor);
    if (!entry && mountAll()) {
      entry = findEntry(anchor);
      // Asked from inside a render or an effect, the entries mount with the next commit.
      if (!entry && waiting()) {
        locateWhenMounted.current = anchor;
        return;
      }
    }
    if (entry) {
      for (let node: Element | null = entry; node; node = node.parentElement) {
        if (node instanceof HTMLDetailsElement && !node.open) node.open = true;
        node.dispatchEvent(new CustomEvent("tessoric:transcript-reveal", { bubbles: false }));
      }
      entry.querySelectorAll("details:not([open])").forEach((d) => ((d as HTMLDetailsElement).open = true));
      const el = scroller.current!;
      const now = entry.getBoundingClientRect().top - el.getBoundingClientRect().top;
      scrollTo(el.scrollTop + now - LOCATE_OFFSET);
      markEntry(entry, LOCATE_MARK_MS);
      dispatch({ type: "gesture", intent: "inspect", anchor: anchorOf(entry), now: performance.now() });
      setLocating(null);
      return;
    }
    const h = historyRef.current;
    if (!h?.cursor) setLocating({ anchor, phase: "missing" });
    else if (h.error) setLocating({ anchor, phase: "failed" });
    else {
      setLocating({ anchor, phase: "loading" });
      if (!h.loading) h.load();
    }
  }, []);

  // A pending locate tries again whenever the history or content changes.
  useEffect(() => {
    if (locating?.phase === "loading" && history && !history.loading) locate(locating.anchor);
  }, [locating, history, history?.loading, history?.cursor, history?.error, changeKey, locate]);

  useImperativeHandle(
    ref,
    () => ({
      locate,
      openSearch: () => setSearchOpen(true),
      page: (direction) => {
        const el = scroller.current;
        if (!el) return;
        gesture(direction < 0 ? "backward" : "forward");
        el.scrollBy({ top: direction * el.clientHeight * 0.85 });
      },
    }),
    [locate],
  );

  // Alt+Arrow jumps between the user's messages; the modifier with F opens search.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const el = scroller.current;
      if (!el || el.offsetParent === null || event.isComposing) return;
      const target = event.target as HTMLElement | null;
      const inField =
        !!target &&
        (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT|CANVAS)$/.test(target.tagName) || !!target.closest("canvas"));
      const dialogOpen = !!document.querySelector("dialog[open], [role=dialog][data-state=open]");
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f") {
        event.preventDefault();
        setSearchOpen(true);
        return;
      }
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
      if (inField || dialogOpen) return;
      if (event.key === "ArrowUp") mountAll();
      const users = [...el.querySelectorAll(USER_ANCHOR)];
      const viewTop = el.getBoundingClientRect().top;
      const index = keyboardJump(
        users.map((u) => u.getBoundingClientRect().top - viewTop),
        event.key === "ArrowUp" ? "up" : "down",
      );
      if (index < 0) return;
      event.preventDefault();
      const entry = users[index];
      scrollTo(el.scrollTop + entry.getBoundingClientRect().top - viewTop - JUMP_OFFSET);
      markEntry(entry, JUMP_MARK_MS);
      dispatch({ type: "gesture", intent: "inspect", anchor: anchorOf(entry), now: performance.now() });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const [mountControl] = useState<MountControl>(() => ({
    register: (list) => {
      lists.current.add(list);
      return () => void lists.current.delete(list);
    },
    mounted: () => {
      const anchor = locateWhenMounted.current;
      if (anchor && !waiting()) locateRef.current(anchor);
    },
  }));
  const locateRef = useRef(locate);
  locateRef.current = locate;

  const changed = state.current.seenChangeKey !== changeKey;
  const status = latestStatus(running, changed);
  const h = history;
  const emptyContent = !searchEntries.length && !railEntries.length && !children;

  return (
    <div className={className ? `transcript-shell ${className}` : "transcript-shell"}>
      {searchOpen ? (
        <TranscriptSearch
          entries={searchEntries}
          bookmarks={bookmarks}
          history={h}
          onLocate={locate}
          onClose={() => setSearchOpen(false)}
        />
      ) : (
        <div className="transcript-tools">
          <Button size="sm" variant="ghost" onClick={() => setSearchOpen(true)} aria-keyshortcuts="Control+F Meta+F">
            搜索对话
          </Button>
        </div>
      )}
      <div className="transcript-body">
        <div
          ref={scroller}
          className="transcript-scroller"
          role="log"
          aria-label="对话记录"
          tabIndex={0}
          onScroll={onScroll}
          onWheel={(e) => {
            if (e.deltaY < 0) gesture("backward");
            else if (e.deltaY > 0) gesture("forward");
          }}
          onTouchStart={(e) => (touchY.current = e.touches[0]?.clientY ?? null)}
          onTouchMove={(e) => {
            const y = e.touches[0]?.clientY;
            if (touchY.current === null || y === undefined) return;
            if (y > touchY.current + 2) gesture("backward");
            else if (y < touchY.current - 2) gesture("forward");
            touchY.current = y;
          }}
          onKeyDown={(e) => {
            if (e.altKey || e.ctrlKey || e.metaKey) return;
            const target = e.target as HTMLElement;
            if (target !== e.currentTarget && /^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(target.tagName) && e.key === " ") return;
            const intent = keyIntent(e.key, e.shiftKey);
            if (intent) gesture(intent);
          }}
          onPointerDown={(e) => {
            const el = e.currentTarget;
            const rect = el.getBoundingClientRect();
            if (e.target === el && e.clientX - rect.left > el.clientWidth) {
              gesture("scrollbar");
              return;
            }
            const entry = (e.target as Element).closest?.(ANCHOR);
            if (entry && el.contains(entry)) gesture("inspect", anchorOf(entry));
          }}
          onFocus={(e) => {
            if (e.target === e.currentTarget) return;
            const entry = (e.target as Element).closest?.(ANCHOR);
            if (entry) gesture("inspect", anchorOf(entry));
          }}
        >
          {/* One box for everything that scrolls, so that any change of its height keeps the place. */}
          <div ref={content}>
            {h && (h.cursor || h.error) ? (
              <div className="transcript-earlier">
                {h.loading ? (
                  <span role="status">正在加载…</span>
                ) : h.error ? (
                  <>
                    <span role="alert">更早的记录没有载入，请重试。</span>
                    <Button
                      size="sm"
                      variant="ghost"
                      onClick={() => {
                        requestedCursor.current = h.cursor;
                        h.load();
                      }}
                    >
                      重新加载
                    </Button>
                  </>
                ) : (
                  <Button
                    size="sm"
                    variant="ghost"
                    onClick={() => {
                      requestedCursor.current = h.cursor;
                      h.load();
                    }}
                  >
                    加载更早记录
                  </Button>
                )}
              </div>
            ) : null}
            {locating && locating.phase !== "loading" ? (
              <div className="transcript-locate" role="alert">
                {locating.phase === "failed" ? (
                  <>
                    更早的记录没有载入，重试后再定位。
                    <Button
                      size="sm"
                      variant="ghost"
                      onClick={() => {
                        setLocating({ anchor: locating.anchor, phase: "loading" });
                        h?.load();
                      }}
                    >
                      重试
                    </Button>
                  </>
                ) : (
                  "当前对话里找不到这条消息，请重新搜索。"
                )}
              </div>
            ) : null}
            <div className="transcript-content">
              <MountControlContext.Provider value={mountControl}>
                <NearViewportContext.Provider value={nearViewport}>{children}</NearViewportContext.Provider>
              </MountControlContext.Provider>
            </div>
          </div>
        </div>
        {showLatest && !emptyContent ? (
          <div className="transcript-latest">
            <Button size="sm" variant="secondary" onClick={jumpToLatest} aria-describedby={statusId}>
              查看最新消息
            </Button>
          </div>
        ) : null}
        <span id={statusId} className="sr-only" role="status" aria-live="polite">
          {showLatest ? status : ""}
        </span>
        <NavigationRail
          entries={railEntries}
          scroller={scroller}
          running={running}
          changeKey={changeKey}
          onJump={placeEntry}
          mountAll={mountAll}
        />
      </div>
    </div>
  );
});
