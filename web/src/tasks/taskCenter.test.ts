import { describe, expect, it } from "vitest";
import { activityGrid, groupDigits, heatLevel, mergeTasks, monitorOrder, overviewInScope, sortTasks, usageTotals, type OverviewItem, type TaskRecord } from "./taskCenter";
import { blankDefinition, definitionProblems, moveStep, newStep, pinnedChoices, togglePinned, type Definition } from "./planDefinition";

describe("the task centre", () => {
  const item = (patch: Partial<OverviewItem>): OverviewItem => ({ project_id: "p", conversation_id: "c", detail: null, ...patch });

  it("refuses an overview carrying another project's item", () => {
    expect(overviewInScope({ project_id: "p", items: [item({}), item({ project_id: "q" })] }, "p")).toBe(false);
    expect(overviewInScope({ items: [item({})] }, "p")).toBe(true);
    expect(overviewInScope({ project_id: "q", items: [] }, "p")).toBe(false);
  });

  it("orders attention, then execution, then opened conversations", () => {
    const order = monitorOrder([
      item({ conversation_id: "closed" }),
      item({ conversation_id: "opened", detail: {} }),
      item({ conversation_id: "busy", detail: { execution_active: true } }),
      item({ conversation_id: "asks", detail: { attention: { questions: 1 } } }),
    ]);
    expect(order.map((i) => i.conversation_id)).toEqual(["asks", "busy", "opened", "closed"]);
  });

  it('keeps the higher version when pages disagree ("9" then "10")', () => {
    const task = (version: string): TaskRecord => ({ id: "t1", version, status: "running" });
    expect(mergeTasks([task("9")], [task("10")])[0].version).toBe("10");
    expect(mergeTasks([task("10")], [task("9")])[0].version).toBe("10");
  });

  it("sorts by attention, then goal with numbers, then id", () => {
    const t = (id: string, status: string, goal: string): TaskRecord => ({ id, version: "1", status, current_revision: { requirements: { goal } } });
    const sorted = sortTasks([t("a", "completed", "x"), t("b", "running", "步骤10"), t("c", "running", "步骤9"), t("d", "needs_attention", "z")], "attention");
    expect(sorted.map((x) => x.id)).toEqual(["d", "c", "b", "a"]);
  });

  it.each([
    [3, 3, 3],
    [3, 10, 2],
    [0, 10, 0],
    [1, 100, 1],
    [7, 4, 4],
  ])("a day with %s when the busiest has %s is level %s", (n, busiest, level) => {
    expect(heatLevel(n, busiest)).toBe(level);
  });

  it("sums tokens as big integers and never counts negative unknown costs", () => {
    const totals = usageTotals([
      { reported_tokens: "9007199254740993", unknown_cost_turns: 1, estimated_cost_turns: 3 },
      { reported_tokens: "7", unknown_cost_turns: 5, estimated_cost_turns: 2 },
      null,
    ]);
    expect(totals.tokens).toBe(9007199254741000n);
    expect(groupDigits(totals.tokens)).toBe("9,007,199,254,741,000");
    expect(totals.unknownCost).toBe(3);
    expect(totals.withoutReport).toBe(1);
  });

  it("lays out 52 weeks ending with this week's Saturday", () => {
    const now = new Date(2026, 11, 17, 15, 0); // a Thursday
    const grid = activityGrid(
      [
        { atMs: new Date(2026, 11, 16, 9).getTime(), kind: "runs" },
        { atMs: new Date(2026, 11, 16, 23).getTime(), kind: "answers" },
        { atMs: new Date(2026, 11, 1, 10).getTime(), kind: "materials" },
      ],
      now,
    );
    expect(grid.columns).toHaveLength(52);
    const last = grid.columns[51];
    expect(last[6].date).toBe("2026-12-19");
    expect(last[6]).toMatchObject({ future: true, level: 0, tooltip: "2026-12-19 · 未来日期" });
    expect(last[3]).toMatchObject({ date: "2026-12-16", count: 2, tooltip: "2026-12-16 · 2 条活动（运行 1 · 答复 1）" });
    expect(grid.summary).toBe("3 条活动 · 活跃 2 天");
    expect(grid.months.filter(Boolean).length).toBeGreaterThanOrEqual(11);
  });
});

describe("plan definitions", () => {
  function filled(): Definition {
    const d = blankDefinition();
    d.name = "复现";
    d.steps[0].requirements = { goal: "g", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["c"] };
    return d;
  }

  it("a blank definition needs its name and requirements", () => {
    expect(definitionProblems(blankDefinition()).map((p) => p.message)).toEqual(["请填写名称。", "请补全“步骤 1”的目标。"]);
    expect(definitionProblems(filled())).toEqual([]);
  });

  it("flags both steps of a cycle", () => {
    const d = filled();
    const b = { ...newStep(2, d.roles[0].role_id), requirements: d.steps[0].requirements };
    d.steps.push(b);
    d.steps[0].depends_on = [b.step_id];
    b.depends_on = [d.steps[0].step_id];
    expect(definitionProblems(d).map((p) => p.message)).toEqual([
      "“步骤 1”的步骤依赖包含循环或已不存在的步骤。请调整依赖后再保存。",
      "“步骤 2”的步骤依赖包含循环或已不存在的步骤。请调整依赖后再保存。",
    ]);
  });

  it.each([
    [0, false],
    [10001, false],
    [1, true],
    [null, true],
  ])("a turn limit of %s is valid: %s", (turns, valid) => {
    const d = filled();
    d.steps[0].execution.per_run_max_turns = turns;
    expect(definitionProblems(d).length === 0).toBe(valid);
  });

  it.each([
    [32, true],
    [33, false],
  ])("%s pinned resources are valid: %s", (n, valid) => {
    const d = filled();
    d.steps[0].execution.tools = { kind: "inherit_plus_pinned", resources: Array.from({ length: n }, (_, i) => `r${i}`) };
    expect(definitionProblems(d).length === 0).toBe(valid);
  });

  it("moving a step says where it went", () => {
    const d = filled();
    d.steps.push(newStep(2, d.roles[0].role_id));
    expect(moveStep(d, d.steps[1].step_id, -1)?.message).toBe("“步骤 2”已移到第 1 项；依赖不变。");
    expect(moveStep(d, d.steps[0].step_id, -1)).toBeNull();
  });
});

describe("pinned resources", () => {
  const full = Array.from({ length: 32 }, (_, i) => `r${i}`);
  it.each([
    [["a"], "b", true, ["a", "b"]],
    [["a", "b"], "a", false, ["b"]],
    [["a"], "a", true, ["a"]],
    [full, "x", true, full],
  ])("from %j, setting %s to %s gives %j", (chosen, id, on, expected) => {
    expect(togglePinned(chosen, id, on)).toEqual(expected);
  });

  it("lists the library, then chosen resources it no longer holds", () => {
    const rows = pinnedChoices([{ resource_id: "a", definition: { kind: "skill", name: "检索" } }, { resource_id: "b", definition: { kind: "prompt" } }], ["gone", "b"]);
    expect(rows.map((r) => [r.id, r.label, r.kind, r.chosen, r.missing])).toEqual([
      ["a", "检索", "Skill", false, false],
      ["b", "b", "提示词", true, false],
      ["gone", "gone", "", true, true],
    ]);
  });
});
