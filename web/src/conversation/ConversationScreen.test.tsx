// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { DEFAULT_TASK_CENTER } from "../workbench/routes";
import { renderScreen } from "../workbench/testing";
import ConversationScreen from "./ConversationScreen";

const record = {
  project_id: "screen-p",
  conversation_id: "screen-c",
  conversation_name: "屏幕测试",
  version: "3",
  status: "idle",
  coordinator: { instance_id: "lead", label: "主控 A" },
  available_actions: ["send"],
  authorization: { native_config: true, model_calls: true, max_turns: 0, used_turns: 0 },
};

function respond(request: Recorded) {
  const path = new URL(request.url).pathname;
  if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: "screen-p", conversation_id: "screen-c", items: [] });
  if (path.endsWith("/ui-drafts")) return jsonReply(200, { project_id: "screen-p", conversation_id: "screen-c", draft: { ...(request.body as object), version: "1" } });
  if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [] });
  if (path.endsWith("/messages")) return jsonReply(409, { error: { code: "invalid_transition", message: "对话当前不接受消息。" } });
  return jsonReply(200, record);
}

describe("conversation route", () => {
  it("sends through the workbench's narrowed client and hands failures to the workbench", async () => {
    const view = renderScreen(<ConversationScreen route="chat" active taskCenter={DEFAULT_TASK_CENTER} settings={{}} />, {
      project: { projectId: "screen-p", conversationId: "screen-c", record },
      respond,
    });
    const box = await screen.findByRole("textbox", { name: "消息" });
    fireEvent.change(box, { target: { value: "开始吧" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(view.onFailure).toHaveBeenCalled());
    const sent = view.requests.filter((r) => r.method === "POST" && r.url.endsWith("/messages"));
    expect(sent).toHaveLength(1);
    expect(new URL(sent[0].url).pathname).toBe("/api/v1/projects/screen-p/conversations/screen-c/messages");
    expect((box as HTMLTextAreaElement).value).toBe("开始吧");
  });
});
