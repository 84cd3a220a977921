// The user's interface preferences: their storage keys, the accepted values of
// each, how a stored document is read back, and how a change is merged. Pure:
// the store around it brings storage and the shell.

export const PREFERENCES_KEY = "tessoric:preferences:v1";
export const APPEARANCE_KEY = "tessoric:appearance";
export const NOTIFY_WHEN_AWAY_KEY = "tessoric:notify-when-away";

export const ZOOM_MIN = 0.8;
export const ZOOM_MAX = 1.5;
export const ZOOM_STEP = 0.1;
export const ZOOM_DEFAULT = 1;

export type ThemePreference = "system" | "light" | "dark";
export type CloseBehavior = "ask" | "tray" | "quit";
export type KeepAwakeMode = "off" | "auto" | "on";
export type NoticeCategory = "attention" | "failures" | "completion";

export interface NotificationPrefs {
  attention: boolean;
  failures: boolean;
  completion: boolean;
  sound: boolean;
}

export interface Preferences {
  theme: ThemePreference;
  themePreset: "slate" | "paper" | "iris" | "graphite";
  surfaceLight: "soft" | "off" | "std";
  effortSpectrum: boolean;
  composerSkin: "default" | "glass" | "prism" | "obsidian";
  activityTrail: "off" | "subtle" | "beam" | "aurora";
  sidebarBeam: "off" | "sweep" | "pulse";
  visualFxPalette: "prism" | "aurora" | "neon" | "accent";
  progressOrb: boolean;
  fontSize: 14 | 16 | 18 | 20;
  readingWidth: "standard" | "wide" | "full";
  density: "comfortable" | "compact" | "cozy";
  codeFont: "default" | "cascadia" | "jetbrains" | "system";
  codeFontSize: 12 | 13 | 14 | 15;
  toolDetail: "full" | "concise" | "hidden";
  reduceMotion: boolean;
  showStatusBar: boolean;
  uiZoom: number;
  notifications: NotificationPrefs;
  closeBehavior: CloseBehavior;
  /** Derived: true exactly when the close behaviour is "tray". */
  closeToTray: boolean;
  alwaysOnTop: boolean;
  keepAwake: KeepAwakeMode;
  developerMode: boolean;
}

export type PreferencesPatch = Partial<Omit<Preferences, "notifications">> & {
  notifications?: Partial<NotificationPrefs>;
};

/** Where a change comes from: the shell's event and the host's event are never echoed back. */
export type ChangeSource = "page" | "shell" | "host";

// One-of preferences: the first value is the default.
const CHOICES = {
  theme: ["system", "light", "dark"],
  themePreset: ["slate", "paper", "iris", "graphite"],
  surfaceLight: ["soft", "off", "std"],
  composerSkin: ["default", "glass", "prism", "obsidian"],
  activityTrail: ["off", "subtle", "beam", "aurora"],
  sidebarBeam: ["off", "sweep", "pulse"],
  visualFxPalette: ["prism", "aurora", "neon", "accent"],
  fontSize: [16, 14, 18, 20],
  readingWidth: ["standard", "wide", "full"],
  density: ["comfortable", "compact", "cozy"],
  codeFont: ["default", "cascadia", "jetbrains", "system"],
  codeFontSize: [13, 12, 14, 15],
  toolDetail: ["full", "concise", "hidden"],
  closeBehavior: ["ask", "tray", "quit"],
  keepAwake: ["off", "auto", "on"],
} as const satisfies Partial<Record<keyof Preferences, readonly (string | number)[]>>;

// Flags that are on unless stored as false, and flags that are off unless stored as true.
const ON_UNLESS_FALSE = ["effortSpectrum"] as const;
const OFF_UNLESS_TRUE = ["progressOrb", "reduceMotion", "showStatusBar", "alwaysOnTop", "developerMode"] as const;

export const DEFAULT_NOTIFICATIONS: NotificationPrefs = Object.freeze({
  attention: true,
  failures: true,
  completion: true,
  sound: false,
});

export const DEFAULT_PREFERENCES: Preferences = Object.freeze({
  theme: "system",
  themePreset: "slate",
  surfaceLight: "soft",
  effortSpectrum: true,
  composerSkin: "default",
  activityTrail: "off",
  sidebarBeam: "off",
  visualFxPalette: "prism",
  progressOrb: false,
  fontSize: 16,
  readingWidth: "standard",
  density: "comfortable",
  codeFont: "default",
  codeFontSize: 13,
  toolDetail: "full",
  reduceMotion: false,
  showStatusBar: false,
  uiZoom: ZOOM_DEFAULT,
  notifications: DEFAULT_NOTIFICATIONS,
  closeBehavior: "ask",
  closeToTray: false,
  alwaysOnTop: false,
  keepAwake: "off",
  developerMode: false,
});

function choice<K extends keyof typeof CHOICES>(key: K, value: unknown): (typeof CHOICES)[K][number] {
  const accepted = CHOICES[key] as readonly unknown[];
  return (accepted.includes(value) ? value : accepted[0]) as (typeof CHOICES)[K][number];
}

export function isCloseBehavior(value: unknown): value is CloseBehavior {
  return value === "ask" || value === "tray" || value === "quit";
}

export function isKeepAwakeMode(value: unknown): value is KeepAwakeMode {
  return value === "off" || value === "auto" || value === "on";
}

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === "system" || value === "light" || value === "dark";
}

const round2 = (value: number): number => Math.round(value * 100) / 100;

/** A finite number clamped to the zoom range and rounded to two decimals; anything else is 1. */
export function normalizeZoom(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return ZOOM_DEFAULT;
  return round2(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value)));
}

/** The stylesheet's zoom step: the zoom in tenths, times ten, kept within 80 to 150. */
export function zoomStep(zoom: number): number {
  return Math.min(150, Math.max(80, Math.round(zoom * 10) * 10));
}

export function normalizeNotifications(value: unknown, base: NotificationPrefs = DEFAULT_NOTIFICATIONS): NotificationPrefs {
  const source = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const flag = (key: keyof NotificationPrefs) => {
    if (!(key in source)) return base[key];
    return key === "sound" ? source[key] === true : source[key] !== false;
  };
  return { attention: flag("attention"), failures: flag("failures"), completion: flag("completion"), sound: flag("sound") };
}

/** Normalises one preference value by the table; `undefined` for a key that is not a preference. */
function normalizeValue(key: keyof Preferences, value: unknown): unknown {
  if (key in CHOICES) return choice(key as keyof typeof CHOICES, value);
  if ((ON_UNLESS_FALSE as readonly string[]).includes(key)) return value !== false;
  if ((OFF_UNLESS_TRUE as readonly string[]).includes(key)) return value === true;
  if (key === "uiZoom") return normalizeZoom(value);
  if (key === "notifications") return normalizeNotifications(value);
  return undefined;
}

export interface StoredPreferences {
  /** The text under the preferences key, or null when absent. */
  preferences: string | null;
  /** The text under the appearance key, or null when absent. */
  appearance: string | null;
}

export interface LoadedPreferences {
  preferences: Preferences;
  persisted: boolean;
}

/**
 * Reads the stored document. Unknown or invalid values fall back to their
 * defaults; the close behaviour falls back to the host's default, then to the
 * legacy `closeToTray` flag. An unreadable document yields the defaults and
 * `persisted` false.
 */
export function loadPreferences(stored: StoredPreferences | null, hostCloseBehavior?: unknown): LoadedPreferences {
  if (stored === null) return { preferences: DEFAULT_PREFERENCES, persisted: false };
  let raw: unknown;
  try {
    raw = JSON.parse(stored.preferences ?? "{}");
  } catch {
    return { preferences: DEFAULT_PREFERENCES, persisted: false };
  }
  const source = raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(DEFAULT_PREFERENCES) as (keyof Preferences)[]) {
    if (key === "theme" || key === "closeBehavior" || key === "closeToTray") continue;
    out[key] = normalizeValue(key, source[key]);
  }
  out.theme = stored.appearance === "light" || stored.appearance === "dark" ? stored.appearance : "system";
  let behavior: CloseBehavior;
  if (isCloseBehavior(source.closeBehavior)) behavior = source.closeBehavior;
  else if (isCloseBehavior(hostCloseBehavior)) behavior = hostCloseBehavior;
  else behavior = source.closeToTray === true ? "tray" : "ask";
  out.closeBehavior = behavior;
  out.closeToTray = behavior === "tray";
  return { preferences: Object.freeze(out) as unknown as Preferences, persisted: true };
}

export interface MergeResult {
  preferences: Preferences;
  /** The close behaviour should be told to the shell. */
  sendCloseBehavior: boolean;
}

/**
 * Merges a change. `hostBehavior` is the behaviour the host's close-behaviour
 * event carried while that event is still being applied: a `closeToTray`
 * matching it does not turn the behaviour into "tray" or "ask".
 */
export function mergePreferences(
  current: Preferences,
  patch: PreferencesPatch,
  source: ChangeSource,
  hostBehavior: CloseBehavior | null = null,
): MergeResult {
  const out: Record<string, unknown> = { ...current };
  for (const key of Object.keys(patch) as (keyof PreferencesPatch)[]) {
    const value = patch[key];
    if (value === undefined || key === "closeBehavior" || key === "closeToTray") continue;
    if (key === "notifications") out.notifications = normalizeNotifications(value, current.notifications);
    else if (key in DEFAULT_PREFERENCES) out[key] = normalizeValue(key, value);
  }
  let behavior = current.closeBehavior;
  if (patch.closeBehavior !== undefined) {
    behavior = choice("closeBehavior", patch.closeBehavior);
  } else if (typeof patch.closeToTray === "boolean") {
    const hostSaysSame = hostBehavior !== null && (hostBehavior === "tray") === patch.closeToTray;
    if (!hostSaysSame) behavior = patch.closeToTray ? "tray" : "ask";
  }
  out.closeBehavior = behavior;
  out.closeToTray = behavior === "tray";
  const touchedClose = patch.closeBehavior !== undefined || patch.closeToTray !== undefined;
  return {
    preferences: Object.freeze(out) as unknown as Preferences,
    sendCloseBehavior: touchedClose && behavior !== current.closeBehavior && source === "page",
  };
}

/** What is written back: every preference but the theme as JSON, and the fixed theme (null for "system"). */
export function serializePreferences(prefs: Preferences): { preferences: string; appearance: string | null } {
  const { theme, ...rest } = prefs;
  return { preferences: JSON.stringify(rest), appearance: theme === "system" ? null : theme };
}

/**
 * The preference change that a `desktop:prefs-changed` payload (or the bridge's
 * bootstrap stand-in for one, or a window-preferences reply) carries; null when
 * it carries none.
 */
export function prefsFromShell(payload: unknown): PreferencesPatch | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const patch: PreferencesPatch = {};
  if (isCloseBehavior(p.closeBehavior)) patch.closeBehavior = p.closeBehavior;
  if (typeof p.alwaysOnTop === "boolean") patch.alwaysOnTop = p.alwaysOnTop;
  if (isKeepAwakeMode(p.keepAwake)) patch.keepAwake = p.keepAwake;
  return Object.keys(patch).length > 0 ? patch : null;
}
