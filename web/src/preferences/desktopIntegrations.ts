// The page's one notices bridge and one drop bridge, installed at load.

import { desktopBridge, desktopCommands, listenDesktopEvent } from "../bridge/desktopBridge";
import { createDropBridge, type DropContext } from "./dropBridge";
import { createNoticesBridge, type NoticeInput } from "./notices";

const win = () => (typeof window === "undefined" ? null : (window as unknown as Window & Record<string, unknown>));

export const noticesBridge = createNoticesBridge({
  isDesktop: desktopBridge.isDesktop,
  desktopNoticesCapability: () => desktopBridge.getCapabilities().notices,
  sendNotification: (notice) => desktopCommands.sendNotification(notice),
  listenDesktopEvent,
  win,
  now: () => Date.now(),
  uuid: () => globalThis.crypto.randomUUID(),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

export const dropBridge = createDropBridge({
  win,
  listenDesktopEvent,
  sendDropContext: (context: DropContext | null) => desktopCommands.setDropContext(context),
});

if (typeof window !== "undefined") {
  noticesBridge.install();
  dropBridge.install();
}

export const sendNotice = (notice: NoticeInput): Promise<boolean> => noticesBridge.sendNotice(notice);
export const noticesAvailable = (): boolean => noticesBridge.noticesAvailable();
export const setDropContext = dropBridge.setDropContext;
