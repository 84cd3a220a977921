// The client a screen is handed: narrowed to the open conversation, and the
// same object for the same (client, project, conversation), so screens that
// compare clients by identity keep their bindings across renders.

import type { ApiClient } from "../api";

const cache = new WeakMap<ApiClient, Map<string, ApiClient>>();

export function narrowedClient(base: ApiClient, projectId: string | null, conversationId: string | null): ApiClient {
  if (!projectId) return base;
  const key = `${projectId}\u0000${conversationId ?? ""}`;
  let byKey = cache.get(base);
  if (!byKey) {
    byKey = new Map();
    cache.set(base, byKey);
  }
  let client = byKey.get(key);
  if (!client) {
    client = conversationId ? base.forConversation(projectId, conversationId) : base.forProject(projectId);
    byKey.set(key, client);
  }
  return client;
}
