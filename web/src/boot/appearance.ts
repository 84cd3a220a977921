// The appearance as the first-paint script left it, for the readiness report.
// The preferences screens will own these values; until then the document's
// theme and the stored choice are the truth.

export type ThemePreference = "system" | "light" | "dark";

export interface AppearanceSnapshot {
  theme: "light" | "dark";
  themePreference: ThemePreference;
  uiZoom: number;
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

export function storedAppearance(): "light" | "dark" | null {
  const stored = readStorage("tessoric:appearance");
  return stored === "light" || stored === "dark" ? stored : null;
}

export function currentAppearance(): AppearanceSnapshot {
  const attribute = document.documentElement.getAttribute("data-theme");
  const theme = attribute === "dark" || attribute === "light" ? attribute : systemPrefersDark() ? "dark" : "light";
  let uiZoom = 1;
  try {
    const prefs = JSON.parse(readStorage("tessoric:preferences:v1") ?? "null") as { uiZoom?: unknown } | null;
    if (prefs && typeof prefs.uiZoom === "number" && Number.isFinite(prefs.uiZoom)) uiZoom = prefs.uiZoom;
  } catch {
    uiZoom = 1;
  }
  return { theme, themePreference: storedAppearance() ?? "system", uiZoom };
}

/** The entry's fallback when the first-paint script did not run. */
export function ensureDocumentTheme(): void {
  const root = document.documentElement;
  if (root.hasAttribute("data-theme")) return;
  root.setAttribute("data-theme", storedAppearance() ?? (systemPrefersDark() ? "dark" : "light"));
}
