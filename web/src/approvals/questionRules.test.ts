import { describe, expect, it } from "vitest";
import type { ProjectRecord } from "../conversation/types";
import { choiceAnswer, pendingItems } from "./questionRules";
import { authorizeBody, turnLimitProblem, turnUsage, usageProblems } from "./usageRules";
import { RECOVERY_REFUSED, recoveryRefusal } from "./recoveryRules";

describe("pending items", () => {
  const record: ProjectRecord = {
    project_id: "p",
    version: "1",
    coordinator_process: { state: "running" },
    tasks: [{ id: "t1", goal: "整理数据", executor_label: "执行者 A", worker_alive: false }],
    pending_approvals: [{ id: "a1" }, { id: "a2", task_id: "t1" }],
    pending_questions: [
      { id: "q1", answer: null },
      { id: "q2", answer: "已答" },
      { id: "q3", answer: null, closed_reason: "timeout" },
      { id: "q4", task_id: "t1", live: true },
    ],
  };

  it("lists approvals, then open questions, with agent, goal and liveness", () => {
    expect(pendingItems(record).map((i) => [i.kind, i.id, i.agent, i.goal, i.live])).toEqual([
      ["approval", "a1", "主控", null, true],
      ["approval", "a2", "执行者 A", "整理数据", false],
      ["question", "q1", "主控", null, true],
      ["question", "q4", "执行者 A", "整理数据", true],
    ]);
  });
});

describe("choice answers", () => {
  it.each([
    ["plain options as labels", [{ key: "a", label: "甲" }, { key: "b", label: "乙" }], ["b"], "乙"],
    [
      "grouped options as JSON of group to answers",
      [
        { key: "a", label: "甲", group: "方案" },
        { key: "b", label: "乙", group: "方案" },
        { key: "c", label: "快", group: "速度" },
      ],
      ["a", "b", "c"],
      '{"方案":["甲","乙"],"速度":["快"]}',
    ],
  ])("%s", (_name, options, chosen, text) => {
    expect(choiceAnswer(options, chosen)).toBe(text);
  });
});

describe("usage authorization", () => {
  it.each([
    ["5", 6, "轮次上限须在 6 到 10000 之间。"],
    ["6", 6, null],
    ["1", 0, null],
    ["0", 0, "轮次上限须在 1 到 10000 之间。"],
    ["10001", 0, "轮次上限须在 1 到 10000 之间。"],
    ["1.5", 0, "轮次上限须为整数。"],
  ])("turn limit %s with %i used", (text, used, problem) => {
    expect(turnLimitProblem(text, used)).toBe(problem);
  });

  const form = { enabled: true, limitTurns: false, turns: "", limitTokens: true, tokens: "123", limitCost: true, cost: "1.5", countEstimates: true, continueWhenUnknown: false };
  it.each([
    [{ tokens: "1".repeat(21) }, 1],
    [{ tokens: "12a" }, 1],
    [{ cost: "0.1234567891" }, 1],
    [{ cost: "0.123456789" }, 0],
    [{ cost: "-1" }, 1],
  ])("limits %j", (change, count) => {
    expect(usageProblems({ ...form, ...change }, 0)).toHaveLength(count);
  });

  it("sends 0 turns for no limit and shows usage", () => {
    expect(authorizeBody(form, "4", "command-1")).toMatchObject({ max_turns: 0, allow_native_config: true, allow_model_calls: true, expected_version: "4" });
    expect(turnUsage(3, 0)).toBe("3 轮 · 不限轮次");
    expect(turnUsage(3, 10)).toBe("3 / 10 轮");
  });
});

describe("recovery refusals", () => {
  const base: ProjectRecord = { project_id: "p", version: "1", recovery: { needed: true, session_id: "s" }, authorization: { native_config: true, model_calls: true } };
  it.each<[string, Partial<ProjectRecord>, boolean, string | null]>([
    ["may recover", {}, true, null],
    ["not needed", { recovery: { needed: false } }, true, RECOVERY_REFUSED.notNeeded],
    ["no recovery at all", { recovery: null }, true, RECOVERY_REFUSED.notNeeded],
    ["agent use off", { authorization: { native_config: false, model_calls: true } }, true, RECOVERY_REFUSED.agentsOff],
    ["disconnected", {}, false, RECOVERY_REFUSED.disconnected],
  ])("%s", (_name, change, connected, refusal) => {
    expect(recoveryRefusal({ ...base, ...change }, connected)).toBe(refusal);
  });
});
