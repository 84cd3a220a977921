// @vitest-environment jsdom
import { fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply } from "../api/testTransport";
import { DEFAULT_TASK_CENTER, type TaskCenterState } from "../workbench/routes";
import { renderScreen } from "../workbench/testing";
import TaskCenterWorkspace from "./TaskCenterWorkspace";

const at = (tab: TaskCenterState["tab"], more: Partial<TaskCenterState> = {}) => (
  <TaskCenterWorkspace taskCenter={{ ...DEFAULT_TASK_CENTER, tab, ...more }} route="task-center" settings={{}} active />
);

describe("switching task-centre tabs", () => {
  it("finds the task search and the plan search as they were left", async () => {
    const view = renderScreen(at("tasks"), { project: { projectId: "p", name: "星图" }, respond: () => jsonReply(200, { items: [] }) });
    fireEvent.change(await view.findByRole("textbox", { name: "搜索任务" }), { target: { value: "校准" } });
    view.rerender(at("plans"));
    fireEvent.change(await view.findByRole("textbox", { name: "搜索计划与模板" }), { target: { value: "论文" } });
    view.rerender(at("monitor"));
    view.rerender(at("tasks"));
    expect((view.getByRole("textbox", { name: "搜索任务" }) as HTMLInputElement).value).toBe("校准");
    view.rerender(at("plans"));
    expect((view.getByRole("textbox", { name: "搜索计划与模板" }) as HTMLInputElement).value).toBe("论文");
  });

  it("keeps hidden tabs out of reach while one is shown", async () => {
    const view = renderScreen(at("tasks"), { project: { projectId: "p" }, respond: () => jsonReply(200, { items: [] }) });
    await view.findByRole("textbox", { name: "搜索任务" });
    view.rerender(at("plans"));
    await view.findByRole("textbox", { name: "搜索计划与模板" });
    expect(view.container.querySelector('[data-pane="tasks"]')?.hasAttribute("inert")).toBe(true);
    expect(view.container.querySelector('[data-pane="plans"]')?.hasAttribute("inert")).toBe(false);
  });
});

describe("workspace facts", () => {
  it("name the conversation open in the workbench, not the project's default one", async () => {
    const view = renderScreen(at("materials", { materialsView: "workspace" }), {
      project: { projectId: "p", conversationId: "c2", conversationName: "基线对比" },
      respond: ({ url }) => {
        const path = new URL(url).pathname;
        if (path.endsWith("/projects/p")) return jsonReply(200, { project_id: "p", workspace: "/w/p", conversation_id: "c1", conversation_name: "数据清洗" });
        if (path.endsWith("/projects/p/conversations/c2")) return jsonReply(200, { project_id: "p", workspace: "/w/p", conversation_id: "c2", conversation_name: "基线对比" });
        return jsonReply(200, { items: [] });
      },
    });
    expect(await view.findByText("基线对比", { selector: "dd" })).toBeTruthy();
    expect(view.queryByText("数据清洗", { selector: "dd" })).toBeNull();
  });
});
