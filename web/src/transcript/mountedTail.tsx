// Mounting a long transcript from its end outward: a conversation opens with
// its latest entries, and the earlier ones join above them a slice at a time,
// each slice a task of its own, so that opening hundreds of messages never
// holds the page. The viewport can ask for everything at once (locating an
// entry, a jump to a prompt).

import { createContext, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

/** Entries mounted at once when a list opens (or is replaced). */
export const FIRST_MOUNT = 24;
const FIRST_SLICE = 20;
const MIN_SLICE = 5;
const MAX_SLICE = 120;
/** Time a slice may take to render and commit before the next one is made smaller. */
const SLICE_BUDGET_MS = 12;

export interface MountedList {
  /** Whether entries at the start are still waiting to be mounted. */
  waiting: () => boolean;
  /** Mounts every entry with the next render. */
  mountAll: () => void;
}

export interface MountControl {
  register: (list: MountedList) => () => void;
  /** Told after every commit of a list that mounted entries. */
  mounted: () => void;
}

export const MountControlContext = createContext<MountControl | null>(null);

/**
 * Where a list's mounted part starts: at the entry that started it before,
 * which keeps entries prepended above it waiting; at the last `first` entries
 * when that entry is gone (another conversation).
 */
export function mountStart(keys: readonly string[], firstKey: string | null, first = FIRST_MOUNT): number {
  const at = firstKey === null ? -1 : keys.indexOf(firstKey);
  return at >= 0 ? at : Math.max(0, keys.length - first);
}

/** The next slice's size, from how long the last one took. */
export function nextSlice(size: number, ms: number): number {
  const next = ms > SLICE_BUDGET_MS * 1.5 ? size / 2 : ms < SLICE_BUDGET_MS / 2 ? size * 1.5 : size;
  return Math.round(Math.max(MIN_SLICE, Math.min(MAX_SLICE, next)));
}

/**
 * The entries of a transcript list to render: inside a transcript viewport,
 * its end first, the rest joining a slice at a time; elsewhere all of them.
 */
export function useMountedTail<T>(items: readonly T[], keyOf: (item: T) => string): readonly T[] {
  const control = useContext(MountControlContext);
  const keys = items.map(keyOf);
  const [firstKey, setFirstKey] = useState<string | null>(null);
  const start = control ? mountStart(keys, firstKey) : 0;
  const startKey = keys[start] ?? null;
  if (control && startKey !== firstKey) setFirstKey(startKey);

  const latest = useRef({ start, keys });
  latest.current = { start, keys };
  const slice = useRef(FIRST_SLICE);
  const asked = useRef<number | null>(null);

  useEffect(() => {
    if (!control) return;
    return control.register({
      waiting: () => latest.current.start > 0,
      mountAll: () => setFirstKey(latest.current.keys[0] ?? null),
    });
  }, [control]);

  // Each commit tells the viewport, and measures the slice it brought.
  useLayoutEffect(() => {
    if (asked.current !== null) {
      slice.current = nextSlice(slice.current, performance.now() - asked.current);
      asked.current = null;
    }
    control?.mounted();
  }, [control, start]);

  useEffect(() => {
    if (!control || start === 0) return;
    const timer = setTimeout(() => {
      const { start: now, keys: all } = latest.current;
      asked.current = performance.now();
      setFirstKey(all[Math.max(0, now - slice.current)] ?? null);
    }, 0);
    return () => clearTimeout(timer);
  }, [control, start]);

  return start > 0 ? items.slice(start) : items;
}

/** A transcript list's entries through `useMountedTail`, for callers that render the viewport themselves. */
export function MountedTail<T>({
  items,
  keyOf,
  children,
}: {
  items: readonly T[];
  keyOf: (item: T) => string;
  children: (shown: readonly T[]) => ReactNode;
}) {
  return <>{children(useMountedTail(items, keyOf))}</>;
}
