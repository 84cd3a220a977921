// Where the toast stack sits: in the bottom-right corner, kept off the page's
// controls that toasts must leave usable. An area marked plainly (the composer
// with its send button and the pending requests above it) lifts the stack
// above it; an area marked "beside" (the actions at the right end of a list
// row) moves the stack to its left, so that the rows under the stack keep
// their buttons in reach.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** An area to keep clear of; `beside` areas are passed on their left instead of above. */
export interface ClearArea extends Box {
  beside?: boolean;
}

/** The attribute that marks an area the toasts keep clear of; its value "beside" passes it on the left. */
export const TOAST_CLEAR_ATTRIBUTE = "data-toast-clear";
export const TOAST_CLEAR_BESIDE = "beside";

export const TOAST_BASE_BOTTOM = 40;
export const TOAST_RIGHT = 16;
const GAP = 8;

export interface ToastPlace {
  bottom: number;
  right: number;
}

const shown = (a: Box) => a.right > a.left && a.bottom > a.top;

/** Lifts the stack above every plain area it would cover, from `base`, in the corner. */
function lifted(viewport: { width: number; height: number }, stack: { width: number; height: number }, areas: readonly Box[], base: number): number {
  const right = viewport.width - TOAST_RIGHT;
  const left = right - stack.width;
  const column = areas.filter((a) => a.right > left && a.left < right);
  let bottom = base;
  for (let moved = true; moved; ) {
    moved = false;
    const top = viewport.height - bottom - stack.height;
    const lower = viewport.height - bottom;
    for (const area of column) {
      if (area.top < lower && area.bottom > top) {
        bottom = viewport.height - area.top + GAP;
        moved = true;
      }
    }
  }
  return bottom;
}

/**
 * The stack's distance from the viewport's bottom and right edges: the corner,
 * or moved off every area it would otherwise cover (left of "beside" areas,
 * above the others; a place reached that way that meets another area moves
 * again). Areas without a size (hidden ones) do not count. When no such place
 * keeps the whole stack on screen, "beside" areas are ignored and the stack
 * only rises above the others.
 */
export function toastPlace(
  viewport: { width: number; height: number },
  stack: { width: number; height: number },
  areas: readonly ClearArea[],
  base = TOAST_BASE_BOTTOM,
): ToastPlace {
  const visible = areas.filter(shown);
  let place = { bottom: base, right: TOAST_RIGHT };
  const fits = () => viewport.width - place.right - stack.width >= 0 && viewport.height - place.bottom - stack.height >= 0;
  for (let moved = true; moved && fits(); ) {
    moved = false;
    const right = viewport.width - place.right;
    const left = right - stack.width;
    const lower = viewport.height - place.bottom;
    const top = lower - stack.height;
    for (const area of visible) {
      if (!(area.left < right && area.right > left && area.top < lower && area.bottom > top)) continue;
      if (area.beside) place = { ...place, right: viewport.width - area.left + GAP };
      else place = { ...place, bottom: viewport.height - area.top + GAP };
      moved = true;
      break;
    }
  }
  if (fits()) return place;
  return {
    bottom: lifted(
      viewport,
      stack,
      visible.filter((a) => !a.beside),
      base,
    ),
    right: TOAST_RIGHT,
  };
}

/** Props for a list row's actions: toasts pass them on their left and leave them in reach. */
export const ROW_ACTIONS_CLEAR = { [TOAST_CLEAR_ATTRIBUTE]: TOAST_CLEAR_BESIDE } as const;
