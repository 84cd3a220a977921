// Re-reading a sign-in flow while it waits on the user in another window: on a
// timer (slower while the service stream is live), at once on the stream's
// topics that may carry its outcome, and when the page is shown again; never
// while the page is hidden.

import { useEffect, useRef } from "react";
import { useServiceStreamStatus, useServiceTopic } from "./useServiceEvents";

export interface FlowPolling {
  /** Whether the flow is waiting; nothing is read otherwise. */
  active: boolean;
  /** The timer's period for the stream's state (live or not). */
  intervalMs(streamLive: boolean): number;
  /**
   * Which pages a timed read needs: "visible" only reads a page that says it is
   * visible; "not-hidden" also reads one in any state other than hidden.
   */
  timerReadsWhen: "visible" | "not-hidden";
}

/** Topics after which a waiting flow may have moved on. */
export const FLOW_TOPICS = ["operation", "agents", "resync"] as const;

const visible = () => document.visibilityState === "visible";

/** Calls the latest `read` while the flow is `active`, as described above. */
export function useFlowPolling(read: () => void, { active, intervalMs, timerReadsWhen }: FlowPolling): void {
  const latest = useRef(read);
  latest.current = read;
  const period = intervalMs(useServiceStreamStatus() === "live");

  const onTopic = () => {
    if (visible()) latest.current();
  };
  useServiceTopic(FLOW_TOPICS[0], onTopic, active);
  useServiceTopic(FLOW_TOPICS[1], onTopic, active);
  useServiceTopic(FLOW_TOPICS[2], onTopic, active);

  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => {
      if (timerReadsWhen === "visible" ? visible() : document.visibilityState !== "hidden") latest.current();
    }, period);
    const onVisible = () => {
      if (visible()) latest.current();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [active, period, timerReadsWhen]);
}
