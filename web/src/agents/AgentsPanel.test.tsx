// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import AgentsPanel from "./AgentsPanel";

const catalog = {
  agents: [
    { id: "devin", display_name: "Devin", integration_status: "not_integrated" },
    { id: "claude", display_name: "Claude Code", integration_status: "integrated" },
    { id: "codex", display_name: "Codex", integration_status: "integrated" },
    { id: "kimi", display_name: "Kimi", integration_status: "integrated" },
  ],
};

function service(overrides: Record<string, (request: Recorded) => Response> = {}) {
  return (request: Recorded) => {
    const path = new URL(request.url).pathname;
    for (const [suffix, answer] of Object.entries(overrides)) if (path.endsWith(suffix)) return answer(request);
    if (path.endsWith("/agent-config/catalog")) return jsonReply(200, catalog);
    if (path === "/api/v1/agent-runtimes") {
      return jsonReply(200, {
        items: [
          { runtime: "claude", detection: { status: "found", path: "/bin/claude", version: "v2.1.0" } },
          { runtime: "codex", detection: { status: "found", path: "/bin/codex" } },
          { runtime: "devin", detection: { status: "found", path: "/bin/devin" } },
        ],
      });
    }
    if (path === "/api/v1/agent-runtimes/login-status") {
      return jsonReply(200, { items: [{ runtime: "codex", login: { state: "logged_out" } }, { runtime: "claude", login: { state: "logged_in" } }] });
    }
    if (path.endsWith("/agent-config/detections")) return jsonReply(200, { state: "succeeded", result: { items: [] } });
    if (path.endsWith("/agent-config/updates")) {
      return jsonReply(200, { checked_at: "2026-12-01T00:00:00Z", items: [{ agent_id: "claude", update_available: true, latest_version: "2.2.0", installed_version: "2.1.0" }] });
    }
    return jsonReply(200, {});
  };
}

describe("agent management", () => {
  it("lists ready, logged-out, missing and unsupported agents in that order and publishes the update count", async () => {
    const published = vi.fn();
    window.addEventListener("tessoric:agent-updates-changed", (e) => published((e as CustomEvent).detail));
    renderScreen(<AgentsPanel />, { respond: service() });
    const list = await screen.findByRole("list", { name: "Agent 列表" });
    await waitFor(() => expect(within(list).getByText("需登录")).toBeTruthy());
    const rows = within(list).getAllByRole("listitem").map((li) => li.textContent ?? "");
    const names = ["Claude Code", "Codex", "Kimi", "Devin"];
    expect(rows.map((t) => names.find((n) => t.startsWith(n)))).toEqual(names);
    expect(rows[0]).toContain("v2.1.0");
    expect(rows[3]).toContain("暂不支持");
    await waitFor(() => expect(published).toHaveBeenLastCalledWith({ count: 1, names: ["Claude Code"] }));
    expect(screen.getByText("本机可用 2 / 4 · 1 个可更新")).toBeTruthy();
  });

  it("reads versions with a scan command id and says so when the id belongs to another operation", async () => {
    const view = renderScreen(<AgentsPanel />, {
      respond: service({ "/detections/scan": () => jsonReply(200, { operation: { kind: "apply", command_id: "x" } }) }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "读取版本…" }));
    expect(await screen.findByText("此命令编号已用于其他操作，请重新检测。")).toBeTruthy();
    const scan = view.requests.find((r) => r.url.endsWith("/detections/scan"))?.body as { command_id: string; probe_versions: boolean };
    expect(scan.command_id).toMatch(/^scan-[0-9a-f-]{36}$/);
    expect(scan.probe_versions).toBe(true);
  });

  it("follows a running scan only while the page shows", async () => {
    let hidden = true;
    const visibility = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
    try {
      const view = renderScreen(<AgentsPanel />, {
        respond: service({ "/agent-config/detections": () => jsonReply(200, { state: "sending", command_id: "scan-1" }) }),
      });
      await screen.findByRole("list", { name: "Agent 列表" });
      // The scan is being followed once its poller exists, which disables 重新检测.
      await waitFor(() => expect((screen.getByRole("button", { name: "重新检测" }) as HTMLButtonElement).disabled).toBe(true));
      const reads = () => view.requests.filter((r) => r.url.endsWith("/agent-config/detections")).length;
      const atOpen = reads();
      vi.useFakeTimers();
      try {
        await vi.advanceTimersByTimeAsync(10_000);
        // No timed reads while hidden (a read the page had already begun may still land).
        expect(reads() - atOpen).toBeLessThanOrEqual(1);
        const whileHidden = reads();
        hidden = false;
        document.dispatchEvent(new Event("visibilitychange"));
        // Shown again, it reads within one period of the poller's clock, however busy the machine.
        await vi.advanceTimersByTimeAsync(6_000);
        expect(reads()).toBeGreaterThan(whileHidden);
      } finally {
        vi.useRealTimers();
      }
    } finally {
      visibility.mockRestore();
    }
  });

  it("leaves a scan whose start went unanswered uncertain, and reconciles it by its command id", async () => {
    let scanId = "";
    const view = renderScreen(<AgentsPanel />, {
      respond: service({
        "/detections/scan": (request) => {
          scanId = (request.body as { command_id: string }).command_id;
          return jsonReply(503, {});
        },
        "/agent-config/detections": () => jsonReply(200, { state: "succeeded", result: { items: [] } }),
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "重新检测" }));
    fireEvent.click(await screen.findByRole("button", { name: "核对结果" }));
    await waitFor(() => expect(view.requests.some((r) => r.url.endsWith(`/operations/${scanId}`))).toBe(true));
    expect(view.requests.filter((r) => r.url.endsWith("/detections/scan"))).toHaveLength(1);
  });
});
