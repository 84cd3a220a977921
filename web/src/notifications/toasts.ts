// The page's one toast queue. Every screen reports short results through
// `toast(...)`; a host component shows the queue. Timers come in from outside
// so tests can drive them with fake timers.

import type { NotificationHistory, Tone } from "./history";

export type { Tone };

export interface ToastOptions {
  /** Replaces the toast with this id in place when it is shown. */
  id?: string;
  message: string;
  tone?: Tone;
  /** Shown with a spinner and never closed by time. */
  sticky?: boolean;
  /** A second, copyable text (an error's details). */
  detail?: string;
  /** 4500 ms by default; 0 keeps the toast until it is closed. */
  durationMs?: number;
  conversationId?: string;
  taskId?: string;
  projectId?: string;
}

export interface Toast {
  id: string;
  message: string;
  tone: Tone;
  sticky: boolean;
  detail?: string;
  /** During the closing animation. */
  leaving: boolean;
}

export const TOAST_DURATION_MS = 4500;
export const TOAST_DETAIL_MIN_MS = 8000;
export const TOAST_LEAVE_MS = 160;
export const TOAST_LIMIT = 4;

/** How long a toast stays on its own; null when it stays until closed. */
export function toastDuration(options: Pick<ToastOptions, "sticky" | "detail" | "durationMs">): number | null {
  if (options.sticky) return null;
  const duration = options.durationMs ?? TOAST_DURATION_MS;
  if (!(duration > 0)) return null;
  return options.detail?.trim() ? Math.max(duration, TOAST_DETAIL_MIN_MS) : duration;
}

export interface ToastDeps {
  history?: NotificationHistory;
  reducedMotion(): boolean;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

interface Host {
  id: number;
  fallback: boolean;
}

export function createToastStore(deps: ToastDeps) {
  let toasts: readonly Toast[] = [];
  let counter = 0;
  let hostCounter = 0;
  let hosts: readonly Host[] = [];
  const timers = new Map<string, unknown>();
  const listeners = new Set<() => void>();

  const emit = () => {
    for (const listener of [...listeners]) listener();
  };
  const set = (next: readonly Toast[]) => {
    toasts = next;
    emit();
  };
  const stopTimer = (id: string) => {
    if (timers.has(id)) {
      deps.clearTimer(timers.get(id));
      timers.delete(id);
    }
  };
  const remove = (id: string) => {
    stopTimer(id);
    if (toasts.some((t) => t.id === id)) set(toasts.filter((t) => t.id !== id));
  };

  function dismiss(id?: string): void {
    const targets = id === undefined ? toasts.map((t) => t.id) : [id];
    for (const target of targets) {
      const toast = toasts.find((t) => t.id === target);
      if (!toast || toast.leaving) continue;
      stopTimer(target);
      if (deps.reducedMotion()) {
        remove(target);
        continue;
      }
      set(toasts.map((t) => (t.id === target ? { ...t, leaving: true } : t)));
      timers.set(target, deps.setTimer(() => {
        timers.delete(target);
        remove(target);
      }, TOAST_LEAVE_MS));
    }
  }

  function show(input: ToastOptions | string): string {
    const options: ToastOptions = typeof input === "string" ? { message: input } : input;
    const id = options.id || `toast-${++counter}`;
    const detail = options.detail?.trim() || undefined;
    const toast: Toast = {
      id,
      message: options.message,
      tone: options.tone ?? "info",
      sticky: options.sticky === true,
      ...(detail ? { detail } : {}),
      leaving: false,
    };
    stopTimer(id);
    let next: Toast[];
    if (toasts.some((t) => t.id === id)) {
      next = toasts.map((t) => (t.id === id ? toast : t));
    } else {
      next = [...toasts, toast];
      while (next.length > TOAST_LIMIT) {
        const oldest = next.find((t) => !t.sticky && t.id !== id);
        if (!oldest) break;
        stopTimer(oldest.id);
        next = next.filter((t) => t !== oldest);
      }
    }
    set(next);
    const duration = toastDuration({ sticky: toast.sticky, detail, durationMs: options.durationMs });
    if (duration !== null) timers.set(id, deps.setTimer(() => {
      timers.delete(id);
      dismiss(id);
    }, duration));
    deps.history?.record({
      id,
      message: options.message,
      tone: toast.tone,
      conversationId: options.conversationId,
      taskId: options.taskId,
      projectId: options.projectId,
    });
    return id;
  }

  /** The host that shows the queue: the last registered one, else the first fallback. */
  function activeHost(): number | null {
    const regular = hosts.filter((h) => !h.fallback);
    if (regular.length) return regular[regular.length - 1].id;
    return hosts.find((h) => h.fallback)?.id ?? null;
  }

  /** Registers a host; answers its id and the function that removes it. */
  function registerHost(fallback = false): { id: number; unregister(): void } {
    const host: Host = { id: ++hostCounter, fallback };
    hosts = [...hosts, host];
    emit();
    const unregister = () => {
      hosts = hosts.filter((h) => h !== host);
      if (hosts.length === 0) {
        for (const id of [...timers.keys()]) stopTimer(id);
        toasts = [];
      }
      emit();
    };
    return { id: host.id, unregister };
  }

  /** Drops every toast and timer at once (tests). */
  function reset(): void {
    for (const id of [...timers.keys()]) stopTimer(id);
    counter = 0;
    set([]);
  }

  return {
    show,
    dismiss,
    reset,
    getSnapshot: (): readonly Toast[] => toasts,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    registerHost,
    activeHost,
  };
}

export type ToastStore = ReturnType<typeof createToastStore>;
