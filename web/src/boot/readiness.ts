// Readiness: the page tells the shell once the workbench is drawn, which lets
// the shell reveal its hidden window. Scheduling and the DOM come in as
// functions so the loop can be driven frame by frame in tests.

import { desktopCommands } from "../bridge/desktopBridge";
import { currentAppearance } from "./appearance";
import { reportPagePhases } from "./pagePhases";

export const READINESS_FRAMES = 120;

export interface ReadinessDeps {
  desktop: boolean;
  nextFrame(callback: () => void): void;
  /** Whether a `main` and a `button` are drawn inside "root". */
  isDrawn(): boolean;
  markReady(): void;
  report(smokeDomReady: boolean): void;
}

/**
 * Looks for the drawn workbench on each frame; in desktop mode it keeps
 * looking for at most READINESS_FRAMES frames, then marks the document ready
 * and reports whether it found the workbench.
 */
export function watchWorkbenchReadiness(deps: ReadinessDeps): () => void {
  let frames = 0;
  let cancelled = false;
  const look = () => {
    if (cancelled) return;
    frames += 1;
    const drawn = deps.isDrawn();
    if (!drawn && deps.desktop && frames < READINESS_FRAMES) {
      deps.nextFrame(look);
      return;
    }
    deps.markReady();
    if (deps.desktop) deps.report(drawn);
  };
  deps.nextFrame(look);
  return () => {
    cancelled = true;
  };
}

export function workbenchDrawn(doc: Document = document): boolean {
  const scope: ParentNode = doc.getElementById("root") ?? doc;
  return scope.querySelector("main") !== null && scope.querySelector("button") !== null;
}

export function reportAppReady(smokeDomReady: boolean): void {
  desktopCommands.appReady({ ...currentAppearance(), smokeDomReady });
}

/** The page's readiness watch with the real frame clock and document. */
export function startWorkbenchReadiness(desktop: boolean): () => void {
  return watchWorkbenchReadiness({
    desktop,
    nextFrame: (callback) => requestAnimationFrame(callback),
    isDrawn: () => workbenchDrawn(),
    markReady: () => {
      document.documentElement.setAttribute("data-app-ready", "true");
      reportPagePhases();
    },
    report: reportAppReady,
  });
}
