// @vitest-environment jsdom
import { fireEvent, render, screen, within } from "@testing-library/react";
import { ApiClient } from "../api";
import { jsonReply, recordingTransport } from "../api/testTransport";
import { describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "../ui";
import { TaskInspector, type TaskDetail } from "./TaskInspector";

const task: TaskDetail = {
  id: "task-user-x-01",
  version: "3",
  status: "running",
  available_actions: ["revise", "pause", "cancel"],
  current_revision: { number: 2, requirements: { goal: "跑基线" } },
  runs: [],
};

describe("the task inspector", () => {
  it("disables every action while the service is not connected and says so", () => {
    render(
      <TooltipProvider>
        <TaskInspector task={task} connected={false} onAction={vi.fn()} onReview={vi.fn()} onClose={vi.fn()} />
      </TooltipProvider>,
    );
    for (const name of ["修订要求", "暂停", "取消任务"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(screen.getByText("连接已中断，暂不能提交操作。")).toBeTruthy();
    expect(screen.getByText("尚未派发。")).toBeTruthy();
  });

  it("names the coordinator and each run's agent by label, and by id until the labels are read", () => {
    const named = { ...task, coordinator_id: "inst-claude", runs: [{ id: "run-1", instance_id: "inst-codex", started: true }] };
    const view = (labels: ReadonlyMap<string, string> | null) => (
      <TooltipProvider>
        <TaskInspector task={named} connected agentLabels={labels} onAction={vi.fn()} onReview={vi.fn()} onClose={vi.fn()} />
      </TooltipProvider>
    );
    const { rerender } = render(view(null));
    expect(screen.getByText("主控 inst-claude")).toBeTruthy();
    rerender(view(new Map([["inst-claude", "Claude Code"], ["inst-codex", "Codex 执行者"]])));
    expect(screen.getByText("主控 Claude Code")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "运行" }));
    expect(screen.getByText("Codex 执行者")).toBeTruthy();
  });

  it("moves between tabs with the arrow keys and shows an empty run list", () => {
    render(
      <TooltipProvider>
        <TaskInspector task={task} connected onAction={vi.fn()} onReview={vi.fn()} onClose={vi.fn()} />
      </TooltipProvider>,
    );
    fireEvent.keyDown(screen.getByRole("tab", { name: "任务" }), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "运行" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("还没有运行记录")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("tab", { name: "运行" }), { key: "End" });
    expect(screen.getByRole("tab", { name: "历史" }).getAttribute("aria-selected")).toBe("true");
  });

  const full: TaskDetail = {
    ...task,
    status: "awaiting_review",
    coordinator_id: "inst-claude",
    current_revision: { number: 2, requirements: { goal: "跑基线", work_scope: "只改 experiments/", deliverables: ["脚本"], acceptance_criteria: ["误差小于 1%"] } },
    revisions: [
      { number: 1, reason: null, requirements: { goal: "旧目标", work_scope: "旧范围" } },
      { number: 2, reason: "补充种子", requirements: { goal: "跑基线" } },
    ],
    runs: [
      { id: "run-1", instance_id: "inst-codex", dispatched_revision: 1, delivered: true, startup_failure: { category: "native_login" } },
      { id: "run-2", instance_id: "inst-codex", dispatched_revision: 2, delivered: true, started: true, exit: "succeeded", usage_price: { input_tokens: 1000, output_tokens: 234, cost_usd: 1.5 } },
    ],
    submissions: [{ submission_id: "sub-1", revision: 2, summary: "完成", outcome: "blocked", artifact_refs: ["a", "b"], checks: [{}], open_items: ["复跑种子 3", " ", "核对预热"] }],
    review_candidate: { submission_id: "sub-1", revision: 2 },
  };
  const inspect = (detail: TaskDetail, client?: ApiClient) =>
    render(
      <TooltipProvider>
        <TaskInspector task={detail} connected client={client} onAction={vi.fn()} onReview={vi.fn()} onClose={vi.fn()} />
      </TooltipProvider>,
    );

  it("shows the submission awaiting review, or else the accepted basis", () => {
    const { unmount } = inspect(full);
    for (const text of ["受阻", "2 项产物引用 · 1 项报告检查", "报告的未完成项：复跑种子 3；核对预热", "派发 r2 · 正常退出", "共 2 次运行"]) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText("项目助手 ID")).toBeTruthy();
    unmount();
    inspect({ ...full, status: "completed", review_candidate: null, reviews: [{ outcome: "accepted", revision: 2, submission_id: "sub-1", rationale: "已核对" }] });
    expect(screen.getByText("当前验收依据")).toBeTruthy();
    expect(screen.getByText("已核对")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "查看正式提交与验收" }));
    expect(screen.getByRole("tab", { name: "交付" }).getAttribute("aria-selected")).toBe("true");
  });

  it("filters the runs, opens one run's record, and keeps the choice across tabs", () => {
    inspect(full);
    fireEvent.click(screen.getByRole("button", { name: /派发 r2/ }));
    expect(screen.getByRole("tab", { name: "运行" }).getAttribute("aria-selected")).toBe("true");
    const filter = screen.getByRole("combobox", { name: "查看运行" }) as HTMLSelectElement;
    expect(filter.value).toBe("run-2");
    expect(screen.getByText("1,234 token · 输入 1,000 · 输出 234 · $1.50")).toBeTruthy();
    fireEvent.change(filter, { target: { value: "" } });
    expect(screen.getAllByRole("button", { name: "查看运行记录" })).toHaveLength(2);
    fireEvent.click(screen.getAllByRole("button", { name: "查看运行记录" })[0]);
    fireEvent.click(screen.getByRole("tab", { name: "历史" }));
    fireEvent.click(screen.getByRole("tab", { name: "运行" }));
    expect((screen.getByRole("combobox", { name: "查看运行" }) as HTMLSelectElement).value).toBe("run-1");
    expect(screen.getByText("启动失败 · native_login")).toBeTruthy();
  });

  it("goes back from the current revision to the open requirements, and lists the activity page by page", async () => {
    const recorder = recordingTransport((r) =>
      r.url.includes("after=") ? jsonReply(200, { items: [{ sequence: 3, version: "5", operation: "Revise", command_id: "command-3" }], next_after: null }) : jsonReply(200, { items: [{ sequence: 1, version: "1", operation: "create", command_id: "task-1" }], next_after: "1" }),
    );
    inspect(full, new ApiClient("t", recorder.transport, undefined, undefined, "http://127.0.0.1:1").forProject("p"));
    fireEvent.click(screen.getByRole("tab", { name: "历史" }));
    expect(screen.getByText("旧范围")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "查看当前完整要求" }));
    expect(screen.getByRole("tab", { name: "任务" }).getAttribute("aria-selected")).toBe("true");
    expect((screen.getByText("完整要求 · r2").closest("details") as HTMLDetailsElement).open).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "历史" }));
    fireEvent.click(screen.getByRole("button", { name: "活动" }));
    const list = await screen.findByRole("list", { name: "活动记录" });
    expect(within(list).getByText("创建任务")).toBeTruthy();
    expect(within(list).getByText("顺序 1 · 版本 1")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "加载更多活动" }));
    expect(await within(list).findByText("修订要求")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "加载更多活动" })).toBeNull();
  });
});
