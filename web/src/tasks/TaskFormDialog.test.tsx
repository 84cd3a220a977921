// @vitest-environment jsdom
import { fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { TaskFormDialog } from "./TaskFormDialog";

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
