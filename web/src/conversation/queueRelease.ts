// Releasing one queued message: its request is prepared once and stored in
// the item, the queue draft is saved to the service, and only then is the
// message sent. A retry sends the stored request again.

import { ApiError, toApiError } from "../api/errors";
import { queueReducer, type QueueAction, type QueueState } from "./queue";
import { prepareMessageText } from "./referencedConversations";
import { messageRequest, newAttempt, sendPrepared, type MessageRequest, type SendEnv } from "./sendPipeline";
import type { ProjectRecord } from "./types";

export const DRAFT_NOT_SAVED = "这条排队内容尚未保存到本机，还没有发送。请处理草稿保存状态后继续队列。";
export const CONTENT_CHANGED = "待发送内容已变化，请重新打开这条草稿。";
export const REQUEST_CHANGED = "待发送请求已变化，尚未发送；请核对队列。";

export interface ReleaseEnv extends SendEnv {
  conversationId: string | null;
  readQueue(): QueueState;
  updateQueue(action: QueueAction): void;
  /** Completes when the queue draft is saved in the service. */
  flushQueue(): Promise<void>;
  resolveConversation(id: string): Promise<unknown>;
}

/** Applies `action` through the reducer; for callers that hold the queue as a draft value. */
export const applyQueue = (state: QueueState, action: QueueAction) => queueReducer(state, action);

export async function releaseQueued(env: ReleaseEnv, itemId: string, options: { currentTurn?: unknown } = {}): Promise<ProjectRecord> {
  const item = env.readQueue().items.find((i) => i.id === itemId);
  if (!item) throw new ApiError("queue_draft_changed", CONTENT_CHANGED, 409);
  let request: MessageRequest | null | undefined = item.request;
  if (!request) {
    const text = await prepareMessageText(item.text.trim(), env.conversationId, (id) => env.resolveConversation(id));
    request = messageRequest(text, item.references, env.record().version, { currentTurn: options.currentTurn });
    env.updateQueue({ type: "prepared", id: itemId, request });
  }
  const saved = async () => {
    try {
      await env.flushQueue();
    } catch {
      throw new ApiError("queue_draft_not_saved", DRAFT_NOT_SAVED, 422);
    }
  };
  await saved();
  const stored = env.readQueue().items.find((i) => i.id === itemId);
  if (!stored || stored.text !== item.text) throw new ApiError("queue_draft_changed", CONTENT_CHANGED, 409);
  if (stored.request?.command_id !== request.command_id) throw new ApiError("queue_draft_changed", REQUEST_CHANGED, 409);

  const attempt = newAttempt(request);
  attempt.sent = true;
  try {
    // The request that replaces a conflicted one is saved like the first before it goes out: a
    // reload after its reply was lost then retries it instead of preparing yet another.
    const record = await sendPrepared(env, attempt, async (next) => {
      env.updateQueue({ type: "prepared", id: itemId, request: next });
      await saved();
    });
    env.updateQueue({ type: "sent", id: itemId, commandId: attempt.request.command_id });
    return record;
  } catch (error) {
    env.updateQueue({ type: "sendFailed", id: itemId, uncertain: toApiError(error).uncertain });
    throw error;
  }
}
