// Where the toast stack sits: in the bottom-right corner, lifted above the
// page's areas that toasts must keep clear of (the composer with its send
// button and the pending requests above it) wherever the stack would lie over
// them.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The attribute that marks an area the toasts keep clear of. */
export const TOAST_CLEAR_ATTRIBUTE = "data-toast-clear";

export const TOAST_BASE_BOTTOM = 40;
export const TOAST_RIGHT = 16;
const GAP = 8;

/**
 * The stack's distance from the viewport's bottom edge: `base`, or just above
 * every area it would otherwise cover. Areas without a size (hidden ones) do
 * not count; an area the lifted stack would then meet lifts it again.
 */
export function toastBottom(
  viewport: { width: number; height: number },
  stack: { width: number; height: number },
  areas: readonly Box[],
  base = TOAST_BASE_BOTTOM,
): number {
  const right = viewport.width - TOAST_RIGHT;
  const left = right - stack.width;
  const shown = areas.filter((a) => a.right > a.left && a.bottom > a.top && a.right > left && a.left < right);
  let bottom = base;
  for (let moved = true; moved; ) {
    moved = false;
    const top = viewport.height - bottom - stack.height;
    const lower = viewport.height - bottom;
    for (const area of shown) {
      if (area.top < lower && area.bottom > top) {
        bottom = viewport.height - area.top + GAP;
        moved = true;
      }
    }
  }
  return bottom;
}
