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
  const resent = commandId !== undefined;
  if (!commandId) {
    commandId = newCommandId();
    save({ ...load(), [key]: commandId });
  }
  try {
    const reply = await send(commandId);
    settle(key);
    return reply;
  } catch (thrown) {
    const error = toApiError(thrown);
    // A resend turned away at the door (key or permission) says nothing of the first send.
    const stillUnknown = error.uncertain || (resent && (error.status === 401 || error.status === 403));
    if (!stillUnknown) settle(key);
    throw thrown;
  }
}

/** Whether a send of `kind` with `body` went out and its outcome is still unknown. */
export function isUnsettled(kind: string, body: unknown): boolean {
  return keyOf(kind, body) in load();
}

/**
 * Creates from a form whose earlier create, of `earlier`, may have landed unseen. When the form has
 * changed since, that create is sent again first, under its own command id and body: the record it
 * answers with is this form's record, returned with `made: earlier` for the caller to bring up to
 * date, never a second record. Only a certain refusal of it (it made nothing) lets `body` be created.
 */
export async function createFromForm<B, T>(
  kind: string,
  body: B,
  earlier: B | null,
  create: (body: B, commandId: string) => Promise<T>,
): Promise<{ reply: T; made: B }> {
  if (earlier !== null && keyOf(kind, earlier) !== keyOf(kind, body) && isUnsettled(kind, earlier)) {
    try {
      return { reply: await sendOnce(kind, earlier, (commandId) => create(earlier, commandId)), made: earlier };
    } catch (thrown) {
      if (isUnsettled(kind, earlier)) throw thrown;
    }
  }
  return { reply: await sendOnce(kind, body, (commandId) => create(body, commandId)), made: body };
}

const heldKey = (kind: string) => `held\n${kind}`;

/**
 * Keeps, for the page's session, a form closed while a create of `kind` from it was unknown, with what
 * that create sent: opened again, also after the screen was left or the page reloaded, the form comes
 * back as it was typed and still settles that create first.
 */
export function holdCreate<T>(kind: string, held: T): void {
  save({ ...load(), [heldKey(kind)]: JSON.stringify(held) });
}

/** The form held for a create of `kind`, taken out of keeping. */
export function takeHeldCreate<T>(kind: string): T | null {
  const key = heldKey(kind);
  const text = load()[key];
  if (text === undefined) return null;
  settle(key);
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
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
