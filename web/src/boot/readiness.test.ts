import { describe, expect, it } from "vitest";
import { READINESS_FRAMES, watchWorkbenchReadiness } from "./readiness";

/** Drives the loop one frame at a time; `drawnAt` is the frame the workbench appears on. */
function run(desktop: boolean, drawnAt: number | null) {
  const queue: (() => void)[] = [];
  let frame = 0;
  const log: string[] = [];
  watchWorkbenchReadiness({
    desktop,
    nextFrame: (cb) => queue.push(cb),
    isDrawn: () => drawnAt !== null && frame >= drawnAt,
    markReady: () => log.push("ready"),
    report: (found) => log.push(`report:${found}`),
  });
  while (queue.length) {
    frame += 1;
    queue.shift()!();
  }
  return { frames: frame, log };
}

describe("workbench readiness", () => {
  it.each<[string, boolean, number | null, number, string[]]>([
    ["desktop, drawn at once", true, 1, 1, ["ready", "report:true"]],
    ["desktop, drawn on the tenth frame", true, 10, 10, ["ready", "report:true"]],
    ["desktop, never drawn", true, null, READINESS_FRAMES, ["ready", "report:false"]],
    ["browser, never drawn: marks ready without a report", false, null, 1, ["ready"]],
  ])("%s", (_, desktop, drawnAt, frames, log) => {
    expect(run(desktop, drawnAt)).toEqual({ frames, log });
  });
});
