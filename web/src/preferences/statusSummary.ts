// The workbench's status summary: the figures the status bar shows and the
// shell's metrics are re-sent from. Written by the attention watcher and the
// appearance sync, read by the status bar.

import { useSyncExternalStore } from "react";
import type { KeepAwakeMode } from "./preferences";

export interface StatusSummary {
  readonly pending: number;
  readonly activeAgents: number;
  readonly failures: number;
  readonly attentionCount: number;
  readonly urgent: boolean;
  readonly alwaysOnTop: boolean;
  readonly pinAvailable: boolean;
  readonly keepAwakeMode: KeepAwakeMode;
  readonly keepAwakeAvailable: boolean;
  readonly zoom: number;
}

let summary: StatusSummary = Object.freeze({
  pending: 0,
  activeAgents: 0,
  failures: 0,
  attentionCount: 0,
  urgent: false,
  alwaysOnTop: false,
  pinAvailable: false,
  keepAwakeMode: "off",
  keepAwakeAvailable: false,
  zoom: 1,
});
const listeners = new Set<() => void>();

export const getStatusSummary = (): StatusSummary => summary;

export function subscribeStatusSummary(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function updateStatusSummary(change: Partial<StatusSummary>): void {
  const next = { ...summary, ...change };
  if ((Object.keys(next) as (keyof StatusSummary)[]).every((key) => next[key] === summary[key])) return;
  summary = Object.freeze(next);
  for (const listener of [...listeners]) listener();
}

export function useStatusSummary(): StatusSummary {
  return useSyncExternalStore(subscribeStatusSummary, getStatusSummary, getStatusSummary);
}
