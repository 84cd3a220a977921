// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { DEFAULT_TASK_CENTER, type SettingsTarget } from "../workbench/routes";
import { DiagnosticsExportProvider, useWorkbenchDiagnosticsExport } from "../workbench/diagnosticsExport";
import { renderScreen } from "../workbench/testing";
import SettingsScreen from "./SettingsScreen";

const catalog = {
  agents: [
    { id: "claude", display_name: "Claude Code", integration_status: "integrated" },
    { id: "codex", display_name: "Codex", integration_status: "integrated" },
  ],
};

function respond(request: Recorded): Response {
  const path = new URL(request.url).pathname;
  if (path.endsWith("/agent-config/catalog")) return jsonReply(200, catalog);
  if (path === "/api/v1/agent-runtimes") {
    return jsonReply(200, { items: [{ runtime: "claude", detection: { status: "found" } }, { runtime: "codex", detection: { status: "found" } }] });
  }
  if (path.endsWith("/agent-config/updates")) return jsonReply(200, { checked_at: "2026-12-01T00:00:00Z", items: [] });
  if (path.endsWith("/agent-config/team-preferences")) return jsonReply(200, { mode: "selected", members: {} });
  return jsonReply(200, {});
}

const screenFor = (settings: SettingsTarget) => <SettingsScreen route="settings" taskCenter={DEFAULT_TASK_CENTER} settings={settings} active />;

function show(settings: SettingsTarget) {
  return renderScreen(screenFor(settings), { respond, route: "settings" });
}

const count = (requests: Recorded[], path: string) => requests.filter((r) => new URL(r.url).pathname === path).length;

describe("settings toolbar", () => {
  it.each([
    ["agents", "/api/v1/agent-runtimes"],
    ["collaboration", "/api/v1/agent-config/team-preferences"],
    ["providers", "/api/v1/agent-runtimes/login-status"],
  ])("刷新设置 on the %s tab reads it again", async (section, path) => {
    const view = show({ section });
    await waitFor(() => expect(count(view.requests, path)).toBe(1));
    fireEvent.click(await screen.findByRole("button", { name: "刷新设置" }));
    await waitFor(() => expect(count(view.requests, path)).toBe(2));
  });
});

describe("a settings link to a runtime", () => {
  const row = (name: string) => within(screen.getByRole("list", { name: "Agent 列表" })).getByRole("button", { name: new RegExp(name) });

  it("opens Agent 管理 on that runtime, and a later link moves to the next one even past a filter", async () => {
    const view = show({ section: "about", runtime: "codex" });
    await screen.findByRole("list", { name: "Agent 列表" });
    expect(screen.getByRole("tab", { name: "Agent 管理" }).getAttribute("aria-selected")).toBe("true");
    await waitFor(() => expect(document.activeElement).toBe(row("Codex")));
    expect(row("Codex").getAttribute("aria-current")).toBe("true");

    fireEvent.change(screen.getByRole("textbox", { name: "搜索 Agent" }), { target: { value: "codex" } });
    view.rerender(screenFor({ runtime: "claude" }));
    await waitFor(() => expect(document.activeElement).toBe(row("Claude Code")));
    expect(row("Claude Code").getAttribute("aria-current")).toBe("true");
    expect(row("Codex").getAttribute("aria-current")).toBeNull();
  });
});

/** The settings screen inside the workbench's diagnostics export, as the frame holds it. */
function WithExport({ children }: { children: ReactNode }) {
  return <DiagnosticsExportProvider value={useWorkbenchDiagnosticsExport()}>{children}</DiagnosticsExportProvider>;
}

describe("the diagnostics export", () => {
  it.each([
    [503, false],
    [401, true],
  ])("passes a %s to the workbench only when it is a refused key", async (status, handed) => {
    const view = renderScreen(<WithExport>{screenFor({ section: "system" })}</WithExport>, {
      route: "settings",
      project: { projectId: "p" },
      respond: (r) => (new URL(r.url).pathname.endsWith("/diagnostics") ? jsonReply(status, { error: { code: "failed", message: "诊断包未能生成。" } }) : respond(r)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "导出脱敏诊断" }));
    expect(await screen.findByText("诊断包未能生成。")).toBeTruthy();
    expect(view.onFailure).toHaveBeenCalledTimes(handed ? 1 : 0);
  });

  it("is the workbench's export, with its file and its banner's texts", async () => {
    const made = vi.fn(() => "blob:diagnostics");
    Object.assign(URL, { createObjectURL: made, revokeObjectURL: () => undefined });
    let answer: (reply: Response) => void = () => undefined;
    renderScreen(<WithExport>{screenFor({ section: "system" })}</WithExport>, {
      route: "settings",
      project: { projectId: "p" },
      respond: (r) => (new URL(r.url).pathname.endsWith("/diagnostics") ? (new Promise<Response>((resolve) => (answer = resolve)) as unknown as Response) : respond(r)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "导出脱敏诊断" }));
    expect(await screen.findByText("正在准备脱敏诊断…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "正在导出…" }) as HTMLButtonElement).disabled).toBe(true);
    answer(jsonReply(200, { project_id: "p" }));
    expect(await screen.findByText("已交给浏览器下载脱敏诊断。")).toBeTruthy();
    expect(made).toHaveBeenCalledTimes(1);
  });
});
