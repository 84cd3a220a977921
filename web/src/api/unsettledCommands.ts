// Command ids of creates whose outcome the page has not learned, kept for the
// page's session: the same create sent again, after leaving the screen and
// coming back or after a reload, carries the same command id, so the service
// answers it as the first instead of making a second record.

import { newCommandId } from "./commandId";
import { toApiError } from "./errors";

const KEY = "tessoric.unsettledCommands";
let cache: Record<string, string> | null = null;

function load(): Record<string, string> {
  if (cache) return cache;
  cache = {};
  try {
    const parsed: unknown = JSON.parse(globalThis.sessionStorage?.getItem(KEY) ?? "{}");
    if (parsed && typeof parsed === "object") {
      for (const [key, value] of Object.entries(parsed)) if (typeof value === "string") cache[key] = value;
    }
  } catch {
    // Unreadable: nothing is unsettled.
  }
  return cache;
}

function save(next: Record<string, string>): void {
  cache = next;
  try {
    globalThis.sessionStorage?.setItem(KEY, JSON.stringify(next));
  } catch {
    // Still kept for this page.
  }
}

const keyOf = (kind: string, body: unknown) => `${kind}\n${JSON.stringify(body)}`;

/**
 * Sends `body` with a command id: the id of an earlier send of the same kind and body whose
 * outcome is unknown, else a new one. An answer, or a certain refusal, settles it.
 */
export async function sendOnce<T>(kind: string, body: unknown, send: (commandId: string) => Promise<T>): Promise<T> {
  const key = keyOf(kind, body);
  let commandId = load()[key];
  if (!commandId) {
    commandId = newCommandId();
    save({ ...load(), [key]: commandId });
  }
  try {
    const reply = await send(commandId);
    settle(key);
    return reply;
  } catch (thrown) {
    if (!toApiError(thrown).uncertain) settle(key);
    throw thrown;
  }
}

function settle(key: string): void {
  if (!(key in load())) return;
  const next = { ...load() };
  delete next[key];
  save(next);
}

/**
 * Sends the body kept under `key` for a request of `kind` whose outcome is unknown, else the one
 * `make` builds, kept until it is answered or certainly refused: the same request asked for again,
 * after leaving the screen or a reload, goes out with the same command id and page-made ids.
 */
export async function sendKept<B, T>(kind: string, key: string, make: () => B, send: (body: B) => Promise<T>): Promise<T> {
  const id = `kept\n${kind}\n${key}`;
  let body: B;
  try {
    body = id in load() ? (JSON.parse(load()[id]) as B) : make();
  } catch {
    body = make();
  }
  save({ ...load(), [id]: JSON.stringify(body) });
  try {
    const reply = await send(body);
    settle(id);
    return reply;
  } catch (thrown) {
    if (!toApiError(thrown).uncertain) settle(id);
    throw thrown;
  }
}
