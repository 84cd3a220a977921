// The page's only door to the shell: detection, the shell's commands, its
// events (one native subscription per event name, shared by every page
// handler), the bootstrap record with its capability flags, and the window
// actions granted to the page.

import { useSyncExternalStore } from "react";
import { applyConnectionState as applyToStore } from "../connection/connectionStore";
import * as ipcLayer from "./ipc";
import type { IpcObject } from "./ipc";

export interface DesktopCapabilities {
  readonly titlebar: boolean;
  readonly tray: boolean;
  readonly pin: boolean;
  readonly keepAwake: boolean;
  readonly zoom: boolean;
  readonly drop: boolean;
  readonly notices: boolean;
  readonly close: boolean;
  readonly snapLayouts: boolean;
  readonly pickers: boolean;
}

export const CAPABILITY_KEYS = [
  "titlebar",
  "tray",
  "pin",
  "keepAwake",
  "zoom",
  "drop",
  "notices",
  "close",
  "snapLayouts",
  "pickers",
] as const satisfies readonly (keyof DesktopCapabilities)[];

// Each ready event follows one availability flag, in the order they are sent.
const READY_EVENTS = [
  "tessoric:desktop-titlebar-ready",
  "tessoric:desktop-tray-ready",
  "tessoric:desktop-pin-ready",
  "tessoric:desktop-awake-ready",
  "tessoric:desktop-zoom-ready",
  "tessoric:desktop-drop-ready",
  "tessoric:desktop-notices-ready",
] as const;

const AVAILABILITY_GLOBALS = {
  titlebar: "__TESSORIC_DESKTOP_TITLEBAR_AVAILABLE__",
  tray: "__TESSORIC_DESKTOP_TRAY_AVAILABLE__",
  pin: "__TESSORIC_DESKTOP_PIN_AVAILABLE__",
  keepAwake: "__TESSORIC_DESKTOP_AWAKE_AVAILABLE__",
  zoom: "__TESSORIC_DESKTOP_ZOOM_AVAILABLE__",
  drop: "__TESSORIC_DESKTOP_DROP_AVAILABLE__",
  notices: "__TESSORIC_DESKTOP_NOTICES_AVAILABLE__",
  close: "__TESSORIC_DESKTOP_CLOSE_AVAILABLE__",
} as const;

export const STANDARD_EVENTS = [
  "desktop:connection",
  "desktop:prefs-changed",
  "desktop:window-state",
  "desktop:snap-maximize-state",
  "desktop:close-requested",
  "desktop:close-cancelled",
  "desktop:notification-activated",
  "desktop:drop-hover",
  "desktop:drop-folder",
  "desktop:drop-files",
] as const;

export type DesktopEventHandler = (payload: unknown) => void;

export interface PrefsChange {
  alwaysOnTop?: boolean;
  keepAwake?: "auto" | "on";
  closeBehavior?: "ask" | "tray" | "quit";
  revision?: number;
}

export interface BootstrapReply {
  capabilities: DesktopCapabilities;
  version?: string;
  [key: string]: unknown;
}

export interface SnapState {
  hovered: boolean;
  pressed: boolean;
}

export interface SnapRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where dropped files go; the shell reads exactly these keys. */
export interface DropContext {
  readonly projectId: string;
  readonly workspace: string;
  readonly canAttachFiles: boolean;
}

export type ResizeDirection =
  | "North"
  | "South"
  | "West"
  | "East"
  | "NorthWest"
  | "NorthEast"
  | "SouthWest"
  | "SouthEast";

/** The page's window as far as the bridge writes globals and sends DOM events. */
export interface BridgeWindow {
  dispatchEvent(event: Event): boolean;
  [key: string]: unknown;
}

export interface BridgeDeps {
  getIpc(): IpcObject | null;
  applyConnectionState(state: unknown): void;
  win(): BridgeWindow | null;
  /** The bootstrap reply the first-paint script asked for, taken once; null when it asked none. */
  takeEarlyBootstrap?(): Promise<unknown> | null;
}

const NO_CAPABILITIES: DesktopCapabilities = Object.freeze(
  Object.fromEntries(CAPABILITY_KEYS.map((key) => [key, false])) as unknown as DesktopCapabilities,
);

export function normalizeCapabilities(value: unknown): DesktopCapabilities {
  const source = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  return Object.freeze(
    Object.fromEntries(CAPABILITY_KEYS.map((key) => [key, source[key] === true])) as unknown as DesktopCapabilities,
  );
}

interface NativeSubscription {
  callbackId: number;
  disposed: boolean;
  eventId: number | null;
}

const UNSET = "\u0000unset";

export function createDesktopBridge(deps: BridgeDeps) {
  let capabilities: DesktopCapabilities = NO_CAPABILITIES;
  const capabilityListeners = new Set<() => void>();
  const handlers = new Map<string, Set<DesktopEventHandler>>();
  const natives = new Map<string, NativeSubscription>();
  const counters = { connection: 0, prefs: 0, windowState: 0 };
  let bootstrapInFlight: Promise<BootstrapReply | null> | null = null;
  let standardSubscribed = false;
  let maximized = false;
  let snapState: SnapState = Object.freeze({ hovered: false, pressed: false });
  const lastSent = { appearance: "", metrics: "", dropContext: UNSET, snapRect: "" };

  const setGlobal = (name: string, value: unknown) => {
    const w = deps.win();
    if (w) w[name] = value;
  };

  function deliver(name: string, payload: unknown): void {
    const set = handlers.get(name);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch {
        // One failing handler does not keep the event from the others.
      }
    }
  }

  function dropNative(ipc: IpcObject, name: string, record: NativeSubscription): void {
    if (record.callbackId >= 0) {
      try {
        ipcLayer.unregisterCallback(ipc, record.callbackId);
      } catch {
        // ignored
      }
      record.callbackId = -1;
    }
    if (record.eventId !== null) {
      const eventId = record.eventId;
      record.eventId = null;
      try {
        ipcLayer.unlistenEvent(ipc, name, eventId).catch(() => {});
      } catch {
        // ignored
      }
    }
  }

  function ensureNative(name: string): void {
    if (natives.has(name)) return;
    const ipc = deps.getIpc();
    if (!ipc || !ipcLayer.canRegisterCallbacks(ipc)) return;
    const record: NativeSubscription = { callbackId: -1, disposed: false, eventId: null };
    natives.set(name, record);
    try {
      record.callbackId = ipcLayer.registerCallback(ipc, (message) => {
        if (record.disposed) return;
        deliver(name, ipcLayer.eventPayload(message));
      });
    } catch {
      natives.delete(name);
      return;
    }
    let listening: Promise<number>;
    try {
      listening = ipcLayer.listenEvent(ipc, name, record.callbackId);
    } catch (error) {
      listening = Promise.reject(error);
    }
    listening.then(
      (eventId) => {
        record.eventId = eventId;
        if (record.disposed) dropNative(ipc, name, record);
      },
      () => {
        if (natives.get(name) === record) natives.delete(name);
        record.disposed = true;
        dropNative(ipc, name, record);
      },
    );
  }

  function releaseNative(name: string): void {
    const record = natives.get(name);
    if (!record) return;
    natives.delete(name);
    record.disposed = true;
    const ipc = deps.getIpc();
    if (ipc) dropNative(ipc, name, record);
  }

  function listenDesktopEvent(name: string, handler: DesktopEventHandler): () => void {
    let set = handlers.get(name);
    if (!set) handlers.set(name, (set = new Set()));
    set.add(handler);
    if (deps.getIpc()) ensureNative(name);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      const current = handlers.get(name);
      if (!current) return;
      current.delete(handler);
      if (current.size === 0) {
        handlers.delete(name);
        releaseNative(name);
      }
    };
  }

  function storeMaximized(value: boolean): void {
    maximized = value;
    setGlobal("__TESSORIC_WINDOW_MAXIMIZED__", value);
  }

  function subscribeStandard(): void {
    if (standardSubscribed) return;
    standardSubscribed = true;
    const own: Partial<Record<(typeof STANDARD_EVENTS)[number], DesktopEventHandler>> = {
      "desktop:connection": (payload) => {
        if (!payload || typeof payload !== "object" || typeof (payload as { state?: unknown }).state !== "string") return;
        counters.connection += 1;
        deps.applyConnectionState(payload);
      },
      "desktop:prefs-changed": () => {
        counters.prefs += 1;
      },
      "desktop:window-state": (payload) => {
        counters.windowState += 1;
        const value = payload && typeof payload === "object" ? (payload as { maximized?: unknown }).maximized : undefined;
        if (typeof value === "boolean") storeMaximized(value);
      },
      "desktop:snap-maximize-state": (payload) => {
        const p = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
        snapState = Object.freeze({ hovered: p.hovered === true, pressed: p.pressed === true });
        setGlobal("__TESSORIC_SNAP_MAXIMIZE_STATE__", { ...snapState });
      },
    };
    for (const name of STANDARD_EVENTS) {
      const handler = own[name];
      if (handler) listenDesktopEvent(name, handler);
      else ensureNative(name);
    }
  }

  function setCapabilities(next: DesktopCapabilities): void {
    if (CAPABILITY_KEYS.every((key) => next[key] === capabilities[key])) return;
    capabilities = next;
    for (const listener of [...capabilityListeners]) {
      try {
        listener();
      } catch {
        // ignored
      }
    }
    const w = deps.win();
    if (w) for (const name of READY_EVENTS) w.dispatchEvent(new Event(name));
  }

  function prefsFromReply(reply: Record<string, unknown>): PrefsChange {
    const change: PrefsChange = {};
    if (reply.alwaysOnTop === true) change.alwaysOnTop = true;
    if (reply.keepAwake === "auto" || reply.keepAwake === "on") change.keepAwake = reply.keepAwake;
    const close = reply.closeBehavior as { behavior?: unknown; revision?: unknown } | null | undefined;
    if (close && typeof close === "object") {
      const behavior = close.behavior;
      if (behavior === "ask" || behavior === "tray" || behavior === "quit") {
        change.closeBehavior = behavior;
        if (typeof close.revision === "number") change.revision = close.revision;
      }
    }
    return change;
  }

  // The first-paint script asks for the bootstrap before the entry has even
  // loaded, so that a shell already connected hands the page its service
  // before the first render. That reply predates the subscriptions, so it only
  // counts until anything newer arrives: an event, or the entry's own
  // bootstrap, which is always asked as well and applied as usual.
  let bootstrapApplied = false;
  function adoptEarlyBootstrap(early: Promise<unknown>, seen: typeof counters): void {
    early.then(
      (raw) => {
        if (bootstrapApplied || counters.connection !== seen.connection) return;
        const reply = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
        setCapabilities(normalizeCapabilities(reply.capabilities));
        if ("connection" in reply) deps.applyConnectionState(reply.connection);
      },
      () => {},
    );
  }

  async function runBootstrap(ipc: IpcObject): Promise<BootstrapReply | null> {
    subscribeStandard();
    const seen = { ...counters };
    const early = deps.takeEarlyBootstrap?.() ?? null;
    if (early) adoptEarlyBootstrap(early, seen);
    let raw: unknown;
    try {
      raw = await ipc.invoke("desktop_bootstrap_state", {});
    } catch {
      return null;
    }
    bootstrapApplied = true;
    const reply = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
    const normalized = normalizeCapabilities(reply.capabilities);
    setCapabilities(normalized);
    // Any event that arrived while the call was out is newer than the reply.
    if ("connection" in reply && counters.connection === seen.connection) {
      deps.applyConnectionState(reply.connection);
    }
    if (counters.windowState === seen.windowState && typeof reply.maximized === "boolean") {
      storeMaximized(reply.maximized);
      deliver("desktop:window-state", { maximized: reply.maximized });
    }
    if (counters.prefs === seen.prefs) {
      const change = prefsFromReply(reply);
      if (Object.keys(change).length > 0) deliver("desktop:prefs-changed", change);
    }
    return { ...reply, capabilities: normalized };
  }

  function loadDesktopBootstrap(): Promise<BootstrapReply | null> {
    const ipc = deps.getIpc();
    if (!ipc) return Promise.resolve(null);
    if (bootstrapInFlight) return bootstrapInFlight;
    const pending = runBootstrap(ipc);
    bootstrapInFlight = pending;
    pending.finally(() => {
      if (bootstrapInFlight === pending) bootstrapInFlight = null;
    });
    return pending;
  }

  function invoke(command: string, args: Record<string, unknown>): Promise<unknown> | null {
    const ipc = deps.getIpc();
    if (!ipc) return null;
    try {
      return ipc.invoke(command, args);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** Sends only when `key` differs from the last one sent; a failure forgets it. */
  function sendOnce(slot: keyof typeof lastSent, key: string, command: string, args: Record<string, unknown>): void {
    if (!deps.getIpc() || lastSent[slot] === key) return;
    lastSent[slot] = key;
    const forget = () => {
      if (lastSent[slot] === key) lastSent[slot] = slot === "dropContext" ? UNSET : "";
    };
    const pending = invoke(command, args);
    if (pending) pending.catch(forget);
  }

  const swallow = (pending: Promise<unknown> | null): void => {
    pending?.catch(() => {});
  };

  function pickedPath(reply: unknown): string | null {
    if (typeof reply === "string") return reply;
    if (reply && typeof reply === "object" && typeof (reply as { path?: unknown }).path === "string") {
      return (reply as { path: string }).path;
    }
    return null;
  }

  const commands = {
    appReady(args: { theme: "light" | "dark"; themePreference: "system" | "light" | "dark"; uiZoom: number; smokeDomReady?: boolean }): void {
      swallow(invoke("desktop_app_ready", { ...args, smokeDomReady: args.smokeDomReady ?? false }));
    },
    chooseExistingService(promptId: string, useExisting: boolean): Promise<void> {
      const pending = invoke("desktop_choose_existing_service", { promptId, useExisting });
      if (!pending) return Promise.reject("desktop_only");
      return pending.then(() => undefined);
    },
    setAppearance(preference: string, resolved: string, uiZoom: number): void {
      sendOnce("appearance", `${preference}|${resolved}|${uiZoom}`, "desktop_set_appearance", { preference, resolved, uiZoom });
    },
    setShellMetrics(m: { activeAgents: number; attentionCount: number; attentionUrgent: boolean; attentionFailures: number }): void {
      const key = [m.activeAgents, m.attentionCount, m.attentionUrgent ? 1 : 0, m.attentionFailures].join("|");
      sendOnce("metrics", key, "desktop_set_shell_metrics", { ...m });
    },
    async setWindowPrefs(prefs: { alwaysOnTop?: boolean; keepAwake?: string; closeBehavior?: string }): Promise<unknown> {
      const args: Record<string, unknown> = {};
      for (const key of ["alwaysOnTop", "keepAwake", "closeBehavior"] as const) {
        if (prefs[key] !== undefined) args[key] = prefs[key];
      }
      try {
        return (await invoke("desktop_set_window_prefs", args)) ?? null;
      } catch {
        return null;
      }
    },
    async sendNotification(n: {
      id: string;
      body: string;
      projectId: string;
      conversationId: string;
      category: string;
      taskId?: string;
    }): Promise<boolean> {
      const args: Record<string, unknown> = {
        id: n.id,
        body: n.body,
        projectId: n.projectId,
        conversationId: n.conversationId,
        category: n.category,
      };
      if (n.taskId) args.taskId = n.taskId;
      try {
        const reply = await invoke("desktop_send_notification", args);
        return reply === true || (!!reply && typeof reply === "object" && (reply as { accepted?: unknown }).accepted === true);
      } catch {
        return false;
      }
    },
    ackClose(requestId: string): void {
      swallow(invoke("desktop_ack_close", { requestId }));
    },
    respondClose(requestId: string, action: "tray" | "quit" | "cancel", remember: boolean): void {
      swallow(invoke("desktop_respond_close", { requestId, action, remember }));
    },
    setDropContext(context: DropContext | null): void {
      const key = context
        ? `${context.projectId}\u0000${context.workspace}\u0000${context.canAttachFiles ? 1 : 0}`
        : "null";
      sendOnce("dropContext", key, "desktop_set_drop_context", { context });
    },
    setSnapMaximizeRect(rect: SnapRect | null, viewportWidth: number, viewportHeight: number, scale: number): void {
      if (!capabilities.snapLayouts) return;
      const rectKey = rect ? `${rect.x},${rect.y},${rect.width},${rect.height}` : "null";
      const key = `${rect ? 1 : 0}|${rectKey}|${viewportWidth},${viewportHeight},${scale}`;
      sendOnce("snapRect", key, "desktop_set_snap_maximize_rect", {
        enabled: rect !== null,
        rect,
        viewportWidth,
        viewportHeight,
        scale,
      });
    },
    /** Rejects with the shell's text; answers null without the bridge or without a path. */
    async pickDirectory(title?: string): Promise<string | null> {
      const pending = invoke("desktop_pick_directory", title === undefined ? {} : { title });
      return pending ? pickedPath(await pending) : null;
    },
    async pickExecutable(title: string): Promise<string | null> {
      const pending = invoke("desktop_pick_executable", { title });
      return pending ? pickedPath(await pending) : null;
    },
  };

  const windowActions = {
    minimize: () => windowCall("minimize").then(() => undefined),
    close: () => windowCall("close").then(() => undefined),
    startDragging: () => windowCall("start_dragging").then(() => undefined),
    startResizeDragging: (direction: ResizeDirection) =>
      windowCall("start_resize_dragging", { value: direction }).then(() => undefined),
    isMaximized: async () => (await windowCall("is_maximized")) === true,
    toggleMaximize: async () => {
      await windowCall("toggle_maximize");
      return (await windowCall("is_maximized")) === true;
    },
  };

  function windowCall(name: string, extra: Record<string, unknown> = {}): Promise<unknown> {
    const ipc = deps.getIpc();
    if (!ipc) return Promise.reject("desktop_only");
    try {
      return ipcLayer.windowCommand(ipc, name, extra);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function hostAvailable(key: keyof typeof AVAILABILITY_GLOBALS): boolean {
    return deps.win()?.[AVAILABILITY_GLOBALS[key]] === true;
  }

  return {
    isDesktop: () => deps.getIpc() !== null,
    listenDesktopEvent,
    loadDesktopBootstrap,
    getCapabilities: () => capabilities,
    subscribeCapabilities(listener: () => void): () => void {
      capabilityListeners.add(listener);
      return () => {
        capabilityListeners.delete(listener);
      };
    },
    desktopFeaturesAvailable(): boolean {
      if (deps.getIpc()) return true;
      const flagged = CAPABILITY_KEYS.some((key) => key !== "snapLayouts" && key !== "pickers" && capabilities[key]);
      return flagged || (Object.keys(AVAILABILITY_GLOBALS) as (keyof typeof AVAILABILITY_GLOBALS)[]).some(hostAvailable);
    },
    trayAvailable: () => capabilities.tray || hostAvailable("tray"),
    pinAvailable: () => capabilities.pin || hostAvailable("pin"),
    keepAwakeAvailable: () => capabilities.keepAwake || hostAvailable("keepAwake"),
    getMaximized: () => maximized,
    getSnapState: () => snapState,
    commands,
    windowActions,
  };
}

export type DesktopBridge = ReturnType<typeof createDesktopBridge>;

export const desktopBridge: DesktopBridge = createDesktopBridge({
  getIpc: ipcLayer.getIpc,
  applyConnectionState: applyToStore,
  takeEarlyBootstrap: ipcLayer.takeEarlyBootstrap,
  win: () => (typeof window === "undefined" ? null : (window as unknown as BridgeWindow)),
});

export const getDesktopBridge = ipcLayer.getIpc;
export const listenDesktopEvent = desktopBridge.listenDesktopEvent;
export const loadDesktopBootstrap = desktopBridge.loadDesktopBootstrap;
export const desktopCommands = desktopBridge.commands;
export const windowActions = desktopBridge.windowActions;

export function useDesktopCapabilities(): DesktopCapabilities {
  return useSyncExternalStore(desktopBridge.subscribeCapabilities, desktopBridge.getCapabilities, desktopBridge.getCapabilities);
}

export interface DesktopFeatures {
  available: boolean;
  tray: boolean;
  pin: boolean;
  keepAwake: boolean;
}

let featuresCache: DesktopFeatures | null = null;

function readFeatures(): DesktopFeatures {
  const next: DesktopFeatures = {
    available: desktopBridge.desktopFeaturesAvailable(),
    tray: desktopBridge.trayAvailable(),
    pin: desktopBridge.pinAvailable(),
    keepAwake: desktopBridge.keepAwakeAvailable(),
  };
  const cached = featuresCache;
  if (
    cached &&
    cached.available === next.available &&
    cached.tray === next.tray &&
    cached.pin === next.pin &&
    cached.keepAwake === next.keepAwake
  ) {
    return cached;
  }
  featuresCache = next;
  return next;
}

/** Re-read on capability changes and on the ready events a host may send. */
function subscribeFeatures(listener: () => void): () => void {
  const stopCapabilities = desktopBridge.subscribeCapabilities(listener);
  const names = typeof window === "undefined" ? [] : READY_EVENTS;
  for (const name of names) window.addEventListener(name, listener);
  return () => {
    stopCapabilities();
    for (const name of names) window.removeEventListener(name, listener);
  };
}

/** Whether desktop features are available at all, and the three the menus ask for. */
export function useDesktopFeatures(): DesktopFeatures {
  return useSyncExternalStore(subscribeFeatures, readFeatures, readFeatures);
}
