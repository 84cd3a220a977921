// @vitest-environment jsdom
import { act, fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { TaskManagement } from "./TaskManagement";

const path = (request: Recorded) => new URL(request.url).pathname.replace(/^\/api\/v1/, "");

const awaiting = {
  id: "task-a",
  version: "5",
  status: "awaiting_review",
  project_id: "p",
  available_actions: ["revise", "review"],
  current_revision: { number: 2, requirements: { goal: "复现基线", work_scope: "s", deliverables: ["d"], acceptance_criteria: ["误差小于 1%"] } },
  submissions: [{ submission_id: "sub-1", revision: 2, summary: "已提交" }],
  review_candidate: { submission_id: "sub-1", revision: 2 },
};

function Tasks() {
  const { serviceClient } = useWorkbench();
  return <TaskManagement client={serviceClient.forProject("p")} projectId="p" connected initialTask="task-a" active />;
}

describe("the acceptance dialog while the task is refreshed", () => {
  it.each([
    ["a newer version of the same candidate", { ...awaiting, version: "6" }, "任务记录已变化，先核对当前提交；你的判断与说明保持。"],
    ["the candidate gone", { ...awaiting, version: "6", status: "completed", available_actions: ["reopen"], review_candidate: null }, "待验收提交或任务状态已改变，请返回任务重新打开验收。"],
    ["review no longer offered", { ...awaiting, version: "6", available_actions: ["revise"] }, "待验收提交或任务状态已改变，请返回任务重新打开验收。"],
  ])("stays open with the typed verdicts after %s, and sends nothing unseen", async (_, refreshed, notice) => {
    let task: Record<string, unknown> = awaiting;
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/task-records/task-a" && r.method === "GET") return jsonReply(200, task);
        if (p.endsWith("/review")) return jsonReply(200, { task: { ...task, status: "completed" } });
        return jsonReply(200, { items: p === "/projects/p/task-records" ? [task] : [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    fireEvent.change(view.getByLabelText("第 1 项判断"), { target: { value: "satisfied" } });
    fireEvent.change(view.getByLabelText("第 1 项依据"), { target: { value: "复跑误差 0.4%" } });
    fireEvent.change(view.getByLabelText("验收说明"), { target: { value: "结果可复现" } });

    task = refreshed;
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(await view.findByText(notice)).toBeTruthy();
    expect((view.getByLabelText("第 1 项依据") as HTMLTextAreaElement).value).toBe("复跑误差 0.4%");
    expect((view.getByLabelText("验收说明") as HTMLTextAreaElement).value).toBe("结果可复现");
    expect((view.getByRole("button", { name: "保存验收" }) as HTMLButtonElement).disabled).toBe(true);
    expect(view.requests.some((r) => path(r).endsWith("/review"))).toBe(false);

    const load = view.queryByRole("button", { name: "载入最新版本" });
    if (notice.startsWith("任务记录已变化")) {
      fireEvent.click(load!);
      fireEvent.click(view.getByRole("button", { name: "保存验收" }));
      await waitFor(() => expect(view.requests.some((r) => path(r).endsWith("/review"))).toBe(true));
      expect(view.requests.find((r) => path(r).endsWith("/review"))!.body).toMatchObject({ expected_version: "6", submission_id: "sub-1", rationale: "结果可复现" });
    } else {
      expect(load).toBeNull();
    }
  });
});

describe("the acceptance dialog's typed verdict", () => {
  it("is kept when the dialog is closed and reopened, and given up once the verdict is saved", async () => {
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/task-records/task-a" && r.method === "GET") return jsonReply(200, awaiting);
        if (p.endsWith("/review")) return jsonReply(200, { task: { ...awaiting, version: "6" } });
        return jsonReply(200, { items: p === "/projects/p/task-records" ? [awaiting] : [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    fireEvent.click(view.getByRole("radio", { name: "需要补充证据" }));
    fireEvent.change(view.getByLabelText("第 1 项依据"), { target: { value: "缺少复跑日志" } });
    fireEvent.change(view.getByLabelText("验收说明"), { target: { value: "请补充日志" } });
    fireEvent.click(view.getByRole("button", { name: "取消" }));
    fireEvent.click(view.getByRole("button", { name: "验收当前提交" }));
    expect(view.getByRole("radio", { name: "需要补充证据" }).getAttribute("aria-checked")).toBe("true");
    expect((view.getByLabelText("第 1 项依据") as HTMLTextAreaElement).value).toBe("缺少复跑日志");
    expect((view.getByLabelText("验收说明") as HTMLTextAreaElement).value).toBe("请补充日志");

    fireEvent.click(view.getByRole("button", { name: "保存验收" }));
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    expect((view.getByLabelText("验收说明") as HTMLTextAreaElement).value).toBe("");
  });
});

describe("a refused verdict", () => {
  it.each([
    [409, "version_conflict", "任务记录已变化，先核对当前提交；你的判断与说明保持。"],
    [409, "invalid_transition", "待验收提交或任务状态已改变，请返回任务重新打开验收。"],
    [503, "busy", "数据库暂时繁忙。请稍后重试原请求。"],
  ])("answered %s %s says %s and keeps the note", async (status, code, text) => {
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/task-records/task-a" && r.method === "GET") return jsonReply(200, awaiting);
        if (p.endsWith("/review")) return jsonReply(status, { error: { code, message: "service said no" } });
        return jsonReply(200, { items: p === "/projects/p/task-records" ? [awaiting] : [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    fireEvent.click(view.getByRole("radio", { name: "需要补充证据" }));
    fireEvent.change(view.getByLabelText("验收说明"), { target: { value: "请补充日志" } });
    fireEvent.click(view.getByRole("button", { name: "保存验收" }));
    expect(await view.findByText(text)).toBeTruthy();
    expect((view.getByLabelText("验收说明") as HTMLTextAreaElement).value).toBe("请补充日志");
  });
});

describe("a verdict refused because the record moved on", () => {
  it("reads the task again and offers the latest version, then saves on it with the judgement kept", async () => {
    let task: Record<string, unknown> = awaiting;
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/task-records/task-a" && r.method === "GET") return jsonReply(200, task);
        if (p.endsWith("/review")) {
          if ((r.body as { expected_version: string }).expected_version === "6") return jsonReply(200, { task: { ...task, status: "completed" } });
          task = { ...awaiting, version: "6" };
          return jsonReply(409, { error: { code: "version_conflict", message: "stale" } });
        }
        return jsonReply(200, { items: p === "/projects/p/task-records" ? [task] : [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    fireEvent.click(view.getByRole("radio", { name: "需要补充证据" }));
    fireEvent.change(view.getByLabelText("验收说明"), { target: { value: "还差复跑日志" } });
    fireEvent.click(view.getByRole("button", { name: "保存验收" }));
    const load = await view.findByRole("button", { name: "载入最新版本" });
    expect(view.getAllByText("任务记录已变化，先核对当前提交；你的判断与说明保持。")).toHaveLength(1);
    fireEvent.click(load);
    fireEvent.click(view.getByRole("button", { name: "保存验收" }));
    await waitFor(() => expect(view.requests.filter((r) => path(r).endsWith("/review"))).toHaveLength(2));
    expect(view.requests.filter((r) => path(r).endsWith("/review"))[1].body).toMatchObject({ expected_version: "6", outcome: "needs_evidence", rationale: "还差复跑日志" });
  });
});

describe("a verdict answered with another task", () => {
  it("is told as such, and that task is neither listed nor opened", async () => {
    const view = renderScreen(<Tasks />, {
      project: { projectId: "p" },
      respond: (r) => {
        const p = path(r);
        if (p === "/projects/p/task-records/task-a" && r.method === "GET") return jsonReply(200, awaiting);
        if (p.endsWith("/review")) return jsonReply(200, { task: { ...awaiting, id: "task-z", status: "completed", current_revision: { number: 1, requirements: { goal: "丙任务" } } } });
        return jsonReply(200, { items: p === "/projects/p/task-records" ? [awaiting] : [] });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "验收当前提交" }));
    fireEvent.change(view.getByLabelText("第 1 项判断"), { target: { value: "satisfied" } });
    fireEvent.change(view.getByLabelText("第 1 项依据"), { target: { value: "复跑误差 0.4%" } });
    fireEvent.change(view.getByLabelText("验收说明"), { target: { value: "结果可复现" } });
    fireEvent.click(view.getByRole("button", { name: "保存验收" }));
    await waitFor(() => expect(view.toasts().some((t) => t.message === "验收已保存，但返回的任务记录与所选任务不符，未显示。请在列表中核对。")).toBe(true));
    expect(view.queryByText("丙任务")).toBeNull();
  });
});
