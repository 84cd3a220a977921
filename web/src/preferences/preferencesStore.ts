// The preferences store: the values in memory, mirrored to the origin's local
// storage, shared with other pages of the origin through storage events, and
// the close behaviour mirrored to the shell in desktop mode.

import { useSyncExternalStore } from "react";
import { desktopCommands, listenDesktopEvent } from "../bridge/desktopBridge";
import { getIpc } from "../bridge/ipc";
import {
  APPEARANCE_KEY,
  type ChangeSource,
  type CloseBehavior,
  DEFAULT_PREFERENCES,
  isCloseBehavior,
  loadPreferences,
  mergePreferences,
  normalizeZoom,
  PREFERENCES_KEY,
  type Preferences,
  type PreferencesPatch,
  prefsFromShell,
  serializePreferences,
  ZOOM_DEFAULT,
} from "./preferences";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's window as far as the store listens to it and writes globals. */
export interface PreferencesWindow {
  addEventListener(name: string, listener: (event: Event) => void): void;
  removeEventListener(name: string, listener: (event: Event) => void): void;
  [key: string]: unknown;
}

export interface PreferencesEnv {
  storage(): StorageLike | null;
  win(): PreferencesWindow | null;
  /** The document element, for the close-behaviour attributes. */
  root(): { setAttribute(name: string, value: string): void } | null;
  isDesktop(): boolean;
  sendWindowPrefs(prefs: { closeBehavior: CloseBehavior }): void;
  listenDesktopEvent(name: string, handler: (payload: unknown) => void): () => void;
}

export interface PreferencesState {
  readonly preferences: Preferences;
  readonly persisted: boolean;
}

const HOST_CLOSE_EVENT = "tessoric:desktop-close-behavior-changed";
const LISTENER_GLOBAL = "__TESSORIC_CLOSE_BEHAVIOR_LISTENER__";
const UNLISTEN_GLOBAL = "__TESSORIC_DESKTOP_PREFS_UNLISTEN__";

export function createPreferencesStore(env: PreferencesEnv) {
  let state: PreferencesState = read();
  let hostBehavior: CloseBehavior | null = null;
  const listeners = new Set<() => void>();
  let storageListener: ((event: Event) => void) | null = null;

  function read(): PreferencesState {
    const hostDefault = env.win()?.__TESSORIC_CLOSE_BEHAVIOR__;
    let loaded;
    try {
      const storage = env.storage();
      loaded = loadPreferences(
        storage ? { preferences: storage.getItem(PREFERENCES_KEY), appearance: storage.getItem(APPEARANCE_KEY) } : null,
        hostDefault,
      );
    } catch {
      loaded = loadPreferences(null);
    }
    setCloseAttributes(loaded.preferences);
    return Object.freeze(loaded);
  }

  function setCloseAttributes(prefs: Preferences): void {
    const root = env.root();
    if (!root) return;
    root.setAttribute("data-close-behavior", prefs.closeBehavior);
    root.setAttribute("data-close-to-tray", prefs.closeToTray ? "true" : "false");
  }

  function notify(): void {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // One broken subscriber does not keep the others stale.
      }
    }
  }

  function save(prefs: Preferences): boolean {
    try {
      const storage = env.storage();
      if (!storage) return false;
      const { preferences, appearance } = serializePreferences(prefs);
      storage.setItem(PREFERENCES_KEY, preferences);
      if (appearance === null) storage.removeItem(APPEARANCE_KEY);
      else storage.setItem(APPEARANCE_KEY, appearance);
      return true;
    } catch {
      return false;
    }
  }

  function update(patch: PreferencesPatch, source: ChangeSource = "page"): void {
    const { preferences, sendCloseBehavior } = mergePreferences(state.preferences, patch, source, hostBehavior);
    const persisted = save(preferences);
    state = Object.freeze({ preferences, persisted });
    setCloseAttributes(preferences);
    notify();
    if (sendCloseBehavior && env.isDesktop()) env.sendWindowPrefs({ closeBehavior: preferences.closeBehavior });
  }

  function reload(): void {
    state = read();
    notify();
  }

  function onStorage(event: Event): void {
    const key = (event as StorageEvent).key;
    // A cleared storage reports no key.
    if (key === null || key === undefined || key === PREFERENCES_KEY || key === APPEARANCE_KEY) reload();
  }

  function subscribe(listener: () => void): () => void {
    listeners.add(listener);
    const w = env.win();
    if (!storageListener && w) {
      storageListener = onStorage;
      w.addEventListener("storage", storageListener);
    }
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && storageListener) {
        env.win()?.removeEventListener("storage", storageListener);
        storageListener = null;
      }
    };
  }

  /** A change from the shell: taken, never sent back. */
  function applyShellPrefs(payload: unknown): void {
    const patch = prefsFromShell(payload);
    if (patch) update(patch, "shell");
  }

  function onHostCloseBehavior(event: Event): void {
    const behavior = (event as CustomEvent<{ behavior?: unknown }>).detail?.behavior;
    if (!isCloseBehavior(behavior)) return;
    hostBehavior = behavior;
    queueMicrotask(() => {
      if (hostBehavior === behavior) hostBehavior = null;
    });
    update({ closeBehavior: behavior }, "host");
  }

  /** Listens to the host's close-behaviour event and the shell's preference event, replacing an earlier installation. */
  function install(): void {
    const w = env.win();
    if (!w) return;
    const previous = w[LISTENER_GLOBAL];
    if (typeof previous === "function") w.removeEventListener(HOST_CLOSE_EVENT, previous as (event: Event) => void);
    const previousUnlisten = w[UNLISTEN_GLOBAL];
    if (typeof previousUnlisten === "function") {
      try {
        (previousUnlisten as () => void)();
      } catch {
        // A stale subscription that cannot be dropped is harmless.
      }
    }
    w.addEventListener(HOST_CLOSE_EVENT, onHostCloseBehavior);
    w[LISTENER_GLOBAL] = onHostCloseBehavior;
    w[UNLISTEN_GLOBAL] = env.listenDesktopEvent("desktop:prefs-changed", applyShellPrefs);
  }

  return {
    getState: () => state,
    getPreferences: () => state.preferences,
    subscribe,
    update,
    applyShellPrefs,
    /** Sets the zoom to the clamped sum; answers it. */
    zoomBy(step: number): number {
      const next = normalizeZoom(state.preferences.uiZoom + step);
      update({ uiZoom: next });
      return next;
    },
    resetZoom(): void {
      update({ uiZoom: ZOOM_DEFAULT });
    },
    reload,
    install,
  };
}

export type PreferencesStore = ReturnType<typeof createPreferencesStore>;

function browserPreferencesEnv(): PreferencesEnv {
  const hasWindow = typeof window !== "undefined";
  return {
    storage: () => (hasWindow ? window.localStorage : null),
    win: () => (hasWindow ? (window as unknown as PreferencesWindow) : null),
    root: () => (typeof document === "undefined" ? null : document.documentElement),
    isDesktop: () => getIpc() !== null,
    sendWindowPrefs: (prefs) => {
      void desktopCommands.setWindowPrefs(prefs);
    },
    listenDesktopEvent,
  };
}

export const preferencesStore: PreferencesStore = createPreferencesStore(browserPreferencesEnv());
preferencesStore.install();

export const updatePreferences = (patch: PreferencesPatch): void => preferencesStore.update(patch);
export const zoomBy = (step: number): number => preferencesStore.zoomBy(step);
export const resetZoom = (): void => preferencesStore.resetZoom();

export function usePreferences(): { preferences: Preferences; persisted: boolean; update(patch: PreferencesPatch): void } {
  const current = useSyncExternalStore(preferencesStore.subscribe, preferencesStore.getState, preferencesStore.getState);
  return { preferences: current.preferences, persisted: current.persisted, update: updatePreferences };
}

export { DEFAULT_PREFERENCES };
