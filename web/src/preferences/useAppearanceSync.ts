// Applies the preferences to the document and mirrors them to the shell: the
// appearance and zoom, always-on-top and keep-awake, the resting state and the
// shell metrics. A change that came from the shell is remembered before it is
// applied, so it is never sent back.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { desktopBridge, desktopCommands, listenDesktopEvent, useDesktopFeatures } from "../bridge/desktopBridge";
import {
  metricsFromDocument,
  preferenceAttributes,
  type Resolved,
  resolveTheme,
  THEME_TRANSITION_MS,
  themeTransitionAllowed,
} from "./appearanceSync";
import { isCloseBehavior, isKeepAwakeMode, type KeepAwakeMode, type ThemePreference } from "./preferences";
import { preferencesStore, usePreferences } from "./preferencesStore";
import { getStatusSummary, subscribeStatusSummary, updateStatusSummary } from "./statusSummary";

const DARK_QUERY = "(prefers-color-scheme: dark)";
const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

function media(query: string): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(query) : null;
  } catch {
    return null;
  }
}

function useSystemDark(): boolean {
  const subscribe = useCallback((listener: () => void) => {
    const list = media(DARK_QUERY);
    list?.addEventListener?.("change", listener);
    return () => list?.removeEventListener?.("change", listener);
  }, []);
  return useSyncExternalStore(subscribe, () => media(DARK_QUERY)?.matches === true, () => false);
}

function zoomAvailableNow(): boolean {
  return desktopBridge.getCapabilities().zoom || (window as unknown as Record<string, unknown>).__TESSORIC_DESKTOP_ZOOM_AVAILABLE__ === true;
}

function useZoomAvailable(): boolean {
  const subscribe = useCallback((listener: () => void) => {
    const stop = desktopBridge.subscribeCapabilities(listener);
    window.addEventListener("tessoric:desktop-zoom-ready", listener);
    return () => {
      stop();
      window.removeEventListener("tessoric:desktop-zoom-ready", listener);
    };
  }, []);
  return useSyncExternalStore(subscribe, zoomAvailableNow, () => false);
}

function setAttributes(root: HTMLElement, attributes: Record<string, string | null>): void {
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null) root.removeAttribute(name);
    else if (root.getAttribute(name) !== value) root.setAttribute(name, value);
  }
}

function themeColor(resolved: Resolved): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--color-canvas").trim();
  return value || (resolved === "dark" ? "#0e0e10" : "#fcfcfd");
}

export interface AppearanceSyncResult {
  appearance: Resolved;
  preference: ThemePreference;
  preset: string;
  toggle(): void;
  zoom: number;
}

export function useAppearanceSync(): AppearanceSyncResult {
  const { preferences } = usePreferences();
  const systemDark = useSystemDark();
  const zoomAvailable = useZoomAvailable();
  const features = useDesktopFeatures();
  const desktop = desktopBridge.isDesktop();
  const resolved = resolveTheme(preferences.theme, systemDark);
  const firstTheme = useRef(true);
  const remembered = useRef<{ alwaysOnTop: boolean; keepAwake: KeepAwakeMode } | null>(null);
  const sendSequence = useRef(0);

  // 1 and 4: the theme, inside a view transition when one may run.
  useEffect(() => {
    const root = document.documentElement;
    const apply = () => {
      setAttributes(root, {
        "data-theme": resolved,
        "data-theme-preference": preferences.theme,
        "data-theme-preset": preferences.themePreset,
      });
      document.querySelector('meta[name="theme-color"]')?.setAttribute("content", themeColor(resolved));
      window.dispatchEvent(
        new CustomEvent("tessoric:appearance-changed", {
          detail: { preference: preferences.theme, appearance: resolved, preset: preferences.themePreset },
        }),
      );
    };
    const start = (document as Document & { startViewTransition?: (update: () => void) => { finished: Promise<void> } })
      .startViewTransition;
    const animate = themeTransitionAllowed({
      firstRun: firstTheme.current,
      reducedMotionAttribute: root.getAttribute("data-reduced-motion"),
      systemReducedMotion: media(REDUCED_MOTION_QUERY)?.matches === true,
      visible: document.visibilityState === "visible",
      supported: typeof start === "function",
    });
    firstTheme.current = false;
    if (!animate) {
      apply();
      return;
    }
    root.setAttribute("data-theme-transition", "true");
    const clear = () => root.removeAttribute("data-theme-transition");
    const timer = window.setTimeout(clear, THEME_TRANSITION_MS);
    try {
      start!.call(document, apply).finished.finally(() => {
        window.clearTimeout(timer);
        clear();
      });
    } catch {
      window.clearTimeout(timer);
      clear();
      apply();
    }
  }, [resolved, preferences.theme, preferences.themePreset]);

  // 5 and 8: every other attribute.
  useEffect(() => {
    setAttributes(document.documentElement, preferenceAttributes(preferences, zoomAvailable));
  }, [preferences, zoomAvailable]);

  // 3: resting while hidden or unfocused.
  useEffect(() => {
    const root = document.documentElement;
    const follow = () =>
      root.setAttribute("data-resting", document.visibilityState !== "visible" || !document.hasFocus() ? "true" : "false");
    follow();
    document.addEventListener("visibilitychange", follow);
    window.addEventListener("focus", follow);
    window.addEventListener("blur", follow);
    return () => {
      document.removeEventListener("visibilitychange", follow);
      window.removeEventListener("focus", follow);
      window.removeEventListener("blur", follow);
      root.removeAttribute("data-resting");
    };
  }, []);

  // 6: the shell's and the host's preference changes are remembered before they apply.
  useEffect(() => {
    const remember = (change: { alwaysOnTop?: boolean; keepAwake?: KeepAwakeMode }) => {
      const current = remembered.current ?? {
        alwaysOnTop: preferencesStore.getPreferences().alwaysOnTop,
        keepAwake: preferencesStore.getPreferences().keepAwake,
      };
      remembered.current = { ...current, ...change };
    };
    const offShell = listenDesktopEvent("desktop:prefs-changed", (payload) => {
      if (!payload || typeof payload !== "object") return;
      const p = payload as Record<string, unknown>;
      const change: { alwaysOnTop?: boolean; keepAwake?: KeepAwakeMode; closeBehavior?: "ask" | "tray" | "quit" } = {};
      if (typeof p.alwaysOnTop === "boolean") change.alwaysOnTop = p.alwaysOnTop;
      if (isKeepAwakeMode(p.keepAwake)) change.keepAwake = p.keepAwake;
      if (isCloseBehavior(p.closeBehavior)) change.closeBehavior = p.closeBehavior;
      remember(change);
      const root = document.documentElement;
      if (change.alwaysOnTop !== undefined) root.setAttribute("data-always-on-top", change.alwaysOnTop ? "true" : "false");
      if (change.keepAwake !== undefined) root.setAttribute("data-keep-awake", change.keepAwake);
      // The preferences store takes the change itself, marked as the shell's.
    });
    const onPin = (event: Event) => {
      const value = (event as CustomEvent<{ alwaysOnTop?: unknown }>).detail?.alwaysOnTop;
      if (typeof value !== "boolean") return;
      remember({ alwaysOnTop: value });
      document.documentElement.setAttribute("data-always-on-top", value ? "true" : "false");
      preferencesStore.update({ alwaysOnTop: value }, "host");
    };
    const onTray = (event: Event) => {
      const value = (event as CustomEvent<{ closeToTray?: unknown }>).detail?.closeToTray;
      if (typeof value !== "boolean") return;
      document.documentElement.setAttribute("data-close-to-tray", value ? "true" : "false");
      preferencesStore.update({ closeToTray: value }, "host");
    };
    window.addEventListener("tessoric:desktop-pin-changed", onPin);
    window.addEventListener("tessoric:desktop-tray-pref-changed", onTray);
    return () => {
      offShell();
      window.removeEventListener("tessoric:desktop-pin-changed", onPin);
      window.removeEventListener("tessoric:desktop-tray-pref-changed", onTray);
    };
  }, []);

  // 7: the page's always-on-top and keep-awake go to the shell when they differ
  // from the remembered pair (at the first mount always). The reply carries the
  // shell's keep-awake mode, which its preference event never does; the reply
  // to the latest request is taken as the shell's word.
  useEffect(() => {
    if (!desktop) return;
    const pair = { alwaysOnTop: preferences.alwaysOnTop, keepAwake: preferences.keepAwake };
    const last = remembered.current;
    if (last && last.alwaysOnTop === pair.alwaysOnTop && last.keepAwake === pair.keepAwake) return;
    remembered.current = pair;
    const sequence = ++sendSequence.current;
    void desktopCommands.setWindowPrefs(pair).then((reply) => {
      if (sequence !== sendSequence.current || !reply || typeof reply !== "object") return;
      const r = reply as Record<string, unknown>;
      const confirmed: { alwaysOnTop?: boolean; keepAwake?: KeepAwakeMode } = {};
      if (typeof r.alwaysOnTop === "boolean") confirmed.alwaysOnTop = r.alwaysOnTop;
      if (isKeepAwakeMode(r.keepAwake)) confirmed.keepAwake = r.keepAwake;
      if (Object.keys(confirmed).length === 0) return;
      remembered.current = { ...remembered.current!, ...confirmed };
      preferencesStore.update(confirmed, "shell");
    });
  }, [desktop, preferences.alwaysOnTop, preferences.keepAwake]);

  // 8: the appearance and zoom for the shell (the bridge drops repeats).
  useEffect(() => {
    desktopCommands.setAppearance(preferences.theme, resolved, preferences.uiZoom);
  }, [preferences.theme, resolved, preferences.uiZoom, zoomAvailable]);

  // 9: the shell metrics again on mount and whenever the summary changes.
  useEffect(() => {
    if (!desktop) return;
    const send = () => {
      const root = document.documentElement;
      const summary = getStatusSummary();
      desktopCommands.setShellMetrics(
        metricsFromDocument(
          { count: root.getAttribute("data-attention-count"), urgent: root.getAttribute("data-attention-urgent") },
          summary,
        ),
      );
    };
    send();
    return subscribeStatusSummary(send);
  }, [desktop]);

  // 10: what the status bar shows of the window.
  useEffect(() => {
    updateStatusSummary({
      alwaysOnTop: preferences.alwaysOnTop,
      pinAvailable: features.pin,
      keepAwakeMode: preferences.keepAwake,
      keepAwakeAvailable: features.keepAwake,
      zoom: preferences.uiZoom,
    });
  }, [preferences.alwaysOnTop, preferences.keepAwake, preferences.uiZoom, features.pin, features.keepAwake]);

  const toggle = useCallback(() => {
    preferencesStore.update({ theme: resolved === "dark" ? "light" : "dark" });
  }, [resolved]);

  return { appearance: resolved, preference: preferences.theme, preset: preferences.themePreset, toggle, zoom: preferences.uiZoom };
}

/** The zoom overlay's state: shown for a while after each change of the zoom. */
export function useZoomIndicator(zoom: number, durationMs: number): { zoom: number; previous: number } | null {
  const [shown, setShown] = useState<{ zoom: number; previous: number } | null>(null);
  const last = useRef(zoom);
  useEffect(() => {
    if (last.current === zoom) return;
    const previous = last.current;
    last.current = zoom;
    setShown({ zoom, previous });
    const timer = window.setTimeout(() => setShown(null), durationMs);
    return () => window.clearTimeout(timer);
  }, [zoom, durationMs]);
  return shown;
}
