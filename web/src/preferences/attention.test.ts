import { describe, expect, it } from "vitest";
import { attentionStep, badgeText, emptyMemory, resetNoticeCounters, shellMetrics, titleWithCount } from "./attention";
import { DEFAULT_NOTIFICATIONS } from "./preferences";
import type { OverviewItem } from "./teamOverviewPoller";

const item = (change: Partial<OverviewItem> & { detail?: OverviewItem["detail"] } = {}): OverviewItem => ({
  conversation_id: "c1",
  name: "论文",
  status: "idle",
  detail: { attention: { questions: 0, approvals: 0, recoveries: 0 }, task_counts: {}, execution_active: false },
  ...change,
});

const withDetail = (detail: Record<string, unknown>, status = "idle") =>
  item({ status, detail: { attention: { questions: 0, approvals: 0, recoveries: 0 }, task_counts: {}, ...detail } });

describe("notices while away", () => {
  it.each([
    [
      "a new question",
      withDetail({}),
      withDetail({ attention: { questions: ["q1"], approvals: [] } }),
      { category: "attention", body: "“论文”有 1 项问题或审批待处理" },
    ],
    [
      "a task newly needing attention",
      withDetail({ work: [{ task_id: "t1", status: "running" }], task_counts: { running: 1 } }),
      withDetail({ work: [{ task_id: "t1", status: "needs_attention" }], task_counts: { running: 1, needs_attention: 1 } }),
      { category: "failures", body: "“论文”有工作需要核对，请查看具体状态", taskId: "t1" },
    ],
    [
      "submitted for review before completed",
      withDetail({ task_counts: {} }),
      withDetail({ task_counts: { awaiting_review: 1, completed: 1 } }),
      { category: "completion", body: "“论文”有任务已提交，等待验收" },
    ],
    [
      "a turn that ended",
      withDetail({}, "running"),
      withDetail({}, "idle"),
      { category: "completion", body: "“论文”这一轮已结束" },
    ],
  ])("%s", (_name, before, after, expected) => {
    const memory = emptyMemory();
    attentionStep(memory, [before], DEFAULT_NOTIFICATIONS, true);
    const { notices } = attentionStep(memory, [after], DEFAULT_NOTIFICATIONS, true);
    expect(notices).toEqual([{ conversationId: "c1", ...expected }]);
  });

  it("joins several texts, skips disabled categories, and says nothing for unseen conversations or while present", () => {
    const before = withDetail({}, "running");
    const after = withDetail({ attention: { questions: 2, approvals: 1 }, task_counts: { needs_attention: 1 } });
    let memory = emptyMemory();
    expect(attentionStep(memory, [after], DEFAULT_NOTIFICATIONS, true).notices).toEqual([]);
    memory = emptyMemory();
    attentionStep(memory, [before], DEFAULT_NOTIFICATIONS, true);
    expect(attentionStep(memory, [after], DEFAULT_NOTIFICATIONS, false).notices).toEqual([]);
    memory = emptyMemory();
    attentionStep(memory, [before], DEFAULT_NOTIFICATIONS, true);
    expect(attentionStep(memory, [after], DEFAULT_NOTIFICATIONS, true).notices[0].body).toBe(
      "“论文”有 3 项问题或审批待处理；有工作需要核对，请查看具体状态；这一轮已结束",
    );
    memory = emptyMemory();
    attentionStep(memory, [before], DEFAULT_NOTIFICATIONS, true);
    const quiet = { ...DEFAULT_NOTIFICATIONS, attention: false, completion: false };
    const result = attentionStep(memory, [after], quiet, true);
    expect(result.notices.map((n) => n.category)).toEqual(["failures"]);
    // Asks are not counted with the attention category off, but still pending.
    expect(result.metrics).toMatchObject({ pending: 3, attentionCount: 1, attentionFailures: 1, urgent: true });
  });
});

describe("figures for the shell", () => {
  it("counts asks, notices and running work, and resets the notice counters", () => {
    const memory = emptyMemory();
    const running = withDetail({ task_counts: { running: 2 } }, "running");
    attentionStep(memory, [running], DEFAULT_NOTIFICATIONS, true);
    const done = attentionStep(memory, [withDetail({ task_counts: { completed: 1 } })], DEFAULT_NOTIFICATIONS, true);
    expect(done.metrics).toEqual({ attentionCount: 1, urgent: false, attentionFailures: 0, pending: 0, activeAgents: 0 });
    expect(shellMetrics(done.metrics).attentionUrgent).toBe(false);
    resetNoticeCounters(memory);
    expect(attentionStep(memory, [running], DEFAULT_NOTIFICATIONS, false).metrics).toMatchObject({ attentionCount: 0, activeAgents: 2 });
  });

  it.each([
    [{ attentionCount: 2 ** 33, urgent: true, attentionFailures: -3, pending: 0, activeAgents: 1.7 }, { activeAgents: 1, attentionCount: 4294967295, attentionUrgent: true, attentionFailures: 0 }],
    [{ attentionCount: 0, urgent: true, attentionFailures: 0, pending: 0, activeAgents: Number.NaN }, { activeAgents: 0, attentionCount: 0, attentionUrgent: false, attentionFailures: 0 }],
  ])("keeps the figures unsigned 32-bit: %j", (metrics, expected) => {
    expect(shellMetrics(metrics)).toEqual(expected);
  });

  it.each([
    ["Tessoric", 0, "Tessoric", null],
    ["(2) Tessoric", 3, "(3) Tessoric", "3"],
    ["Tessoric", 120, "(120) Tessoric", "99+"],
  ])("title %s with %i", (title, n, expected, badge) => {
    expect(titleWithCount(title, n)).toBe(expected);
    expect(badgeText(n)).toBe(badge);
  });
});
