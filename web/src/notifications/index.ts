// The page's toasts and notification history, as one stable API for every
// screen:
//
//   toast({ message: "已保存", tone: "success" })      → id
//   toast.show({ id: "export", message: "正在导出…", sticky: true })
//   toast.show({ id: "export", message: "已导出", tone: "success" })  // replaces it
//   toast.dismiss("export")                            // or toast.dismiss() for all

import { createNotificationHistory } from "./history";
import { createToastStore, type ToastOptions } from "./toasts";

export type { HistoryEntry, Tone } from "./history";
export type { Toast, ToastOptions } from "./toasts";

function reducedMotion(): boolean {
  if (typeof document === "undefined") return true;
  if (document.documentElement.getAttribute("data-reduced-motion") === "true") return true;
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

export const notificationHistory = createNotificationHistory();

export const toastStore = createToastStore({
  history: notificationHistory,
  reducedMotion,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
});

export interface ToastApi {
  (options: ToastOptions | string): string;
  show(options: ToastOptions | string): string;
  dismiss(id?: string): void;
}

export const toast: ToastApi = Object.assign((options: ToastOptions | string) => toastStore.show(options), {
  show: (options: ToastOptions | string) => toastStore.show(options),
  dismiss: (id?: string) => toastStore.dismiss(id),
});

export const dismissToast = (id?: string): void => toastStore.dismiss(id);
