import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { notificationHistory } from "../notifications";
import { StatusBar, type StatusBarProps } from "./StatusBar";
import { renderScreen } from "./testing";
import { WorkbenchTitleBar } from "./WorkbenchTitleBar";
import { classifyPress } from "./windowChromeRules";

describe("title bar", () => {
  it("without window controls shows no control group and no resize edges", () => {
    const { container } = renderScreen(<WorkbenchTitleBar projectTitle="星图分析" sidebarCollapsed onToggleSidebar={() => {}} />);
    expect(screen.queryByRole("group", { name: "窗口控制" })).toBeNull();
    expect(container.querySelector("[data-edge]")).toBeNull();
    expect(screen.getByRole("button", { name: "展开侧栏" })).toBeTruthy();
    expect(screen.getByText("星图分析")).toBeTruthy();
  });

  it("with controls: the buttons call them, a press on the bar drags, a second click toggles maximize", async () => {
    const controls = {
      minimize: vi.fn(),
      close: vi.fn(),
      startDragging: vi.fn(),
      toggleMaximize: vi.fn(async () => true),
      startResizeDragging: vi.fn(),
      isMaximized: vi.fn(async () => false),
    };
    const { container } = renderScreen(<WorkbenchTitleBar controls={controls} />);
    const header = screen.getByRole("banner", { name: "工作台顶栏" });
    expect(header.getAttribute("data-desktop-titlebar")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "最小化" }));
    fireEvent.click(screen.getByRole("button", { name: "关闭窗口" }));
    expect(controls.minimize).toHaveBeenCalledTimes(1);
    expect(controls.close).toHaveBeenCalledTimes(1);
    expect(container.querySelectorAll("[data-edge]")).toHaveLength(8);
    fireEvent.mouseDown(container.querySelector("[data-edge=se]")!, { button: 0 });
    expect(controls.startResizeDragging).toHaveBeenCalledWith("SouthEast");

    const spacer = container.querySelector("[data-window-drag-spacer]")!;
    fireEvent.mouseDown(spacer, { button: 0, detail: 1 });
    expect(controls.startDragging).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(spacer, { button: 0, detail: 2 });
    await waitFor(() => expect(controls.toggleMaximize).toHaveBeenCalledTimes(1));
    expect(await screen.findByRole("button", { name: "向下还原" })).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("button", { name: "最小化" }), { button: 0 });
    expect(controls.startDragging).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["second press 200 ms and 3 px later", { time: 1200, screenX: 13, screenY: 10, detail: 1 }, "toggle"],
    ["two presses 10 ms apart", { time: 1010, screenX: 10, screenY: 10, detail: 1 }, "drag"],
    ["too far apart", { time: 1200, screenX: 20, screenY: 10, detail: 1 }, "drag"],
    ["too late", { time: 1400, screenX: 10, screenY: 10, detail: 1 }, "drag"],
  ])("%s", (_, press, action) => {
    expect(classifyPress({ time: 1000, screenX: 10, screenY: 10, detail: 1 }, press).action).toBe(action);
  });
});

const bar = (extra: Partial<StatusBarProps> = {}): StatusBarProps => ({
  connection: "online",
  projectId: "p1",
  projectName: "星图分析",
  workspacePath: "/home/r/atlas",
  git: { branch: "main", dirty_count: 0 },
  activeAgents: 1,
  pendingCount: 2,
  failures: 0,
  totalTokens: 12_345_678,
  costUsd: 1.5,
  keepAwake: { mode: "off", available: true },
  alwaysOnTop: { on: false, available: false },
  zoom: 1.1,
  onWorkspaceAction: vi.fn(),
  onRefreshGit: vi.fn(),
  onOpenTasks: vi.fn(),
  onKeepAwake: vi.fn(),
  onAlwaysOnTop: vi.fn(),
  onZoom: vi.fn(),
  onReconnect: vi.fn(),
  ...extra,
});

describe("status bar", () => {
  it("shows the figures and cycles keep-awake", () => {
    const props = bar();
    renderScreen(<StatusBar {...props} />);
    const footer = screen.getByRole("contentinfo", { name: "工作台状态栏" });
    expect(footer.getAttribute("data-tone")).toBe("warning");
    for (const text of ["在线", "atlas", "分支 main · 无变更", "1 运行中 · 2 待处理", "12.3M tokens · $1.50", "110%"]) {
      expect(footer.textContent).toContain(text);
    }
    fireEvent.click(screen.getByRole("button", { name: "防休眠：已关闭" }));
    expect(props.onKeepAwake).toHaveBeenCalledWith("auto");
  });

  it("offline reads as danger with the reconnect hint", () => {
    const props = bar({ connection: "offline", pendingCount: 0 });
    renderScreen(<StatusBar {...props} />);
    expect(screen.getByRole("contentinfo").getAttribute("data-tone")).toBe("danger");
    fireEvent.click(screen.getByRole("button", { name: /离线\s*连接断开，重新连接/ }));
    expect(props.onReconnect).toHaveBeenCalled();
  });

  it("the notification history: tone, filters, read marks and the open-notification event", async () => {
    renderScreen(<StatusBar {...bar()} />);
    act(() => {
      notificationHistory.record({ id: "a", message: "已保存", tone: "success" });
      notificationHistory.record({ id: "b", message: "任务失败", tone: "error", conversationId: "c9", taskId: "t1" });
    });
    const button = screen.getByRole("button", { name: "通知记录（2 条未读）" });
    expect(button.className).toContain("text-danger");
    fireEvent.click(button);
    const list = await screen.findByRole("list", { name: "通知列表" });
    expect(list.textContent).toContain("任务失败");
    fireEvent.click(screen.getByRole("radio", { name: "错误" }));
    expect(screen.getByRole("list", { name: "通知列表" }).textContent).not.toContain("已保存");
    const opened = vi.fn();
    window.addEventListener("tessoric:open-notification", opened);
    fireEvent.click(screen.getByRole("button", { name: /任务失败/ }));
    window.removeEventListener("tessoric:open-notification", opened);
    expect((opened.mock.calls[0][0] as CustomEvent).detail).toEqual({ projectId: "p1", conversationId: "c9", taskId: "t1", category: "failures" });
    expect(screen.getByRole("button", { name: "通知记录（1 条未读）" })).toBeTruthy();
  });
});
