// Where the toast stack sits: in the bottom-right corner, kept off the page's
// controls that toasts must leave usable. An area marked plainly (the composer
// with its send button and the pending requests above it, the sidebar's
// lists) must not be covered; an area marked "beside" (the actions at the
// right end of a list row) may also be passed on its left, so that the rows
// under the stack keep their buttons in reach. Where there is no room left of
// them the stack goes above or below the rows instead.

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
const ascending = (values: readonly number[]) => [...new Set(values)].sort((a, b) => a - b);

/**
 * The stack's distance from the viewport's bottom and right edges. Places
 * tried, nearest the corner first (lowest, then rightmost): the corner, left
 * of a "beside" area, above or below any area, and their combinations; the
 * first place that covers no area wins. The stack rises above plain areas as
 * far as they need, but to pass row actions it stays in the lower half of the
 * window, where a toast is looked for, rather than over the controls higher
 * up. Where every such place covers some area (a narrow window whose rows
 * fill the height, no room left of their actions) it takes the first place
 * that covers the fewest plain areas (the composer and the like), then the
 * fewest areas at all. Only places that keep the whole stack on screen and no
 * lower than `base` count; areas without a size (hidden ones) do not.
 */
export function toastPlace(
  viewport: { width: number; height: number },
  stack: { width: number; height: number },
  areas: readonly ClearArea[],
  base = TOAST_BASE_BOTTOM,
): ToastPlace {
  const visible = areas.filter(shown);
  const rights = ascending([TOAST_RIGHT, ...visible.filter((a) => a.beside).map((a) => viewport.width - a.left + GAP)]);
  const bottoms = ascending([
    base,
    ...visible.map((a) => viewport.height - a.top + GAP),
    ...visible.map((a) => viewport.height - a.bottom - GAP - stack.height),
  ]).filter((bottom) => bottom >= base && viewport.height - bottom - stack.height >= 0);
  const covered = (bottom: number, right: number) => {
    const left = viewport.width - right - stack.width;
    const top = viewport.height - bottom - stack.height;
    return visible.filter((a) => a.left < viewport.width - right && a.right > left && a.top < viewport.height - bottom && a.bottom > top);
  };
  const lift = bottoms.find((bottom) => covered(bottom, TOAST_RIGHT).every((a) => a.beside)) ?? base;
  const highest = Math.max(lift, viewport.height / 2 - stack.height);
  let fallback: { place: ToastPlace; plain: number; all: number } | null = null;
  for (const bottom of bottoms) {
    if (bottom > highest) break;
    for (const right of rights) {
      if (viewport.width - right - stack.width < 0) continue;
      const over = covered(bottom, right);
      if (over.length === 0) return { bottom, right };
      const plain = over.filter((a) => !a.beside).length;
      if (fallback === null || plain < fallback.plain || (plain === fallback.plain && over.length < fallback.all)) {
        fallback = { place: { bottom, right }, plain, all: over.length };
      }
    }
  }
  return fallback?.place ?? { bottom: base, right: TOAST_RIGHT };
}

/** Props for a list row's actions: toasts pass them on their left and leave them in reach. */
export const ROW_ACTIONS_CLEAR = { [TOAST_CLEAR_ATTRIBUTE]: TOAST_CLEAR_BESIDE } as const;
