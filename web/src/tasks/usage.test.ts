import { describe, expect, it } from "vitest";
import { centreSubtitle, conversationMatchesSearch, coordinatorStateText, taskRowFacts, type OverviewItem, type TaskRecord } from "./taskCenter";
import { materialActivities, scopeView, type ProjectUsage, type UsageScope, type WorkspaceMeta } from "./usage";

const workspaces: WorkspaceMeta[] = [
  { projectId: "p", name: "星图", scratch: false },
  { projectId: "q", name: "荧光", scratch: false },
  { projectId: "s", name: "快速对话", scratch: true },
];

const usage = (projectId: string, patch: Partial<ProjectUsage> = {}): ProjectUsage => ({
  projectId,
  failed: false,
  conversationCount: 2,
  conversations: [
    { conversationId: `${projectId}-a`, name: "a", budget: { reported_tokens: "100" }, activities: [{ atMs: 1, kind: "runs" }], failed: false },
    { conversationId: `${projectId}-b`, name: "b", budget: null, activities: [], failed: false },
  ],
  materials: [
    { atMs: 2, kind: "materials", conversationId: `${projectId}-a` },
    { atMs: 3, kind: "materials", conversationId: "elsewhere" },
  ],
  materialsFailed: false,
  ...patch,
});

describe("usage by scope", () => {
  const read = new Map([
    ["p", usage("p")],
    ["q", usage("q", { failed: true, conversations: [], conversationCount: 0, materialsFailed: true, materials: [] })],
    ["s", usage("s")],
  ]);

  it.each<[string, UsageScope, bigint, number, number, number]>([
    ["global: every workspace, every material", { kind: "global" }, 200n, 2, 6, 1],
    ["one workspace: materials of its listed conversations only", { kind: "workspace", projectId: "p" }, 100n, 1, 2, 0],
    ["the standalone conversations", { kind: "scratch" }, 100n, 1, 2, 0],
    ["one conversation", { kind: "conversation", projectId: "p", conversationId: "p-b" }, 0n, 1, 0, 0],
    ["all conversations of the project", { kind: "conversation", projectId: "p", conversationId: null }, 100n, 1, 2, 0],
  ])("%s", (_, scope, tokens, withoutReport, activities, workspaceErrors) => {
    const view = scopeView(scope, workspaces, read);
    expect(view.totals.tokens).toBe(tokens);
    expect(view.totals.withoutReport).toBe(withoutReport);
    expect(view.activities).toHaveLength(activities);
    expect(view.workspaceErrors).toBe(workspaceErrors);
  });

  it("tells a workspace answered with another project's overview once, as the mismatch", () => {
    const foreign = { failed: true, mismatched: true, conversations: [], conversationCount: 0 };
    const view = scopeView({ kind: "global" }, workspaces, new Map([...read, ["p", usage("p", foreign)]]));
    expect(view.workspaceErrors).toBe(1);
    expect(view.mismatches).toEqual(["返回的团队概览不属于这个项目，请重新读取。"]);
  });

  it("tables each workspace and groups the standalone conversations", () => {
    expect(scopeView({ kind: "global" }, workspaces, read).rows).toEqual([
      { projectId: "p", name: "星图", conversations: 2, reports: 1, failed: false },
      { projectId: "q", name: "荧光", conversations: 0, reports: 0, failed: true },
      { projectId: null, name: "独立对话", conversations: 2, reports: 1, failed: false },
    ]);
  });

  it("dates a published version by its publication, else its creation", () => {
    expect(
      materialActivities({
        items: [
          { published_at_ms: 5, source_conversation_id: "c", material: { created_at_ms: 1 } },
          { material: { created_at_ms: 7 } },
          { material: {} },
        ],
      }),
    ).toEqual([
      { atMs: 5, kind: "materials", conversationId: "c" },
      { atMs: 7, kind: "materials", conversationId: null },
    ]);
  });
});

describe("the monitor's search and states", () => {
  const item: OverviewItem = {
    project_id: "p",
    conversation_id: "c",
    name: "基线实验",
    detail: {
      coordinator: { label: "Claude Code", runtime: "claude", model: "claude-sonnet-4" },
      collaborators: [{ label: "Codex", runtime: "codex", model: "gpt-5-codex" }],
      work: [{ task_id: "t1", title: "复现 ResNet", status: "running" }],
    },
  };
  const task: TaskRecord = { id: "task-9", version: "1", status: "running", current_revision: { requirements: { goal: "整理", work_scope: "features/ 目录" } } };

  it.each([
    ["基线", [], true],
    ["gpt-5", [], true],
    ["resnet", [], true],
    ["features/", [task], true],
    ["features/", [], false],
    ["  ", [], true],
  ])("%s matches: %s", (search, tasks, matches) => {
    expect(conversationMatchesSearch(item, search as string, tasks as TaskRecord[])).toBe(matches);
  });

  it.each([
    [null, "状态未读取"],
    [{ status: "paused", coordinator_process: { state: "running" } }, "推进已暂停"],
    [{ pending_questions: [{ question_id: "q", task_id: null }] }, "等待答复"],
    [{ pending_questions: [{ question_id: "q", task_id: "t" }], coordinator_process: { state: "ready" } }, "等待输入"],
    [{ pending_approvals: [{ approval_id: "a" }] }, "等待审批"],
    [{ handoff_pending: true, coordinator_process: { state: "running" } }, "待核对"],
    [{ coordinator: { session_id: "s1" } }, "会话已登记"],
    [{}, "尚未启动"],
  ])("coordinator state of %j is %s", (state, text) => {
    expect(coordinatorStateText(state as Record<string, unknown> | null)).toBe(text);
  });
});

describe("the task centre's subtitle", () => {
  it.each([
    [null, false, "尚未选择项目"],
    [{ name: "星图分析", conversationName: "数据清洗" }, false, "星图分析 · 数据清洗"],
    [{ name: "星图分析", conversationName: "星图分析" }, false, "星图分析"],
    [{ name: "快速对话", conversationName: "随手问" }, true, "独立对话 · 随手问"],
    [{ name: "", conversationName: null }, true, "独立对话"],
    [{ name: "快速对话", conversationName: null }, false, "快速对话"],
  ])("%j (scratch %s) reads %s", (project, scratch, text) => {
    expect(centreSubtitle(project, scratch)).toBe(text);
  });
});

describe("a task's row", () => {
  const labels = new Map([["inst-codex", "Codex"], ["inst-claude", "Claude Code"]]);
  const task = (patch: Partial<TaskRecord>): TaskRecord => ({ id: "t", version: "1", status: "pending_execution", ...patch });

  it.each<[string, Partial<TaskRecord>, Partial<ReturnType<typeof taskRowFacts>>]>([
    ["never dispatched", {}, { owner: "尚未派发", next: "下一步 · 派发任务", tone: "neutral" }],
    ["held by the coordinator", { coordinator_id: "inst-claude", status: "awaiting_authorization" }, { owner: "主控 · Claude Code", tone: "warning" }],
    ["run by an unknown executor", { runs: [{ instance_id: "inst-x" }], status: "running" }, { owner: "执行者信息未载入", next: "下一步 · 查看运行", tone: "info" }],
    ["running at a stage", { runs: [{ instance_id: "inst-codex", stage: "编写测试" }], status: "running" }, { owner: "执行者 · Codex", next: "最近运行 · 编写测试" }],
    ["a failed run", { runs: [{ instance_id: "inst-codex", exit: "failed" }], status: "needs_attention" }, { failure: "最近运行失败", tone: "danger" }],
    ["an open question", { open_question: { text: "用哪个数据集？" } }, { question: "待答 · 用哪个数据集？", tone: "warning" }],
    ["a submission", { submissions: [{ summary: "完成" }], status: "completed" }, { submission: "提交 · 完成", tone: "success" }],
  ])("%s", (_, patch, facts) => {
    expect(taskRowFacts(task(patch), labels)).toMatchObject(facts);
  });
});
