// The page's own start-up phases, written once to the console when the
// workbench is ready, as one line: "tessoric:page-phases" and a JSON record of
// wall-clock instants (milliseconds since the epoch), so that a measurement
// outside the page can set them against the moment it started the program.
// The same line comes from every host (the shell, a bare web view, a
// browser), which makes it the one ready signal they are compared on.

export const PAGE_PHASES_PREFIX = "tessoric:page-phases";

export interface PagePhases {
  /** The document's response has arrived. */
  served: number | null;
  /** The entry script's response has arrived. */
  bundle: number | null;
  /** The entry script and everything it imports have run. */
  evaluated: number | null;
  /** The first frame with content. */
  paint: number | null;
  /** The workbench is drawn (`data-app-ready`). */
  ready: number;
}

/** What the phases are read from: a slice of the Performance interface. */
export interface PhaseTimeline {
  timeOrigin: number;
  now(): number;
  getEntriesByType(type: string): readonly PerformanceEntryLike[];
}

export interface PerformanceEntryLike {
  name: string;
  startTime: number;
  responseEnd?: number;
}

let evaluatedAt: number | null = null;

/** Called by the entry once its imports have run. */
export function markEvaluated(timeline: Pick<PhaseTimeline, "now"> = performance): void {
  if (evaluatedAt === null) evaluatedAt = timeline.now();
}

/** The phases as instants since the epoch; a phase the host does not expose is null. */
export function collectPagePhases(
  timeline: PhaseTimeline,
  entryScript: string | null,
  evaluated: number | null,
): PagePhases {
  const at = (relative: number | null | undefined) =>
    typeof relative === "number" && Number.isFinite(relative) && relative > 0
      ? Math.round((timeline.timeOrigin + relative) * 10) / 10
      : null;
  const navigation = timeline.getEntriesByType("navigation")[0];
  const script = entryScript ? timeline.getEntriesByType("resource").find((entry) => entry.name === entryScript) : undefined;
  const paints = timeline.getEntriesByType("paint");
  const paint = paints.find((entry) => entry.name === "first-contentful-paint") ?? paints.find((entry) => entry.name === "first-paint");
  return {
    served: at(navigation?.responseEnd),
    bundle: at(script?.responseEnd),
    evaluated: at(evaluated),
    paint: at(paint?.startTime),
    ready: at(timeline.now()) ?? Math.round(timeline.timeOrigin),
  };
}

/** Writes the phases line; never throws. */
export function reportPagePhases(): void {
  try {
    const entry = document.querySelector<HTMLScriptElement>('script[type="module"][src]');
    const phases = collectPagePhases(performance, entry ? entry.src : null, evaluatedAt);
    console.info(`${PAGE_PHASES_PREFIX} ${JSON.stringify(phases)}`);
  } catch {
    // A host without the performance timeline simply has no phases.
  }
}
