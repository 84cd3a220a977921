import { describe, expect, it } from "vitest";
import type { FeedMessage, FeedTurn } from "../live/feedTypes";
import { railEntriesOf, searchEntriesOf, turnStatus } from "./feedEntries";

const msg = (id: string, author: string, text: string, extra: Partial<FeedMessage> = {}): FeedMessage => ({ id, rev: "1", author, text, ...extra });

describe("feed entries for the viewport", () => {
  it.each([
    ["running", "running"],
    ["accepted", "running"],
    ["failed", "failed"],
    ["interrupted", "interrupted"],
    ["reconcile", "attention"],
    ["completed", "completed"],
    [undefined, "idle"],
  ])("a %s turn is %s on the rail", (state, status) => expect(turnStatus(state ? ({ id: "t", rev: "1", state } as FeedTurn) : undefined)).toBe(status));

  it("pairs each user message with the next agent reply or a failed turn's title", () => {
    const turns = new Map<string, FeedTurn>([
      ["t1", { id: "t1", rev: "1", state: "completed" }],
      ["t2", { id: "t2", rev: "1", state: "failed", title: "额度不足" }],
    ]);
    const entries = railEntriesOf(
      [
        msg("u1", "user", "第一问\n\n<referenced_conversations>\n- id: ts-c-aaaaaaaaaaaa\n</referenced_conversations>", { turn_id: "t1" }),
        msg("s1", "system", "状态"),
        msg("a1", "tess", "回答".repeat(150)),
        msg("u2", "user", "第二问", { turn_id: "t2" }),
      ],
      turns,
    );
    expect(entries.map((e) => [e.index, e.userText, e.replyText.length, e.status])).toEqual([
      [1, "第一问", 200, "completed"],
      [2, "第二问", 4, "failed"],
    ]);
    expect(entries[1].replyText).toBe("额度不足");
  });

  it("makes search entries without the referenced block", () => {
    const [entry] = searchEntriesOf([msg("u1", "user", "看看\n\n<referenced_conversations>\n</referenced_conversations>", { created_at: "2026-01-02T03:04:05Z" })], () => "你");
    expect(entry).toMatchObject({ key: "u1", text: "看看", author: "你", observedAt: Date.parse("2026-01-02T03:04:05Z") });
  });
});
