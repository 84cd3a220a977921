// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeIpc } from "../bridge/fakeIpc";
import { CloseRequestDialog } from "./CloseRequestDialog";

let fake: ReturnType<typeof fakeIpc>;

beforeEach(() => {
  fake = fakeIpc();
  window.__TESSORIC_IPC__ = fake.ipc;
});

afterEach(() => {
  cleanup();
  delete window.__TESSORIC_IPC__;
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function renderDialog() {
  const onDecision = vi.fn();
  const onRequest = vi.fn();
  render(<CloseRequestDialog onDecision={onDecision} onRequest={onRequest} />);
  await flush();
  const request = (payload: object) =>
    act(() => fake.emit("desktop:close-requested", { ownership: "owned", trayAvailable: true, ...payload }));
  return { onDecision, onRequest, request };
}

const sent = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("close dialog", () => {
  it("acknowledges once, shows the agents line and answers the shell", async () => {
    const { onDecision, request } = await renderDialog();
    await request({ requestId: "r1", activeAgents: 2.7 });
    expect(screen.getByText("关闭 Tessoric")).toBeTruthy();
    expect(screen.getByText("当前有 2 个协作助手正在后台推进，最小化到托盘可继续运行。")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("最小化到托盘");
    await request({ requestId: "r1", activeAgents: 2.7 });
    expect(sent("desktop_ack_close")).toEqual([{ requestId: "r1" }]);

    fireEvent.click(screen.getByLabelText("记住我的选择"));
    fireEvent.click(screen.getByText("最小化到托盘"));
    expect(onDecision).toHaveBeenCalledWith({ requestId: "r1", action: "tray", remember: true });
    expect(sent("desktop_respond_close")).toEqual([{ requestId: "r1", action: "tray", remember: true }]);
    expect(screen.queryByText("关闭 Tessoric")).toBeNull();

    // A decided request is not shown again.
    await request({ requestId: "r1" });
    expect(screen.queryByText("关闭 Tessoric")).toBeNull();
  });

  it("offers no tray without one, and cancel never remembers", async () => {
    const { onDecision, request } = await renderDialog();
    await request({ requestId: "r2", ownership: "attached", trayAvailable: false });
    expect(screen.queryByText("最小化到托盘")).toBeNull();
    expect(screen.getByText("直接退出").getAttribute("data-primary")).toBe("true");
    expect(document.activeElement?.textContent).toBe("取消");
    fireEvent.click(screen.getByLabelText("记住我的选择"));
    fireEvent.keyDown(screen.getByRole("dialog", { hidden: true }), { key: "Escape" });
    expect(onDecision).toHaveBeenCalledWith({ requestId: "r2", action: "cancel", remember: false });
    expect(sent("desktop_respond_close")).toEqual([{ requestId: "r2", action: "cancel", remember: false }]);
  });

  it.each([["r3"], [null], [{ requestId: " r3 " }]])("closes without a decision on cancellation %j", async (payload) => {
    const { onDecision, request } = await renderDialog();
    await request({ requestId: "r3" });
    await act(() => fake.emit("desktop:close-cancelled", payload));
    expect(screen.queryByText("关闭 Tessoric")).toBeNull();
    expect(onDecision).not.toHaveBeenCalled();
  });

  it("ignores a cancellation of another request", async () => {
    const { request } = await renderDialog();
    await request({ requestId: "r4" });
    await act(() => fake.emit("desktop:close-cancelled", "r5"));
    expect(screen.getByText("关闭 Tessoric")).toBeTruthy();
  });

  it("lets an injected host ask without involving the shell", async () => {
    const { onDecision } = await renderDialog();
    const host = window.__TESSORIC_DESKTOP_CLOSE__!;
    expect(Object.keys(window)).not.toContain("__TESSORIC_DESKTOP_CLOSE__");
    let answer: unknown;
    act(() => {
      answer = host.request({ requestId: "h1", ownership: "owned" });
    });
    expect(answer).toEqual({ accepted: true });
    expect(host.status("h1")).toEqual({ state: "pending" });
    fireEvent.click(screen.getByText("直接退出"));
    expect(onDecision).toHaveBeenCalledWith({ requestId: "h1", action: "quit", remember: false });
    expect(host.status("h1")).toEqual({ state: "decided", action: "quit", remember: false });
    expect(host.status("h2")).toEqual({ state: "idle" });
    expect(host.request({ requestId: "h1", ownership: "owned" })).toEqual({ accepted: false });
    expect(sent("desktop_ack_close")).toEqual([]);
    expect(sent("desktop_respond_close")).toEqual([]);
  });
});
