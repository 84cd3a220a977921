import { describe, expect, it } from "vitest";
import {
  BLOCKED,
  EMPTY_QUEUE,
  HOLD,
  blockedReason,
  evaluateQueue,
  heldOnOpen,
  queueReducer,
  type FeedMessageLike,
  type FeedTurnLike,
  type QueueAction,
  type QueueContext,
  type QueueState,
} from "./queue";

const request = (command_id: string) => ({ command_id, expected_version: "3", text: "t" });
const item = (id: string, extra: Partial<QueueState["items"][number]> = {}) => ({ id, text: `text ${id}`, afterTurn: "t1", ...extra });
const queue = (...items: QueueState["items"]): QueueState => ({ ...EMPTY_QUEUE, items });

describe("queue reducer", () => {
  const prepared = queue(item("draft-a", { request: request("command-a") }), item("draft-b"));
  it.each<[string, QueueState, QueueAction, Partial<QueueState>]>([
    ["enqueue appends", queue(item("draft-a")), { type: "enqueue", item: item("draft-b") }, { items: [item("draft-a"), item("draft-b")] }],
    ["a prepared item cannot be edited", prepared, { type: "startEdit", id: "draft-a", composer: "x" }, prepared],
    ["editing stashes the composer", prepared, { type: "startEdit", id: "draft-b", composer: "草稿" }, { editing: "draft-b", stashedDraft: "草稿" }],
    [
      "saving an edit replaces the text and restores the stash",
      { ...prepared, editing: "draft-b", stashedDraft: "草稿" },
      { type: "saveEdit", text: "新的" },
      { items: [prepared.items[0], { ...item("draft-b"), text: "新的" }], editing: null, stashedDraft: null },
    ],
    [
      "saving an empty edit removes the item",
      { ...prepared, editing: "draft-b" },
      { type: "saveEdit", text: "  " },
      { items: [prepared.items[0]], editing: null },
    ],
    ["sent removes the item and waits for it", prepared, { type: "sent", id: "draft-a", commandId: "command-a" }, { items: [item("draft-b")], waitingFor: "command-a" }],
    [
      "a certain failure drops the prepared request and holds",
      prepared,
      { type: "sendFailed", id: "draft-a", uncertain: false },
      { items: [{ ...prepared.items[0], request: null }, item("draft-b")], hold: HOLD.sendFailed },
    ],
    [
      "an uncertain failure keeps the prepared request for the retry",
      prepared,
      { type: "sendFailed", id: "draft-a", uncertain: true },
      { items: prepared.items, hold: HOLD.sendFailed },
    ],
    [
      "continue ends the hold and remembers the turn",
      { ...prepared, hold: HOLD.lastTurnFailed, holdForTurn: "t2" },
      { type: "continue", throughTurn: "t2" },
      { hold: null, holdForTurn: null, continuedThrough: "t2" },
    ],
  ])("%s", (_name, state, action, expected) => {
    expect(queueReducer(state, action)).toMatchObject(expected);
  });
});

const turn = (id: string, order: string, state: string, extra: Partial<FeedTurnLike> = {}): FeedTurnLike => ({
  id,
  order,
  state,
  role: "coordinator",
  instance_id: "lead",
  ...extra,
});
const userMessage = (command_id: string, delivery: unknown, extra: Partial<FeedMessageLike> = {}): FeedMessageLike => ({
  id: `m-${command_id}`,
  author: "user",
  command_id,
  current_delivery: delivery,
  ...extra,
});
const context = (turns: FeedTurnLike[], extra: Partial<QueueContext> = {}): QueueContext => ({
  turns,
  messages: [],
  idle: true,
  blocked: null,
  ...extra,
});

describe("queue release", () => {
  const waiting = queue(item("draft-a"));
  it.each<[string, QueueState, QueueContext, string | null, string | null]>([
    ["released after the running turn completed", waiting, context([turn("t1", "1", "completed")]), "draft-a", null],
    ["waits while the turn runs", waiting, context([turn("t1", "1", "running")]), null, null],
    ["waits while the controller is busy", waiting, context([turn("t1", "1", "completed")], { idle: false }), null, null],
    ["shows why sending is blocked", waiting, context([turn("t1", "1", "completed")], { blocked: BLOCKED.requests }), null, BLOCKED.requests],
    ["a held queue stays", { ...waiting, hold: HOLD.stopped }, context([turn("t1", "1", "completed")]), null, HOLD.stopped],
    ["a failed last turn holds", waiting, context([turn("t1", "1", "failed")]), null, HOLD.lastTurnFailed],
    [
      "a failed turn continued by a completed one of the same instance releases",
      waiting,
      context([turn("t1", "1", "failed", { auto_continued_by: "t2" }), turn("t2", "2", "completed")]),
      "draft-a",
      null,
    ],
    [
      "a continuation by another instance does not end the hold",
      { ...waiting, hold: HOLD.lastTurnFailed, holdForTurn: "t1" },
      context([turn("t1", "1", "failed", { auto_continued_by: "t2" }), turn("t2", "2", "completed", { instance_id: "other" })]),
      null,
      HOLD.lastTurnFailed,
    ],
    [
      "a turn that failed while the item waited holds",
      waiting,
      context([turn("t1", "1", "completed"), turn("t2", "2", "interrupted"), turn("t3", "3", "completed")]),
      null,
      HOLD.turnFailedWhileWaiting,
    ],
    [
      "after the user continues past the failed turn the item goes at once",
      { ...waiting, continuedThrough: "t1" },
      context([turn("t1", "1", "failed")]),
      "draft-a",
      null,
    ],
    [
      "waits until the last sent message is processed",
      { ...waiting, waitingFor: "command-x" },
      context([turn("t1", "1", "completed")], { messages: [userMessage("command-x", { state: "accepted" })] }),
      null,
      null,
    ],
    [
      "a processed message lets the next item go",
      { ...waiting, waitingFor: "command-x" },
      context([turn("t1", "1", "completed")], { messages: [userMessage("command-x", { state: "processed" })] }),
      "draft-a",
      null,
    ],
    [
      "another user message awaiting delivery holds the release back",
      waiting,
      context([turn("t1", "1", "completed")], { messages: [userMessage("command-y", null, { effective_pending: true })] }),
      null,
      null,
    ],
    ["the item being edited is not released", { ...waiting, editing: "draft-a" }, context([turn("t1", "1", "completed")]), null, null],
    ["an executor's turn does not count as the latest", waiting, context([turn("t1", "1", "completed"), turn("e1", "2", "running", { role: "executor" })]), "draft-a", null],
  ])("%s", (_name, state, ctx, released, shown) => {
    const result = evaluateQueue(state, ctx);
    expect(result.release?.id ?? null).toBe(released);
    expect(result.waiting).toBe(shown);
  });

  it.each([
    ["its current request", item("draft-a", { request: request("command-a") }), "command-a"],
    ["a request it was prepared with before a conflict", item("draft-a", { request: request("command-c"), commandIds: ["command-a", "command-b", "command-c"] }), "command-b"],
  ])("a prepared item already in the feed under %s counts as sent and is not released again", (_name, prepared, inFeed) => {
    const state = queue(prepared, item("draft-b"));
    const result = evaluateQueue(state, context([turn("t1", "1", "completed")], { messages: [userMessage(inFeed, { state: "accepted" })] }));
    expect(result.state.items.map((i) => i.id)).toEqual(["draft-b"]);
    expect(result.state.waitingFor).toBe(inFeed);
    expect(result.release).toBeNull();
  });

  it("a hold tied to a failed turn ends when that turn is continued", () => {
    const state = { ...queue(item("draft-a")), hold: HOLD.lastTurnFailed, holdForTurn: "t1" };
    const result = evaluateQueue(state, context([turn("t1", "1", "failed", { auto_continued_by: "t2" }), turn("t2", "2", "completed")]));
    expect(result.state.hold).toBeNull();
    expect(result.release?.id).toBe("draft-a");
  });
});

describe("a queue as a page opens it", () => {
  it.each<[string, QueueState, string | null]>([
    ["a prepared item waits for 继续队列", queue(item("draft-a", { request: request("command-a") })), HOLD.sendFailed],
    ["an existing hold stays", { ...queue(item("draft-a", { request: request("command-a") })), hold: HOLD.stopped }, HOLD.stopped],
    ["items not yet prepared go out as usual", queue(item("draft-a")), null],
  ])("%s", (_name, state, hold) => {
    expect(heldOnOpen(state).hold).toBe(hold);
  });
});

describe("blocked reasons", () => {
  const open = { routeShown: true, draftsReady: true, connected: true, feedLoaded: true, pendingRequests: 0 };
  it.each([
    [{ routeShown: false }, BLOCKED.otherRoute],
    [{ draftsReady: false }, BLOCKED.drafts],
    [{ connected: false }, BLOCKED.disconnected],
    [{ connected: false, draftsReady: false }, BLOCKED.disconnected],
    [{ feedLoaded: false }, BLOCKED.feed],
    [{ status: "paused" }, BLOCKED.paused],
    [{ budgetBlocker: "费用已达上限" }, "费用已达上限；处理后继续发送。"],
    [{ pendingRequests: 1 }, BLOCKED.requests],
    [{ coordinatorState: "stopping" }, BLOCKED.stopping],
    [{ queueReason: "startup_queue" }, BLOCKED.startupQueue],
    [{ queueReason: "coordinator_retry_backoff" }, BLOCKED.retryBackoff],
    [{ queueReason: "cost_reservation" }, BLOCKED.costReservation],
    [{ queueReason: "slots", coordinatorLabel: "排队中" }, "排队中；出现空位后继续。"],
    [{}, null],
  ])("%j", (change, reason) => {
    expect(blockedReason({ ...open, ...change })).toBe(reason);
  });
});
