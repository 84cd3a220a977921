import { describe, expect, it, vi } from "vitest";
import {
  APPEARANCE_KEY,
  DEFAULT_PREFERENCES,
  loadPreferences,
  mergePreferences,
  normalizeZoom,
  PREFERENCES_KEY,
  prefsFromShell,
  serializePreferences,
  zoomStep,
} from "./preferences";
import { createPreferencesStore, type PreferencesEnv, type PreferencesWindow } from "./preferencesStore";

const load = (prefs: unknown, appearance: string | null = null, host?: unknown) =>
  loadPreferences({ preferences: prefs === null ? null : JSON.stringify(prefs), appearance }, host).preferences;

describe("loading stored preferences", () => {
  it.each([
    ["zoom above the range", { uiZoom: 2 }, "uiZoom", 1.5],
    ["zoom below the range", { uiZoom: 0.5 }, "uiZoom", 0.8],
    ["zoom as text", { uiZoom: "0.87" }, "uiZoom", 1],
    ["zoom rounded to two decimals", { uiZoom: 1.234 }, "uiZoom", 1.23],
    ["zoom not finite", { uiZoom: null }, "uiZoom", 1],
    ["unknown preset", { themePreset: "neon" }, "themePreset", "slate"],
    ["accepted preset", { themePreset: "iris" }, "themePreset", "iris"],
    ["font size not offered", { fontSize: 17 }, "fontSize", 16],
    ["font size as text", { fontSize: "18" }, "fontSize", 16],
    ["code font size", { codeFontSize: 15 }, "codeFontSize", 15],
    ["on unless stored false: truthy text", { effortSpectrum: "no" }, "effortSpectrum", true],
    ["on unless stored false: false", { effortSpectrum: false }, "effortSpectrum", false],
    ["off unless stored true: 1", { reduceMotion: 1 }, "reduceMotion", false],
    ["off unless stored true: true", { showStatusBar: true }, "showStatusBar", true],
    ["keep-awake mode", { keepAwake: "auto" }, "keepAwake", "auto"],
    ["keep-awake mode unknown", { keepAwake: "always" }, "keepAwake", "off"],
  ])("%s", (_name, stored, key, expected) => {
    expect(load(stored)[key as keyof typeof DEFAULT_PREFERENCES]).toEqual(expected);
  });

  it.each([
    ["stored behaviour", { closeBehavior: "quit", closeToTray: true }, undefined, "quit"],
    ["legacy tray flag without a behaviour", { closeToTray: true }, undefined, "tray"],
    ["host default before the legacy flag", { closeToTray: true }, "quit", "quit"],
    ["invalid stored behaviour falls to the host", { closeBehavior: "later" }, "tray", "tray"],
    ["invalid host default", {}, "sometimes", "ask"],
    ["nothing stored", {}, undefined, "ask"],
  ])("close behaviour: %s", (_name, stored, host, expected) => {
    const prefs = load(stored, null, host);
    expect(prefs.closeBehavior).toBe(expected);
    expect(prefs.closeToTray).toBe(expected === "tray");
  });

  it("merges notification flags key by key, sound only when true", () => {
    expect(load({ notifications: { failures: false, sound: "yes" } }).notifications).toEqual({
      attention: true,
      failures: false,
      completion: true,
      sound: false,
    });
  });

  it("reads the theme from its own key and falls back on an unreadable document", () => {
    expect(load({}, "dark").theme).toBe("dark");
    expect(load({}, "sepia").theme).toBe("system");
    expect(loadPreferences({ preferences: "{not json", appearance: "dark" })).toEqual({
      preferences: DEFAULT_PREFERENCES,
      persisted: false,
    });
    expect(loadPreferences(null).persisted).toBe(false);
    expect(load(null).uiZoom).toBe(1);
  });
});

describe("zoom rules", () => {
  it.each([
    [1, 100],
    [0.8, 80],
    [1.25, 130],
    [1.5, 150],
    [0.5, 80],
    [3, 150],
  ])("zoom %f has the step %i", (zoom, step) => {
    expect(zoomStep(zoom)).toBe(step);
  });

  it.each([
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    [1.006, 1.01],
    [0.79, 0.8],
  ])("normalises %f to %f", (value, expected) => {
    expect(normalizeZoom(value)).toBe(expected);
  });
});

describe("merging a change", () => {
  const base = DEFAULT_PREFERENCES;

  it.each([
    ["page sets quit", { closeBehavior: "quit" }, "page", null, "quit", true],
    ["page sets the same behaviour", { closeBehavior: "ask" }, "page", null, "ask", false],
    ["shell sets quit", { closeBehavior: "quit" }, "shell", null, "quit", false],
    ["host sets tray", { closeBehavior: "tray" }, "host", null, "tray", false],
    ["page ticks close-to-tray", { closeToTray: true }, "page", null, "tray", true],
    ["page unticks close-to-tray", { closeToTray: false }, "page", null, "ask", false],
    ["tray flag matching the host's behaviour", { closeToTray: false }, "page", "quit", "ask", false],
    ["invalid behaviour falls back to ask", { closeBehavior: "later" }, "page", null, "ask", false],
    ["other values leave it alone", { fontSize: 18 }, "page", null, "ask", false],
  ] as const)("%s", (_name, patch, source, host, behavior, send) => {
    const start = host === "quit" ? { ...base, closeBehavior: "quit" as const } : base;
    const result = mergePreferences(start, patch as never, source, host);
    expect(result.preferences.closeBehavior).toBe(host === "quit" ? "quit" : behavior);
    expect(result.preferences.closeToTray).toBe(result.preferences.closeBehavior === "tray");
    expect(result.sendCloseBehavior).toBe(send);
  });

  it("normalises given values and merges notifications", () => {
    const { preferences } = mergePreferences(base, { uiZoom: 9, notifications: { sound: true }, density: "huge" as never }, "page");
    expect(preferences.uiZoom).toBe(1.5);
    expect(preferences.density).toBe("comfortable");
    expect(preferences.notifications).toEqual({ ...base.notifications, sound: true });
  });

  it("keeps the theme out of the preferences document", () => {
    const saved = serializePreferences({ ...base, theme: "dark" });
    expect(JSON.parse(saved.preferences)).not.toHaveProperty("theme");
    expect(saved.appearance).toBe("dark");
    expect(serializePreferences(base).appearance).toBeNull();
  });

  it.each([
    [{ closeBehavior: "quit", revision: 3 }, { closeBehavior: "quit" }],
    [{ alwaysOnTop: true, keepAwake: "on" }, { alwaysOnTop: true, keepAwake: "on" }],
    [{ alwaysOnTop: "yes", keepAwake: "sometimes", closeBehavior: " tray" }, null],
    [{}, null],
    ["quit", null],
  ])("shell payload %j carries %j", (payload, expected) => {
    expect(prefsFromShell(payload)).toEqual(expected);
  });
});

function memoryStorage(initial: Record<string, string> = {}, failing = false) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (failing) throw new Error("quota");
      data.set(key, value);
    },
    removeItem: (key: string) => {
      data.delete(key);
    },
  };
}

function harness(initial: Record<string, string> = {}, options: { desktop?: boolean; failing?: boolean } = {}) {
  const storage = memoryStorage(initial, options.failing);
  const target = new EventTarget();
  const win: PreferencesWindow = {
    addEventListener: (name, listener) => target.addEventListener(name, listener),
    removeEventListener: (name, listener) => target.removeEventListener(name, listener),
  };
  const attributes = new Map<string, string>();
  const shellHandlers: ((payload: unknown) => void)[] = [];
  const sent: unknown[] = [];
  const env: PreferencesEnv = {
    storage: () => storage,
    win: () => win,
    root: () => ({ setAttribute: (name, value) => attributes.set(name, value) }),
    isDesktop: () => options.desktop ?? true,
    sendWindowPrefs: (prefs) => sent.push(prefs),
    listenDesktopEvent: (_name, handler) => {
      shellHandlers.push(handler);
      return () => shellHandlers.splice(shellHandlers.indexOf(handler), 1);
    },
  };
  const store = createPreferencesStore(env);
  store.install();
  return {
    store,
    storage,
    attributes,
    sent,
    win,
    shell: (payload: unknown) => shellHandlers.forEach((h) => h(payload)),
    shellHandlers,
    host: (behavior: string) => target.dispatchEvent(new CustomEvent("tessoric:desktop-close-behavior-changed", { detail: { behavior } })),
    storageEvent: (key: string | null) => {
      const event = new Event("storage") as Event & { key: string | null };
      event.key = key;
      target.dispatchEvent(event);
    },
  };
}

describe("the preferences store", () => {
  it("saves, removes the theme key for system, and sets the close attributes", () => {
    const h = harness({ [APPEARANCE_KEY]: "dark" });
    h.store.update({ theme: "system", closeBehavior: "tray" });
    expect(h.storage.data.has(APPEARANCE_KEY)).toBe(false);
    expect(JSON.parse(h.storage.data.get(PREFERENCES_KEY)!).closeBehavior).toBe("tray");
    expect(h.attributes.get("data-close-behavior")).toBe("tray");
    expect(h.attributes.get("data-close-to-tray")).toBe("true");
    expect(h.sent).toEqual([{ closeBehavior: "tray" }]);
  });

  it("takes the shell's close behaviour without sending it back", () => {
    const h = harness();
    h.shell({ closeBehavior: "quit", revision: 7 });
    expect(h.store.getPreferences().closeBehavior).toBe("quit");
    expect(h.sent).toEqual([]);
  });

  it("takes the host's close behaviour without sending it, and a tray flag right after it is not re-read", async () => {
    const h = harness();
    h.host("quit");
    h.store.update({ closeToTray: false });
    expect(h.store.getPreferences().closeBehavior).toBe("quit");
    expect(h.sent).toEqual([]);
    await Promise.resolve();
    h.store.update({ closeToTray: false });
    expect(h.store.getPreferences().closeBehavior).toBe("ask");
    expect(h.sent).toEqual([{ closeBehavior: "ask" }]);
  });

  it("sends nothing to the shell in browser mode", () => {
    const h = harness({}, { desktop: false });
    h.store.update({ closeBehavior: "quit" });
    expect(h.sent).toEqual([]);
  });

  it("keeps values in memory when storage fails", () => {
    const h = harness({}, { failing: true });
    h.store.update({ fontSize: 20 });
    expect(h.store.getState()).toMatchObject({ persisted: false, preferences: { fontSize: 20 } });
  });

  it("zooms by steps within the range", () => {
    const h = harness();
    expect(h.store.zoomBy(0.1)).toBe(1.1);
    for (let i = 0; i < 8; i++) h.store.zoomBy(0.1);
    expect(h.store.getPreferences().uiZoom).toBe(1.5);
    h.store.resetZoom();
    expect(h.store.getPreferences().uiZoom).toBe(1);
  });

  it("reloads on another page's change while subscribed", () => {
    const h = harness();
    const listener = vi.fn();
    const stop = h.store.subscribe(listener);
    h.storage.data.set(PREFERENCES_KEY, JSON.stringify({ fontSize: 14 }));
    h.storageEvent("unrelated");
    expect(listener).not.toHaveBeenCalled();
    h.storageEvent(PREFERENCES_KEY);
    expect(h.store.getPreferences().fontSize).toBe(14);
    stop();
    h.storage.data.set(PREFERENCES_KEY, JSON.stringify({ fontSize: 20 }));
    h.storageEvent(null);
    expect(h.store.getPreferences().fontSize).toBe(14);
  });

  it("a second installation replaces the first one's subscriptions", () => {
    const h = harness();
    expect(h.shellHandlers).toHaveLength(1);
    h.store.install();
    expect(h.shellHandlers).toHaveLength(1);
    h.host("tray");
    expect(h.store.getPreferences().closeBehavior).toBe("tray");
  });
});
