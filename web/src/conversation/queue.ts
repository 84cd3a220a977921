// The queue of messages waiting for the running turn to end: its state as a
// reducer, the conditions under which the first item is released, the holds
// with their reasons, and why sending is blocked.

import { compareRevisions } from "../api/revisions";
import type { MessageRequest, References } from "./sendPipeline";

export interface QueueItem {
  id: string;
  text: string;
  afterTurn: string | null;
  references?: References | null;
  /** The prepared request; a retry sends exactly this again. */
  request?: MessageRequest | null;
  /** Every command id the item was prepared with; any of them in the feed means it was sent. */
  commandIds?: string[];
}

export interface QueueState {
  items: QueueItem[];
  hold: string | null;
  holdForTurn?: string | null;
  /** Command id of the last sent item until the service has processed it. */
  waitingFor: string | null;
  continuedThrough?: string | null;
  editing?: string | null;
  stashedDraft?: string | null;
}

export const EMPTY_QUEUE: QueueState = { items: [], hold: null, waitingFor: null };

export const HOLD = {
  sendFailed: "提交尚未完成；请先核对或重试原请求。",
  coordinatorChanged: "主控已更换，核对待发送内容后继续队列。",
  stopped: "已请求停止；核对已有结果后可继续队列。",
  recovery: "会话需要恢复或核对；处理后请继续队列。",
  lastTurnFailed: "上一轮已停止或需要核对；处理后请继续队列。",
  turnFailedWhileWaiting: "队列等待期间有轮次失败或停止；核对后请继续队列。",
  serviceEnding: "后台正在退出；待发送草稿已保留。",
  serviceEnded: "后台已结束；待发送草稿已保留。",
} as const;

export const BLOCKED = {
  otherRoute: "返回此对话后继续发送。",
  drafts: "等待本机草稿恢复或冲突处理后继续发送。",
  disconnected: "等待连接恢复后继续发送。",
  feed: "等待对话记录恢复后继续发送。",
  paused: "推进已暂停；恢复推进后继续发送。",
  requests: "等待问题或审批处理后继续发送。",
  stopping: "停止中，等待原生退出确认；待发送草稿已保留。",
  startupQueue: "Tess 正在依次启动原生会话；待发送草稿已保留。",
  retryBackoff: "主控在退避等待，结束后继续原会话；待发送草稿已保留。",
  costReservation: "等待 Tess 结算在途费用，出现预算余量后继续队列。",
} as const;

export type QueueAction =
  | { type: "enqueue"; item: QueueItem }
  | { type: "remove"; id: string }
  | { type: "startEdit"; id: string; composer: string }
  | { type: "saveEdit"; text: string }
  | { type: "cancelEdit" }
  | { type: "hold"; reason: string; forTurn?: string | null }
  | { type: "continue"; throughTurn: string | null }
  | { type: "prepared"; id: string; request: MessageRequest }
  | { type: "sent"; id: string; commandId: string }
  | { type: "sendFailed"; id: string; uncertain: boolean }
  | { type: "processed" };

function normal(state: QueueState | null | undefined): QueueState {
  return state && Array.isArray(state.items) ? state : EMPTY_QUEUE;
}

/** The queue after `action`; an action that does not apply leaves the state as it is. */
export function queueReducer(input: QueueState | null | undefined, action: QueueAction): QueueState {
  const state = normal(input);
  switch (action.type) {
    case "enqueue":
      return { ...state, items: [...state.items, action.item] };
    case "remove": {
      const item = state.items.find((i) => i.id === action.id);
      if (!item || state.editing === action.id) return state;
      return { ...state, items: state.items.filter((i) => i.id !== action.id) };
    }
    case "startEdit": {
      const item = state.items.find((i) => i.id === action.id);
      if (!item || item.request || state.editing) return state;
      return { ...state, editing: action.id, stashedDraft: action.composer };
    }
    case "saveEdit": {
      if (!state.editing) return state;
      const text = action.text.trim();
      const items = text
        ? state.items.map((i) => (i.id === state.editing && !i.request ? { ...i, text: action.text } : i))
        : state.items.filter((i) => i.id !== state.editing);
      return { ...state, items, editing: null, stashedDraft: null };
    }
    case "cancelEdit":
      return state.editing ? { ...state, editing: null, stashedDraft: null } : state;
    case "hold":
      if (state.hold === action.reason && (state.holdForTurn ?? null) === (action.forTurn ?? null)) return state;
      return { ...state, hold: action.reason, holdForTurn: action.forTurn ?? null };
    case "continue":
      return { ...state, hold: null, holdForTurn: null, continuedThrough: action.throughTurn ?? state.continuedThrough ?? null };
    case "prepared":
      return {
        ...state,
        items: state.items.map((i) =>
          i.id === action.id
            ? { ...i, request: action.request, commandIds: [...new Set([...(i.commandIds ?? []), action.request.command_id])] }
            : i,
        ),
      };
    case "sent":
      return {
        ...state,
        items: state.items.filter((i) => i.id !== action.id),
        waitingFor: action.commandId,
        hold: state.hold === HOLD.sendFailed ? null : state.hold,
      };
    case "sendFailed":
      return {
        ...state,
        items: action.uncertain ? state.items : state.items.map((i) => (i.id === action.id ? { ...i, request: null } : i)),
        hold: HOLD.sendFailed,
        holdForTurn: null,
      };
    case "processed":
      return state.waitingFor ? { ...state, waitingFor: null } : state;
  }
}

/**
 * The queue as a page finds it when it opens: an item with a prepared request may have been sent
 * by an earlier page (whose hold may never have reached the service), so the queue waits for the
 * user's "继续队列" instead of releasing it by itself.
 */
export function heldOnOpen(state: QueueState): QueueState {
  if (state.hold || !state.items.some((i) => i.request)) return state;
  return queueReducer(state, { type: "hold", reason: HOLD.sendFailed });
}

/** The text the composer shows after an edit ends: the text moved aside when the edit began. */
export function stashedComposer(state: QueueState): string {
  return state.stashedDraft ?? "";
}

// ---- Release conditions ---------------------------------------------------

export interface FeedTurnLike {
  id: string;
  state?: string;
  order?: string;
  role?: string | null;
  instance_id?: string | null;
  auto_continued_by?: string | null;
}

export interface FeedMessageLike {
  id: string;
  author?: string;
  command_id?: string | null;
  effective_pending?: unknown;
  current_delivery?: unknown;
  delivery?: unknown;
  [key: string]: unknown;
}

export interface QueueContext {
  /** Turns of the main line (coordinator turns), in any order. */
  turns: FeedTurnLike[];
  /** Messages of the main line. */
  messages: FeedMessageLike[];
  /** The submission controller is free and no send is running. */
  idle: boolean;
  /** Why sending is blocked, or null. */
  blocked: string | null;
}

const STOPPED = new Set(["failed", "interrupted", "reconcile", "abandoned"]);
const ACTIVE = new Set(["planned", "writing", "accepted", "running"]);

function byOrder(a: FeedTurnLike, b: FeedTurnLike): number {
  return compareRevisions(String(a.order ?? "0"), String(b.order ?? "0")) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function isCoordinatorTurn(turn: FeedTurnLike): boolean {
  return turn.role !== "executor";
}

/** A failed turn that a completed turn of the same instance and role continued automatically. */
export function continuedAutomatically(turn: FeedTurnLike, turns: Map<string, FeedTurnLike>): boolean {
  if (!turn.auto_continued_by) return false;
  const next = turns.get(turn.auto_continued_by);
  return (
    !!next &&
    next.state === "completed" &&
    (next.instance_id ?? null) === (turn.instance_id ?? null) &&
    (next.role ?? null) === (turn.role ?? null)
  );
}

function deliveryState(message: FeedMessageLike): string | null {
  const delivery = message.current_delivery ?? message.delivery;
  if (typeof delivery === "string") return delivery;
  if (delivery && typeof delivery === "object") {
    const d = delivery as Record<string, unknown>;
    const state = d.state ?? d.status;
    return typeof state === "string" ? state : null;
  }
  return null;
}

function deliveryContinued(message: FeedMessageLike, turns: Map<string, FeedTurnLike>): boolean {
  const delivery = message.current_delivery;
  if (!delivery || typeof delivery !== "object") return false;
  const d = delivery as Record<string, unknown>;
  if (typeof d.auto_continued_by === "string" && d.auto_continued_by) return true;
  const turn = typeof d.turn_id === "string" ? turns.get(d.turn_id) : undefined;
  return !!turn && continuedAutomatically(turn, turns);
}

/** Whether the service has processed the message sent with `commandId`. */
export function messageProcessed(commandId: string, messages: FeedMessageLike[], turns: Map<string, FeedTurnLike>): boolean {
  const message = messages.find((m) => m.command_id === commandId);
  if (!message) return false;
  const state = deliveryState(message);
  if (state === "processed") return true;
  return (state === "accepted" || state === "failed") && deliveryContinued(message, turns);
}

function isUser(message: FeedMessageLike): boolean {
  return message.author === "user";
}

export interface QueueEvaluation {
  /** The queue with the automatic changes applied (holds set or released, processed sends, items found sent). */
  state: QueueState;
  /** The item to release now, or null. */
  release: QueueItem | null;
  /** What the queue waits for, shown beside it; null when nothing. */
  waiting: string | null;
}

/**
 * Applies what the feed shows to the queue and decides whether its first item goes out now.
 * A prepared item whose command id is already a user message in the feed counts as sent.
 */
export function evaluateQueue(input: QueueState | null | undefined, context: QueueContext): QueueEvaluation {
  let state = normal(input);
  const turnMap = new Map(context.turns.map((t) => [t.id, t]));
  const userCommands = new Set(context.messages.filter(isUser).map((m) => m.command_id).filter(Boolean));

  for (const item of state.items) {
    const ids = [...(item.commandIds ?? []), item.request?.command_id].filter((id): id is string => !!id);
    const commandId = ids.find((id) => userCommands.has(id));
    if (commandId) state = queueReducer(state, { type: "sent", id: item.id, commandId });
  }

  if (state.waitingFor && messageProcessed(state.waitingFor, context.messages, turnMap)) {
    state = queueReducer(state, { type: "processed" });
  }

  // A hold tied to a failed turn ends when that turn is continued by a completed one.
  if (state.hold && state.holdForTurn) {
    const turn = turnMap.get(state.holdForTurn);
    if (turn && continuedAutomatically(turn, turnMap)) state = { ...state, hold: null, holdForTurn: null };
  }

  if (state.items.length === 0) return { state, release: null, waiting: null };
  if (state.hold) return { state, release: null, waiting: state.hold };

  const coordinator = context.turns.filter(isCoordinatorTurn).sort(byOrder);
  const latest = coordinator[coordinator.length - 1];
  const continued = state.continuedThrough ?? null;
  const excused = (turn: FeedTurnLike) => {
    if (!continued) return false;
    const through = turnMap.get(continued);
    return turn.id === continued || (!!through && byOrder(turn, through) <= 0);
  };

  if (latest && STOPPED.has(latest.state ?? "") && !continuedAutomatically(latest, turnMap) && !excused(latest)) {
    const first = state.items[0];
    const reason = first.afterTurn && first.afterTurn !== latest.id ? HOLD.turnFailedWhileWaiting : HOLD.lastTurnFailed;
    state = queueReducer(state, { type: "hold", reason, forTurn: latest.id });
    return { state, release: null, waiting: state.hold };
  }

  // A failed or stopped turn of the same coordinator between the item's turn and now.
  const first = state.items[0];
  const since = first.afterTurn ? turnMap.get(first.afterTurn) : undefined;
  if (since) {
    const failedMeanwhile = coordinator.find(
      (turn) =>
        byOrder(turn, since) > 0 &&
        (turn.instance_id ?? null) === (since.instance_id ?? null) &&
        STOPPED.has(turn.state ?? "") &&
        !continuedAutomatically(turn, turnMap) &&
        !excused(turn),
    );
    if (failedMeanwhile) {
      state = queueReducer(state, { type: "hold", reason: HOLD.turnFailedWhileWaiting, forTurn: failedMeanwhile.id });
      return { state, release: null, waiting: state.hold };
    }
  }

  if (latest && ACTIVE.has(latest.state ?? "")) return { state, release: null, waiting: null };
  // The item the user is editing waits until the edit is saved or cancelled.
  if (state.editing === first.id) return { state, release: null, waiting: null };
  if (state.waitingFor) return { state, release: null, waiting: null };
  if (context.messages.some((m) => isUser(m) && !!m.effective_pending)) return { state, release: null, waiting: null };
  if (context.blocked) return { state, release: null, waiting: context.blocked };
  if (!context.idle) return { state, release: null, waiting: null };
  return { state, release: state.items[0], waiting: null };
}

// ---- Why sending is blocked ------------------------------------------------

export interface BlockContext {
  routeShown: boolean;
  draftsReady: boolean;
  connected: boolean;
  feedLoaded: boolean;
  status?: string;
  budgetBlocker?: string | null;
  pendingRequests: number;
  coordinatorState?: string | null;
  queueReason?: string | null;
  /** The coordinator's state as shown, for other queue reasons. */
  coordinatorLabel?: string | null;
}

/** Why the queue cannot send right now, or null. */
export function blockedReason(context: BlockContext): string | null {
  if (!context.routeShown) return BLOCKED.otherRoute;
  // Drafts cannot be ready while disconnected: the lost connection is the reason to show.
  if (!context.connected) return BLOCKED.disconnected;
  if (!context.draftsReady) return BLOCKED.drafts;
  if (!context.feedLoaded) return BLOCKED.feed;
  if (context.status === "paused") return BLOCKED.paused;
  if (context.budgetBlocker) return `${context.budgetBlocker}；处理后继续发送。`;
  if (context.pendingRequests > 0) return BLOCKED.requests;
  if (context.coordinatorState === "stopping") return BLOCKED.stopping;
  switch (context.queueReason) {
    case null:
    case undefined:
    case "":
      return null;
    case "startup_queue":
      return BLOCKED.startupQueue;
    case "coordinator_retry_backoff":
      return BLOCKED.retryBackoff;
    case "cost_reservation":
      return BLOCKED.costReservation;
    default:
      return `${context.coordinatorLabel || context.coordinatorState || context.queueReason}；出现空位后继续。`;
  }
}

/** The latest coordinator turn id, used as an item's `afterTurn` and as the turn a "continue" goes past. */
export function latestCoordinatorTurn(turns: FeedTurnLike[]): FeedTurnLike | null {
  const sorted = turns.filter(isCoordinatorTurn).sort(byOrder);
  return sorted[sorted.length - 1] ?? null;
}

export function turnIsActive(turn: FeedTurnLike | null): boolean {
  return !!turn && ACTIVE.has(turn.state ?? "");
}
