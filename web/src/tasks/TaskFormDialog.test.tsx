// @vitest-environment jsdom
import { fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { TaskFormDialog } from "./TaskFormDialog";
import { TaskManagement } from "./TaskManagement";
import { ExitFlowContext } from "../exit/ServiceExitFlow";
import { createWorkRegistry } from "../workbench/workRegistry";

const path = (request: Recorded) => new URL(request.url).pathname.replace(/^\/api\/v1/, "");

/** One change event per typed character, as a keyboard gives them. */
function typeKeys(element: HTMLElement, text: string) {
  for (const ch of text) {
    const field = element as HTMLInputElement | HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: field.value + ch } });
  }
}

function CreateForm() {
  const { serviceClient } = useWorkbench();
  return <TaskFormDialog open mode={{ kind: "create" }} client={serviceClient.forProject("p")} projectId="p" onDone={() => undefined} onClose={() => undefined} />;
}

describe("the fine rules of the task form", () => {
  it("keep the typed paths and test command as typed, and are read into rules when sent", async () => {
    const view = renderScreen(<CreateForm />, {
      project: { projectId: "p" },
      respond: (r) => (r.method === "POST" ? jsonReply(200, { task: { id: "task-x" } }) : jsonReply(200, { items: [] })),
    });
    for (const [label, value] of [["任务目标", "g"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) {
      fireEvent.change(view.getByLabelText(label), { target: { value } });
    }
    const roots = view.getByLabelText("可编辑路径（每行一项，整个工作区填 .）") as HTMLTextAreaElement;
    fireEvent.change(roots, { target: { value: "" } });
    typeKeys(roots, "src\ndocs/notes\nreports figures ");
    expect(roots.value).toBe("src\ndocs/notes\nreports figures ");
    fireEvent.click(view.getByRole("button", { name: "添加测试命令" }));
    const directory = view.getByLabelText("第 1 条测试的目录") as HTMLInputElement;
    fireEvent.change(directory, { target: { value: "" } });
    typeKeys(directory, "tests");
    const command = view.getByLabelText("第 1 条测试命令") as HTMLInputElement;
    typeKeys(command, "npm test -- --run");
    expect(command.value).toBe("npm test -- --run");
    expect(view.getByText("按任务规则批准 · 编辑：3 个指定路径 · 测试 1 条")).toBeTruthy();

    fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "POST")).toBe(true));
    const sent = view.requests.find((r) => r.method === "POST" && path(r) === "/projects/p/task-records")!.body as { requirements: { fine_rules: unknown } };
    expect(sent.requirements.fine_rules).toEqual({
      mode: "task_approved",
      edit_roots: ["src", "docs/notes", "reports figures"],
      test_commands: [{ directory: "tests", command: "npm test -- --run" }],
    });
  });
});

describe("a revision that meets a newer task", () => {
  const opened = {
    id: "task-a",
    version: "4",
    status: "running",
    available_actions: ["revise", "pause"],
    current_revision: { number: 2, requirements: { goal: "旧目标", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["c"] } },
  };
  function Revise() {
    const { serviceClient } = useWorkbench();
    return <TaskFormDialog open mode={{ kind: "revise", task: opened }} client={serviceClient.forProject("p")} projectId="p" onDone={() => undefined} onClose={() => undefined} />;
  }

  it.each([
    ["still allows the revision", ["revise", "pause"], null],
    ["no longer allows it", ["reopen"], "最新状态不再允许此操作，你的输入仍保留。"],
  ])("loads the latest version and keeps the typed revision when it %s", async (_, actions, refusal) => {
    const latest = { ...opened, version: "7", available_actions: actions, current_revision: { ...opened.current_revision, number: 3 } };
    const view = renderScreen(<Revise />, {
      project: { projectId: "p" },
      respond: (r) => {
        if (r.method === "GET") return jsonReply(200, latest);
        const body = r.body as { expected_version: string };
        return body.expected_version === "7" ? jsonReply(200, { task: { ...latest, version: "8" } }) : jsonReply(409, { error: { code: "version_conflict", message: "任务已在其他页面发生变化。" } });
      },
    });
    fireEvent.change(view.getByLabelText("任务目标"), { target: { value: "新目标" } });
    fireEvent.change(view.getByLabelText("变更原因"), { target: { value: "补充要求" } });
    fireEvent.click(view.getByRole("button", { name: "保存修订" }));
    fireEvent.click(await view.findByRole("button", { name: "载入最新版本" }));
    const keep = (await view.findByRole("button", { name: "保留当前编辑" })) as HTMLButtonElement;
    if (refusal) {
      expect(view.getByText(refusal)).toBeTruthy();
      expect(keep.disabled).toBe(true);
      return;
    }
    fireEvent.click(keep);
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("新目标");
    fireEvent.click(view.getByRole("button", { name: "保存修订" }));
    await waitFor(() => expect(view.requests.filter((r) => r.method === "POST")).toHaveLength(2));
    expect(view.requests.filter((r) => r.method === "POST")[1].body).toMatchObject({
      expected_version: "7",
      action: { type: "revise", expected_revision: 3, reason: "补充要求", requirements: { goal: "新目标" } },
    });
  });

  it("typed, closed and opened again on a newer task, is sent against the version it was typed on", async () => {
    const typedOn = { ...opened, id: "task-b" };
    function ReviseOf({ task, open }: { task: typeof typedOn; open: boolean }) {
      const { serviceClient } = useWorkbench();
      return <TaskFormDialog open={open} mode={{ kind: "revise", task }} client={serviceClient.forProject("p")} projectId="p" onDone={() => undefined} onClose={() => undefined} />;
    }
    const view = renderScreen(<ReviseOf task={typedOn} open />, {
      project: { projectId: "p" },
      respond: (r) =>
        r.method === "POST" && (r.body as { expected_version: string }).expected_version !== "7"
          ? jsonReply(409, { error: { code: "version_conflict", message: "任务已在其他页面发生变化。" } })
          : jsonReply(200, { task: typedOn }),
    });
    fireEvent.change(view.getByLabelText("任务目标"), { target: { value: "我的目标" } });
    fireEvent.change(view.getByLabelText("变更原因"), { target: { value: "补充要求" } });
    view.rerender(<ReviseOf task={typedOn} open={false} />);
    const newer = { ...typedOn, version: "7", current_revision: { number: 3, requirements: { ...typedOn.current_revision.requirements, goal: "他处改过的目标" } } };
    view.rerender(<ReviseOf task={newer} open />);
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("我的目标");
    fireEvent.click(view.getByRole("button", { name: "保存修订" }));
    expect(await view.findByText("任务已在其他页面发生变化。请载入最新版本，核对后再提交。")).toBeTruthy();
    expect(view.requests.filter((r) => r.method === "POST").map((r) => r.body)).toMatchObject([{ expected_version: "4", action: { expected_revision: 2 } }]);
  });

  it("names its unsettled submission as the task form's", async () => {
    const view = renderScreen(<Revise />, { project: { projectId: "p" }, respond: () => jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用。" } }) });
    fireEvent.change(view.getByLabelText("变更原因"), { target: { value: "补充要求" } });
    fireEvent.click(view.getByRole("button", { name: "保存修订" }));
    await waitFor(() => expect([...view.work.getSnapshot().values()].some((w) => w.label === "任务表单提交结果尚未确认" && w.kind === "uncertain")).toBe(true));
  });
});

describe("the task form's typed input", () => {
  const requirements = { goal: "g", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["c"] };
  /** A service that keeps drafts as the workbench writes them, starting from `saved`. */
  function draftService(project: string, saved: Array<Record<string, unknown>>) {
    const drafts = new Map(saved.map((d) => [`${d.kind}\n${d.key}`, d]));
    return (r: Recorded) => {
      const p = path(r);
      if (p === `/projects/${project}/ui-drafts` && r.method === "GET") return jsonReply(200, { project_id: project, conversation_id: "default", items: [...drafts.values()] });
      if (p === `/projects/${project}/ui-drafts`) {
        const body = r.body as Record<string, unknown>;
        const before = drafts.get(`${body.kind}\n${body.key}`);
        const draft = { kind: body.kind, key: body.key, version: String(Number(before?.version ?? 0) + 1), write_id: body.write_id, updated_at_ms: "1", value: body.value };
        drafts.set(`${body.kind}\n${body.key}`, draft);
        return jsonReply(200, { project_id: project, conversation_id: "default", draft });
      }
      if (r.method === "POST") return jsonReply(200, { task: { id: "task-new", version: "1", status: "draft", current_revision: { number: 1, requirements } } });
      return jsonReply(200, { items: [] });
    };
  }
  function Tasks({ project }: { project: string }) {
    const { serviceClient } = useWorkbench();
    return <TaskManagement client={serviceClient.forProject(project)} projectId={project} connected initialTask={null} active />;
  }
  const draftWrites = (view: { requests: Recorded[] }) => view.requests.filter((r) => r.method === "PUT" && path(r).endsWith("/ui-drafts")).map((r) => r.body as { kind: string; key: string; value: unknown });

  it("is restored from the saved drafts when the form opens after a reload", async () => {
    const typed = { goal: "复跑基线", workScope: "只用公开数据", deliverables: "报告", criteria: "误差小于 1%", fineRules: { mode: "task_approved", editRoots: "src\n", tests: [] } };
    const saved = { kind: "task_form", key: "create", version: "4", write_id: "draft-write-a", updated_at_ms: "1", value: { input: typed, reason: "", destination: "rework", ruleRef: "", exception: false } };
    const view = renderScreen(<Tasks project="p-reload" />, { project: { projectId: "p-reload" }, respond: draftService("p-reload", [saved]) });
    await waitFor(() => expect(view.requests.some((r) => path(r) === "/projects/p-reload/ui-drafts")).toBe(true));
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    expect(await view.findByText("已恢复上次未提交的输入。")).toBeTruthy();
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("复跑基线");
    expect((view.getByLabelText("可编辑路径（每行一项，整个工作区填 .）") as HTMLTextAreaElement).value).toBe("src\n");
  });

  it("is written to the drafts, kept when the form is closed and reopened, and cleared once the task is created", async () => {
    const view = renderScreen(<Tasks project="p-keep" />, { project: { projectId: "p-keep" }, respond: draftService("p-keep", []) });
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    for (const [label, value] of [["任务目标", "整理图表"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) {
      fireEvent.change(view.getByLabelText(label), { target: { value } });
    }
    await waitFor(() => expect(draftWrites(view).some((w) => w.kind === "task_form" && w.key === "create" && (w.value as { input?: { goal?: string } })?.input?.goal === "整理图表")).toBe(true));
    fireEvent.click(view.getByRole("button", { name: "取消" }));
    fireEvent.click(view.getByRole("button", { name: "新建任务" }));
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("整理图表");

    fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    await waitFor(() => expect(draftWrites(view).at(-1)).toMatchObject({ kind: "task_form", key: "create", value: null }));
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("");
  });

  it("keeps a create whose reply was lost, so that after a reload only that same request can be sent again", async () => {
    const drafts = draftService("p-lost", []);
    const view = renderScreen(<Tasks project="p-lost" />, {
      project: { projectId: "p-lost" },
      respond: (r) => (r.method === "POST" ? Promise.reject(new TypeError("Failed to fetch")) : drafts(r)),
    });
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    for (const [label, value] of [["任务目标", "整理图表"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) {
      fireEvent.change(view.getByLabelText(label), { target: { value } });
    }
    fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    await view.findByRole("button", { name: "重试原请求" });
    const lost = view.requests.find((r) => r.method === "POST")!.body as Record<string, unknown>;
    await waitFor(() => expect(draftWrites(view).at(-1)?.value).toMatchObject({ sent: lost }));
    const kept = draftWrites(view).at(-1)!;
    view.unmount();

    // The page is loaded again and finds the drafts the service kept.
    const saved = { kind: "task_form", key: "create", version: "2", write_id: "draft-write-b", updated_at_ms: "1", value: kept.value };
    const again = renderScreen(<Tasks project="p-lost-2" />, { project: { projectId: "p-lost-2" }, respond: draftService("p-lost-2", [saved]) });
    await waitFor(() => expect(again.requests.some((r) => path(r) === "/projects/p-lost-2/ui-drafts")).toBe(true));
    fireEvent.click(await again.findByRole("button", { name: "新建任务" }));
    const create = (await again.findByRole("button", { name: "创建任务" })) as HTMLButtonElement;
    await waitFor(() => expect(create.disabled).toBe(true));
    fireEvent.click(create);
    fireEvent.click(await again.findByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(again.queryByRole("dialog")).toBeNull());
    expect(again.requests.filter((r) => r.method === "POST").map((r) => r.body)).toEqual([lost]);
  });

  it("tells of a task whose create was answered after another workspace opened, without listing or reading it there", async () => {
    let answer: (reply: Response) => void = () => undefined;
    const drafts = draftService("p-from", []);
    const respond = (r: Recorded) => (r.method === "POST" ? new Promise<Response>((resolve) => (answer = resolve)) : drafts(r));
    const view = renderScreen(<Tasks project="p-from" />, { project: { projectId: "p-from" }, respond });
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    for (const [label, value] of [["任务目标", "整理图表"], ["工作范围与边界", "s"], ["交付内容（每行一项）", "d"], ["完成标准（每行一项）", "c"]]) {
      fireEvent.change(view.getByLabelText(label), { target: { value } });
    }
    fireEvent.click(view.getByRole("button", { name: "创建任务" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "POST")).toBe(true));
    view.rerender(<Tasks project="p-to" />);
    await view.findByText("还没有任务");
    answer(jsonReply(200, { task: { id: "task-from", project_id: "p-from", version: "1", status: "awaiting_authorization", current_revision: { number: 1, requirements: { ...requirements, goal: "整理图表" } } } }));
    expect(await view.findByText("任务已创建")).toBeTruthy();
    expect(view.queryByText("整理图表")).toBeNull();
    expect(view.getByText("还没有任务")).toBeTruthy();
    expect(view.requests.filter((r) => path(r).endsWith("/task-from"))).toEqual([]);
  });

  it("closes with another workspace, and opens again with what was typed when the workspace comes back", async () => {
    const view = renderScreen(<Tasks project="p-switch" />, { project: { projectId: "p-switch" }, respond: draftService("p-switch", []) });
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    fireEvent.change(view.getByLabelText("任务目标"), { target: { value: "整理图表" } });
    view.rerender(<Tasks project="p-other" />);
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    expect(await view.findByText("服务已切换到另一个工作区；草稿仍保留。")).toBeTruthy();
    view.rerender(<Tasks project="p-switch" />);
    fireEvent.click(await view.findByRole("button", { name: "新建任务" }));
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("整理图表");
  });
});

describe("the task form while the service is exiting", () => {
  it("says so, keeps the input and sends nothing", async () => {
    const view = renderScreen(
      <ExitFlowContext.Provider value={{ active: false, serviceEnded: false, serviceStopped: false, endNotice: null, openExit: () => undefined, work: createWorkRegistry(), navigationBlocked: false }}>
        <CreateForm />
      </ExitFlowContext.Provider>,
      { project: { projectId: "p" }, respond: () => jsonReply(200, { items: [] }) },
    );
    fireEvent.change(view.getByLabelText("任务目标"), { target: { value: "整理图表" } });
    expect(view.getByText("后台正在退出，表单不能提交，当前输入已保留。")).toBeTruthy();
    const create = view.getByRole("button", { name: "创建任务" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.click(create);
    expect(view.requests.some((r) => r.method === "POST")).toBe(false);
    expect((view.getByLabelText("任务目标") as HTMLTextAreaElement).value).toBe("整理图表");
  });
});
