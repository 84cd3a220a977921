// What the viewport's search and rail need from the conversation's feed
// messages: search entries, and one rail entry per user message with the
// reply that followed it and the state of its turn.

import type { FeedMessage, FeedTurn } from "../live/feedTypes";
import { stripReferencedBlock } from "../rendering/references";
import type { RailEntry, RailStatus } from "./rail";
import type { SearchEntry } from "./search";

const AGENT_AUTHORS = new Set(["tess", "coordinator", "executor"]);

export function messageTime(message: FeedMessage): number | null {
  for (const key of ["created_at_ms", "observed_at_ms", "created_at", "observed_at"]) {
    const value = message[key];
    if (typeof value === "number" && Number.isFinite(value)) return value;
    if (typeof value === "string") {
      const parsed = Date.parse(value);
      if (Number.isFinite(parsed)) return parsed;
    }
  }
  return null;
}

export function turnStatus(turn: FeedTurn | undefined): RailStatus {
  switch (turn?.state) {
    case "planned":
    case "writing":
    case "accepted":
    case "running":
      return "running";
    case "failed":
      return turn.auto_continued_by ? "completed" : "failed";
    case "interrupted":
      return "interrupted";
    case "reconcile":
    case "abandoned":
      return "attention";
    case "completed":
      return "completed";
    default:
      return "idle";
  }
}

export function searchEntriesOf(messages: FeedMessage[], authorOf: (m: FeedMessage) => string): SearchEntry[] {
  return messages.map((m) => ({
    key: m.id,
    label: "",
    text: stripReferencedBlock(String(m.text ?? "")),
    author: authorOf(m),
    observedAt: messageTime(m),
  }));
}

export function railEntriesOf(messages: FeedMessage[], turns?: ReadonlyMap<string, FeedTurn>): RailEntry[] {
  const entries: RailEntry[] = [];
  messages.forEach((m, i) => {
    if (m.author !== "user") return;
    const reply = messages.slice(i + 1).find((n) => n.author === "user" || AGENT_AUTHORS.has(String(n.author)));
    const turn = m.turn_id ? turns?.get(m.turn_id) : undefined;
    const status = turnStatus(turn);
    const replyText =
      reply && reply.author !== "user"
        ? String(reply.text ?? "").slice(0, 200)
        : status === "failed" && typeof turn?.title === "string"
          ? turn.title
          : "";
    entries.push({
      index: entries.length + 1,
      id: m.id,
      anchor: m.id,
      userText: stripReferencedBlock(String(m.text ?? "")),
      replyText,
      status,
    });
  });
  return entries;
}
