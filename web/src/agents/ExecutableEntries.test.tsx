// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadDesktopBootstrap } from "../bridge/desktopBridge";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import ExecutableEntries from "./ExecutableEntries";

const runtime = {
  runtime: "claude",
  detection: {
    status: "found",
    path: "/bin/claude",
    method: "path",
    executables: [{ path: "/bin/claude" }, { path: "/opt/claude/cli.js", method: "npm_global" }],
    diagnostics: ["node_missing"],
  },
};

describe("the executable entries", () => {
  it("picks a file with the desktop picker and saves it as the manual path", async () => {
    const picked = vi.fn(() => "/opt/tools/claude");
    const onChanged = vi.fn(async () => {});
    const view = renderScreen(<ExecutableEntries runtime={runtime} onChanged={onChanged} />, {
      mode: "desktop",
      ipcReplies: { desktop_bootstrap_state: { capabilities: { pickers: true } }, desktop_pick_executable: picked },
    });
    await act(() => loadDesktopBootstrap());
    expect(screen.getByText("找到 npm 入口，但缺少 Node.js。")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "浏览文件…" }));
    await waitFor(() => expect((screen.getByLabelText("可执行文件的绝对路径") as HTMLInputElement).value).toBe("/opt/tools/claude"));
    expect(view.ipc?.calls.find((c) => c.cmd === "desktop_pick_executable")?.args).toEqual({ title: "选择 Agent 可执行文件 — Tessoric" });
    fireEvent.click(screen.getByRole("button", { name: "保存路径" }));
    expect(await screen.findByText("已保存手动路径。")).toBeTruthy();
    expect(view.requests.find((r) => r.method === "POST")).toMatchObject({
      url: "http://127.0.0.1:4100/api/v1/agent-runtimes/claude/executable-path",
      body: { path: "/opt/tools/claude" },
    });
    expect(onChanged).toHaveBeenCalled();
  });

  it("switches to another entry found", async () => {
    const view = renderScreen(<ExecutableEntries runtime={runtime} onChanged={async () => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "使用此入口" }));
    expect(await screen.findByText("已切换可执行文件入口。")).toBeTruthy();
    expect(view.requests.find((r) => r.method === "POST")?.body).toEqual({ path: "/opt/claude/cli.js" });
  });

  it("reads the service's picker until it is no longer pending", async () => {
    let reads = 0;
    const respond = (request: Recorded) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/executable-picker") && request.method === "GET") return jsonReply(200, { supported: true });
      if (path.endsWith("/executable-picker")) return jsonReply(200, { state: "pending" });
      if (path.includes("/executable-picker/")) {
        reads += 1;
        return jsonReply(200, reads < 2 ? { state: "pending" } : { state: "selected", path: "/usr/local/bin/claude" });
      }
      return jsonReply(200, {});
    };
    const view = renderScreen(<ExecutableEntries runtime={runtime} onChanged={async () => {}} />, { respond });
    fireEvent.click(await screen.findByRole("button", { name: "浏览文件…" }));
    await waitFor(() => expect((screen.getByLabelText("可执行文件的绝对路径") as HTMLInputElement).value).toBe("/usr/local/bin/claude"), {
      timeout: 3000,
    });
    const start = view.requests.find((r) => r.method === "POST")?.body as { request_id: string };
    expect(start.request_id).toMatch(/^executable-[0-9a-f-]{36}$/);
    expect(view.requests.filter((r) => r.url.endsWith(`/executable-picker/${start.request_id}`))).toHaveLength(2);
  });

  it("hides the browse button when no picker is offered", async () => {
    const view = renderScreen(<ExecutableEntries runtime={runtime} onChanged={async () => {}} />, {
      respond: () => jsonReply(200, { supported: false }),
    });
    await waitFor(() => expect(view.requests.some((r) => r.url.endsWith("/executable-picker"))).toBe(true));
    expect(screen.queryByRole("button", { name: "浏览文件…" })).toBeNull();
  });

  it("ends the current entry's line with its method only when one is known", async () => {
    renderScreen(<ExecutableEntries runtime={{ runtime: "claude", detection: { status: "found", path: "/bin/claude", executables: [] } }} onChanged={vi.fn(async () => {})} />);
    const line = (await screen.findByText("/bin/claude")).parentElement!;
    expect(line.textContent).toBe("/bin/claude");
  });
});
