import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeIpc } from "../bridge/fakeIpc";
import { conversationFigures, useConversationShellMetrics, type ConversationState, type ConversationTurn } from "./conversationMetrics";

const turn = (id: string, order: string, state: string, role = "coordinator", instance = "lead"): ConversationTurn => ({ id, order, state, role, instance_id: instance });

describe("the open conversation's figures", () => {
  it.each<[string, ConversationState, ConversationTurn[], [number, number, boolean, number]]>([
    ["an idle conversation", { status: "idle" }, [turn("t1", "1", "completed")], [0, 0, false, 0]],
    [
      "the coordinator working with two executors running",
      { status: "running", coordinator_process: { state: "running" } },
      [turn("t1", "1", "running"), turn("e1", "2", "running", "executor", "x1"), turn("e2", "3", "writing", "executor", "x2")],
      [3, 0, false, 0],
    ],
    ["only open questions: counted, not urgent", { pending_questions: [{ answer: null }, { answer: "yes" }, { closed_reason: "cancelled" }] }, [], [0, 1, false, 0]],
    ["an approval is urgent", { pending_approvals: [{ id: "a" }], pending_questions: [{}] }, [], [0, 2, true, 0]],
    ["a hand-off and listed recoveries", { handoff_pending: true, recovery_items: [{}, {}] }, [], [0, 3, true, 0]],
    ["a recovery marked as not needed counts nothing", { recovery: { needed: false } }, [], [0, 0, false, 0]],
    [
      "failures: an executor's latest run and the coordinator's, a retried run not",
      { pending_questions: [{}] },
      [
        turn("e1", "1", "failed", "executor", "x1"),
        turn("e2", "2", "completed", "executor", "x1"),
        turn("e3", "10", "failed", "executor", "x2"),
        turn("t1", "9", "failed"),
      ],
      [0, 1, true, 2],
    ],
    ["failures alone are not urgent without a count", { coordinator_process: { state: "failed" } }, [], [0, 0, false, 1]],
  ])("%s", (_, record, turns, [activeAgents, attentionCount, attentionUrgent, attentionFailures]) => {
    expect(conversationFigures(record, turns)).toEqual({ activeAgents, attentionCount, attentionUrgent, attentionFailures });
  });
});

describe("reporting them to the shell", () => {
  let fake: ReturnType<typeof fakeIpc>;
  beforeEach(() => {
    fake = fakeIpc();
    window.__TESSORIC_IPC__ = fake.ipc;
  });
  afterEach(() => {
    cleanup();
    delete window.__TESSORIC_IPC__;
  });
  const sent = () => fake.calls.filter((c) => c.cmd === "desktop_set_shell_metrics").map((c) => c.args);

  it("sends the figures as they change while shown, and zeros when left", () => {
    const approval: ConversationState = { pending_approvals: [{ id: "a" }] };
    const view = renderHook((p: { record: ConversationState; shown: boolean }) => useConversationShellMetrics(p.record, [], p.shown), {
      initialProps: { record: approval, shown: true },
    });
    expect(sent().at(-1)).toEqual({ activeAgents: 0, attentionCount: 1, attentionUrgent: true, attentionFailures: 0 });
    view.rerender({ record: { ...approval, status: "running" }, shown: true });
    expect(sent().at(-1)).toEqual({ activeAgents: 1, attentionCount: 1, attentionUrgent: true, attentionFailures: 0 });
    view.rerender({ record: { ...approval, status: "running" }, shown: false });
    expect(sent().at(-1)).toEqual({ activeAgents: 0, attentionCount: 0, attentionUrgent: false, attentionFailures: 0 });
    view.rerender({ record: approval, shown: true });
    expect(sent().at(-1)).toEqual({ activeAgents: 0, attentionCount: 1, attentionUrgent: true, attentionFailures: 0 });
    view.unmount();
    expect(sent().at(-1)).toEqual({ activeAgents: 0, attentionCount: 0, attentionUrgent: false, attentionFailures: 0 });
  });
});
