import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply } from "../api/testTransport";
import { useSubmission } from "../api/useSubmission";
import { desktopCommands } from "../bridge/desktopBridge";
import { useTrackWork, useWorkbench } from "./context";
import { renderScreen } from "./testing";

// A small screen as later screens are written: the handed client, the
// default submission controller, the toast API and the work registry.
function RenameForm() {
  const { client, project, toast } = useWorkbench();
  const { controller, state } = useSubmission();
  useTrackWork("重命名对话", "dialog", true);
  const submit = () =>
    controller.execute(
      () => client.renameConversation(project!.projectId, project!.conversationId!, "新名字", "cmd-1"),
      () => toast({ message: "已重命名", tone: "success" }),
    );
  return (
    <button type="button" onClick={submit} disabled={state.busy}>
      重命名
    </button>
  );
}

describe("renderScreen", () => {
  it("sends through the narrowed client and reports success as a toast", async () => {
    const view = renderScreen(<RenameForm />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: () => jsonReply(200, { name: "新名字" }),
    });
    expect([...view.work.getSnapshot().values()]).toEqual([{ label: "重命名对话", kind: "dialog" }]);
    fireEvent.click(screen.getByRole("button", { name: "重命名" }));
    expect(await screen.findByText("已重命名")).toBeTruthy();
    expect(view.lastRequest()).toMatchObject({
      url: "http://127.0.0.1:4100/api/v1/projects/p1/conversations/c1/rename",
      body: { command_id: "cmd-1", name: "新名字" },
    });
    expect(view.history()[0]).toMatchObject({ message: "已重命名", tone: "success" });
  });

  it("routes a failure to the workbench and keeps the uncertain submission registered", async () => {
    const view = renderScreen(<RenameForm />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: () => jsonReply(503, { error: { code: "unavailable", message: "稍后再试" } }),
    });
    fireEvent.click(screen.getByRole("button", { name: "重命名" }));
    await waitFor(() => expect(view.onFailure).toHaveBeenCalledTimes(1));
    expect(view.onFailure.mock.calls[0][0]).toMatchObject({ status: 503, code: "unavailable" });
    expect(view.work.submissionOpen()).toBe(true);
  });

  it.each(["desktop", "browser"] as const)("%s mode: the shell is reached only in desktop mode", async (mode) => {
    const view = renderScreen(<p>x</p>, { mode });
    expect(view.context.desktop).toBe(mode === "desktop");
    act(() => desktopCommands.appReady({ theme: "light", themePreference: "system", uiZoom: 1 }));
    if (mode === "desktop") await waitFor(() => expect(view.ipc?.count("desktop_app_ready")).toBe(1));
    else expect(view.ipc).toBeNull();
  });
});
