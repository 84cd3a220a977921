import { fireEvent, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useConversationActions, type ConversationRef } from "./conversationActions";
import { renderScreen } from "./testing";
import type { WorkbenchShell } from "./useWorkbenchShell";

function Actions({ target, projects = [] }: { target: ConversationRef; projects?: WorkbenchShell["projects"] }) {
  const { actions, dialogs } = useConversationActions({ projects } as WorkbenchShell);
  return (
    <>
      <button type="button" onClick={() => actions.rename(target)}>
        打开重命名
      </button>
      {dialogs}
    </>
  );
}

function renameScreen(conversationId: string, respond: (r: Recorded, sends: number) => Response | Promise<Response>) {
  let sends = 0;
  const target: ConversationRef = { projectId: "p1", conversationId, name: "新对话", projectName: "项目", pinned: false, archived: false };
  const view = renderScreen(<Actions target={target} />, {
    respond: (r) => (r.url.endsWith("/rename") ? respond(r, ++sends) : jsonReply(200, {})),
  });
  const open = () => {
    fireEvent.click(view.getByRole("button", { name: "打开重命名" }));
    const dialog = view.getByRole("dialog", { name: "重命名对话" });
    return { dialog, field: within(dialog).getByRole("textbox", { name: "对话名称" }) as HTMLInputElement };
  };
  const renames = () => view.requests.filter((r) => r.url.endsWith("/rename"));
  /** A read of the project list that shows the conversation under `name`. */
  const listed = (name: string) =>
    view.rerender(<Actions target={target} projects={[{ project_id: "p1", conversations: [{ conversation_id: conversationId, name }] }] as WorkbenchShell["projects"]} />);
  return { view, open, renames, listed };
}

describe("renaming a conversation", () => {
  it("keeps a rename whose outcome is unknown, also across closing the dialog, and retries it as it was sent", async () => {
    const { view, open, renames } = renameScreen("c-lost", (r, sends) =>
      sends === 1 ? Promise.reject(new TypeError("network")) : jsonReply(200, { name: (r.body as { name: string }).name }),
    );
    let { dialog, field } = open();
    fireEvent.change(field, { target: { value: " 终稿 " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(await within(dialog).findByText("尚未确认请求结果")).toBeTruthy();
    expect(field.readOnly).toBe(true);
    expect(view.onFailure).toHaveBeenCalledTimes(1);

    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    ({ dialog, field } = open());
    expect(field.value).toBe("终稿");
    fireEvent.click(within(dialog).getByRole("button", { name: "重试原请求" }));
    expect(await view.findByText("已重命名对话")).toBeTruthy();
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    const [first, second] = renames();
    expect(renames()).toHaveLength(2);
    expect(second.body).toEqual(first.body);
    expect(first.body).toMatchObject({ name: "终稿" });
  });

  it.each(["closed", "open"] as const)("settles a rename of unknown outcome as done once a list read shows its name, the dialog %s", async (dialogState) => {
    const { view, open, renames, listed } = renameScreen(`c-seen-${dialogState}`, () => Promise.reject(new TypeError("network")));
    let { dialog, field } = open();
    fireEvent.change(field, { target: { value: " 终稿 " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(await within(dialog).findByText("尚未确认请求结果")).toBeTruthy();
    if (dialogState === "closed") {
      fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
      await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    }
    listed("新对话");
    expect(view.queryByText("已重命名对话")).toBeNull();
    listed("终稿");
    expect(await view.findByText("已重命名对话")).toBeTruthy();
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    ({ dialog, field } = open());
    expect(field.readOnly).toBe(false);
    expect(within(dialog).queryByText("尚未确认请求结果")).toBeNull();
    expect(renames()).toHaveLength(1);
  });

  it("keeps the typed name after a refused rename, and a new save sends a new command", async () => {
    const { open, renames } = renameScreen("c-refused", (r, sends) =>
      sends === 1 ? jsonReply(409, { error: { code: "name_taken", message: "名称已被使用。" } }) : jsonReply(200, { name: (r.body as { name: string }).name }),
    );
    const { dialog, field } = open();
    fireEvent.change(field, { target: { value: "终稿" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(await within(dialog).findByText("名称已被使用。")).toBeTruthy();
    expect(field.value).toBe("终稿");
    expect(field.readOnly).toBe(false);
    fireEvent.change(field, { target: { value: "终稿二" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    await waitFor(() => expect(renames()).toHaveLength(2));
    const [first, second] = renames().map((r) => r.body as { command_id: string; name: string });
    expect(second.name).toBe("终稿二");
    expect(second.command_id).not.toBe(first.command_id);
  });
});
