// Merging feed pages into a feed by revision, activity compaction and the
// main and run views. Every function leaves unchanged objects as they are, so
// a feed that did not change stays the same object.

import {
  ACTIVE_STATES,
  FINAL_ACTIVITY_STATUSES,
  runKey,
  type Feed,
  type FeedActivity,
  type FeedMessage,
  type FeedPage,
  type FeedRun,
  type FeedScope,
  type FeedTurn,
} from "./feedTypes";
import { compareRevisions, isNewerRevision } from "./revision";

export type MergeMode = "first" | "since" | "earlier";

export interface MergeResult {
  feed: Feed;
  /** Activities or turns were added or replaced. */
  touchedRecords: boolean;
  /** The merge left activities that the compaction may trim. */
  needsCompaction: boolean;
}

const DELIVERY_FIELDS = ["effective_pending", "retirement", "delivery_view_rev", "current_delivery"] as const;

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === undefined || a === null) return b === undefined || b === null;
  if (typeof a !== "object" || typeof b !== "object" || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function sameDelivery(a: FeedMessage, b: FeedMessage): boolean {
  return a.id === b.id && sameValue(a.target_run, b.target_run) && sameValue(a.recipient, b.recipient);
}

/** Whether `a` carries a newer delivery than `b` (a side without one is older). */
function newerDelivery(a: FeedMessage, b: FeedMessage): boolean {
  const x = a.delivery_view_rev;
  if (x === null || x === undefined) return false;
  return isNewerRevision(String(x), b.delivery_view_rev === null || b.delivery_view_rev === undefined ? null : String(b.delivery_view_rev));
}

function withDelivery(body: FeedMessage, from: FeedMessage): FeedMessage {
  const next: Record<string, unknown> = { ...body };
  for (const field of DELIVERY_FIELDS) {
    if (field in from) next[field] = from[field];
    else delete next[field];
  }
  return next as FeedMessage;
}

export function isActiveState(state: unknown): boolean {
  return typeof state === "string" && ACTIVE_STATES.has(state);
}

function turnActive(turns: ReadonlyMap<string, FeedTurn>, turnId: unknown): boolean {
  if (typeof turnId !== "string") return false;
  return isActiveState(turns.get(turnId)?.state);
}

/** Copy-on-write view of one map of the feed. */
class MapEdit<T> {
  private copy: Map<string, T> | null = null;
  constructor(private readonly base: ReadonlyMap<string, T>) {}
  get(id: string): T | undefined {
    return (this.copy ?? this.base).get(id);
  }
  set(id: string, value: T): void {
    if (!this.copy) this.copy = new Map(this.base);
    this.copy.set(id, value);
  }
  get changed(): boolean {
    return this.copy !== null;
  }
  result(): ReadonlyMap<string, T> {
    return this.copy ?? this.base;
  }
}

export function mergeFeedPage(feed: Feed, page: FeedPage, mode: MergeMode, options: { deferCompaction?: boolean } = {}): MergeResult {
  const pageRev = typeof page.rev === "string" ? page.rev : null;
  let rev = feed.rev;
  if (pageRev !== null && isNewerRevision(pageRev, rev)) rev = pageRev;
  let history = feed.history;
  const before = typeof page.history_before === "string" ? page.history_before : null;
  if (mode === "first") history = before;
  else if (mode === "earlier") {
    if (before === null) history = null;
    else if (history === null || compareRevisions(before, history) < 0) history = before;
  }

  const messages = new MapEdit(feed.messages);
  for (const incoming of page.messages ?? []) {
    if (!incoming || typeof incoming.id !== "string") continue;
    const stored = messages.get(incoming.id);
    if (!stored) {
      messages.set(incoming.id, incoming);
      continue;
    }
    const same = sameDelivery(stored, incoming);
    if (isNewerRevision(incoming.rev, stored.rev)) {
      messages.set(incoming.id, same && newerDelivery(stored, incoming) ? withDelivery(incoming, stored) : incoming);
    } else if (same && newerDelivery(incoming, stored)) {
      messages.set(incoming.id, withDelivery(stored, incoming));
    }
  }
  for (const update of page.delivery_updates ?? []) {
    if (!update || typeof update.id !== "string") continue;
    const stored = messages.get(update.id);
    if (stored && sameDelivery(stored, update) && newerDelivery(update, stored)) {
      messages.set(update.id, withDelivery(stored, update));
    }
  }

  const turns = new MapEdit(feed.turns);
  let turnSettled = false;
  for (const incoming of page.turns ?? []) {
    if (!incoming || typeof incoming.id !== "string") continue;
    const stored = turns.get(incoming.id);
    if (stored && !isNewerRevision(incoming.rev, stored.rev)) continue;
    turns.set(incoming.id, incoming);
    if (!isActiveState(incoming.state)) turnSettled = true;
  }

  const activities = new MapEdit(feed.activities);
  for (const incoming of page.activities ?? []) {
    if (!incoming || typeof incoming.id !== "string") continue;
    const stored = activities.get(incoming.id);
    if (stored && !isNewerRevision(incoming.rev, stored.rev)) continue;
    activities.set(incoming.id, incoming);
  }

  const runs = new MapEdit(feed.runs);
  const stamp = pageRev ?? rev;
  for (const incoming of page.runs ?? []) {
    if (!incoming || typeof incoming.task_id !== "string" || typeof incoming.run_id !== "string") continue;
    const key = runKey(incoming.task_id, incoming.run_id);
    const stored = runs.get(key);
    if (stored && stored.seen_rev != null && stamp !== null && !isNewerRevision(stamp, stored.seen_rev)) continue;
    let run: FeedRun = { ...incoming, seen_rev: stamp };
    const latest = run.latest_activity;
    if (latest && !isActiveState(run.turn_state) && FINAL_ACTIVITY_STATUSES.has(String(latest.status))) {
      run = { ...run, latest_activity: trimActivity(latest, 1) };
    }
    runs.set(key, run);
  }

  const touchedRecords = activities.changed || turns.changed;
  const changed =
    rev !== feed.rev || history !== feed.history || messages.changed || activities.changed || turns.changed || runs.changed;
  if (!changed) return { feed, touchedRecords: false, needsCompaction: false };
  let next: Feed = {
    rev,
    history,
    messages: messages.result(),
    activities: activities.result(),
    turns: turns.result(),
    runs: runs.result(),
  };
  const needsCompaction = activities.changed || turnSettled;
  if (needsCompaction && !options.deferCompaction) next = compactActivities(next);
  return { feed: next, touchedRecords, needsCompaction };
}

// ---- compaction ----------------------------------------------------------

export const TIER_LIMITS = [
  { output: Infinity, input: Infinity },
  { output: 16384, input: 16384 },
  { output: 2048, input: 1024 },
  { output: 512, input: 256 },
] as const;
export const TIER1_COUNT = 150;
export const TIER2_END = 400;
const TESS_TOOL_FLOOR = 4096;

const tierReached = new WeakMap<object, number>();

function isHigh(code: number) {
  return code >= 0xd800 && code <= 0xdbff;
}
function isLow(code: number) {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** The first `limit` code units of `text`, one less when that would split a pair. */
export function keepHead(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = limit;
  if (end > 0 && isHigh(text.charCodeAt(end - 1)) && isLow(text.charCodeAt(end))) end -= 1;
  return text.slice(0, end);
}

/** The last `limit` code units of `text`, one less when that would split a pair. */
export function keepTail(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let start = text.length - limit;
  if (isLow(text.charCodeAt(start)) && start > 0 && isHigh(text.charCodeAt(start - 1))) start += 1;
  return text.slice(start);
}

/** `activity` with output and inputs cut to the limits of `tier` (the same object when nothing was cut). */
export function trimActivity(activity: FeedActivity, tier: 1 | 2 | 3): FeedActivity {
  if ((tierReached.get(activity) ?? 0) >= tier) return activity;
  const limits = TIER_LIMITS[tier];
  let changed = false;
  let preview = activity.output_preview;
  if (preview && typeof preview.text === "string") {
    let limit: number = limits.output;
    if (activity.kind === "tess_tool" && !preview.truncated) limit = Math.max(limit, TESS_TOOL_FLOOR);
    const text = preview.text;
    if (text.length > limit) {
      const kept = activity.kind === "reasoning" ? keepHead(text, limit) : keepTail(text, limit);
      const total = typeof preview.total_bytes === "number" && Number.isFinite(preview.total_bytes) ? preview.total_bytes : 0;
      preview = { ...preview, text: kept, truncated: true, total_bytes: Math.max(total, text.length) };
      changed = true;
    }
  }
  let input = activity.input;
  if (Array.isArray(input)) {
    let inputChanged = false;
    const next = input.map((entry) => {
      if (entry && typeof entry.value === "string" && entry.value.length > limits.input) {
        inputChanged = true;
        return { ...entry, value: `${keepHead(entry.value, limits.input)}…` };
      }
      return entry;
    });
    if (inputChanged) {
      input = next;
      changed = true;
    }
  }
  const result = changed ? { ...activity, output_preview: preview, input } : activity;
  tierReached.set(result, tier);
  return result;
}

const CANONICAL_ORDER = /^(0|[1-9][0-9]*)$/;

/** Newest first by `order` (a decimal string), ties by id. */
function sortNewestFirst(activities: FeedActivity[]): void {
  const orders = new Map<FeedActivity, string>();
  let canonical = true;
  for (const a of activities) {
    const order = String(a.order ?? "");
    orders.set(a, order);
    if (canonical && !CANONICAL_ORDER.test(order)) canonical = false;
  }
  const byOrder = canonical
    ? (x: string, y: string) => (x.length !== y.length ? x.length - y.length : x < y ? -1 : x > y ? 1 : 0)
    : compareRevisions;
  activities.sort((a, b) => {
    const order = byOrder(orders.get(b)!, orders.get(a)!);
    if (order !== 0) return order;
    return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
  });
}

/** Trims finished activities of settled turns: the newest 150 at tier 1, up to the 400th at tier 2, the rest at tier 3. */
export function compactActivities(feed: Feed): Feed {
  const eligible: FeedActivity[] = [];
  for (const activity of feed.activities.values()) {
    if (FINAL_ACTIVITY_STATUSES.has(String(activity.status)) && !turnActive(feed.turns, activity.turn_id)) {
      eligible.push(activity);
    }
  }
  if (eligible.length > TIER1_COUNT) sortNewestFirst(eligible);
  let copy: Map<string, FeedActivity> | null = null;
  eligible.forEach((activity, index) => {
    const tier = index < TIER1_COUNT ? 1 : index < TIER2_END ? 2 : 3;
    const trimmed = trimActivity(activity, tier);
    if (trimmed !== activity) {
      if (!copy) copy = new Map(feed.activities);
      copy.set(activity.id, trimmed);
    }
  });
  return copy ? { ...feed, activities: copy } : feed;
}

// ---- views ---------------------------------------------------------------

function targetRunIs(target: unknown, task: string, run: string): boolean {
  if (target === null || target === undefined) return true;
  if (typeof target === "string") return target === run;
  if (typeof target === "object") {
    const t = target as { task_id?: unknown; run_id?: unknown };
    return t.run_id === run && (t.task_id === undefined || t.task_id === null || t.task_id === task);
  }
  return false;
}

function keptRoutingStatus(message: FeedMessage): boolean {
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(message.text ?? ""));
  } catch {
    return false;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return false;
  const p = parsed as Record<string, unknown>;
  return (
    p.kind === "resource_routing" &&
    p.version === 1 &&
    p.task_id === message.task_id &&
    p.run_id === message.run_id &&
    p.instance_id === message.recipient &&
    typeof message.task_id === "string" &&
    typeof message.run_id === "string" &&
    targetRunIs(message.target_run, message.task_id, message.run_id)
  );
}

function inMainView(message: FeedMessage): boolean {
  if (
    message.author === "executor" &&
    (message.kind === "text" || message.kind === "tool" || message.kind === "status") &&
    message.turn_id &&
    !message.recipient
  ) {
    return false;
  }
  if (message.author === "tess" && message.kind === "status" && message.run_id) return keptRoutingStatus(message);
  return true;
}

function filterMap<T>(source: ReadonlyMap<string, T>, keep: (value: T) => boolean): ReadonlyMap<string, T> {
  const out = new Map<string, T>();
  for (const [id, value] of source) if (keep(value)) out.set(id, value);
  return out.size === source.size ? source : out;
}

const viewCache = new WeakMap<Feed, Map<string, Feed>>();

/** What the main view or one run view shows of `feed`; cached per feed object. */
export function feedView(feed: Feed, scope: FeedScope): Feed {
  const key = scope.kind === "main" ? "main" : runKey(scope.task, scope.run);
  let perFeed = viewCache.get(feed);
  if (!perFeed) viewCache.set(feed, (perFeed = new Map()));
  const cached = perFeed.get(key);
  if (cached) return cached;
  let view: Feed;
  if (scope.kind === "main") {
    view = {
      ...feed,
      turns: filterMap(feed.turns, (t) => t.role !== "executor"),
      activities: filterMap(feed.activities, (a) => a.role !== "executor"),
      messages: filterMap(feed.messages, inMainView),
    };
  } else {
    const { task, run } = scope;
    const ofRun = (r: { task_id?: string | null; run_id?: string | null }) => r.task_id === task && r.run_id === run;
    view = {
      ...feed,
      turns: filterMap(feed.turns, ofRun),
      activities: filterMap(feed.activities, ofRun),
      messages: filterMap(
        feed.messages,
        (m) => m.task_id === task && (m.run_id === null || m.run_id === undefined || m.run_id === run) && targetRunIs(m.target_run, task, run),
      ),
      runs: new Map(),
    };
  }
  perFeed.set(key, view);
  return view;
}
