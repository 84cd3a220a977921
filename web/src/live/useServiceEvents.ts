// React bindings of the service event stream for screens that listen to a
// topic directly or show the stream's status.

import { useEffect, useRef, useSyncExternalStore } from "react";
import { serviceEvents, type ServiceStreamStatus, type TopicPayload } from "./serviceEvents";

/** Calls the latest `listener` for each event of `topic` while `enabled`. */
export function useServiceTopic(topic: string, listener: (payload: TopicPayload) => void, enabled = true): void {
  const latest = useRef(listener);
  latest.current = listener;
  useEffect(() => {
    if (!enabled) return undefined;
    return serviceEvents().subscribeTopic(topic, (payload) => latest.current(payload));
  }, [topic, enabled]);
}

export function useServiceStreamStatus(): ServiceStreamStatus {
  const stream = serviceEvents();
  return useSyncExternalStore(
    (onChange) => stream.subscribeStatus(onChange),
    () => stream.getStatus(),
    () => stream.getStatus(),
  );
}
