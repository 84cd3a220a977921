// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import CollaborationPanel from "./CollaborationPanel";

const catalog = {
  agents: [
    { id: "claude", display_name: "Claude Code", integration_status: "integrated" },
    { id: "codex", display_name: "Codex", integration_status: "integrated" },
  ],
};
const runtimes = {
  items: [
    { runtime: "claude", detection: { status: "found" } },
    { runtime: "codex", detection: { status: "found" } },
  ],
};

function service(put: (request: Recorded) => Response | Promise<Response>) {
  return (request: Recorded) => {
    const path = new URL(request.url).pathname;
    if (path.endsWith("/agent-config/catalog")) return jsonReply(200, catalog);
    if (path === "/api/v1/agent-runtimes") return jsonReply(200, runtimes);
    if (path.endsWith("/team-preferences")) {
      return request.method === "PUT" ? put(request) : jsonReply(200, { mode: "all_installed", members: {} });
    }
    return jsonReply(200, {});
  };
}

const echo = (request: Recorded) => jsonReply(200, request.body);
const switchOf = (name: string) => screen.findByRole("switch", { name: `${name} 加入默认团队` });

describe("the default team", () => {
  it("turns one member off as a selected team and shows the saved state", async () => {
    const view = renderScreen(<CollaborationPanel />, { respond: service(echo) });
    fireEvent.click(await switchOf("Codex"));
    await waitFor(() => expect(screen.getByText("已保存")).toBeTruthy());
    expect(view.requests.find((r) => r.method === "PUT")?.body).toEqual({
      mode: "selected",
      members: {
        claude: { enabled: true, default_model: null, role_description: null },
        codex: { enabled: false, default_model: null, role_description: null },
      },
    });
  });

  it("puts the previous team back when the save fails", async () => {
    renderScreen(<CollaborationPanel />, { respond: service(() => jsonReply(500, { error: { code: "x", message: "坏了" } })) });
    const codex = await switchOf("Codex");
    fireEvent.click(codex);
    expect(codex.getAttribute("aria-checked")).toBe("false");
    expect(await screen.findByText("保存协作团队配置失败，已还原更改。")).toBeTruthy();
    expect(screen.getByText("保存失败")).toBeTruthy();
    expect((await switchOf("Codex")).getAttribute("aria-checked")).toBe("true");
  });

  it("puts back the confirmed team after two overlapping saves fail, not the first unsaved change", async () => {
    const held: Array<() => void> = [];
    renderScreen(<CollaborationPanel />, {
      respond: service(() => new Promise<Response>((resolve) => held.push(() => resolve(jsonReply(500, { error: { code: "x", message: "坏了" } }))))),
    });
    fireEvent.click(await switchOf("Codex"));
    fireEvent.click(await switchOf("Claude Code"));
    // The client sends one request at a time: the second save goes out once the first has failed.
    await waitFor(() => expect(held).toHaveLength(1));
    held[0]();
    await waitFor(() => expect(held).toHaveLength(2));
    held[1]();
    expect(await screen.findByText("保存失败")).toBeTruthy();
    expect((await switchOf("Codex")).getAttribute("aria-checked")).toBe("true");
    expect((await switchOf("Claude Code")).getAttribute("aria-checked")).toBe("true");
  });

  it("lets only the newest save's reply count", async () => {
    const replies: Array<(r: Response) => void> = [];
    const view = renderScreen(<CollaborationPanel />, {
      respond: service(() => new Promise<Response>((resolve) => replies.push(resolve))),
    });
    fireEvent.click(await switchOf("Codex"));
    fireEvent.click(await switchOf("Claude Code"));
    await waitFor(() => expect(replies).toHaveLength(1));
    // The first reply is stale: it would turn Claude Code back on.
    replies[0](jsonReply(200, { mode: "all_installed", members: {} }));
    await waitFor(() => expect(replies).toHaveLength(2));
    expect((await switchOf("Claude Code")).getAttribute("aria-checked")).toBe("false");
    const last = view.requests.filter((r) => r.method === "PUT")[1];
    replies[1](jsonReply(200, last.body));
    await waitFor(() => expect(screen.getByText("已保存")).toBeTruthy());
    expect((await switchOf("Codex")).getAttribute("aria-checked")).toBe("false");
    expect((await switchOf("Claude Code")).getAttribute("aria-checked")).toBe("false");
  });

  it("saves a role description after typing stops, cut to 500 characters", async () => {
    const view = renderScreen(<CollaborationPanel />, { respond: service(echo) });
    const role = await screen.findByLabelText("Codex 分工");
    fireEvent.change(role, { target: { value: "审".repeat(501) } });
    await waitFor(() => expect(view.requests.some((r) => r.method === "PUT")).toBe(true), { timeout: 2000 });
    const body = view.requests.find((r) => r.method === "PUT")?.body as { mode: string; members: Record<string, { role_description: string }> };
    expect(body.mode).toBe("all_installed");
    expect(Array.from(body.members.codex.role_description)).toHaveLength(500);
  });
});

describe("typed text", () => {
  it.each([
    ["a role description", "Codex 分工", "role_description", "代码审查"],
    ["a default model (its field never left)", "Codex 默认模型", "default_model", "gpt-5-codex"],
  ])("saves %s typed just before the screen is left", async (_, label, field, typed) => {
    const view = renderScreen(<CollaborationPanel />, { respond: service(echo) });
    fireEvent.change(await screen.findByLabelText(label), { target: { value: typed } });
    view.unmount();
    await waitFor(() =>
      expect(view.requests.some((r) => r.method === "PUT" && (r.body as { members: Record<string, Record<string, unknown>> }).members.codex?.[field] === typed)).toBe(true),
    );
  });

  it("counts a model typed and not yet sent as unsaved input, so a reload asks first, until it is saved", async () => {
    const view = renderScreen(<CollaborationPanel />, { respond: service(echo) });
    const unsaved = () => [...view.work.getSnapshot().values()].filter((w) => w.kind === "draft").map((w) => w.label);
    const model = await screen.findByLabelText("Codex 默认模型");
    fireEvent.change(model, { target: { value: "gpt-5-codex" } });
    expect(unsaved()).toEqual(["Codex 默认模型与分工"]);
    fireEvent.keyDown(model, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("已保存")).toBeTruthy());
    expect(unsaved()).toEqual([]);
  });

  it("keeps a role description whose save failed in its field", async () => {
    renderScreen(<CollaborationPanel />, { respond: service(() => jsonReply(500, { error: { code: "x", message: "坏了" } })) });
    const role = (await screen.findByLabelText("Codex 分工")) as HTMLInputElement;
    fireEvent.change(role, { target: { value: "代码审查" } });
    fireEvent.keyDown(role, { key: "Enter" });
    expect(await screen.findByText("保存协作团队配置失败，已还原更改。")).toBeTruthy();
    expect(((await screen.findByLabelText("Codex 分工")) as HTMLInputElement).value).toBe("代码审查");
  });
});
