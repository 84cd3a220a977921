// Notices to show while the user is away: through the shell in desktop mode,
// through an injected host's queue in browser mode; and the one event every
// kind of click on a notice turns into.

import type { NoticeCategory } from "./preferences";

export const MAX_PENDING_NOTICES = 32;
export const NOTICE_SETTLE_MS = 20_000;
export const NOTICE_MAX_AGE_MS = 15_000;
export const OPEN_NOTIFICATION_EVENT = "tessoric:open-notification";

export interface NoticeInput {
  body: string;
  projectId: string;
  conversationId: string;
  category: NoticeCategory;
  taskId?: string;
}

export interface HostNotice extends NoticeInput {
  id: string;
  created: number;
}

export interface OpenNotificationDetail {
  projectId: string;
  conversationId: string;
  category: NoticeCategory;
  taskId?: string;
}

const CATEGORIES: readonly string[] = ["attention", "failures", "completion"];

/** The detail the workbench accepts: text project and conversation and one of the three categories. */
export function parseOpenDetail(value: unknown): OpenNotificationDetail | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.projectId !== "string" || typeof v.conversationId !== "string") return null;
  if (typeof v.category !== "string" || !CATEGORIES.includes(v.category)) return null;
  const detail: OpenNotificationDetail = {
    projectId: v.projectId,
    conversationId: v.conversationId,
    category: v.category as NoticeCategory,
  };
  if (typeof v.taskId === "string" && v.taskId) detail.taskId = v.taskId;
  return detail;
}

export interface NoticesWindow {
  dispatchEvent(event: Event): boolean;
  [key: string]: unknown;
}

export interface NoticesDeps {
  isDesktop(): boolean;
  desktopNoticesCapability(): boolean;
  sendNotification(notice: NoticeInput & { id: string }): Promise<boolean>;
  listenDesktopEvent(name: string, handler: (payload: unknown) => void): () => void;
  win(): NoticesWindow | null;
  now(): number;
  uuid(): string;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

interface Pending {
  notice: HostNotice;
  resolve(accepted: boolean): void;
  timer: unknown;
  handedOut: boolean;
}

export function createNoticesBridge(deps: NoticesDeps) {
  const pending: Pending[] = [];

  function noticesAvailable(): boolean {
    if (deps.isDesktop()) return deps.desktopNoticesCapability();
    return deps.win()?.__TESSORIC_DESKTOP_NOTICES_AVAILABLE__ === true;
  }

  function finish(entry: Pending, accepted: boolean): void {
    const index = pending.indexOf(entry);
    if (index < 0) return;
    pending.splice(index, 1);
    deps.clearTimer(entry.timer);
    entry.resolve(accepted);
  }

  function sendNotice(input: NoticeInput): Promise<boolean> {
    if (deps.isDesktop()) {
      if (!deps.desktopNoticesCapability()) return Promise.resolve(false);
      return deps.sendNotification({ ...input, id: deps.uuid() }).catch(() => false);
    }
    if (!noticesAvailable() || pending.length >= MAX_PENDING_NOTICES) return Promise.resolve(false);
    return new Promise<boolean>((resolve) => {
      const notice: HostNotice = { ...input, id: deps.uuid(), created: deps.now() };
      const entry: Pending = { notice, resolve, timer: null, handedOut: false };
      entry.timer = deps.setTimer(() => finish(entry, false), NOTICE_SETTLE_MS);
      pending.push(entry);
    });
  }

  function openNotification(detail: unknown): void {
    const parsed = parseOpenDetail(detail);
    if (!parsed) return;
    deps.win()?.dispatchEvent(new CustomEvent(OPEN_NOTIFICATION_EVENT, { detail: parsed }));
  }

  const host = Object.freeze({
    /** The oldest notice not yet handed out, after refusing those older than 15 s. */
    next(): HostNotice | null {
      const now = deps.now();
      for (const entry of [...pending]) {
        if (now - entry.notice.created > NOTICE_MAX_AGE_MS) finish(entry, false);
      }
      const entry = pending.find((p) => !p.handedOut);
      if (!entry) return null;
      entry.handedOut = true;
      return { ...entry.notice };
    },
    settle(id: unknown, accepted: unknown): void {
      const entry = pending.find((p) => p.notice.id === id);
      if (entry) finish(entry, accepted === true);
    },
    open(detail: unknown): void {
      openNotification(detail);
    },
  });

  return {
    sendNotice,
    noticesAvailable,
    openNotification,
    host,
    /** The host's window object and the shell's click event; once per page load. */
    install(): void {
      const w = deps.win();
      if (!w) return;
      if (!("__TESSORIC_DESKTOP_NOTICES__" in w)) {
        Object.defineProperty(w, "__TESSORIC_DESKTOP_NOTICES__", { value: host, enumerable: false, configurable: true });
      }
      const previous = w.__TESSORIC_DESKTOP_NOTICES_UNLISTEN__;
      if (typeof previous === "function") {
        try {
          (previous as () => void)();
        } catch {
          // ignored
        }
      }
      w.__TESSORIC_DESKTOP_NOTICES_UNLISTEN__ = deps.listenDesktopEvent("desktop:notification-activated", (payload) => {
        if (payload && typeof payload === "object") openNotification(payload);
      });
    },
  };
}

export type NoticesBridge = ReturnType<typeof createNoticesBridge>;
