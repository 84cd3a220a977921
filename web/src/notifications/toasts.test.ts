import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNotificationHistory, HISTORY_LIMIT } from "./history";
import { createToastStore, type ToastOptions, toastDuration } from "./toasts";

function setup(reduced = false) {
  const history = createNotificationHistory(() => 1000);
  const store = createToastStore({
    history,
    reducedMotion: () => reduced,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  const ids = () => store.getSnapshot().map((t) => t.id);
  return { store, history, ids };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("toast duration", () => {
  it.each<[string, Partial<ToastOptions>, number | null]>([
    ["default", {}, 4500],
    ["given", { durationMs: 2000 }, 2000],
    ["a detail keeps a short toast 8 s", { detail: "x", durationMs: 3000 }, 8000],
    ["a long toast with a detail keeps its time", { detail: "x", durationMs: 12000 }, 12000],
    ["a blank detail does not count", { detail: "  ", durationMs: 3000 }, 3000],
    ["sticky", { sticky: true, durationMs: 3000 }, null],
    ["zero stays", { durationMs: 0, detail: "x" }, null],
  ])("%s", (_, options, expected) => {
    expect(toastDuration(options)).toBe(expected);
  });
});

describe("toast queue", () => {
  it("closes after its time with a 160 ms leaving animation", () => {
    const { store, ids } = setup();
    store.show({ message: "已保存", durationMs: 1000 });
    vi.advanceTimersByTime(999);
    expect(store.getSnapshot()[0].leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.getSnapshot()[0].leaving).toBe(true);
    vi.advanceTimersByTime(160);
    expect(ids()).toEqual([]);
  });

  it("removes at once with reduced motion", () => {
    const { store, ids } = setup(true);
    store.show({ message: "a", durationMs: 100 });
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([]);
  });

  it("a detail with 3000 ms stays 8000 ms", () => {
    const { store } = setup();
    store.show({ message: "失败", detail: "code: x", durationMs: 3000 });
    vi.advanceTimersByTime(7999);
    expect(store.getSnapshot()[0].leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.getSnapshot()[0].leaving).toBe(true);
  });

  it("a fifth toast removes the oldest non-sticky one; five sticky toasts all stay", () => {
    const { store, ids } = setup();
    store.show({ id: "s", message: "sticky", sticky: true });
    for (const id of ["a", "b", "c", "d"]) store.show({ id, message: id });
    expect(ids()).toEqual(["s", "b", "c", "d"]);

    const sticky = setup();
    for (const id of ["1", "2", "3", "4", "5"]) sticky.store.show({ id, message: id, sticky: true });
    expect(sticky.ids()).toEqual(["1", "2", "3", "4", "5"]);
  });

  it("replaces a toast by id in place and restarts its timer", () => {
    const { store, ids } = setup();
    store.show({ id: "export", message: "正在导出…", sticky: true });
    store.show({ id: "other", message: "x", durationMs: 0 });
    vi.advanceTimersByTime(10_000);
    store.show({ id: "export", message: "已导出", tone: "success", durationMs: 1000 });
    expect(ids()).toEqual(["export", "other"]);
    expect(store.getSnapshot()[0]).toMatchObject({ message: "已导出", tone: "success", sticky: false });
    vi.advanceTimersByTime(1160);
    expect(ids()).toEqual(["other"]);
  });

  it("generates ids, dismisses one or all, and clears with the last host", () => {
    const { store, ids } = setup(true);
    const first = store.show("一");
    store.show({ message: "二", sticky: true });
    expect(first).toBe("toast-1");
    store.dismiss(first);
    expect(ids()).toEqual(["toast-2"]);
    store.show("三");
    store.dismiss();
    expect(ids()).toEqual([]);

    const host = store.registerHost();
    const fallback = store.registerHost(true);
    const later = store.registerHost();
    expect(store.activeHost()).toBe(later.id);
    later.unregister();
    host.unregister();
    expect(store.activeHost()).toBe(fallback.id);
    store.show({ message: "x", sticky: true });
    fallback.unregister();
    expect(ids()).toEqual([]);
  });
});

describe("notification history", () => {
  it("records every toast with its links, newest first, replacing by id", () => {
    const { store, history } = setup();
    store.show({ id: "t", message: " 第一 ", tone: "warning", conversationId: "c1", projectId: "p1" });
    store.show({ message: "  " });
    store.show({ id: "t", message: "第二", tone: "error" });
    expect(history.getSnapshot()).toEqual([{ id: "t", message: "第二", tone: "error", timestamp: 1000, read: false }]);
  });

  it("keeps 50 entries, and marks read and clears", () => {
    const history = createNotificationHistory(() => 0);
    for (let i = 1; i <= HISTORY_LIMIT + 1; i++) history.record({ id: `n${i}`, message: `m${i}`, tone: "info" });
    const entries = history.getSnapshot();
    expect(entries).toHaveLength(HISTORY_LIMIT);
    expect(entries[0].id).toBe("n51");
    expect(entries.at(-1)?.id).toBe("n2");
    history.markRead("n51");
    expect(history.getSnapshot().filter((e) => e.read).map((e) => e.id)).toEqual(["n51"]);
    history.markAllRead();
    expect(history.getSnapshot().every((e) => e.read)).toBe(true);
    history.clear();
    expect(history.getSnapshot()).toEqual([]);
  });
});
