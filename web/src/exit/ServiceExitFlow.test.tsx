import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ApiClient } from "../api";
import { ServiceExitFlow, useExitWork } from "./ServiceExitFlow";

function client(reply: Record<string, unknown>) {
  const calls: string[] = [];
  const fake = {
    service: async () => {
      calls.push("service");
      return reply;
    },
    shutdown: async () => reply,
    retryShutdown: async () => reply,
    finishShutdown: async () => reply,
  };
  return { client: fake as unknown as ApiClient, calls };
}

function Draft() {
  useExitWork("主对话草稿", "draft", true);
  return <main>工作台</main>;
}

describe("the exit flow around the workbench", () => {
  it("a page opened while the service is already stopping shows the exit in progress and blocks its page", async () => {
    const fake = client({ service_id: "svc-a", version: "3", phase: "stopping", projects: [], shutdown: { command_id: "shutdown-1", service_id: "svc-a" } });
    render(
      <ServiceExitFlow client={fake.client} checkOnStart>
        <Draft />
      </ServiceExitFlow>,
    );
    expect(await screen.findByText("正在安全退出…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "正在安全关闭…" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("工作台").closest("[inert]")).not.toBeNull();
    // The host's protocol is there, hidden from enumeration.
    expect(Object.keys(window)).not.toContain("__TESSORIC_DESKTOP_EXIT__");
    expect((window as unknown as Record<string, { version: number }>).__TESSORIC_DESKTOP_EXIT__.version).toBe(1);
  });

  it("a nested provider passes its children through", async () => {
    const outer = client({ service_id: "svc-a", version: "1", phase: "running", projects: [] });
    const inner = client({ service_id: "svc-b", version: "1", phase: "running", projects: [] });
    render(
      <ServiceExitFlow client={outer.client} checkOnStart>
        <ServiceExitFlow client={inner.client} checkOnStart>
          <main>工作台</main>
        </ServiceExitFlow>
      </ServiceExitFlow>,
    );
    await act(async () => {});
    expect(outer.calls).toEqual(["service"]);
    expect(inner.calls).toEqual([]);
  });
});
