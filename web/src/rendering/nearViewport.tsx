// Rendering what is near the viewport: a scrolling view (the transcript)
// provides one intersection observer, and a card's costly content renders once
// it comes within a margin of the view, staying rendered after that. Until
// then a placeholder of about the same height stands in; the content renders
// as a transition, so that React can yield between cards. Outside such a view,
// or without intersection observers, everything renders at once.

import { createContext, startTransition, useContext, useEffect, useState, type RefObject } from "react";

export interface NearViewport {
  /** Calls `near` once the element comes within the margin; answers the unobserve. */
  observe: (element: Element, near: () => void) => () => void;
}

export const NearViewportContext = createContext<NearViewport | null>(null);

/**
 * The observer of a scrolling element, `margin` pixels above and below its
 * view; the element is asked for when the first card is observed (after it is
 * in the document).
 */
export function createNearViewport(root: () => Element | null, margin: number): NearViewport | null {
  if (typeof IntersectionObserver === "undefined") return null;
  const waiting = new Map<Element, () => void>();
  let observer: IntersectionObserver | null = null;
  const made = () =>
    (observer ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const near = waiting.get(entry.target);
          waiting.delete(entry.target);
          observer!.unobserve(entry.target);
          near?.();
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
export function useNearViewport(ref: RefObject<Element | null>): boolean {
  const viewport = useContext(NearViewportContext);
  const [near, setNear] = useState(viewport === null);
  useEffect(() => {
    const element = ref.current;
    if (near || !viewport || !element) return;
    // Coming near renders in the background, a slice at a time; locating renders at once.
    const approach = () => startTransition(() => setNear(true));
    const show = () => setNear(true);
    const unobserve = viewport.observe(element, approach);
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
