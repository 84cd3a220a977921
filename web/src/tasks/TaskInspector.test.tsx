// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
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
});
