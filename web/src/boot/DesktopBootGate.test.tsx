// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeIpc } from "../bridge/fakeIpc";
import type { ConnectionState } from "../connection/connectionState";
import { CHOICE_FAILED, ERROR_HELP } from "./bootGateModel";
import { DesktopBootGate } from "./DesktopBootGate";

let fake: ReturnType<typeof fakeIpc>;
let answer: "ok" | "fail" | "defer";

beforeEach(() => {
  answer = "ok";
  fake = fakeIpc({
    desktop_choose_existing_service: () => {
      if (answer === "fail") throw "此选择已失效，或并非来自当前桌面页面。";
      return null;
    },
  });
  window.__TESSORIC_IPC__ = fake.ipc;
});

afterEach(() => {
  cleanup();
  delete window.__TESSORIC_IPC__;
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

const check = (promptId: string): ConnectionState => ({
  state: "installation_check",
  promptId,
  title: "需要核对现有工作台",
  message: "版本不一致。",
  matched: "different",
});

const buttons = () => [screen.getByText("重新检查"), screen.getByText("打开现有工作台处理退出")] as HTMLButtonElement[];

describe("boot gate", () => {
  it("answers an installation check once and stays disabled after success", async () => {
    const { rerender } = render(<DesktopBootGate state={check("a".repeat(32))} shellVersion="0.2.13" />);
    expect(document.activeElement).toBe(buttons()[0]);
    expect(screen.getByText("Desktop 0.2.13")).toBeTruthy();
    fireEvent.click(buttons()[1]);
    fireEvent.click(buttons()[0]);
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "desktop_choose_existing_service").map((c) => c.args)).toEqual([
      { promptId: "a".repeat(32), useExisting: true },
    ]);
    expect(buttons().every((b) => b.disabled)).toBe(true);
    expect(screen.getByRole("region", { busy: true })).toBeTruthy();

    // A new prompt enables the buttons again.
    rerender(<DesktopBootGate state={check("b".repeat(32))} shellVersion="0.2.13" />);
    await flush();
    expect(buttons().some((b) => b.disabled)).toBe(false);
  });

  it("shows the alert on a refused answer and lets the user answer again", async () => {
    answer = "fail";
    render(<DesktopBootGate state={check("c".repeat(32))} />);
    fireEvent.click(buttons()[0]);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(CHOICE_FAILED);
    expect(buttons().some((b) => b.disabled)).toBe(false);
  });

  it("shows the alert without the bridge", async () => {
    delete window.__TESSORIC_IPC__;
    render(<DesktopBootGate state={check("d".repeat(32))} />);
    fireEvent.click(buttons()[1]);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(CHOICE_FAILED);
  });

  it("renders the error card with its help line and the workbench otherwise", () => {
    const { rerender, container } = render(
      <DesktopBootGate state={{ state: "error", title: "暂时无法打开工作台", message: "服务启动失败。" }}>
        <main>workbench</main>
      </DesktopBootGate>,
    );
    expect(container.querySelector("[data-boot-state]")?.getAttribute("data-boot-state")).toBe("error");
    expect(screen.getByRole("alert").textContent).toBe("服务启动失败。");
    expect(screen.getByText(ERROR_HELP)).toBeTruthy();
    expect(screen.queryByText("workbench")).toBeNull();
    rerender(
      <DesktopBootGate state={{ state: "recovering", title: "正在恢复本地服务", message: "" }}>
        <main>workbench</main>
      </DesktopBootGate>,
    );
    expect(screen.getByText("workbench")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("正在恢复本地服务，当前草稿与标签已保留…");
  });
});
