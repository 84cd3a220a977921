// The conversation's right-hand work area: which panel shows, how the area
// shares the window with the transcript, and the layout requests that change
// both (from the shell, the palette, the single-letter keys and the panels).

export const PANELS = ["tasks", "files", "diagrams", "browser", "materials", "team", "git", "snapshots", "reading"] as const;
export type WorkPanelId = (typeof PANELS)[number];

export const PANE_MODES = ["dock", "split", "studio", "full"] as const;
export type PaneMode = (typeof PANE_MODES)[number];

export interface WorkAreaState {
  open: boolean;
  panel: WorkPanelId;
  mode: PaneMode;
  /** The panel's own sub-request ("search" opens the files panel on its search). */
  focus: string | null;
}

export const INITIAL_WORK_AREA: WorkAreaState = { open: false, panel: "files", mode: "dock", focus: null };

export const PANE_MODE_KEY = "tessoric:pane-mode";
export const SAVED_LAYOUT_KEY = "tessoric:saved-workspace-layout";
export const WIDTH_KEY = "tessoric:context-width";

export const WIDTH_MIN = 280;
export const WIDTH_MAX = 1200;
export const WIDTH_STEP = 20;
export const WIDTH_DEFAULT = 440;

/** Names that open a panel under another name (the palette's and the keys' words). */
const ALIASES: Record<string, { panel: WorkPanelId; focus: string | null }> = {
  search: { panel: "files", focus: "search" },
  timeline: { panel: "snapshots", focus: null },
  diff: { panel: "git", focus: null },
};

export type LayoutOutcome =
  | { kind: "state"; state: WorkAreaState }
  | { kind: "save"; saved: string }
  | { kind: "restore" }
  | { kind: "unknown" };

/** What one layout request does to the area. Unknown requests are left to others. */
export function applyLayout(state: WorkAreaState, request: string): LayoutOutcome {
  if (request === "focus") return { kind: "state", state: { ...state, open: false } };
  if (request === "save") return { kind: "save", saved: JSON.stringify({ open: state.open, panel: state.panel, mode: state.mode }) };
  if (request === "restore") return { kind: "restore" };
  if ((PANE_MODES as readonly string[]).includes(request)) return { kind: "state", state: { ...state, mode: request as PaneMode, open: true } };
  if ((PANELS as readonly string[]).includes(request)) return { kind: "state", state: { ...state, panel: request as WorkPanelId, open: true, focus: null } };
  const alias = ALIASES[request];
  if (alias) return { kind: "state", state: { ...state, ...alias, open: true } };
  return { kind: "unknown" };
}

/** A stored layout, or null when it is missing or not one of ours. */
export function readSavedLayout(text: string | null): Pick<WorkAreaState, "open" | "panel" | "mode"> | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (typeof value !== "object" || value === null) return null;
    const panel = value.panel;
    const mode = value.mode;
    if (typeof panel !== "string" || !(PANELS as readonly string[]).includes(panel)) return null;
    if (typeof mode !== "string" || !(PANE_MODES as readonly string[]).includes(mode)) return null;
    return { open: value.open !== false, panel: panel as WorkPanelId, mode: mode as PaneMode };
  } catch {
    return null;
  }
}

export function readPaneMode(text: string | null): PaneMode {
  return text && (PANE_MODES as readonly string[]).includes(text) ? (text as PaneMode) : "dock";
}

/** The stored width, clamped to the range and snapped to its step. */
export function readWidth(text: string | null): number {
  const value = text === null ? NaN : Number(text);
  if (!Number.isFinite(value)) return WIDTH_DEFAULT;
  return clampWidth(value);
}

export function clampWidth(value: number): number {
  const snapped = Math.round(value / WIDTH_STEP) * WIDTH_STEP;
  return Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, snapped));
}

/** Ctrl/Cmd+Shift+\ toggles the studio mode (back to the dock). */
export function toggleStudio(state: WorkAreaState): WorkAreaState {
  return { ...state, open: true, mode: state.mode === "studio" ? "dock" : "studio" };
}
