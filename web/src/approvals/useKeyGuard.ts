// The confirmation guard of approvals: Enter and Space (and repeated keys)
// during the first 350 ms after an approval appears or changes are swallowed
// with a notice; keyboard activation is handled here so the browser's own
// click on Enter or Space never bypasses it.

import { type KeyboardEvent, type MouseEvent, useCallback, useEffect, useRef, useState } from "react";
import { guardKey } from "./approvalRules";

export function useKeyGuard(identity: string, notice: string) {
  const shownAt = useRef(Date.now());
  const [ignored, setIgnored] = useState<string | null>(null);
  useEffect(() => {
    shownAt.current = Date.now();
    setIgnored(null);
  }, [identity]);

  /** For a confirming button: Enter and Space confirm only after the guard time. */
  const buttonKeys = useCallback(
    (confirm: () => void) => ({
      onKeyDown(event: KeyboardEvent<HTMLElement>) {
        if (event.key !== "Enter" && event.key !== " " && !event.repeat) return;
        const verdict = guardKey({ key: event.key, repeat: event.repeat, ctrlKey: event.ctrlKey, metaKey: event.metaKey }, shownAt.current, Date.now());
        if (verdict === "pass") return;
        event.preventDefault();
        if (verdict === "ignored") setIgnored(notice);
        else if (verdict === "confirm") {
          setIgnored(null);
          confirm();
        }
      },
      onKeyUp(event: KeyboardEvent<HTMLElement>) {
        if (event.key === " ") event.preventDefault();
      },
      onClick(event: MouseEvent<HTMLElement>) {
        // Keyboard clicks (detail 0) were decided in onKeyDown.
        if (event.detail === 0) return;
        confirm();
      },
    }),
    [notice],
  );

  /** For a text field marked as a confirmation chord: Ctrl or Cmd+Enter confirms after the guard time. */
  const chordKeys = useCallback(
    (confirm: () => void) => (event: KeyboardEvent<HTMLElement>) => {
      if (event.key !== "Enter" || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const verdict = guardKey(
        { key: "Enter", repeat: event.repeat, ctrlKey: event.ctrlKey, metaKey: event.metaKey, inTextField: true, chordField: true },
        shownAt.current,
        Date.now(),
      );
      if (verdict === "ignored") setIgnored(notice);
      else if (verdict === "confirm") confirm();
    },
    [notice],
  );

  return { ignored, buttonKeys, chordKeys };
}
