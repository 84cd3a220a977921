// Service clients that stay the same object for the same binding.
//
// Screens narrow the workbench's client while they render; the draft store and
// the feed views bind to the client they are handed. A binding is the origin,
// the token, the project and the conversation: `serviceClient` and the
// narrowing methods hand back the one client of a binding, and `sameClient`
// compares two clients by their binding, so a screen that renders again keeps
// its drafts and feed instead of starting them over.

import { ApiClient } from "./client";
import { ClientCache } from "./clientCache";
import { ApiCore } from "./core";

const roots = new ClientCache<ApiClient>(8);

/**
 * The workbench's client for this token and origin: the same object while they stay the same
 * (the platform's fetch as transport). Narrow it with `forProject` and `forConversation`.
 */
export function serviceClient(token: string, apiOrigin?: string | null): ApiClient {
  const origin = (apiOrigin ?? "").trim() || undefined;
  return roots.get(JSON.stringify([origin ?? null, token]), () => new ApiClient(token, undefined, undefined, undefined, origin));
}

/**
 * The binding of a service client: its base URL (with the connection's origin when it has none
 * of its own), token, project and conversation. Null for anything else, such as a test double.
 */
export function clientKey(client: unknown): string | null {
  if (!(client instanceof ApiCore)) return null;
  return JSON.stringify([client.baseUrl, client.token, client.projectId ?? null, client.conversationId ?? null]);
}

/** Whether two clients serve the same binding: the same object, or service clients with one key. */
export function sameClient(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const key = clientKey(a);
  return key !== null && key === clientKey(b);
}
