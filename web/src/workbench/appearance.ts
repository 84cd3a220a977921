// Keeps the document in the user's appearance after the first paint: the
// theme attributes the stylesheet reads, and the interface zoom (the shell
// zooms its web view; a browser tab scales the page's root).

import { useEffect, useState } from "react";
import { desktopCommands } from "../bridge/desktopBridge";
import type { Preferences } from "../preferences/preferences";
import { systemPrefersDark } from "../boot/appearance";

export function resolvedTheme(theme: Preferences["theme"], systemDark: boolean): "light" | "dark" {
  return theme === "light" || theme === "dark" ? theme : systemDark ? "dark" : "light";
}

function useSystemDark(): boolean {
  const [dark, setDark] = useState(systemPrefersDark);
  useEffect(() => {
    let query: MediaQueryList | null = null;
    try {
      query = window.matchMedia("(prefers-color-scheme: dark)");
    } catch {
      return;
    }
    const change = () => setDark(query?.matches ?? false);
    query.addEventListener?.("change", change);
    return () => query?.removeEventListener?.("change", change);
  }, []);
  return dark;
}

export function useDocumentAppearance(prefs: Preferences, desktop: boolean): "light" | "dark" {
  const systemDark = useSystemDark();
  const theme = resolvedTheme(prefs.theme, systemDark);
  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-theme", theme);
    root.setAttribute("data-theme-preset", prefs.themePreset);
    root.setAttribute("data-light", prefs.surfaceLight);
    root.setAttribute("data-density", prefs.density);
    root.setAttribute("data-reduced-motion", prefs.reduceMotion ? "true" : "false");
    const meta = document.querySelector('meta[name="theme-color"]');
    meta?.setAttribute("content", theme === "dark" ? "#0e0e10" : "#fcfcfd");
  }, [theme, prefs.themePreset, prefs.surfaceLight, prefs.density, prefs.reduceMotion]);
  useEffect(() => {
    if (desktop) {
      desktopCommands.setAppearance(prefs.theme, theme, prefs.uiZoom);
      return;
    }
    const root = document.documentElement as HTMLElement & { style: CSSStyleDeclaration & { zoom?: string } };
    root.style.zoom = prefs.uiZoom === 1 ? "" : String(prefs.uiZoom);
  }, [desktop, prefs.theme, theme, prefs.uiZoom]);
  return theme;
}
