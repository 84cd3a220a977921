// The global shortcuts as a window listener.

import { useEffect, useRef } from "react";
import { ALWAYS_ACTIVE, LEFT_TO_SCREENS, matchShortcut, type ShortcutId } from "./shortcuts";

export function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

/** A dialog or a menu is open. */
export function overlayOpen(): boolean {
  return document.querySelector('dialog[open], [role="menu"], [role="dialog"]:not(dialog)') !== null;
}

export function useShortcuts(mac: boolean, locked: boolean, handle: (id: ShortcutId, event: KeyboardEvent) => boolean) {
  const latest = useRef({ handle, locked });
  latest.current = { handle, locked };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const id = matchShortcut(event, mac);
      if (!id || LEFT_TO_SCREENS.has(id)) {
        // "?" outside editable fields opens the guide too.
        if (!id && event.key === "?" && !event.ctrlKey && !event.metaKey && !event.altKey && !isEditable(event.target) && !overlayOpen()) {
          if (latest.current.handle("shortcutsHelp", event)) event.preventDefault();
        }
        return;
      }
      if (overlayOpen() && !ALWAYS_ACTIVE.has(id)) return;
      if (latest.current.locked && !ALWAYS_ACTIVE.has(id)) return;
      if (latest.current.handle(id, event)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [mac]);
}
