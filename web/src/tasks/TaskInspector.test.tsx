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
