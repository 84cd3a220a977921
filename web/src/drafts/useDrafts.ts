// React bindings of the draft store.

import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import { clientKey } from "../api/clients";
import type { DraftKind } from "./draftKinds";
import { draftStore, type DraftClient, type DraftScopeRef, type DraftStore } from "./draftStore";

/**
 * Binds a conversation's drafts to its client while the calling screen is shown. A client of the
 * same binding (origin, token, project, conversation) made on a later render changes nothing.
 */
export function useDraftScope(
  ref: DraftScopeRef,
  client: DraftClient | null,
  enabled: boolean,
  label?: string,
  store: DraftStore = draftStore,
): void {
  const { projectId, conversationId } = ref;
  const latest = useRef(client);
  latest.current = client;
  const binding = clientKey(client) ?? client;
  useEffect(
    () => store.activate({ projectId, conversationId }, latest.current, enabled, label),
    [store, projectId, conversationId, binding, enabled, label],
  );
}

/** The current value of one draft and its updater. */
export function useDraft<T>(
  ref: DraftScopeRef,
  kind: DraftKind,
  key = "main",
  store: DraftStore = draftStore,
): [T, (change: (old: T) => T) => void] {
  const { projectId, conversationId } = ref;
  const value = useSyncExternalStore(
    store.subscribe,
    () => store.read({ projectId, conversationId }, kind, key) as T,
    () => store.read({ projectId, conversationId }, kind, key) as T,
  );
  const update = useCallback(
    (change: (old: T) => T) => store.update({ projectId, conversationId }, kind, (old) => change(old as T), key),
    [store, projectId, conversationId, kind, key],
  );
  return [value, update];
}
