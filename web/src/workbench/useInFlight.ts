// One request per intent: an action keyed by what it acts on is ignored while
// the same key is still in flight, so a double click sends one request. The
// set is kept in a ref too, so a second click before the next render is caught.
import { useCallback, useRef, useState } from "react";

export interface InFlight {
  /** Whether the action with this key is running (for disabling its control). */
  has(key: string): boolean;
  /** Runs `action` unless the same key is already running. */
  run(key: string, action: () => Promise<unknown>): Promise<void>;
}

export function useInFlight(): InFlight {
  const running = useRef(new Set<string>());
  const [shown, setShown] = useState<ReadonlySet<string>>(() => new Set());
  const run = useCallback(async (key: string, action: () => Promise<unknown>) => {
    if (running.current.has(key)) return;
    running.current.add(key);
    setShown(new Set(running.current));
    try {
      await action();
    } finally {
      running.current.delete(key);
      setShown(new Set(running.current));
    }
  }, []);
  const has = useCallback((key: string) => shown.has(key), [shown]);
  return { has, run };
}
