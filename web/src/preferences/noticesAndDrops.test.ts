import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  attachDroppedFiles,
  createDropBridge,
  hoverTexts,
  normalizeFiles,
  normalizeFolder,
  normalizeHover,
  sameFolder,
} from "./dropBridge";
import { createNoticesBridge, type NoticesDeps, OPEN_NOTIFICATION_EVENT } from "./notices";

function fakeWindow() {
  const target = new EventTarget();
  const events: { type: string; detail: unknown }[] = [];
  const win: Record<string, unknown> & { dispatchEvent(e: Event): boolean } = {
    dispatchEvent(event: Event) {
      events.push({ type: event.type, detail: (event as CustomEvent).detail });
      return target.dispatchEvent(event);
    },
  };
  return { win, events };
}

const notice = { body: "“论文”有任务已完成", projectId: "p1", conversationId: "c1", category: "completion" as const };

describe("notices", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(options: { desktop?: boolean; capability?: boolean; hostAvailable?: boolean; reply?: boolean } = {}) {
    const { win, events } = fakeWindow();
    if (options.hostAvailable) win.__TESSORIC_DESKTOP_NOTICES_AVAILABLE__ = true;
    const shellHandlers = new Map<string, (payload: unknown) => void>();
    const sent: unknown[] = [];
    let id = 0;
    const deps: NoticesDeps = {
      isDesktop: () => options.desktop ?? false,
      desktopNoticesCapability: () => options.capability ?? true,
      sendNotification: async (n) => {
        sent.push(n);
        return options.reply ?? true;
      },
      listenDesktopEvent: (name, handler) => {
        shellHandlers.set(name, handler);
        return () => shellHandlers.delete(name);
      },
      win: () => win,
      now: () => Date.now(),
      uuid: () => `id-${++id}`,
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    };
    const bridge = createNoticesBridge(deps);
    bridge.install();
    return { bridge, sent, events, win, shellHandlers };
  }

  it("desktop mode sends through the shell with a fresh id, only with the capability", async () => {
    const { bridge, sent } = setup({ desktop: true });
    await expect(bridge.sendNotice({ ...notice, taskId: "t1" })).resolves.toBe(true);
    expect(sent).toEqual([{ ...notice, taskId: "t1", id: "id-1" }]);
    await expect(setup({ desktop: true, capability: false }).bridge.sendNotice(notice)).resolves.toBe(false);
  });

  it("browser mode queues for the host, which settles it", async () => {
    const { bridge, win } = setup({ hostAvailable: true });
    const host = win.__TESSORIC_DESKTOP_NOTICES__ as { next(): { id: string } | null; settle(id: string, ok: boolean): void };
    expect(Object.keys(win)).not.toContain("__TESSORIC_DESKTOP_NOTICES__");
    const result = bridge.sendNotice(notice);
    const handed = host.next();
    expect(handed).toMatchObject({ ...notice, id: "id-1", created: Date.now() });
    expect(host.next()).toBeNull();
    host.settle(handed!.id, true);
    await expect(result).resolves.toBe(true);
  });

  it("an unsettled notice is refused after 20 s, and next() refuses those older than 15 s", async () => {
    const { bridge, win } = setup({ hostAvailable: true });
    const host = win.__TESSORIC_DESKTOP_NOTICES__ as { next(): unknown };
    const never = bridge.sendNotice(notice);
    await vi.advanceTimersByTimeAsync(20_000);
    await expect(never).resolves.toBe(false);
    const stale = bridge.sendNotice(notice);
    await vi.advanceTimersByTimeAsync(15_001);
    expect(host.next()).toBeNull();
    await expect(stale).resolves.toBe(false);
  });

  it("refuses without a host and beyond 32 pending", async () => {
    await expect(setup().bridge.sendNotice(notice)).resolves.toBe(false);
    const { bridge } = setup({ hostAvailable: true });
    for (let i = 0; i < 32; i++) void bridge.sendNotice(notice);
    await expect(bridge.sendNotice(notice)).resolves.toBe(false);
  });

  it("a click from the shell or the host becomes the open-notification event when well-formed", () => {
    const { events, shellHandlers, win } = setup();
    shellHandlers.get("desktop:notification-activated")!({ projectId: "p1", conversationId: "c1", category: "failures", taskId: "t9" });
    (win.__TESSORIC_DESKTOP_NOTICES__ as { open(d: unknown): void }).open({ projectId: "p1", conversationId: "c1", category: "other" });
    expect(events).toEqual([
      { type: OPEN_NOTIFICATION_EVENT, detail: { projectId: "p1", conversationId: "c1", category: "failures", taskId: "t9" } },
    ]);
  });
});

describe("drops", () => {
  it.each([
    [{ active: false, kind: "files" }, { active: false }],
    [{ active: true, kind: "files", count: 2.9 }, { active: true, kind: "files", count: 2 }],
    [{ active: true, kind: "folder", count: 1 }, { active: true, kind: "folder", count: 1 }],
    [{ active: true, kind: "files", count: -1 }, null],
    [{ active: true, kind: "files", count: Number.POSITIVE_INFINITY }, null],
    [{ active: true, kind: "link", count: 1 }, null],
    ["files", null],
  ])("hover %j is %j", (payload, expected) => {
    expect(normalizeHover(payload)).toEqual(expected);
  });

  it.each([
    [{ active: true, kind: "files", count: 2 } as const, "松开以附加 2 个文件到当前对话"],
    [{ active: true, kind: "files", count: 1 } as const, "松开以附加文件到当前对话"],
    [{ active: true, kind: "folder", count: 1 } as const, "松开以打开或登记项目目录"],
  ])("overlay for %j", (hover, title) => {
    expect(hoverTexts(hover)?.title).toBe(title);
  });

  it("normalises folders and file results", () => {
    expect(normalizeFolder("  ")).toBeNull();
    expect(normalizeFolder({ path: "/w/p" })).toBe("/w/p");
    expect(normalizeFiles([])).toBeNull();
    expect(normalizeFiles({ workspaceFiles: ["a.md", "", 3], uploaded: "x", errors: [{ message: "太大" }, { name: "b", message: "" }, { name: 4, message: "坏" }] })).toEqual({
      workspaceFiles: ["a.md"],
      uploaded: [],
      errors: [
        { name: "", message: "太大" },
        { name: "", message: "坏" },
      ],
    });
  });

  it("seventeen files add sixteen references and report one refused", () => {
    const files = { workspaceFiles: Array.from({ length: 17 }, (_, i) => `f${i}.md`), uploaded: [], errors: [{ name: "big.bin", message: "文件过大" }] };
    const outcome = attachDroppedFiles(0, files);
    expect(outcome.added).toHaveLength(16);
    expect(outcome).toMatchObject({
      refused: 1,
      success: "已将 16 个拖入的文件附加到当前对话",
      error: "部分文件未能附加：big.bin（文件过大）、有 1 个文件超出每条消息最多引用 16 个文件的限制",
    });
    expect(attachDroppedFiles(15, { workspaceFiles: ["a"], uploaded: [], errors: [] }).success).toBe("已将拖入的文件附加到当前对话");
  });

  it.each([
    ["/w/p/", "/w/p", true],
    ["C:\\Data\\P\\", "c:/data/p", true],
    ["/W/P", "/w/p", false],
    ["//server/Share", "//SERVER/share/", true],
  ])("%s and %s are the same folder: %s", (a, b, same) => {
    expect(sameFolder(a, b)).toBe(same);
  });

  it("routes the shell's events, and clears only its own context", () => {
    const { win, events } = fakeWindow();
    const handlers = new Map<string, (payload: unknown) => void>();
    const sent: unknown[] = [];
    const bridge = createDropBridge({
      win: () => win,
      listenDesktopEvent: (name, handler) => {
        handlers.set(name, handler);
        return () => handlers.delete(name);
      },
      sendDropContext: (context) => sent.push(context),
    });
    bridge.install();
    handlers.get("desktop:drop-folder")!({ path: "/w/new" });
    handlers.get("desktop:drop-hover")!({ active: true, kind: "files", count: 3 });
    expect(events.map((e) => [e.type, e.detail])).toEqual([
      ["tessoric:desktop-drop-folder", { path: "/w/new" }],
      ["tessoric:desktop-drop-hover", { active: true, kind: "files", count: 3 }],
    ]);
    const clearFirst = bridge.setDropContext({ projectId: "p1", workspace: "/w/p", canAttachFiles: "yes" });
    expect((win.__TESSORIC_DESKTOP_DROP_CTX__ as { canAttachFiles: boolean }).canAttachFiles).toBe(false);
    bridge.setDropContext({ projectId: "p2", workspace: "/w/q", canAttachFiles: true });
    clearFirst();
    expect(bridge.getContext()?.projectId).toBe("p2");
    expect(sent).toHaveLength(2);
    bridge.unsubscribe();
    expect(handlers.size).toBe(0);
    bridge.install();
    expect(handlers.size).toBe(3);
  });
});
