// The work registry: what the page would lose or leave unconfirmed if it went
// away now. Components register an item while it is true of them: an unsaved
// draft, an open dialog, a submission in flight ("pending") or one whose
// result is unknown ("uncertain").

import type { WorkItem, WorkKind } from "../exit/exitTypes";

export type { WorkItem, WorkKind };

/** What screens use of the registry; the exit flow's own registry can stand behind it. */
export interface WorkRegistry {
  /** Sets or (with null) clears the item of a component key. */
  work(key: string, item: WorkItem | null): void;
  /** Registers an item under a fresh key; answers the function that withdraws it. */
  register(label: string, kind: WorkKind): () => void;
  getSnapshot(): ReadonlyMap<string, WorkItem>;
  subscribe(listener: () => void): () => void;
  submissionOpen(): boolean;
  navigationBlocked(): boolean;
  hasUnsaved(): boolean;
}

export function createWorkRegistry(): WorkRegistry {
  let items: ReadonlyMap<string, WorkItem> = new Map();
  let counter = 0;
  const listeners = new Set<() => void>();
  const set = (next: ReadonlyMap<string, WorkItem>) => {
    items = next;
    for (const listener of [...listeners]) listener();
  };

  /** Sets or (with null) clears the item of a component key. */
  function work(key: string, item: WorkItem | null): void {
    const current = items.get(key);
    if (item === null) {
      if (!current) return;
      const next = new Map(items);
      next.delete(key);
      set(next);
      return;
    }
    if (current && current.label === item.label && current.kind === item.kind) return;
    set(new Map(items).set(key, { label: item.label, kind: item.kind }));
  }

  /** Registers an item under a fresh key; answers the function that withdraws it. */
  function register(label: string, kind: WorkKind): () => void {
    const key = `work-${++counter}`;
    work(key, { label, kind });
    return () => work(key, null);
  }

  return {
    work,
    register,
    getSnapshot: (): ReadonlyMap<string, WorkItem> => items,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** A submission is open while any item is pending or uncertain. */
    submissionOpen: (): boolean => [...items.values()].some((i) => i.kind === "pending" || i.kind === "uncertain"),
    /** Leaving is blocked while any item is not a draft. */
    navigationBlocked: (): boolean => [...items.values()].some((i) => i.kind !== "draft"),
    /** Unsaved input or an open dialog would be lost. */
    hasUnsaved: (): boolean => [...items.values()].some((i) => i.kind === "draft" || i.kind === "dialog"),
  };
}
