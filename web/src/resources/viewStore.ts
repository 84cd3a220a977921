// The library's view state, shared by every library view of the page.

import { useSyncExternalStore } from "react";
import { INITIAL_VIEW, type ViewState } from "./libraryRules";

let state: ViewState = INITIAL_VIEW;
const listeners = new Set<() => void>();

export const libraryView = {
  get: () => state,
  set(next: ViewState) {
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  },
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function useLibraryView(): [ViewState, (next: ViewState) => void] {
  return [useSyncExternalStore(libraryView.subscribe, libraryView.get), libraryView.set];
}
