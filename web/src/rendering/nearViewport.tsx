// Rendering what is near the viewport: a scrolling view (the transcript)
// provides one intersection observer, and a card's costly content (or a piece
// of a long message) renders once it comes within a margin of the view,
// staying rendered after that. Until then a placeholder of about the same
// height stands in. What came near renders nearest first, one piece after
// another in tasks of a few milliseconds, so that opening a long conversation
// never holds the page. Outside such a view, or without intersection
// observers, everything renders at once.

import { createContext, useContext, useEffect, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

export interface NearViewport {
  /** Calls `near` once the element comes within the margin; answers the unobserve. */
  observe: (element: Element, near: () => void) => () => void;
}

export const NearViewportContext = createContext<NearViewport | null>(null);

/** Pieces keep being rendered in one task while it has run less than this. */
const TASK_BUDGET_MS = 8;

/**
 * A queue of renders, run nearest first in short tasks; each render commits
 * on its own. Answers the function that queues one.
 */
export function renderQueue(run: (render: () => void) => void = (render) => flushSync(render)) {
  const waiting: { distance: number; render: () => void }[] = [];
  let scheduled = false;
  const pump = () => {
    scheduled = false;
    const started = performance.now();
    while (waiting.length && performance.now() - started < TASK_BUDGET_MS) {
      let nearest = 0;
      for (let i = 1; i < waiting.length; i++) if (waiting[i].distance < waiting[nearest].distance) nearest = i;
      const [next] = waiting.splice(nearest, 1);
      run(next.render);
    }
    if (waiting.length) schedule();
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(pump, 0);
  };
  return (render: () => void, distance: number) => {
    waiting.push({ distance, render });
    schedule();
  };
}

/**
 * The observer of a scrolling element, `margin` pixels above and below its
 * view; the element is asked for when the first card is observed (after it is
 * in the document).
 */
export function createNearViewport(root: () => Element | null, margin: number): NearViewport | null {
  if (typeof IntersectionObserver === "undefined") return null;
  const waiting = new Map<Element, () => void>();
  const queue = renderQueue();
  let observer: IntersectionObserver | null = null;
  const made = () =>
    (observer ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const target = entry.target;
          const near = waiting.get(target);
          observer!.unobserve(target);
          if (!near) continue;
          const box = entry.boundingClientRect;
          const view = entry.rootBounds;
          const distance = view ? Math.max(0, view.top - box.bottom, box.top - view.bottom) : 0;
          // A piece that went away (or was revealed) meanwhile is not rendered.
          queue(() => {
            if (waiting.get(target) !== near) return;
            waiting.delete(target);
            near();
          }, distance);
        }
      },
      { root: root(), rootMargin: `${margin}px 0px` },
    ));
  return {
    observe(element, near) {
      waiting.set(element, near);
      made().observe(element);
      return () => {
        waiting.delete(element);
        observer?.unobserve(element);
      };
    },
  };
}

/** The event that asks an entry to render its content at once (locating it). */
export const REVEAL_EVENT = "tessoric:transcript-reveal";

/** Whether the element's content should render: true once it came near the view. */
export function useNearViewport(ref: RefObject<Element | null>, atOnce = false): boolean {
  const viewport = useContext(NearViewportContext);
  const [near, setNear] = useState(viewport === null || atOnce);
  useEffect(() => {
    const element = ref.current;
    if (near || !viewport || !element) return;
    // Coming near renders in its turn (the viewport's queue); locating renders at once.
    const show = () => setNear(true);
    const unobserve = viewport.observe(element, show);
    const entry = element.closest("[data-transcript-anchor]");
    entry?.addEventListener(REVEAL_EVENT, show);
    return () => {
      unobserve();
      entry?.removeEventListener(REVEAL_EVENT, show);
    };
  }, [near, viewport, ref]);
  return near || viewport === null;
}

/** About the rendered height of a Markdown text, for its placeholder. */
export function estimatedHeight(text: string): number {
  let lines = 0;
  let fence = 0;
  let inFence = false;
  for (const line of text.split("\n")) {
    if (/^\s*(```|~~~)/.test(line)) {
      if (inFence) lines += Math.min(fence, 18) + 2;
      inFence = !inFence;
      fence = 0;
      continue;
    }
    if (inFence) fence += 1;
    else lines += Math.max(1, Math.ceil(line.length / 60));
  }
  if (inFence) lines += Math.min(fence, 18) + 2;
  return Math.min(2400, Math.max(1, lines) * 22);
}
