// The document attributes that carry the preferences to the stylesheet, and
// the small rules of mirroring the appearance and window preferences to the
// shell. Pure; `useAppearanceSync` applies them.

import { type Preferences, zoomStep } from "./preferences";

export type Resolved = "light" | "dark";

export const THEME_TRANSITION_MS = 450;
export const ZOOM_INDICATOR_MS = 1_400;

export function resolveTheme(preference: Preferences["theme"], systemDark: boolean): Resolved {
  if (preference === "light" || preference === "dark") return preference;
  return systemDark ? "dark" : "light";
}

/** Every attribute that follows the preferences, except the three theme attributes; null removes one. */
export function preferenceAttributes(p: Preferences, zoomAvailable: boolean): Record<string, string | null> {
  const onOff = (value: boolean) => (value ? "on" : "off");
  return {
    "data-light": p.surfaceLight,
    "data-composer-skin": p.composerSkin,
    "data-activity-trail": p.activityTrail,
    "data-sidebar-beam": p.sidebarBeam,
    "data-fx-palette": p.visualFxPalette,
    "data-reading-width": p.readingWidth,
    "data-density": p.density,
    "data-code-font": p.codeFont,
    "data-tool-detail": p.toolDetail,
    "data-effort-spectrum": onOff(p.effortSpectrum),
    "data-progress-orb": onOff(p.progressOrb),
    "data-font-size": String(p.fontSize),
    "data-code-size": String(p.codeFontSize),
    "data-reduced-motion": p.reduceMotion ? "true" : "false",
    "data-statusbar": p.showStatusBar ? "shown" : "hidden",
    "data-close-behavior": p.closeBehavior,
    "data-close-to-tray": p.closeToTray ? "true" : "false",
    "data-always-on-top": p.alwaysOnTop ? "true" : "false",
    "data-keep-awake": p.keepAwake,
    "data-ui-zoom": String(Math.round(p.uiZoom * 100) / 100),
    "data-zoom-step": zoomAvailable ? null : String(zoomStep(p.uiZoom)),
  };
}

/** Whether a theme change may animate. */
export function themeTransitionAllowed(options: {
  firstRun: boolean;
  reducedMotionAttribute: string | null;
  systemReducedMotion: boolean;
  visible: boolean;
  supported: boolean;
}): boolean {
  return (
    !options.firstRun &&
    options.reducedMotionAttribute !== "true" &&
    !options.systemReducedMotion &&
    options.visible &&
    options.supported
  );
}

/** The metrics the shell gets when the page re-sends them: the attention attributes first, the summary else. */
export function metricsFromDocument(
  attributes: { count: string | null; urgent: string | null },
  summary: { pending: number; activeAgents: number; failures: number },
): { activeAgents: number; attentionCount: number; attentionUrgent: boolean; attentionFailures: number } {
  const parsed = attributes.count === null ? Number.NaN : Number(attributes.count);
  const count = Number.isFinite(parsed) && parsed >= 0 ? Math.floor(parsed) : Math.max(0, Math.floor(summary.pending));
  const urgent =
    attributes.urgent !== null ? attributes.urgent === "1" || attributes.urgent === "true" : count > 0 || summary.failures > 0;
  return {
    activeAgents: Math.max(0, Math.floor(summary.activeAgents)),
    attentionCount: count,
    attentionUrgent: count > 0 && urgent,
    attentionFailures: Math.max(0, Math.floor(summary.failures)),
  };
}

/** The zoom overlay's text and direction. */
export function zoomIndicator(previous: number, next: number): { text: string; direction: "in" | "out" } {
  return { text: `界面缩放 ${Math.round(next * 100)}%`, direction: next >= previous ? "in" : "out" };
}
