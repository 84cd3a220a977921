// The main line of a conversation's feed as the workspace uses it: messages in
// order, and the coordinator's turns.

import type { Feed, FeedMessage, FeedTurn } from "../live/feedTypes";
import { compareRevisions } from "../api/revisions";

function isMainMessage(message: FeedMessage): boolean {
  if (message.author === "executor" && message.turn_id && !message.recipient && ["text", "tool", "status"].includes(message.kind ?? "")) {
    return false;
  }
  return true;
}

/** Messages of the main view, oldest first (by revision of creation order, then id). */
export function mainFeedMessages(feed: Feed): FeedMessage[] {
  return [...feed.messages.values()].filter(isMainMessage).sort((a, b) => {
    const order = compareRevisions(String(a.order ?? a.seq ?? ""), String(b.order ?? b.seq ?? ""));
    if (order !== 0) return order;
    return messageNumber(a.id) - messageNumber(b.id) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  });
}

function messageNumber(id: string): number {
  const match = /(\d+)$/.exec(id);
  return match ? Number(match[1]) : 0;
}

export function mainFeedTurns(feed: Feed): FeedTurn[] {
  return [...feed.turns.values()].filter((turn) => turn.role !== "executor");
}
