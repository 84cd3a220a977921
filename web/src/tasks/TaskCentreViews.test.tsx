// @vitest-environment jsdom
import { fireEvent, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { DEFAULT_TASK_CENTER } from "../workbench/routes";
import { PlansView } from "./PlansView";
import { TaskManagement } from "./TaskManagement";
import { TeamMonitor } from "./TeamMonitor";
import { UsageView } from "./UsageView";
import { blankDefinition, type Definition } from "./planDefinition";

function Plans() {
  const { serviceClient } = useWorkbench();
  return <PlansView client={serviceClient.forProject("p")} projectId="p" onTasksCreated={() => undefined} />;
}

const path = (request: Recorded) => new URL(request.url).pathname.replace(/^\/api\/v1/, "");
const item = (project: string, conversation: string, detail: Record<string, unknown> | null = {}) => ({ project_id: project, conversation_id: conversation, name: conversation, detail });

describe("the monitor's refusals", () => {
  it("keeps an overview naming another project on its own line, without doubting the connection", async () => {
    const view = renderScreen(<TeamMonitor client={undefined as never} projectId="p" active taskCenter={DEFAULT_TASK_CENTER} />, {
      project: { projectId: "p" },
      respond: (r) => (path(r) === "/projects/p/team-overview" ? jsonReply(200, { project_id: "p", items: [item("p", "c1"), item("q", "c2")] }) : jsonReply(200, {})),
    });
    expect(await view.findByText("返回的团队概览不属于这个项目，请重新读取。")).toBeTruthy();
    expect(view.queryByText("c1")).toBeNull();
    expect(view.onFailure).not.toHaveBeenCalled();
  });

  it("hands a server failure to the workbench", async () => {
    const view = renderScreen(<TeamMonitor client={undefined as never} projectId="p" active taskCenter={DEFAULT_TASK_CENTER} />, {
      project: { projectId: "p" },
      respond: () => jsonReply(503, { error: { code: "busy", message: "服务繁忙。" } }),
    });
    await waitFor(() => expect(view.onFailure).toHaveBeenCalled());
  });
});

describe("the monitor's search", () => {
  it("says when some tasks were not read, and reads them again on retry", async () => {
    let failing = true;
    const view = renderScreen(<TeamMonitor client={undefined as never} projectId="p" active taskCenter={DEFAULT_TASK_CENTER} />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/team-overview") return jsonReply(200, { project_id: "p", items: [item("p", "c1", { total_tasks: 1 })] });
        if (p === "/projects/p/conversations/c1/task-records") {
          return failing ? jsonReply(404, { error: { code: "not_found", message: "无" } }) : jsonReply(200, { items: [{ id: "t1", version: "1", status: "running", current_revision: { number: 1, requirements: { goal: "目标", work_scope: "features/" } } }] });
        }
        return jsonReply(200, {});
      },
    });
    fireEvent.change(await view.findByLabelText("搜索工作、对话或 Agent"), { target: { value: "features/" } });
    let notice: HTMLElement = await view.findByText("部分任务未读取，搜索结果不完整。");
    while (within(notice).queryByRole("button", { name: "重试" }) === null && notice.parentElement) notice = notice.parentElement;
    failing = false;
    fireEvent.click(within(notice).getByRole("button", { name: "重试" }));
    await waitFor(() => expect(view.queryByText("部分任务未读取，搜索结果不完整。")).toBeNull());
    expect((await view.findAllByText("c1")).length).toBeGreaterThan(0);
  });
});

describe("usage across workspaces", () => {
  it("counts a workspace that could not be read and sums the others", async () => {
    const view = renderScreen(<UsageView client={undefined as never} projectId="p" />, {
      project: { projectId: "p", name: "星图" },
      projects: [
        { project_id: "p", name: "星图", workspace: "/w/p", status: "idle", open: true, is_scratch: false, default_conversation_id: null, conversations: [] },
        { project_id: "q", name: "荧光", workspace: "/w/q", status: "idle", open: false, is_scratch: false, default_conversation_id: null, conversations: [] },
      ],
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/team-overview") return jsonReply(200, { project_id: "p", items: [item("p", "c1")] });
        if (p === "/projects/q/team-overview") return jsonReply(404, { error: { code: "project_not_found", message: "项目不存在。" } });
        if (p === "/projects/p/conversations/c1") return jsonReply(200, { conversation_id: "c1", reported_budget: { reported_tokens: "1234567", unknown_cost_turns: 1, estimated_cost_turns: 4 } });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "全局" }));
    expect(await view.findByText("1 个工作区没有载入，未计入合计。")).toBeTruthy();
    expect(view.getByTestId("usage-tokens").textContent).toBe("1,234,567");
    expect(view.getByText(/费用未知 0 轮/)).toBeTruthy();
    expect(view.onFailure).not.toHaveBeenCalled();
  });
});

describe("usage answered for another scope", () => {
  it.each([
    ["a conversation's state of another conversation", { project_id: "p", items: [item("p", "c1")] }, "c9", "返回状态不属于所选对话。"],
    ["an overview naming another project", { project_id: "p", items: [item("p", "c1"), item("q", "c2")] }, "c1", "返回的团队概览不属于这个项目，请重新读取。"],
  ])("says so for %s and sums none of it", async (_, overview, stateOf, text) => {
    const view = renderScreen(<UsageView client={undefined as never} projectId="p" />, {
      project: { projectId: "p", name: "星图" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/team-overview") return jsonReply(200, overview);
        if (p === "/projects/p/conversations/c1") return jsonReply(200, { conversation_id: stateOf, reported_budget: { reported_tokens: "500" } });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "工作区" }));
    expect(await view.findByText(text)).toBeTruthy();
    expect(view.queryByText("部分用量未读取。")).toBeNull();
    expect(view.getByTestId("usage-tokens").textContent).toBe("0");
    expect(view.onFailure).not.toHaveBeenCalled();
  });
});

describe("usage after another project is opened", () => {
  it.each(["工作区", "对话"])("sums the newly open project in the %s scope", async (scopeName) => {
    const respond = (r: Recorded) => {
      const p = path(r);
      const project = /^\/projects\/([^/]+)\/team-overview$/.exec(p)?.[1];
      if (project) return jsonReply(200, { project_id: project, items: [item(project, `${project}-c`)] });
      if (p === "/projects/p/conversations/p-c") return jsonReply(200, { conversation_id: "p-c", reported_budget: { reported_tokens: "100" } });
      if (p === "/projects/q/conversations/q-c") return jsonReply(200, { conversation_id: "q-c", reported_budget: { reported_tokens: "7000" } });
      return jsonReply(200, { items: [] });
    };
    const view = renderScreen(<UsageView client={undefined as never} projectId="p" />, { project: { projectId: "p" }, respond });
    fireEvent.click(await view.findByRole("button", { name: scopeName }));
    await waitFor(() => expect(view.getByTestId("usage-tokens").textContent).toBe("100"));
    view.rerender(<UsageView client={undefined as never} projectId="q" />);
    await waitFor(() => expect(view.getByTestId("usage-tokens").textContent).toBe("7,000"));
  });
});

describe("copying a template", () => {
  it("needs a name, then sends the source version, a new id and the trimmed name", async () => {
    const definition = { ...blankDefinition(), name: "论文复现" };
    const view = renderScreen(<Plans />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/templates" && r.method === "GET") return jsonReply(200, { items: [{ template_id: "template-a", version: "4", builtin: true, definition }] });
        if (p === "/templates/template-a/copy") return jsonReply(200, { template_id: "template-b", version: "1", definition: { ...definition, name: "我的" } });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "复制模板 论文复现" }));
    const name = view.getByLabelText("副本名称") as HTMLInputElement;
    expect(name.value).toBe("论文复现 · 副本");
    fireEvent.change(name, { target: { value: "  " } });
    fireEvent.click(view.getByRole("button", { name: "复制" }));
    expect(await view.findByText("请填写副本名称。")).toBeTruthy();
    expect(view.requests.some((r) => r.method === "POST")).toBe(false);
    fireEvent.change(name, { target: { value: " 我的 " } });
    fireEvent.click(view.getByRole("button", { name: "复制" }));
    await waitFor(() => expect(view.toasts().some((t) => t.message === "模板“我的” v1 已保存")).toBe(true));
    const sent = view.requests.find((r) => r.method === "POST")!;
    expect(sent.body).toMatchObject({ expected_version: "4", name: "我的", new_template_id: expect.stringMatching(/^template-/) });
    expect(view.queryByRole("button", { name: "编辑模板 论文复现" })).toBeNull();
  });
});

describe("pinning resources to a step", () => {
  const library = { items: [{ resource_id: "res-1", version: "1", definition: { kind: "skill", name: "文献检索" } }, { resource_id: "res-2", version: "2", definition: { kind: "mcp", name: "数据库" } }] };
  const open = async (resources: (r: Recorded) => ReturnType<typeof jsonReply>) => {
    const view = renderScreen(<Plans />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/agent-config/resources") return resources(r);
        if (p === "/templates" && r.method === "POST") return jsonReply(200, { template_id: "template-n", version: "1", definition: blankDefinition() });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "新建模板" }));
    return view;
  };

  it("saves the resources ticked from the library with the step", async () => {
    const view = await open(() => jsonReply(200, library));
    const tools = view.getByLabelText("步骤 1 的工具") as HTMLSelectElement;
    await waitFor(() => expect([...tools.options].some((o) => o.value === "inherit_plus_pinned")).toBe(true));
    fireEvent.change(tools, { target: { value: "inherit_plus_pinned" } });
    fireEvent.click(await view.findByRole("checkbox", { name: "数据库 · MCP" }));
    expect(view.getByText("附加资源：已选 1 / 32 项")).toBeTruthy();
    fireEvent.change(view.getByLabelText("名称"), { target: { value: "带资源" } });
    for (const [field, value] of [["目标", "g"], ["工作范围", "s"], ["交付内容", "d"], ["完成标准", "c"]]) fireEvent.change(view.getByLabelText(`步骤 1 的${field}`), { target: { value } });
    fireEvent.click(view.getByRole("button", { name: "保存模板" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "POST" && path(r) === "/templates")).toBe(true));
    const sent = view.requests.find((r) => r.method === "POST" && path(r) === "/templates")!.body as { definition: Definition };
    expect(sent.definition.steps[0].execution.tools).toEqual({ kind: "inherit_plus_pinned", resources: ["res-2"] });
  });

  it("is not offered while the library cannot be read, without doubting the connection", async () => {
    const view = await open(() => jsonReply(503, { error: { code: "busy", message: "忙" } }));
    await waitFor(() => expect(view.requests.some((r) => path(r) === "/agent-config/resources")).toBe(true));
    const tools = view.getByLabelText("步骤 1 的工具") as HTMLSelectElement;
    expect([...tools.options].map((o) => o.value)).toEqual(["inherit", "selected"]);
    expect(view.onFailure).not.toHaveBeenCalled();
  });
});

describe("a plan's write and materialise", () => {
  const open = async (answer: (r: Recorded, attempt: number) => Response | null) => {
    let attempt = 0;
    const view = renderScreen(<Plans />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (r.method !== "GET") attempt += 1;
        const scripted = r.method !== "GET" ? answer(r, attempt) : null;
        if (scripted) return scripted;
        if (p === "/projects/p/instances") return jsonReply(200, { items: [{ id: "inst-a", label: "甲" }, { id: "inst-b", label: "乙" }] });
        if (r.method === "POST" && p === "/projects/p/plans") return jsonReply(200, { ...(r.body as object), version: "1", state: "draft" });
        if (r.method === "PUT") return jsonReply(200, { ...(r.body as object), plan_id: p.split("/").pop(), version: "2", state: "draft" });
        if (p.endsWith("/materialize")) return jsonReply(200, { tasks: [] });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "新建计划" }));
    fireEvent.change(view.getByLabelText("名称"), { target: { value: "计划" } });
    for (const [field, value] of [["目标", "g"], ["工作范围", "s"], ["交付内容", "d"], ["完成标准", "c"]]) fireEvent.change(view.getByLabelText(`步骤 1 的${field}`), { target: { value } });
    fireEvent.click(view.getByRole("button", { name: "下一步：分配助手" }));
    fireEvent.change(await view.findByLabelText("协作助手 的实例"), { target: { value: "inst-a" } });
    return view;
  };
  const writes = (view: { requests: Recorded[] }) => view.requests.filter((r) => r.method !== "GET" && !path(r).endsWith("/materialize"));

  it("after a refused materialise, writes the next version of the same plan instead of creating it again", async () => {
    const view = await open((_, attempt) => (attempt === 2 ? jsonReply(409, { error: { code: "invalid_transition", message: "计划状态已变化。" } }) : null));
    fireEvent.click(view.getByRole("button", { name: "创建 1 项任务" }));
    expect(await view.findByText("计划状态已变化。")).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "创建 1 项任务" }));
    await waitFor(() => expect(view.toasts().some((t) => t.message === "已创建 1 项任务，尚未派发")).toBe(true));
    const [create, update] = writes(view);
    expect(writes(view).map((r) => r.method)).toEqual(["POST", "PUT"]);
    const planId = (create.body as { plan_id: string }).plan_id;
    expect(path(update)).toBe(`/projects/p/plans/${planId}`);
    expect(update.body).toMatchObject({ expected_version: "1" });
  });

  it("freezes the assignment while a write is unsettled, and resends exactly what was sent", async () => {
    const view = await open((_, attempt) => (attempt === 1 ? jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用。" } }) : null));
    fireEvent.click(view.getByRole("button", { name: "创建 1 项任务" }));
    expect(await view.findByText("尚未确认请求结果")).toBeTruthy();
    const binding = view.getByLabelText("协作助手 的实例") as HTMLSelectElement;
    expect(binding.closest("fieldset")?.disabled).toBe(true);
    fireEvent.click(view.getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(view.toasts().some((t) => t.message === "已创建 1 项任务，尚未派发")).toBe(true));
    const [first, second, ...rest] = writes(view);
    expect(rest).toEqual([]);
    expect(second.body).toEqual(first.body);
  });
});

describe("the plan editor's step fields", () => {
  it("keep their visible labels once filled", async () => {
    const view = renderScreen(<Plans />, { project: { projectId: "p" }, respond: () => jsonReply(200, { items: [] }) });
    fireEvent.click(await view.findByRole("button", { name: "新建计划" }));
    const fields = [["目标", "目标"], ["工作范围", "工作范围"], ["交付内容", "交付内容（每行一项）"], ["完成标准", "完成标准（每行一项）"], ["单次 Run 轮次上限", "单次 Run 轮次上限（可留空）"]];
    for (const [field] of fields) fireEvent.change(view.getByLabelText(`步骤 1 的${field}`), { target: { value: "5" } });
    for (const [field, label] of fields) expect(view.getByLabelText(`步骤 1 的${field}`).closest("label")?.textContent).toContain(label);
  });
});

describe("the task list", () => {
  const record = (id: string, goal: string) => ({ id, version: "1", status: "running", current_revision: { number: 1, requirements: { goal, work_scope: "s" } } });
  function Tasks() {
    const { serviceClient } = useWorkbench();
    return <TaskManagement client={serviceClient.forProject("p")} projectId="p" connected initialTask={null} active />;
  }

  it.each<[string, Record<string, unknown>]>([
    ["another task", { ...record("task-b", "乙任务") }],
    ["another project's task", { ...record("task-a", "乙任务"), project_id: "q" }],
  ])("refuses a detail that answers with %s, without doubting the connection", async (_, reply) => {
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => jsonReply(200, path(r) === "/projects/p/task-records" ? { items: [record("task-a", "甲任务")] } : path(r) === "/projects/p/task-records/task-a" ? reply : { items: [] }),
    });
    fireEvent.click(await view.findByRole("button", { name: /甲任务/ }));
    expect(await view.findByText("返回的任务记录与所选任务不符，未显示。请重新读取。")).toBeTruthy();
    expect(view.queryByRole("complementary", { name: "任务详情" })).toBeNull();
    expect(view.queryByText("乙任务")).toBeNull();
    expect(view.onFailure).not.toHaveBeenCalled();
  });

  it.each([
    [{ status: "awaiting_review" }, "下一步 · 验收提交", null],
    [{ status: "needs_attention", runs: [{ id: "run-1", startup_failure: { category: "native_login" } }] }, "下一步 · 核对运行", "启动失败"],
  ])("tells the open task's next step under its controls (%j)", async (patch, next, holdup) => {
    const task = { ...record("task-a", "甲任务"), ...patch };
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => jsonReply(200, path(r) === "/projects/p/task-records" ? { items: [task] } : path(r) === "/projects/p/task-records/task-a" ? task : { items: [] }),
    });
    fireEvent.click(await view.findByRole("button", { name: /甲任务/ }));
    const strip = within(await view.findByRole("group", { name: "当前任务下一步" }));
    expect(strip.getByText(next)).toBeTruthy();
    if (holdup) expect(strip.getByText(holdup)).toBeTruthy();
  });

  it.each([
    ["a create answered with another project's task", null, { ...record("task-n", "丙任务"), project_id: "q" }, "任务已创建，但返回的任务记录不属于这个项目，未显示。请在列表中核对。"],
    ["a revision answered with another task", "修订要求", { ...record("task-b", "丙任务"), current_revision: { number: 2 } }, "新修订 r2 已保存，但返回的任务记录与所选任务不符，未显示。请在列表中核对。"],
  ])("tells %s, and neither lists nor opens it", async (_, action, answered, told) => {
    const listed = { ...record("task-a", "甲任务"), available_actions: ["revise"], current_revision: { number: 1, requirements: { goal: "甲任务", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["c"] } } };
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        if (r.method === "POST") return jsonReply(200, { task: answered });
        return jsonReply(200, path(r) === "/projects/p/task-records" ? { items: [listed] } : path(r) === "/projects/p/task-records/task-a" ? listed : { items: [] });
      },
    });
    if (action) {
      fireEvent.click(await view.findByRole("button", { name: /甲任务/ }));
      fireEvent.click(await view.findByRole("button", { name: action }));
      fireEvent.change(await view.findByLabelText("变更原因"), { target: { value: "补充要求" } });
      fireEvent.click(view.getByRole("button", { name: "保存修订" }));
    } else {
      fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
      for (const [label, value] of [["任务目标", "丙任务"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) {
        fireEvent.change(view.getByLabelText(label), { target: { value } });
      }
      fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    }
    await waitFor(() => expect(view.toasts().some((t) => t.message === told)).toBe(true));
    expect(view.queryByText("丙任务")).toBeNull();
    expect(view.onFailure).not.toHaveBeenCalled();
  });

  it("drops a task the service no longer lists", async () => {
    let listed = [record("task-a", "甲任务"), record("task-b", "乙任务")];
    const view = renderScreen(<Tasks />, { project: { projectId: "p" }, respond: (r) => jsonReply(200, path(r) === "/projects/p/task-records" ? { items: listed } : { items: [] }) });
    expect(await view.findByText("乙任务")).toBeTruthy();
    listed = [listed[0]];
    fireEvent.click(view.getByRole("button", { name: "刷新" }));
    await waitFor(() => expect(view.queryByText("乙任务")).toBeNull());
    expect(view.getByText("甲任务")).toBeTruthy();
  });

  it("starts afresh in another folder or conversation of the workspace", async () => {
    let listed = [record("task-a", "甲任务")];
    const view = renderScreen(<Tasks />, { project: { projectId: "p" }, respond: (r) => jsonReply(200, path(r) === "/projects/p/task-records" ? { items: listed } : path(r) === "/projects/p/task-records/task-a" ? listed[0] : { items: [] }) });
    fireEvent.click(await view.findByRole("button", { name: /甲任务/ }));
    expect(await view.findByRole("complementary", { name: "任务详情" })).toBeTruthy();
    listed = [record("task-b", "乙任务")];
    view.context.project = { ...view.context.project!, workspace: "/workspace/moved" };
    view.rerender(<Tasks />);
    expect(await view.findByText("乙任务")).toBeTruthy();
    expect(view.queryByText("甲任务")).toBeNull();
    expect(view.queryByRole("complementary", { name: "任务详情" })).toBeNull();
  });

  it("says a created task is saved while the list could not be refreshed", async () => {
    let lists = 0;
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (r.method === "POST") return jsonReply(200, { task: { ...record((r.body as { task_id: string }).task_id, "新任务") } });
        if (p === "/projects/p/task-records" && (lists += 1) > 1) return jsonReply(409, { error: { code: "stale", message: "列表暂不可读。" } });
        return jsonReply(200, { items: [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    for (const [label, value] of [["任务目标", "新任务"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) fireEvent.change(view.getByLabelText(label), { target: { value } });
    fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    await waitFor(() => expect(view.toasts().map((t) => t.message)).toContain("任务已创建，列表刷新失败，请刷新重试。"));
    expect(view.toasts().map((t) => t.message)).not.toContain("任务已创建");
  });
});

describe("the usage view's partial reads", () => {
  // A read that fails is told on its own line with a retry; the retry reads it again.
  it.each<[string, string, string]>([
    ["a workspace's materials", "/projects/p/published-materials", "1 个工作区的共享资料没有载入，热力图可能不全。"],
    ["a conversation's runs", "/projects/p/conversations/c1/tasks", "运行信息未完整读取"],
  ])("offers a retry when %s were not read", async (_, failingPath, text) => {
    let failing = true;
    const view = renderScreen(<UsageView client={undefined as never} projectId="p" />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/team-overview") return jsonReply(200, { project_id: "p", items: [item("p", "c1")] });
        if (p === failingPath && failing) return jsonReply(404, { error: { code: "not_found", message: "无" } });
        if (p === "/projects/p/conversations/c1") return jsonReply(200, { conversation_id: "c1" });
        return jsonReply(200, { items: [] });
      },
    });
    const line = (await view.findByText(text)).closest("p, [role=status], [role=alert], div")! as HTMLElement;
    failing = false;
    fireEvent.click(within(line).getByRole("button", { name: "重试" }));
    await waitFor(() => expect(view.queryByText(text)).toBeNull());
  });
});
