// One lookup per conversation identifier and resolver: chips that show the
// same conversation share the answer, whatever their number.

import type { ConversationRef } from "./references";
import type { ConversationResolver } from "./renderContext";

export type LookupState =
  | { state: "loading" }
  | { state: "resolved"; record: ConversationRef }
  | { state: "missing" };

interface Cache {
  entries: Map<string, LookupState>;
  listeners: Set<() => void>;
}

const caches = new WeakMap<ConversationResolver, Cache>();

/** Lookups started and distinct identifiers asked, for the measurements. */
export const lookupStats = { lookups: 0, ids: new Set<string>() };

function cacheOf(resolver: ConversationResolver): Cache {
  let cache = caches.get(resolver);
  if (!cache) {
    cache = { entries: new Map(), listeners: new Set() };
    caches.set(resolver, cache);
  }
  return cache;
}

export function subscribeLookups(resolver: ConversationResolver, listener: () => void): () => void {
  const cache = cacheOf(resolver);
  cache.listeners.add(listener);
  return () => cache.listeners.delete(listener);
}

/** The state for an identifier, starting its one lookup when none ran yet. */
export function lookupConversation(resolver: ConversationResolver, id: string): LookupState {
  const cache = cacheOf(resolver);
  const known = cache.entries.get(id);
  if (known) return known;
  const loading: LookupState = { state: "loading" };
  cache.entries.set(id, loading);
  lookupStats.lookups += 1;
  lookupStats.ids.add(id);
  const settle = (next: LookupState) => {
    cache.entries.set(id, next);
    for (const l of [...cache.listeners]) l();
  };
  Promise.resolve()
    .then(() => resolver(id))
    .then(
      (record) => settle(record ? { state: "resolved", record } : { state: "missing" }),
      () => settle({ state: "missing" }),
    );
  return loading;
}

export function peekConversation(resolver: ConversationResolver, id: string): LookupState | undefined {
  return caches.get(resolver)?.entries.get(id);
}
