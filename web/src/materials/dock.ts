// The material dock's pinned version: which material and version the
// conversation keeps beside it, and whether a reply is that exact version.

import { useSyncExternalStore } from "react";
import { materialOf, type MaterialRecord } from "./published";

export interface PinnedVersion {
  material_id: string;
  version: string;
  title: string;
}

export const WRONG_VERSION = "返回的资料与固定版本不一致，请重新读取。";

/** The reply of `material(id, version)` when it is the pinned version, else the refusal. */
export function pinnedReply(pin: PinnedVersion, reply: unknown): { ok: true; material: MaterialRecord } | { ok: false; message: string } {
  const body = reply && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
  const material = materialOf("material" in body && body.material && typeof body.material === "object" ? body.material : body);
  if (!material || material.material_id !== pin.material_id || material.version !== pin.version) return { ok: false, message: WRONG_VERSION };
  return { ok: true, material };
}

/** Whether `current` is a later version than `pinned` (decimal versions compare as numbers). */
export function newerVersion(pinned: string, current: string | null): string | null {
  if (!current || current === pinned) return null;
  if (/^\d+$/.test(pinned) && /^\d+$/.test(current)) return BigInt(current) > BigInt(pinned) ? current : null;
  return current;
}

export const readingNote = (pinned: string, current: string) => `正在阅读 v${pinned}，当前已有 v${current}`;

// The pins, one per conversation, kept in the page's session.

const KEY = "tessoric.materialDock.pins";
type Pins = Record<string, PinnedVersion>;
const listeners = new Set<() => void>();
let cache: Pins | null = null;

function load(): Pins {
  if (cache) return cache;
  try {
    const raw = globalThis.sessionStorage?.getItem(KEY);
    const parsed = raw ? JSON.parse(raw) : {};
    cache = parsed && typeof parsed === "object" ? (parsed as Pins) : {};
  } catch {
    cache = {};
  }
  return cache;
}

const pinKey = (projectId: string, conversationId: string | null) => `${projectId}\n${conversationId ?? ""}`;

export function pinVersion(projectId: string, conversationId: string | null, pin: PinnedVersion | null): void {
  const next = { ...load() };
  if (pin) next[pinKey(projectId, conversationId)] = pin;
  else delete next[pinKey(projectId, conversationId)];
  cache = next;
  try {
    globalThis.sessionStorage?.setItem(KEY, JSON.stringify(next));
  } catch {
    // The pin still holds for this page.
  }
  for (const listener of listeners) listener();
}

export function pinnedVersion(projectId: string, conversationId: string | null): PinnedVersion | null {
  return load()[pinKey(projectId, conversationId)] ?? null;
}

export function usePinnedVersion(projectId: string, conversationId: string | null): PinnedVersion | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => pinnedVersion(projectId, conversationId),
  );
}
