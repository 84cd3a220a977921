// Interface drafts kept in the page and, per conversation, in the service:
// loading and merging, debounced writes with optimistic versions, conflicts
// between windows, the flush before a queued message is sent, and a bounded
// cache of conversation scopes.

import { sameClient } from "../api/clients";
import { newCommandId } from "../api/commandId";
import type { WorkRegistrar } from "../api/submission";
import { asServiceError, LiveError, type ServiceErrorLike } from "../live/errors";
import { compareRevisions } from "../live/revision";
import { DRAFT_KINDS, draftEqual, isDraftKind, pageValue, wireValue, type DraftKind } from "./draftKinds";

export const WRITE_DEBOUNCE_MS = 300;
export const LOAD_RETRY_MS = [1200, 3000];
export const SCOPE_LIMIT = 64;
export const DEFAULT_LABEL = "当前对话";

export interface DraftScopeRef {
  projectId: string;
  conversationId?: string | null;
}

export interface DraftWrite {
  kind: DraftKind;
  key: string;
  expected_version: string;
  write_id: string;
  value: unknown;
}

export interface DraftClient {
  uiDrafts(projectId: string): Promise<unknown>;
  saveUiDraft(projectId: string, draft: DraftWrite): Promise<unknown>;
}

export interface DraftRecord {
  kind: DraftKind;
  key: string;
  version: string;
  write_id: string;
  updated_at_ms: string;
  value: unknown;
}

export interface DraftEntry {
  readonly kind: DraftKind;
  readonly key: string;
  value: unknown;
  saved: unknown;
  version: string;
  dirty: boolean;
  change: number;
  flight: DraftWrite | null;
  writing: Promise<void> | null;
  error: ServiceErrorLike | null;
  conflict: DraftRecord | null;
  /** A saved write whose version the service did not tell; the next load learns it. */
  unversionedWrite: string | null;
}

interface Scope {
  readonly id: string;
  readonly projectId: string;
  readonly conversationId: string;
  label: string;
  client: DraftClient | null;
  enabled: boolean;
  loaded: boolean;
  loading: boolean;
  request: number;
  retries: number;
  retryTimer: ReturnType<typeof setTimeout> | null;
  writeTimer: ReturnType<typeof setTimeout> | null;
  error: ServiceErrorLike | null;
  entries: Map<string, DraftEntry>;
  watchers: number;
}

export interface DraftStoreDeps {
  newWriteId?: () => string;
  scopeLimit?: number;
}

const SCOPE_MISMATCH = () => new LiveError("draft_scope_mismatch", "返回的草稿不属于当前对话，已保留当前输入。", 409);
const RESPONSE_INVALID = () => new LiveError("draft_response_invalid", "已保存草稿的格式无法读取，原内容保留在本机。", 422);
const NOT_READY = () => new LiveError("draft_not_ready", "请先恢复或核对本机草稿，再发送这条排队内容。", 422);
const VERSION = /^[0-9]+$/;

const emptyValues = new Map<DraftKind, unknown>();
function sharedEmpty(kind: DraftKind): unknown {
  let value = emptyValues.get(kind);
  if (value === undefined) {
    value = DRAFT_KINDS[kind].empty();
    if (value && typeof value === "object") Object.freeze(value);
    emptyValues.set(kind, value);
  }
  return value;
}

export function scopeId(ref: DraftScopeRef): string {
  return JSON.stringify([ref.projectId, ref.conversationId || "default"]);
}

function entryId(kind: DraftKind, key: string): string {
  return `${kind}\n${key}`;
}

function isObj(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

function parseRecord(value: unknown): DraftRecord | null {
  if (!isObj(value)) return null;
  const { kind, key, version, write_id, updated_at_ms } = value;
  if (!isDraftKind(kind) || typeof key !== "string" || typeof version !== "string" || !VERSION.test(version)) return null;
  if (typeof write_id !== "string" || typeof updated_at_ms !== "string") return null;
  const v = value.value;
  if (v !== null && v !== undefined && !DRAFT_KINDS[kind].isValid(v)) return null;
  return { kind, key, version, write_id, updated_at_ms, value: v ?? null };
}

const defaultWriteId = () => newCommandId("draft-write");

export class DraftStore {
  private readonly scopes = new Map<string, Scope>();
  private readonly listeners = new Set<() => void>();
  private readonly newWriteId: () => string;
  private readonly limit: number;

  constructor(deps: DraftStoreDeps = {}) {
    this.newWriteId = deps.newWriteId ?? defaultWriteId;
    this.limit = deps.scopeLimit ?? SCOPE_LIMIT;
  }

  // ---- reading -----------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  read(ref: DraftScopeRef, kind: DraftKind, key = "main"): unknown {
    const entry = this.scopes.get(scopeId(ref))?.entries.get(entryId(kind, key));
    return entry ? entry.value : sharedEmpty(kind);
  }

  entry(ref: DraftScopeRef, kind: DraftKind, key = "main"): Readonly<DraftEntry> | null {
    return this.scopes.get(scopeId(ref))?.entries.get(entryId(kind, key)) ?? null;
  }

  entries(ref: DraftScopeRef): ReadonlyArray<Readonly<DraftEntry>> {
    return [...(this.scopes.get(scopeId(ref))?.entries.values() ?? [])];
  }

  /** Every entry of `kind` in every scope. */
  list(kind: DraftKind): Array<{ scope: DraftScopeRef; key: string; value: unknown }> {
    const out: Array<{ scope: DraftScopeRef; key: string; value: unknown }> = [];
    for (const scope of this.scopes.values()) {
      for (const entry of scope.entries.values()) {
        if (entry.kind === kind) out.push({ scope: { projectId: scope.projectId, conversationId: scope.conversationId }, key: entry.key, value: entry.value });
      }
    }
    return out;
  }

  scopeState(ref: DraftScopeRef): { label: string; loaded: boolean; loading: boolean; error: ServiceErrorLike | null } | null {
    const scope = this.scopes.get(scopeId(ref));
    return scope ? { label: scope.label, loaded: scope.loaded, loading: scope.loading, error: scope.error } : null;
  }

  isReady(ref: DraftScopeRef, kind?: DraftKind, key?: string): boolean {
    const scope = this.scopes.get(scopeId(ref));
    if (!scope || !this.idle(scope)) return false;
    for (const entry of scope.entries.values()) {
      if (kind !== undefined && entry.kind !== kind) continue;
      if (key !== undefined && entry.key !== key) continue;
      if (entry.conflict) return false;
    }
    return true;
  }

  /** Number of entries of `kind` that are not saved, over all scopes. */
  dirtyCount(kind: DraftKind): number {
    let count = 0;
    for (const scope of this.scopes.values()) for (const entry of scope.entries.values()) if (entry.kind === kind && entry.dirty) count++;
    return count;
  }

  get size(): number {
    return this.scopes.size;
  }

  has(ref: DraftScopeRef): boolean {
    return this.scopes.has(scopeId(ref));
  }

  // ---- binding and loading ----------------------------------------------

  /** Binds the scope to its client and connection state; the result ends this watch. */
  activate(ref: DraftScopeRef, client: DraftClient | null, enabled: boolean, label = DEFAULT_LABEL): () => void {
    const scope = this.scope(ref);
    scope.watchers += 1;
    scope.label = label || DEFAULT_LABEL;
    // A client of the same binding (origin, token, project, conversation) is no change.
    const clientChanged = !sameClient(scope.client, client);
    const becameEnabled = enabled && !scope.enabled;
    if (clientChanged || becameEnabled) {
      this.cancelRetry(scope);
      if (scope.loading) {
        scope.request += 1;
        scope.loading = false;
      }
    }
    if (!enabled) scope.retries = 0;
    if (becameEnabled) this.forgetCutOffWrites(scope);
    scope.client = client;
    scope.enabled = enabled;
    if (enabled && client && (!scope.loaded || clientChanged)) void this.load(scope);
    else this.scheduleWrites(scope, WRITE_DEBOUNCE_MS, false);
    this.notify();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      scope.watchers = Math.max(0, scope.watchers - 1);
    };
  }

  private async load(scope: Scope): Promise<void> {
    const client = scope.client;
    if (!client || !scope.enabled || scope.loading) return;
    const changesAtStart = new Map<string, number>();
    for (const [id, entry] of scope.entries) changesAtStart.set(id, entry.change);
    const request = ++scope.request;
    const firstLoad = !scope.loaded;
    scope.loading = true;
    scope.error = null;
    this.notify();
    try {
      const reply = await client.uiDrafts(scope.projectId);
      if (request !== scope.request) return;
      this.checkScope(scope, reply);
      const items = (reply as { items?: unknown }).items;
      if (!Array.isArray(items)) throw RESPONSE_INVALID();
      const records = items.map(parseRecord);
      if (records.some((r) => r === null)) throw RESPONSE_INVALID();
      for (const record of records as DraftRecord[]) this.mergeRecord(scope, record, changesAtStart, firstLoad);
      scope.loaded = true;
      scope.retries = 0;
      this.forgetCutOffWrites(scope);
    } catch (thrown) {
      if (request !== scope.request) return;
      const error = asServiceError(thrown);
      const retryable =
        firstLoad &&
        error.code !== "draft_response_invalid" &&
        error.code !== "draft_scope_mismatch" &&
        error.status !== 401 &&
        error.status !== 403 &&
        scope.retries < LOAD_RETRY_MS.length;
      if (retryable) {
        const delay = LOAD_RETRY_MS[scope.retries++];
        scope.retryTimer = setTimeout(() => {
          scope.retryTimer = null;
          void this.load(scope);
        }, delay);
      } else {
        scope.error = error;
      }
    } finally {
      if (request === scope.request) {
        scope.loading = false;
        this.scheduleWrites(scope);
        this.notify();
      }
    }
  }

  /**
   * Writes that failed without an answer (status 0: the connection broke, the service did not
   * answer in time) go out again, with their write id, once the service is back: the scope was
   * enabled again or loaded. Failures the service answered wait for an edit or a retry.
   */
  private forgetCutOffWrites(scope: Scope): void {
    for (const entry of scope.entries.values()) {
      if (entry.error && entry.error.status === 0) {
        entry.error = null;
        this.recompute(entry);
      }
    }
  }

  private checkScope(scope: Scope, reply: unknown): void {
    if (!isObj(reply)) throw RESPONSE_INVALID();
    if (reply.project_id !== scope.projectId || reply.conversation_id !== scope.conversationId) throw SCOPE_MISMATCH();
  }

  private mergeRecord(scope: Scope, record: DraftRecord, changesAtStart: Map<string, number>, firstLoad: boolean): void {
    const id = entryId(record.kind, record.key);
    const entry = this.ensureEntry(scope, record.kind, record.key);
    const ownWrite =
      (entry.flight !== null && entry.flight.write_id === record.write_id) || entry.unversionedWrite === record.write_id;
    const older =
      compareRevisions(record.version, entry.version) < 0 ||
      (entry.conflict !== null && compareRevisions(record.version, entry.conflict.version) < 0);
    if (older) {
      if (ownWrite) {
        entry.flight = null;
        this.recompute(entry);
      }
      return;
    }
    const value = pageValue(record.kind, record.value);
    if (ownWrite) {
      entry.flight = null;
      entry.unversionedWrite = null;
      entry.saved = value;
      entry.version = record.version;
      entry.error = null;
      entry.conflict = null;
      this.recompute(entry);
      return;
    }
    const edited = entry.dirty || entry.change !== (changesAtStart.get(id) ?? 0) || (firstLoad && entry.change > 0);
    if (edited && !draftEqual(value, entry.value) && compareRevisions(record.version, entry.version) > 0) {
      // The conflict now stands for a failed write that it caused.
      entry.conflict = record;
      entry.error = null;
      this.recompute(entry);
      return;
    }
    if (!edited) entry.value = value;
    entry.saved = value;
    entry.version = record.version;
    entry.conflict = null;
    entry.error = null;
    this.recompute(entry);
  }

  // ---- editing -----------------------------------------------------------

  update(ref: DraftScopeRef, kind: DraftKind, change: (old: unknown) => unknown, key = "main"): void {
    const scope = this.scope(ref);
    const entry = this.ensureEntry(scope, kind, key);
    const next = change(entry.value);
    if (draftEqual(next, entry.value)) return;
    entry.value = next;
    entry.change += 1;
    if (entry.error && entry.error.status < 500) entry.error = null;
    this.recompute(entry);
    this.scheduleWrites(scope);
    this.notify();
  }

  // ---- writing -----------------------------------------------------------

  private idle(scope: Scope): boolean {
    return scope.client !== null && scope.enabled && scope.loaded && !scope.loading && scope.error === null;
  }

  private writable(entry: DraftEntry): boolean {
    return (entry.dirty || entry.flight !== null) && entry.writing === null && entry.error === null && entry.conflict === null;
  }

  /** Arms the write timer; an edit restarts a timer already armed, other callers leave it. */
  private scheduleWrites(scope: Scope, delay = WRITE_DEBOUNCE_MS, restart = true): void {
    if (!this.idle(scope)) return;
    if (![...scope.entries.values()].some((e) => this.writable(e))) return;
    if (scope.writeTimer !== null && !restart) return;
    if (scope.writeTimer !== null) clearTimeout(scope.writeTimer);
    scope.writeTimer = setTimeout(() => {
      scope.writeTimer = null;
      if (!this.idle(scope)) return;
      for (const entry of scope.entries.values()) this.write(scope, entry);
    }, delay);
  }

  private write(scope: Scope, entry: DraftEntry): void {
    const client = scope.client;
    if (!client || !this.writable(entry)) return;
    if (!entry.flight) {
      entry.flight = {
        kind: entry.kind,
        key: entry.key,
        expected_version: entry.version,
        write_id: this.newWriteId(),
        value: wireValue(entry.kind, entry.value),
      };
    }
    const flight = entry.flight;
    let running: Promise<void> | undefined;
    let settled = false;
    let learnVersion = false;
    running = (async () => {
      try {
        const reply = await client.saveUiDraft(scope.projectId, flight);
        if (entry.flight !== flight) return;
        this.checkScope(scope, reply);
        const draft = (reply as { draft?: unknown }).draft;
        if (!isObj(draft) || draft.kind !== flight.kind || draft.key !== flight.key || draft.write_id !== flight.write_id) {
          throw RESPONSE_INVALID();
        }
        // Services that answer with only kind, key and write_id saved what
        // was sent; newer ones also return the stored value and version.
        const value = "value" in draft ? draft.value : flight.value;
        if (!draftEqual(value, flight.value)) throw RESPONSE_INVALID();
        let version = flight.expected_version;
        let unversioned = true;
        if (draft.version !== undefined && draft.version !== null) {
          if (typeof draft.version !== "string" || !VERSION.test(draft.version)) throw RESPONSE_INVALID();
          version = draft.version;
          unversioned = false;
        }
        if (compareRevisions(version, entry.version) < 0) {
          entry.flight = null;
          return;
        }
        entry.version = version;
        entry.saved = pageValue(entry.kind, flight.value);
        entry.flight = null;
        entry.error = null;
        entry.conflict = null;
        entry.unversionedWrite = unversioned ? flight.write_id : null;
        // Learn the stored version before the next write expects it.
        if (unversioned) learnVersion = true;
      } catch (thrown) {
        if (entry.flight !== flight) return;
        const error = asServiceError(thrown);
        entry.error = error;
        if (error.code === "draft_version_conflict" || error.code === "draft_write_conflict") {
          entry.flight = null;
          void this.load(scope);
        }
      } finally {
        settled = true;
        if (entry.writing === running) entry.writing = null;
        this.recompute(entry);
        this.notify();
        if (learnVersion) void this.load(scope);
        else this.scheduleWrites(scope);
      }
    })();
    if (settled) return;
    entry.writing = running;
    this.recompute(entry);
    this.notify();
  }

  /** Completes when the entry is saved; throws when it cannot be. */
  async flush(ref: DraftScopeRef, kind: DraftKind, key = "main"): Promise<void> {
    for (;;) {
      const scope = this.scopes.get(scopeId(ref));
      if (scope?.error) throw scope.error;
      const entry = scope?.entries.get(entryId(kind, key)) ?? null;
      if (entry?.error) throw entry.error;
      if (!scope || entry?.conflict || !this.idle(scope)) throw NOT_READY();
      if (!entry || (!entry.dirty && entry.flight === null)) return;
      if (!entry.writing) this.write(scope, entry);
      const running = entry.writing as Promise<void> | null;
      if (!running) throw entry.error ?? NOT_READY();
      await running;
    }
  }

  /** Clears entry errors (not conflicts) and writes again, or reloads a scope that is not loaded. */
  retry(ref: DraftScopeRef): void {
    const scope = this.scopes.get(scopeId(ref));
    if (!scope) return;
    for (const entry of scope.entries.values()) {
      entry.error = null;
      this.recompute(entry);
    }
    if (!scope.loaded || scope.error) {
      scope.error = null;
      scope.retries = 0;
      this.cancelRetry(scope);
      void this.load(scope);
    } else {
      this.scheduleWrites(scope, 0);
    }
    this.notify();
  }

  /** "server" takes the service's draft; "local" keeps this window's value and writes it next. */
  resolveConflict(ref: DraftScopeRef, kind: DraftKind, key: string, choice: "server" | "local"): void {
    const scope = this.scopes.get(scopeId(ref));
    const entry = scope?.entries.get(entryId(kind, key));
    if (!scope || !entry?.conflict) return;
    const conflict = entry.conflict;
    const theirs = pageValue(kind, conflict.value);
    if (choice === "server") entry.value = theirs;
    entry.saved = theirs;
    entry.version = conflict.version;
    entry.conflict = null;
    entry.error = null;
    entry.flight = null;
    entry.change += 1;
    this.recompute(entry);
    this.scheduleWrites(scope, 0);
    this.notify();
  }

  // ---- scopes and the cache ---------------------------------------------

  private scope(ref: DraftScopeRef): Scope {
    const id = scopeId(ref);
    let scope = this.scopes.get(id);
    if (scope) {
      this.scopes.delete(id);
      this.scopes.set(id, scope);
      return scope;
    }
    scope = {
      id,
      projectId: ref.projectId,
      conversationId: ref.conversationId || "default",
      label: DEFAULT_LABEL,
      client: null,
      enabled: false,
      loaded: false,
      loading: false,
      request: 0,
      retries: 0,
      retryTimer: null,
      writeTimer: null,
      error: null,
      entries: new Map(),
      watchers: 0,
    };
    this.scopes.set(id, scope);
    this.evict(id);
    return scope;
  }

  /** Drops scopes beyond the limit, oldest use first. A scope holding unsaved, failed or conflicting drafts is never dropped. */
  private evict(keep: string): void {
    if (this.scopes.size <= this.limit) return;
    const idle = (s: Scope) =>
      !s.loading &&
      s.retryTimer === null &&
      s.writeTimer === null &&
      s.error === null &&
      ![...s.entries.values()].some((e) => e.dirty || e.flight || e.writing || e.conflict || e.error);
    const holdsWork = (s: Scope) => [...s.entries.values()].some((e) => e.dirty || e.flight || e.writing || e.conflict || e.error);
    const passes: Array<(s: Scope) => boolean> = [
      (s) => s.watchers === 0 && idle(s),
      (s) => !s.loading && !holdsWork(s),
    ];
    for (const evictable of passes) {
      for (const [id, scope] of [...this.scopes]) {
        if (this.scopes.size <= this.limit) return;
        if (id === keep || !evictable(scope)) continue;
        this.cancelRetry(scope);
        if (scope.writeTimer !== null) clearTimeout(scope.writeTimer);
        scope.request += 1;
        this.scopes.delete(id);
      }
    }
  }

  private ensureEntry(scope: Scope, kind: DraftKind, key: string): DraftEntry {
    const id = entryId(kind, key);
    let entry = scope.entries.get(id);
    if (!entry) {
      const empty = sharedEmpty(kind);
      entry = {
        kind,
        key,
        value: empty,
        saved: empty,
        version: "0",
        dirty: false,
        change: 0,
        flight: null,
        writing: null,
        error: null,
        conflict: null,
        unversionedWrite: null,
      };
      scope.entries.set(id, entry);
    }
    return entry;
  }

  private recompute(entry: DraftEntry): void {
    entry.dirty = !draftEqual(wireValue(entry.kind, entry.value), wireValue(entry.kind, entry.saved)) || entry.flight !== null || entry.conflict !== null;
  }

  private cancelRetry(scope: Scope): void {
    if (scope.retryTimer !== null) clearTimeout(scope.retryTimer);
    scope.retryTimer = null;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // A listener's failure is its own.
      }
    }
  }
}

/** The page's draft store. */
export const draftStore = new DraftStore();

/** Label of the pending-work warning for `kind`, or null while everything is saved. */
export function pendingDraftLabel(store: DraftStore, kind: DraftKind): string | null {
  const count = store.dirtyCount(kind);
  return count > 0 ? `${DRAFT_KINDS[kind].label}：${count} 份尚未保存到本机` : null;
}

/**
 * Keeps a work entry for `kind` while drafts of that kind are not saved (the
 * workbench's registrar). The work is of the kind "draft": the exit and close
 * flows warn about it, but unlike a submission in flight it does not hold
 * navigation.
 */
export function registerDraftPendingWork(store: DraftStore, kind: DraftKind, register: WorkRegistrar): () => void {
  let current: { label: string; remove: () => void } | null = null;
  const sync = () => {
    const label = pendingDraftLabel(store, kind);
    if (current && current.label === label) return;
    current?.remove();
    current = label ? { label, remove: register(label, "draft") } : null;
  };
  const off = store.subscribe(sync);
  sync();
  return () => {
    off();
    current?.remove();
    current = null;
  };
}
