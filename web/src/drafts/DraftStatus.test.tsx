// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LiveError } from "../live/errors";
import { DraftStatus } from "./DraftStatus";
import { DraftStore, type DraftClient, type DraftWrite } from "./draftStore";

afterEach(cleanup);

const P = { projectId: "proj", conversationId: "conv" };
const reply = (body: DraftWrite, version: string) => ({ project_id: "proj", conversation_id: "conv", draft: { ...body, version } });

describe("draft status", () => {
  it("shows both texts of a conflict and saves this window's text on request", async () => {
    const saveUiDraft = vi.fn(async (_p: string, body: DraftWrite) => reply(body, "3"));
    const client: DraftClient = {
      uiDrafts: async () => ({
        project_id: "proj",
        conversation_id: "conv",
        items: [{ kind: "composer", key: "main", version: "2", write_id: "other", updated_at_ms: "1", value: "他们的文字" }],
      }),
      saveUiDraft,
    };
    const store = new DraftStore();
    store.update(P, "composer", () => "本窗口文字");
    render(<DraftStatus scope={P} kinds={["composer"]} store={store} />);
    await act(async () => {
      store.activate(P, client, true);
    });
    expect(await screen.findByText("主对话文字：与已保存内容不同")).toBeTruthy();
    fireEvent.click(screen.getByText("查看两份内容"));
    expect(screen.getByText("他们的文字")).toBeTruthy();
    expect(screen.getByText("本窗口文字")).toBeTruthy();
    fireEvent.click(screen.getByText("保存本窗口草稿"));
    await waitFor(() => expect(saveUiDraft).toHaveBeenCalledTimes(1));
    expect(saveUiDraft.mock.calls[0][1]).toMatchObject({ expected_version: "2", value: "本窗口文字" });
    await waitFor(() => expect(screen.queryByLabelText("草稿保存状态")).toBeNull());
  });

  it("keeps a failed draft in the window and writes it again on retry", async () => {
    const saveUiDraft = vi
      .fn()
      .mockRejectedValueOnce(new LiveError("internal", "本地服务内部错误。", 500))
      .mockImplementation(async (_p: string, body: DraftWrite) => reply(body, "1"));
    const store = new DraftStore();
    store.activate(P, { uiDrafts: async () => ({ project_id: "proj", conversation_id: "conv", items: [] }), saveUiDraft }, true);
    render(<DraftStatus scope={P} kinds={["composer"]} store={store} />);
    await act(async () => {
      store.update(P, "composer", () => "未保存");
    });
    expect(await screen.findByText("草稿暂未同步，内容保留在当前窗口")).toBeTruthy();
    expect(screen.getByText("本地服务内部错误。")).toBeTruthy();
    fireEvent.click(screen.getByText("重试同步草稿"));
    await waitFor(() => expect(saveUiDraft).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(screen.queryByText("草稿暂未同步，内容保留在当前窗口")).toBeNull());
    expect(saveUiDraft.mock.calls[1][1].write_id).toBe(saveUiDraft.mock.calls[0][1].write_id);
  });
});
