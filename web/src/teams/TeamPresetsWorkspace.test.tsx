// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import type { ScreenProps } from "../workbench/routes";
import { getConnectionSnapshot } from "../connection/connectionStore";
import { renderScreen } from "../workbench/testing";
import TeamPresetsWorkspace from "./TeamPresetsWorkspace";

const props = { route: "teams", taskCenter: {}, settings: {}, active: true } as unknown as ScreenProps;

function service(request: Recorded) {
  const path = new URL(request.url).pathname;
  if (path === "/api/v1/agent-config/team-presets" && request.method === "GET") {
    return jsonReply(200, {
      default_preset_id: null,
      items: [{ id: "wide", name: "大团队", description: "", parallel_limit: 40, mode: "selected", members: {} }],
    });
  }
  if (path === "/api/v1/agent-runtimes") {
    return jsonReply(200, {
      items: [
        { runtime: "codex", display_name: "Codex", roles: ["coordinator", "executor"], detection: { status: "found" } },
        { runtime: "devin", display_name: "Devin", integration_status: "not_integrated", roles: ["coordinator"], detection: { status: "found" } },
      ],
    });
  }
  return jsonReply(200, {});
}

/**
 * The screen on a service whose first create lands but loses its reply. A "bare" service answers the
 * create sent again without its preset, which its list then shows ("unlisted": does not show).
 */
function withLostCreate(answer: "record" | "bare" | "unlisted" = "record") {
  let lost = true;
  let made: object | null = null;
  return renderScreen(<TeamPresetsWorkspace {...props} />, {
    respond: async (r) => {
      if (r.method === "GET" && made && answer === "bare" && r.url.endsWith("/team-presets")) {
        const list = (await service(r).json()) as { items: object[] };
        return jsonReply(200, { ...list, items: [...list.items, made] });
      }
      if (r.method !== "POST") return service(r);
      made ??= { ...(r.body as object), id: "preset-new" };
      if (lost) return ((lost = false), Promise.reject(new TypeError("Failed to fetch")));
      return jsonReply(200, answer === "record" ? { ...(r.body as object), id: "preset-new" } : { ok: true });
    },
  });
}

/** Creates "评审小组" (its reply is lost) and then renames it in the still open editor to "评审二组"; answers the editor. */
async function saveLostThenRename() {
  fireEvent.click((await screen.findAllByRole("button", { name: "新建团队预设" }))[0]);
  const dialog = await screen.findByRole("dialog");
  fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "评审小组" } });
  fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
  await waitFor(() => expect((within(dialog).getByRole("button", { name: "保存预设" }) as HTMLButtonElement).disabled).toBe(false));
  fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "评审二组" } });
  return dialog;
}

/** The lost create went out again as it was, then the change as an update of the preset it made, and nothing else. */
function expectResentThenRevised(view: ReturnType<typeof withLostCreate>, name: string) {
  const [first, again, revise, ...rest] = view.requests.filter((r) => r.method === "POST" || r.method === "PUT");
  expect(again.body).toEqual(first.body);
  expect(revise).toMatchObject({ method: "PUT", url: expect.stringMatching(/\/team-presets\/preset-new$/), body: { name } });
  expect(rest).toEqual([]);
}

describe("the team presets screen", () => {
  it("shows a stored limit above the maximum as 32 and saves it so", async () => {
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, { respond: service });
    expect(await screen.findByText("并行上限 32")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "编辑" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "PUT")).toBe(true));
    expect(view.requests.find((r) => r.method === "PUT")).toMatchObject({
      url: "http://127.0.0.1:4100/api/v1/agent-config/team-presets/wide",
      body: { name: "大团队", parallel_limit: 32 },
    });
    expect(await screen.findByText("已更新预设「大团队」")).toBeTruthy();
  });

  it("copies a preset under its copy name", async () => {
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, { respond: service });
    fireEvent.click(await screen.findByRole("button", { name: "复制" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "POST")).toBe(true));
    expect(view.requests.find((r) => r.method === "POST")?.body).toMatchObject({ name: "大团队（副本）", parallel_limit: 32 });
  });

  it.each([
    ["copying", "复制", null, "POST"],
    ["deleting", "删除", "删除", "DELETE"],
    ["setting the default", "设为默认", null, "PUT"],
  ])("sends one request for %s clicked twice while it runs", async (_, button, confirm, method) => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: async (request) => {
        if (request.method === method) await held;
        return service(request);
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: button }));
    const target = confirm ? within(await screen.findByRole("alertdialog")).getByRole("button", { name: confirm }) : screen.getByRole("button", { name: button });
    if (confirm) fireEvent.click(target);
    fireEvent.click(target);
    await waitFor(() => expect(view.requests.some((r) => r.method === method)).toBe(true));
    release();
    await waitFor(() => expect(view.history().length).toBeGreaterThan(0));
    expect(view.requests.filter((r) => r.method === method)).toHaveLength(1);
  });

  it.each([
    ["a delete whose reply was lost finds the preset gone when pressed again", [null, 404], true, "已删除预设「大团队」"],
    ["a delete answered as not carried out keeps the preset", [200], false, "删除失败，请重试"],
  ] as const)("%s", async (_, answers, gone, told) => {
    const replies: ReadonlyArray<number | null> = answers;
    let sent = 0;
    renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: (r) => {
        if (r.method !== "DELETE") return service(r);
        const answer = replies[sent++];
        if (answer === null) return Promise.reject(new TypeError("Failed to fetch"));
        return answer === 404 ? jsonReply(404, { error: { code: "preset_not_found", message: "预设不存在。" } }) : jsonReply(200, { id: "wide", deleted: false });
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "删除" }));
    const confirm = within(await screen.findByRole("alertdialog")).getByRole("button", { name: "删除" });
    for (let press = 1; press <= replies.length; press++) {
      fireEvent.click(confirm);
      await waitFor(() => expect(sent).toBe(press));
      await waitFor(() => expect((confirm as HTMLButtonElement).disabled).toBe(false));
    }
    expect(await screen.findByText(told)).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("heading", { name: "大团队" }) === null).toBe(gone));
    expect(screen.queryByRole("alertdialog") === null).toBe(gone);
  });

  it("does not bring back a preset deleted while a list read of the reconnection was still out", async () => {
    let reads = 0;
    let deleted = false;
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: async (r) => {
        const path = new URL(r.url).pathname;
        if (path === "/api/v1/agent-config/team-presets" && r.method === "GET") {
          const wide = (await service(r).json()) as { items: object[] };
          const items = reads++ === 0 ? wide.items : [...(deleted ? [] : wide.items), { id: "late", name: "新来的", members: {} }];
          if (reads === 2) await held;
          return jsonReply(200, { default_preset_id: null, items });
        }
        if (r.method === "DELETE") {
          deleted = true;
          return jsonReply(200, { id: "wide", deleted: true, default_preset_id: null });
        }
        return service(r);
      },
    });
    expect(await screen.findByRole("heading", { name: "大团队" })).toBeTruthy();
    view.context.connected = false;
    view.rerender(<TeamPresetsWorkspace {...props} />);
    view.context.connected = true;
    view.rerender(<TeamPresetsWorkspace {...props} />);
    await waitFor(() => expect(reads).toBe(2));
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "删除" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "大团队" })).toBeNull());
    release();
    expect(await screen.findByRole("heading", { name: "新来的" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "大团队" })).toBeNull();
  });

  it("applies the preset to the conversation \"用于新对话\" made, though the screen is left for it", async () => {
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, { respond: service, project: { projectId: "p1", conversationId: "c1" } });
    vi.mocked(view.navigation.newConversation).mockImplementation(async () => {
      view.unmount();
      return { projectId: "p1", conversationId: "c2" };
    });
    fireEvent.click(await screen.findByRole("button", { name: "用于新对话" }));
    await waitFor(() => expect(view.requests.some((r) => r.url.endsWith("/team/apply-preset"))).toBe(true));
    const apply = view.requests.find((r) => r.url.endsWith("/team/apply-preset"))!;
    expect(new URL(apply.url).pathname).toBe("/api/v1/projects/p1/conversations/c2/team/apply-preset");
    expect(apply.body).toMatchObject({ preset_id: "wide", command_id: expect.stringMatching(/^apply-preset-/) });
  });

  it("keeps the last valid limit when the custom field is emptied, and offers no coordinator that is not integrated", async () => {
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, { respond: service });
    fireEvent.click(await screen.findByRole("button", { name: "编辑" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("自定义并行上限"), { target: { value: "" } });
    expect((within(dialog).getByLabelText("自定义并行上限") as HTMLInputElement).value).toBe("");
    expect((within(dialog).getByRole("option", { name: "Devin（未就绪）" }) as HTMLOptionElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "PUT")).toBe(true));
    expect(view.requests.find((r) => r.method === "PUT")?.body).toMatchObject({ parallel_limit: 32 });
  });

  it.each([
    ["grouped by source", () => jsonReply(200, { models: [{ id: "o3", source: "native_config" }, { id: "gpt-5", source: "api_channel" }] }), null],
    ["unreadable", () => jsonReply(500, { error: { code: "x", message: "坏了" } }), "未能读取模型列表"],
    ["missing", () => jsonReply(200, { models: [] }), "需先配置 API 渠道或本机模型"],
  ])("offers each member its configured models (%s)", async (_, models, shown) => {
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: (request) => {
        const path = new URL(request.url).pathname;
        if (path.endsWith("/agents/codex/models")) return models();
        if (path === "/api/v1/agent-config/team-presets" && request.method === "GET") {
          return jsonReply(200, { default_preset_id: null, items: [{ id: "duo", name: "双人", parallel_limit: 2, mode: "selected", members: { codex: { enabled: true } } }] });
        }
        return service(request);
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "编辑" }));
    const dialog = await screen.findByRole("dialog");
    if (shown) {
      expect(await within(dialog).findByText(shown)).toBeTruthy();
      return;
    }
    const select = (await within(dialog).findByRole("combobox", { name: "Codex 的模型" })) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["跟随默认", "API 渠道", "gpt-5", "本机配置", "o3"]);
    within(dialog).getByText("沿用 Codex 当前默认配置");
    fireEvent.change(select, { target: { value: "gpt-5" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "PUT")).toBe(true));
    expect(view.requests.find((r) => r.method === "PUT")?.body).toMatchObject({ members: { codex: { enabled: true, default_model: "gpt-5" } } });
  });

  it("sends a create that failed again under its command id and body", async () => {
    let fail = true;
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: (r) => (r.method === "POST" && fail ? jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用" } }) : service(r)),
    });
    fireEvent.click((await screen.findAllByRole("button", { name: "新建团队预设" }))[0]);
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "评审小组" } });
    const creates = () => view.requests.filter((r) => r.method === "POST").map((r) => r.body as { command_id: string });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    await waitFor(() => expect(creates()).toHaveLength(1));
    await waitFor(() => expect((within(dialog).getByRole("button", { name: "保存预设" }) as HTMLButtonElement).disabled).toBe(false));
    fail = false;
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    expect(await screen.findByText("已创建团队预设「评审小组」")).toBeTruthy();
    expect(creates()[0].command_id).toMatch(/^command-/);
    expect(creates()[1]).toEqual(creates()[0]);
  });
  it("sends a create whose reply was lost again as it was before the changed form, which updates the preset it made", async () => {
    const view = withLostCreate();
    const dialog = await saveLostThenRename();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    expect(await screen.findByText("已创建团队预设「评审二组」")).toBeTruthy();
    expectResentThenRevised(view, "评审二组");
  });
  it.each([
    ["found in the list read again, takes the change", "bare", "已创建团队预设「评审二组」"],
    ["not found there, leaves the editor open and says the change was not saved", "unlisted", "已创建团队预设「评审小组」，但没有找到它的记录，修改尚未保存。请关闭后在列表中编辑它。"],
  ] as const)("a resent create answered without its preset, %s", async (_, answer, told) => {
    const view = withLostCreate(answer);
    const dialog = await saveLostThenRename();
    // Connected again, the list is read: it may already show what the lost create made.
    view.context.connected = false;
    view.rerender(<TeamPresetsWorkspace {...props} />);
    view.context.connected = true;
    view.rerender(<TeamPresetsWorkspace {...props} />);
    if (answer === "bare") expect(await screen.findByRole("heading", { name: "评审小组" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    expect(await screen.findByText(told)).toBeTruthy();
    if (answer === "bare") return expectResentThenRevised(view, "评审二组");
    expect(view.requests.filter((r) => r.method === "PUT")).toEqual([]);
    expect((within(dialog).getByLabelText("名称") as HTMLInputElement).value).toBe("评审二组");
  });
  it.each([
    ["opened again", false],
    ["opened again after the screen was left", true],
  ])("keeps a create whose reply was lost, and its typed form, when the editor is closed and %s", async (_, leave) => {
    const view = withLostCreate();
    let dialog = await saveLostThenRename();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    if (leave) {
      view.rerender(<div />);
      view.rerender(<TeamPresetsWorkspace {...props} />);
    }
    fireEvent.click((await screen.findAllByRole("button", { name: "新建团队预设" }))[0]);
    dialog = await screen.findByRole("dialog");
    expect((within(dialog).getByLabelText("名称") as HTMLInputElement).value).toBe("评审二组");
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    expect(await screen.findByText("已创建团队预设「评审二组」")).toBeTruthy();
    expectResentThenRevised(view, "评审二组");
  });
  it("lists the preset a resent create made when the change put onto it is refused", async () => {
    let lost = true;
    let made: object | null = null;
    renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: async (r) => {
        if (r.method === "PUT") return jsonReply(422, { error: { code: "invalid", message: "成员无效" } });
        if (r.method !== "POST") {
          const reply = await service(r);
          if (r.method !== "GET" || !made || !r.url.endsWith("/team-presets")) return reply;
          const list = (await reply.json()) as { items: object[] };
          return jsonReply(200, { ...list, items: [...list.items, made] });
        }
        made = { ...(r.body as object), id: "preset-new" };
        return lost ? ((lost = false), Promise.reject(new TypeError("Failed to fetch"))) : jsonReply(200, made);
      },
    });
    const dialog = await saveLostThenRename();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    expect(await within(dialog).findByText("成员无效")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(await screen.findByRole("heading", { name: "评审小组" })).toBeTruthy();
  });
  it("offers to enter the key again in the editor when a save is refused as unauthorised, keeping the form", async () => {
    renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: (r) => (r.method === "POST" ? jsonReply(401, { error: { code: "unauthorized", message: "密钥无效" } }) : service(r)),
    });
    fireEvent.click((await screen.findAllByRole("button", { name: "新建团队预设" }))[0]);
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "评审小组" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存预设" }));
    fireEvent.change(await within(dialog).findByLabelText("启动密钥"), { target: { value: " new-key " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "更新连接密钥" }));
    expect(getConnectionSnapshot().token).toBe("new-key");
    expect((within(dialog).getByLabelText("名称") as HTMLInputElement).value).toBe("评审小组");
  });
  it("sends a copy whose reply was lost, pressed again, under the same command id", async () => {
    let lose = true;
    const view = renderScreen(<TeamPresetsWorkspace {...props} />, {
      respond: (r) => {
        if (r.method !== "POST") return service(r);
        if (!lose) return jsonReply(200, { id: "wide-copy" });
        lose = false;
        return Promise.reject(new TypeError("Failed to fetch"));
      },
    });
    const copies = () => view.requests.filter((r) => r.method === "POST").map((r) => r.body);
    fireEvent.click(await screen.findByRole("button", { name: "复制" }));
    await waitFor(() => expect(copies()).toHaveLength(1));
    await waitFor(() => expect((screen.getByRole("button", { name: "复制" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "复制" }));
    expect(await screen.findByText("已复制为「大团队（副本）」")).toBeTruthy();
    expect(copies()).toHaveLength(2);
    expect(copies()[1]).toEqual(copies()[0]);
  });
});
