import { describe, expect, it, vi } from "vitest";
import { type BridgeWindow, createDesktopBridge } from "./desktopBridge";
import { type Reply, fakeIpc } from "./fakeIpc";

function setup(replies: Record<string, Reply> = {}, withIpc = true, early: Promise<unknown> | null = null) {
  const fake = fakeIpc(replies);
  const applied: unknown[] = [];
  const events: string[] = [];
  const win: BridgeWindow = {
    dispatchEvent(event: Event) {
      events.push(event.type);
      return true;
    },
  };
  const bridge = createDesktopBridge({
    getIpc: () => (withIpc ? fake.ipc : null),
    applyConnectionState: (s) => applied.push(s),
    win: () => win,
    takeEarlyBootstrap: () => early,
  });
  return { fake, bridge, applied, events, win };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("event subscriptions", () => {
  it("shares one native subscription per name and drops it with the last handler", async () => {
    const { fake, bridge } = setup();
    const a = vi.fn();
    const b = vi.fn(() => {
      throw new Error("broken handler");
    });
    const c = vi.fn();
    const offA = bridge.listenDesktopEvent("desktop:drop-hover", a);
    const offB = bridge.listenDesktopEvent("desktop:drop-hover", b);
    const offC = bridge.listenDesktopEvent("desktop:drop-hover", c);
    await flush();
    expect(fake.count("plugin:event|listen")).toBe(1);
    fake.emit("desktop:drop-hover", { active: true });
    expect(a).toHaveBeenCalledWith({ active: true });
    expect(c).toHaveBeenCalledWith({ active: true });
    offA();
    offB();
    offA();
    expect(fake.listening("desktop:drop-hover")).toBe(1);
    offC();
    expect(fake.listening("desktop:drop-hover")).toBe(0);
    expect(fake.callbacks.size).toBe(0);
  });

  it("unlistens once the last handler leaves, even while the listen is still out", async () => {
    const { fake, bridge } = setup();
    const off = bridge.listenDesktopEvent("desktop:drop-files", () => {});
    off(); // the listen reply has not arrived yet
    await flush();
    expect(fake.listening("desktop:drop-files")).toBe(0);
    expect(fake.callbacks.size).toBe(0);
    const again = vi.fn();
    bridge.listenDesktopEvent("desktop:drop-files", again);
    await flush();
    fake.emit("desktop:drop-files", 1);
    expect(again).toHaveBeenCalledTimes(1);
  });

  it("retries a subscription that failed", async () => {
    const { fake, bridge } = setup();
    const invoke = fake.ipc.invoke;
    fake.ipc.invoke = (cmd, args) => (cmd === "plugin:event|listen" ? Promise.reject("refused") : invoke(cmd, args));
    bridge.listenDesktopEvent("desktop:drop-folder", () => {});
    await flush();
    expect(fake.callbacks.size).toBe(0);
    fake.ipc.invoke = invoke;
    const handler = vi.fn();
    bridge.listenDesktopEvent("desktop:drop-folder", handler);
    await flush();
    fake.emit("desktop:drop-folder", "x");
    expect(handler).toHaveBeenCalledWith("x");
  });
});

describe("bootstrap", () => {
  const reply = {
    capabilities: { titlebar: false, tray: true, pin: true, keepAwake: "yes", zoom: true, snapLayouts: false },
    platform: "macos",
    version: "0.2.13",
    connection: { state: "connecting", title: "正在打开工作台", message: "正在核对本地服务与工作区。" },
    closeBehavior: { behavior: "tray", revision: 4 },
    maximized: true,
    alwaysOnTop: false,
    keepAwake: "off",
  };

  it("shares one call between concurrent callers and asks again afterwards", async () => {
    const { fake, bridge } = setup({ desktop_bootstrap_state: "defer" });
    const first = bridge.loadDesktopBootstrap();
    const second = bridge.loadDesktopBootstrap();
    expect(fake.count("desktop_bootstrap_state")).toBe(1);
    fake.settle("desktop_bootstrap_state", reply);
    expect(await first).toEqual(await second);
    void bridge.loadDesktopBootstrap();
    expect(fake.count("desktop_bootstrap_state")).toBe(2);
  });

  it("subscribes the ten events and applies the reply", async () => {
    const { fake, bridge, applied, events, win } = setup({ desktop_bootstrap_state: reply });
    const prefs = vi.fn();
    const windowState = vi.fn();
    bridge.listenDesktopEvent("desktop:prefs-changed", prefs);
    bridge.listenDesktopEvent("desktop:window-state", windowState);
    const result = await bridge.loadDesktopBootstrap();
    expect(fake.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event)).toHaveLength(10);
    expect(result?.capabilities).toMatchObject({ tray: true, pin: true, keepAwake: false, drop: false });
    expect(bridge.getCapabilities().tray).toBe(true);
    expect(events).toEqual([
      "tessoric:desktop-titlebar-ready",
      "tessoric:desktop-tray-ready",
      "tessoric:desktop-pin-ready",
      "tessoric:desktop-awake-ready",
      "tessoric:desktop-zoom-ready",
      "tessoric:desktop-drop-ready",
      "tessoric:desktop-notices-ready",
    ]);
    expect(applied).toEqual([reply.connection]);
    expect(windowState).toHaveBeenCalledWith({ maximized: true });
    expect(win.__TESSORIC_WINDOW_MAXIMIZED__).toBe(true);
    expect(prefs).toHaveBeenCalledWith({ closeBehavior: "tray", revision: 4 });
  });

  it("yields to events that arrived while the call was out", async () => {
    const { fake, bridge, applied } = setup({ desktop_bootstrap_state: "defer" });
    const prefs = vi.fn();
    bridge.listenDesktopEvent("desktop:prefs-changed", prefs);
    const pending = bridge.loadDesktopBootstrap();
    await flush();
    const newer = { state: "error", title: "暂时无法打开工作台", message: "x" };
    fake.emit("desktop:connection", newer);
    fake.emit("desktop:window-state", { maximized: false, focused: true });
    fake.emit("desktop:prefs-changed", { alwaysOnTop: true });
    fake.settle("desktop_bootstrap_state", reply);
    await pending;
    expect(applied).toEqual([newer]);
    expect(bridge.getMaximized()).toBe(false);
    expect(prefs).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ alwaysOnTop: false, keepAwake: "off" }, null],
    [{ alwaysOnTop: true, keepAwake: "auto" }, { alwaysOnTop: true, keepAwake: "auto" }],
    [{ closeBehavior: { behavior: "sometimes", revision: 2 } }, null],
    [{ closeBehavior: { behavior: "ask", revision: "2" } }, { closeBehavior: "ask" }],
  ])("turns %j into the preference change %j", async (fields, expected) => {
    const { bridge } = setup({ desktop_bootstrap_state: { capabilities: {}, ...fields } });
    const prefs = vi.fn();
    bridge.listenDesktopEvent("desktop:prefs-changed", prefs);
    await bridge.loadDesktopBootstrap();
    if (expected) expect(prefs).toHaveBeenCalledWith(expected);
    else expect(prefs).not.toHaveBeenCalled();
  });

  describe("the first-paint script's early call", () => {
    const connected = { state: "connected", apiOrigin: "http://127.0.0.1:4100", token: "t", serviceId: "s", mode: "owned" };
    const early = (value: unknown) => ({ ...reply, connection: value });

    it("hands the page its service before the entry's own call returns, which still applies", async () => {
      const { fake, bridge, applied } = setup({ desktop_bootstrap_state: "defer" }, true, Promise.resolve(early(connected)));
      const pending = bridge.loadDesktopBootstrap();
      await flush();
      expect(applied).toEqual([connected]);
      expect(bridge.getCapabilities().tray).toBe(true);
      expect(fake.count("desktop_bootstrap_state")).toBe(1);
      fake.settle("desktop_bootstrap_state", reply);
      await pending;
      expect(applied).toEqual([connected, reply.connection]);
    });

    it.each([
      ["the entry's own reply came first", "reply"],
      ["an event came after the subscriptions", "event"],
      ["it failed", "failed"],
    ])("counts for nothing when %s", async (_name, what) => {
      let answerEarly: (value: unknown) => void = () => {};
      let failEarly: (error: unknown) => void = () => {};
      const held = new Promise((resolve, reject) => {
        answerEarly = resolve;
        failEarly = reject;
      });
      const { fake, bridge, applied } = setup({ desktop_bootstrap_state: "defer" }, true, held);
      const pending = bridge.loadDesktopBootstrap();
      await flush();
      const newer = { state: "error", title: "暂时无法打开工作台", message: "x" };
      if (what === "event") fake.emit("desktop:connection", newer);
      if (what === "reply") {
        fake.settle("desktop_bootstrap_state", reply);
        await pending;
      }
      if (what === "failed") failEarly("gone");
      else answerEarly(early(connected));
      await flush();
      expect(applied).not.toContainEqual(connected);
      if (what !== "reply") {
        fake.settle("desktop_bootstrap_state", reply);
        await pending;
      }
      expect(applied.at(-1)).toEqual(what === "event" ? newer : reply.connection);
    });
  });

  it("ignores connection payloads without a text state", async () => {
    const { fake, bridge, applied } = setup({ desktop_bootstrap_state: { capabilities: {} } });
    await bridge.loadDesktopBootstrap();
    fake.emit("desktop:connection", { state: 3 });
    fake.emit("desktop:connection", "connected");
    expect(applied).toEqual([]);
  });

  it("does nothing without the bridge", async () => {
    const { fake, bridge } = setup({}, false);
    expect(await bridge.loadDesktopBootstrap()).toBeNull();
    bridge.listenDesktopEvent("desktop:connection", () => {});
    expect(fake.calls).toEqual([]);
    await expect(bridge.commands.chooseExistingService("p", true)).rejects.toBe("desktop_only");
  });
});

describe("de-duplicated commands", () => {
  it("sends the same appearance once and again after a failure", async () => {
    let fail = true;
    const { fake, bridge } = setup({
      desktop_set_appearance: () => {
        if (fail) throw "无法更新外观状态。";
        return null;
      },
    });
    bridge.commands.setAppearance("system", "light", 1);
    await flush();
    fail = false;
    bridge.commands.setAppearance("system", "light", 1);
    bridge.commands.setAppearance("system", "light", 1);
    await flush();
    expect(fake.count("desktop_set_appearance")).toBe(2);
    bridge.commands.setAppearance("dark", "dark", 1);
    expect(fake.count("desktop_set_appearance")).toBe(3);
  });

  it("sends the first drop context even when it is null", async () => {
    const { fake, bridge } = setup();
    bridge.commands.setDropContext(null);
    bridge.commands.setDropContext(null);
    expect(fake.calls.filter((c) => c.cmd === "desktop_set_drop_context")).toEqual([
      { cmd: "desktop_set_drop_context", args: { context: null } },
    ]);
  });

  it("never sends a snap rectangle without the snap-layout flag", () => {
    const { fake, bridge } = setup();
    bridge.commands.setSnapMaximizeRect({ x: 1, y: 2, width: 3, height: 4 }, 100, 100, 2);
    expect(fake.count("desktop_set_snap_maximize_rect")).toBe(0);
  });

  it("keys shell metrics on all four values", () => {
    const { fake, bridge } = setup();
    const m = { activeAgents: 1, attentionCount: 2, attentionUrgent: true, attentionFailures: 0 };
    bridge.commands.setShellMetrics(m);
    bridge.commands.setShellMetrics({ ...m });
    bridge.commands.setShellMetrics({ ...m, attentionUrgent: false });
    expect(fake.count("desktop_set_shell_metrics")).toBe(2);
  });
});

describe("replies", () => {
  it.each([
    [true, true],
    [{ accepted: true }, true],
    [{ accepted: "yes" }, false],
    [null, false],
  ])("notification reply %j counts as %j", async (reply, expected) => {
    const { bridge } = setup({ desktop_send_notification: reply });
    const sent = await bridge.commands.sendNotification({
      id: "n1",
      body: "b",
      projectId: "p",
      conversationId: "c",
      category: "done",
    });
    expect(sent).toBe(expected);
  });

  it("passes the shell's error text through for the pickers", async () => {
    const { bridge } = setup({
      desktop_pick_directory: { path: "/tmp/x" },
      desktop_pick_executable: () => {
        throw "无法打开选择器。";
      },
    });
    expect(await bridge.commands.pickDirectory("打开文件夹")).toBe("/tmp/x");
    await expect(bridge.commands.pickExecutable("t")).rejects.toBe("无法打开选择器。");
  });

  it("asks the window after toggling maximize", async () => {
    const { fake, bridge } = setup({ "plugin:window|is_maximized": true });
    expect(await bridge.windowActions.toggleMaximize()).toBe(true);
    expect(fake.calls).toEqual([
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|is_maximized", args: { label: "main" } },
    ]);
    await bridge.windowActions.startResizeDragging("NorthWest");
    expect(fake.calls.at(-1)).toEqual({ cmd: "plugin:window|start_resize_dragging", args: { label: "main", value: "NorthWest" } });
  });
});

describe("feature availability", () => {
  it.each<[string, boolean, Record<string, unknown>, object, boolean]>([
    ["browser mode without a host", false, {}, {}, false],
    ["desktop mode before the bootstrap", true, {}, {}, true],
    ["a host that turns on the tray", false, { __TESSORIC_DESKTOP_TRAY_AVAILABLE__: true }, { tray: true }, true],
    ["a host global that is only truthy", false, { __TESSORIC_DESKTOP_TRAY_AVAILABLE__: "yes" }, { tray: false }, false],
  ])("%s", (_, desktop, globals, expected, available) => {
    const { bridge, win } = setup({}, desktop);
    Object.assign(win, globals);
    expect(bridge.desktopFeaturesAvailable()).toBe(available);
    if ("tray" in expected) expect(bridge.trayAvailable()).toBe((expected as { tray: boolean }).tray);
  });
});
