// Rules of the window chrome (the title bar when the window has no system
// frame): which presses drag the window and which toggle maximize.

import type { ResizeDirection } from "../bridge/desktopBridge";

/** Window controls from the shell's bridge or an injected host. */
export interface WindowControlsApi {
  minimize(): unknown;
  toggleMaximize(): unknown;
  close(): unknown;
  startDragging(): unknown;
  startResizeDragging?(direction: ResizeDirection): unknown;
  isMaximized?(): unknown;
}

const INTERACTIVE =
  'button, a[href], input, textarea, select, summary, [role="button"], [role="tab"], [role="menuitem"], [contenteditable=""], [contenteditable="true"], [data-no-window-drag="true"]';

/** Whether a press on this element belongs to a control rather than the window. */
export function isInteractiveTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== "function") return false;
  return (target as Element).closest(INTERACTIVE) !== null;
}

export interface Press {
  time: number;
  screenX: number;
  screenY: number;
  /** The browser's click count. */
  detail: number;
}

export const DOUBLE_PRESS_MIN_MS = 15;
export const DOUBLE_PRESS_MAX_MS = 340;
export const DOUBLE_PRESS_SLOP_PX = 6;
export const TOGGLE_GUARD_MS = 160;

/**
 * A second click, or a press 15 to 340 ms after the remembered one within 6
 * pixels on both axes, toggles maximize (and forgets the press); any other
 * press is remembered and starts a drag.
 */
export function classifyPress(previous: Press | null, press: Press): { action: "toggle" | "drag"; remember: Press | null } {
  if (press.detail >= 2) return { action: "toggle", remember: null };
  if (previous) {
    const elapsed = press.time - previous.time;
    const near =
      Math.abs(press.screenX - previous.screenX) <= DOUBLE_PRESS_SLOP_PX &&
      Math.abs(press.screenY - previous.screenY) <= DOUBLE_PRESS_SLOP_PX;
    if (elapsed > DOUBLE_PRESS_MIN_MS && elapsed <= DOUBLE_PRESS_MAX_MS && near) return { action: "toggle", remember: null };
  }
  return { action: "drag", remember: press };
}

export const RESIZE_EDGES: { edge: string; direction: ResizeDirection }[] = [
  { edge: "n", direction: "North" },
  { edge: "s", direction: "South" },
  { edge: "w", direction: "West" },
  { edge: "e", direction: "East" },
  { edge: "nw", direction: "NorthWest" },
  { edge: "ne", direction: "NorthEast" },
  { edge: "sw", direction: "SouthWest" },
  { edge: "se", direction: "SouthEast" },
];
