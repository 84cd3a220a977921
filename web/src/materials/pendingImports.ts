// Imports of shared material versions whose outcome the page has not learned,
// kept for the page's session: leaving the shared materials, or reloading the
// page, finds them again, and "重试原请求" sends the same command id, the same
// page-made material id and the same version to the same conversation.

import { useSyncExternalStore } from "react";
import type { ApiClient } from "../api";
import { newCommandId } from "../api/commandId";
import { ApiError, toApiError } from "../api/errors";
import type { WorkRegistrar } from "../api/submission";
import { UNCERTAIN_WORK_LABEL } from "../api/submission";

export interface PendingImport {
  projectId: string;
  conversationId: string;
  publicationId: string;
  commandId: string;
  materialId: string;
  /** What the last attempt's failure said; empty when the page was left while it was sent. */
  code: string;
  message: string;
}

const KEY = "tessoric.materials.pendingImports";
/** The page was reloaded while the import was being sent: nothing was answered to it. */
export const UNANSWERED_IMPORT = "重新载入前发出的导入尚未确认结果。";

type Entries = Record<string, PendingImport>;
const listeners = new Set<() => void>();
const sending = new Set<string>();
/** Imports on their way whose view is gone: nothing there takes their answer. */
const orphaned = new Set<string>();
/** Imports answered after their view was gone: a view opened again shows them done. */
const answered = new Set<string>();
let cache: Entries | null = null;
const views = new Map<string, PendingImport[]>();

/** An import is of one version into one conversation: the same version may be imported into another. */
const keyOf = (entry: Pick<PendingImport, "projectId" | "conversationId" | "publicationId">) =>
  `${entry.projectId}\n${entry.conversationId}\n${entry.publicationId}`;

function isEntry(value: unknown): value is PendingImport {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return ["projectId", "conversationId", "publicationId", "commandId", "materialId", "code", "message"].every((k) => typeof v[k] === "string");
}

function load(): Entries {
  if (cache) return cache;
  cache = {};
  try {
    const raw = globalThis.sessionStorage?.getItem(KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    if (parsed && typeof parsed === "object") for (const [key, value] of Object.entries(parsed)) if (isEntry(value)) cache[key] = value;
  } catch {
    // Unreadable: nothing is pending.
  }
  return cache;
}

function save(next: Entries): void {
  cache = next;
  try {
    globalThis.sessionStorage?.setItem(KEY, JSON.stringify(next));
  } catch {
    // Still kept for this page.
  }
  notify();
}

function keep(entry: PendingImport): void {
  save({ ...load(), [keyOf(entry)]: entry });
}

function notify(): void {
  views.clear();
  progress.clear();
  for (const listener of [...listeners]) listener();
}

function drop(key: string): void {
  if (!(key in load())) return notify();
  const next = { ...load() };
  delete next[key];
  save(next);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A new import of `publicationId` into the conversation, with its identifiers made once. */
export function newImport(projectId: string, conversationId: string, publicationId: string): PendingImport {
  return { projectId, conversationId, publicationId, commandId: newCommandId("material-import"), materialId: newCommandId("mat"), code: "", message: "" };
}

/**
 * Sends the import; it is kept from before the request until its outcome is
 * known, and stays kept while that outcome is uncertain.
 */
export async function sendImport(client: ApiClient, entry: PendingImport): Promise<unknown> {
  const key = keyOf(entry);
  const wasUncertain = key in load();
  sending.add(key);
  keep(entry);
  try {
    const reply = await client.forConversation(entry.projectId, entry.conversationId).importMaterial(entry.projectId, entry.publicationId, entry.commandId, entry.materialId);
    sending.delete(key);
    if (orphaned.delete(key)) answered.add(key);
    drop(key);
    return reply;
  } catch (thrown) {
    sending.delete(key);
    orphaned.delete(key);
    const error = toApiError(thrown);
    if (error.uncertain || (wasUncertain && (error.status === 401 || error.status === 403))) keep({ ...entry, code: error.code, message: error.message });
    else drop(key);
    throw thrown;
  }
}

/** The error an import taken over from an earlier view stands under. */
export function pendingError(entry: PendingImport): ApiError {
  return new ApiError(entry.code || "import_unconfirmed", entry.message || UNANSWERED_IMPORT, 0);
}

function uncertainOf(projectId: string, conversationId: string | null): PendingImport[] {
  const scope = `${projectId}\n${conversationId ?? ""}`;
  let view = views.get(scope);
  if (!view) {
    view = Object.entries(load())
      .filter(([key, entry]) => entry.projectId === projectId && entry.conversationId === conversationId && !sending.has(key))
      .map(([, entry]) => entry);
    views.set(scope, view);
  }
  return view;
}

export interface ImportProgress {
  /** Publications whose import into this conversation is being sent now. */
  sending: ReadonlySet<string>;
  /** Publications imported into this conversation after the view that sent them was gone. */
  answered: ReadonlySet<string>;
}

const progress = new Map<string, ImportProgress>();

function progressOf(projectId: string, conversationId: string | null): ImportProgress {
  const scope = `${projectId}\n${conversationId ?? ""}`;
  let view = progress.get(scope);
  if (!view) {
    const publications = (keys: Set<string>) =>
      new Set([...keys].filter((key) => key.startsWith(`${scope}\n`)).map((key) => key.slice(scope.length + 1)));
    view = { sending: publications(sending), answered: publications(answered) };
    progress.set(scope, view);
  }
  return view;
}

/** The view of this conversation's imports is gone: the answers to those on their way are kept for the next. */
export function leaveImports(projectId: string, conversationId: string | null): void {
  const scope = `${projectId}\n${conversationId ?? ""}\n`;
  for (const key of sending) if (key.startsWith(scope)) orphaned.add(key);
}

/**
 * The imports into this conversation being sent or answered, also those a view that is gone
 * sent: a view opened again neither offers a version on its way a second time nor forgets it done.
 */
export function useImportProgress(projectId: string, conversationId: string | null): ImportProgress {
  return useSyncExternalStore(subscribe, () => progressOf(projectId, conversationId));
}

/** The imports into this conversation whose outcome is uncertain (not those being sent now). */
export function usePendingImports(projectId: string, conversationId: string | null): PendingImport[] {
  return useSyncExternalStore(subscribe, () => uncertainOf(projectId, conversationId));
}

/** Keeps "提交结果尚未确认" registered while any import, of any project, is uncertain. */
export function registerPendingImportWork(register: WorkRegistrar): () => void {
  let remove: (() => void) | null = null;
  const sync = () => {
    const uncertain = Object.keys(load()).some((key) => !sending.has(key));
    if (uncertain && !remove) remove = register(UNCERTAIN_WORK_LABEL, "uncertain");
    if (!uncertain && remove) {
      remove();
      remove = null;
    }
  };
  const off = subscribe(sync);
  sync();
  return () => {
    off();
    remove?.();
    remove = null;
  };
}
