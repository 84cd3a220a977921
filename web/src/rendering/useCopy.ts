// Copying to the clipboard with a short-lived confirmation.

import { useCallback, useEffect, useRef, useState } from "react";

export type CopyState = "idle" | "done" | "failed";

export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** `copy(text, tag)` and the state of the last copy, reset after `holdMs`. */
export function useCopy(holdMs = 2000) {
  const [state, setState] = useState<{ state: CopyState; tag: string }>({ state: "idle", tag: "" });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = useCallback(
    async (text: string, tag = "") => {
      const ok = await writeClipboard(text);
      setState({ state: ok ? "done" : "failed", tag });
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setState({ state: "idle", tag: "" }), holdMs);
      return ok;
    },
    [holdMs],
  );
  return { ...state, copy };
}
