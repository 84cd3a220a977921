import { describe, expect, it } from "vitest";
import {
  acceptanceProblem,
  assessmentsToSend,
  fineRulesSummary,
  isWorkspacePath,
  reasonProblem,
  requirementsProblem,
  reviewBody,
  reviewErrorText,
  taskErrorText,
  type Assessment,
  type RequirementsInput,
} from "./taskForm";
import { controlActions, latestRunLine, nextTab, runState, type RunRecord } from "./taskInspector";

const input: RequirementsInput = {
  goal: "复现基线",
  workScope: "只改 experiments/",
  deliverables: "报告\n\n 图表 ",
  criteria: "误差小于 1%",
  fineRules: { mode: "task_approved", editRoots: ".", tests: [] },
};

describe("the task form", () => {
  it.each([
    [{}, null],
    [{ goal: "  " }, "请填写任务目标。"],
    [{ deliverables: "\n \n" }, "请填写至少一项交付内容，每行一项。"],
    [{ criteria: "" }, "请填写至少一项可检查的完成标准，每行一项。"],
    [{ workScope: "x".repeat(16001) }, "此项最多填写 16000 个字符。"],
    [{ fineRules: { mode: "task_approved" as const, editRoots: "src/../x", tests: [] } }, "请填写工作区内的相对路径，如 src 或 reports/figures；用 / 分隔，不含 ..。整个工作区填写 .，每项最多 2048 字节。"],
    [{ fineRules: { mode: "task_approved" as const, editRoots: ".", tests: [{ directory: ".", command: "make\ntest" }] } }, "测试命令须为一行，不含控制字符，最多 4096 字节。"],
    [{ fineRules: { mode: "task_approved" as const, editRoots: ".", tests: [{ directory: ".", command: "  " }] } }, "请填写这条测试命令，或移除不需要的测试项。"],
    [{ fineRules: { mode: "task_approved" as const, editRoots: ".", tests: [{ directory: "", command: "" }] } }, "请填写测试目录的相对路径；工作区根目录填 .，用 / 分隔，不含 ..，最多 2048 字节。"],
    [{ fineRules: { mode: "all_ask" as const, editRoots: "../x", tests: [] } }, null],
  ])("requirements %j", (patch, message) => {
    expect(requirementsProblem({ ...input, ...patch })?.message ?? null).toBe(message);
  });

  it.each([
    [".", true],
    ["reports/figures", true],
    ["src/../x", false],
    ["src\\x", false],
    ["/abs", false],
    ["a//b", false],
    ["c:/x", false],
    ["./src", false],
  ])("edit path %s passes: %s", (path, ok) => {
    expect(isWorkspacePath(path)).toBe(ok);
  });

  it.each([
    [{ mode: "all_ask" as const }, "全部工具逐项确认"],
    [{ mode: "task_approved" as const, edit_roots: ["."], test_commands: [] }, "按任务规则批准 · 编辑：整个工作区 · 测试逐项确认"],
    [{ mode: "task_approved" as const, edit_roots: [], test_commands: [{ directory: ".", command: "pytest" }] }, "按任务规则批准 · 编辑：逐项确认 · 测试 1 条"],
    [{ mode: "task_approved" as const, edit_roots: ["src", "docs"], test_commands: [] }, "按任务规则批准 · 编辑：src、docs · 测试逐项确认"],
    [{ mode: "task_approved" as const, edit_roots: ["a", "b", "c"], test_commands: [] }, "按任务规则批准 · 编辑：3 个指定路径 · 测试逐项确认"],
  ])("summary of %j", (rules, text) => {
    expect(fineRulesSummary(rules)).toBe(text);
  });

  it("a resume needs no reason; a pause does", () => {
    expect(reasonProblem("resume", "")).toBeNull();
    expect(reasonProblem("pause", " ")?.message).toBe("请说明这次变更的原因。");
  });
});

describe("acceptance", () => {
  const open = (verdict: Assessment["verdict"], detail = ""): Assessment => ({
    criterion_index: 0,
    verdict,
    evidence: [{ source: "user_confirmation", detail }],
  });

  it.each([
    ["accepted", [open("uncertain", "看过")], "ok", { criterion: 0, message: "通过验收前须确认此项已满足。" }],
    ["accepted", [open("satisfied")], "ok", { criterion: 0, message: "请填写此项依据。" }],
    ["rework", [open("not_satisfied")], "ok", { criterion: 0, message: "请填写此项依据。" }],
    ["needs_evidence", [open("uncertain")], "缺日志", null],
    ["needs_evidence", [open("uncertain")], " ", { message: "请填写验收说明。" }],
    ["accepted", [open("satisfied", "日志第 3 行")], "通过", null],
  ] as const)("%s %j", (outcome, assessments, rationale, problem) => {
    const found = acceptanceProblem(outcome, assessments as readonly Assessment[], rationale);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toMatchObject(problem);
  });

  it("leaves out open criteria without evidence and trims what is sent", () => {
    const body = reviewBody("command-1", { version: "7", revision: 2, submissionId: "sub-1" }, "needs_evidence", " 缺日志 ", [
      { ...open("uncertain"), criterion_index: 0 },
      { criterion_index: 1, verdict: "not_satisfied", evidence: [{ source: "executor_report", detail: " 失败 " }, { source: "user_confirmation", detail: "  " }] },
    ]);
    expect(body).toEqual({
      command_id: "command-1",
      expected_version: "7",
      revision: 2,
      submission_id: "sub-1",
      outcome: "needs_evidence",
      rationale: "缺日志",
      assessments: [{ criterion_index: 1, verdict: "not_satisfied", evidence: [{ source: "executor_report", detail: "失败" }] }],
    });
    expect(assessmentsToSend([open("uncertain")])).toEqual([]);
  });
});

describe("the task inspector", () => {
  const run = (patch: Partial<RunRecord>): RunRecord => ({ id: "r", dispatched_revision: 2, ...patch });
  it.each([
    [{ withdrawal: { at: 1 }, exit: "failed" as const }, "已撤回", "派发 r2 · 派发已撤回"],
    [{ startup_failure: { category: "额度" }, started: true }, "启动失败", "派发 r2 · 启动失败 · 额度"],
    [{ exit: "failed" as const }, "运行失败", "派发 r2 · 失败退出"],
    [{ exit: "interrupted" as const }, "已中断", "派发 r2 · 执行中断"],
    [{ exit: "succeeded" as const, started: true }, "已结束", "派发 r2 · 正常退出"],
    [{ started: true, delivered: true }, "执行中", "派发 r2 · 已开始"],
    [{ delivered: true }, "待开工", "派发 r2 · 已送达，开工未确认"],
    [{}, "待送达", "派发 r2 · 送达未确认"],
  ])("run %j", (patch, label, line) => {
    expect(runState(run(patch)).label).toBe(label);
    expect(latestRunLine(run(patch))).toBe(line);
  });

  it("offers the allowed actions but revise, all disabled while offline", () => {
    expect(controlActions(["revise", "pause", "cancel"], false)).toEqual([
      { action: "pause", label: "暂停", disabled: true, tone: "default" },
      { action: "cancel", label: "取消任务", disabled: true, tone: "danger" },
    ]);
  });

  it.each([
    ["overview", "ArrowLeft", "history"],
    ["history", "ArrowRight", "overview"],
    ["runs", "End", "history"],
    ["runs", "Home", "overview"],
  ] as const)("%s + %s → %s", (from, key, to) => {
    expect(nextTab(from, key)).toBe(to);
  });
});

describe("the task form's error texts", () => {
  it.each([
    ["version_conflict", "任务已在其他页面发生变化。请载入最新版本，核对后再提交。"],
    ["invalid_transition", "当前任务状态不再允许此操作。请刷新并核对最新状态。"],
    ["busy", "数据库暂时繁忙。请稍后重试原请求。"],
    ["service_stopping", "后台正在退出，表单不能提交，当前输入已保留。"],
    // No code of the service names these states: the form learns them from the workbench.
    ["workspace_mismatch", "服务的原话"],
    ["service_exiting", "服务的原话"],
    ["something_else", "服务的原话"],
  ])("%s", (code, text) => {
    expect(taskErrorText(code, "服务的原话")).toBe(text);
  });
});

describe("the acceptance dialog's error texts", () => {
  it.each([
    ["version_conflict", "任务记录已变化，先核对当前提交；你的判断与说明保持。"],
    ["invalid_transition", "待验收提交或任务状态已改变，请返回任务重新打开验收。"],
    ["authentication_required", "连接密钥已失效。请使用本次服务启动时的密钥重新连接，输入的内容会保留。"],
    ["idempotency_conflict", "此请求编号已用于不同内容。请核对任务记录后重新操作。"],
    ["busy", "数据库暂时繁忙。请稍后重试原请求。"],
    ["something_else", "服务的原话"],
  ])("%s", (code, text) => {
    expect(reviewErrorText(code, "服务的原话")).toBe(text);
  });
});
