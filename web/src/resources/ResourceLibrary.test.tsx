// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import type { ScreenProps } from "../workbench/routes";
import { publishRouting } from "./libraryRules";
import ResourceLibrary from "./ResourceLibrary";
import { libraryView } from "./viewStore";
import { INITIAL_VIEW } from "./libraryRules";

const props = { route: "resources", taskCenter: {}, settings: {}, active: true } as unknown as ScreenProps;
const BASE = "/api/v1/agent-config/resources";

const fs = {
  resource_id: "resource-1",
  version: "2",
  definition: { kind: "mcp", name: "files", transport: "stdio", command: "npx", args: ["••••••••"], env: {} },
};

function service(overrides: (request: Recorded) => Response | undefined = () => undefined) {
  return (request: Recorded) => {
    const special = overrides(request);
    if (special) return special;
    const path = new URL(request.url).pathname;
    if (path === BASE) return jsonReply(200, { items: [fs] });
    if (path === `${BASE}/routing`) return jsonReply(200, { mcp_allowed: [], skills_off: [], native_mcp_on_demand: true, skills_auto_routing: true });
    if (path.startsWith(`${BASE}/routing/`)) return jsonReply(200, { resource_id: "resource-1", enabled: true });
    return jsonReply(200, { items: [] });
  };
}

const routingReads = (view: { requests: Recorded[] }) =>
  view.requests.filter((r) => r.method === "GET" && new URL(r.url).pathname === `${BASE}/routing`).length;

async function openSavedMcp() {
  libraryView.set({ ...INITIAL_VIEW, kind: "mcp", source: "saved" });
  return screen.findByRole("group", { name: "files" });
}

describe("the resource library", () => {
  it("writes a routing switch and reads routing again when any view announces a change", async () => {
    const view = renderScreen(<ResourceLibrary {...props} />, { respond: service() });
    await openSavedMcp();
    fireEvent.click(await screen.findByRole("switch", { name: "允许按需调用「files」" }));
    await waitFor(() => expect(routingReads(view)).toBe(2));
    expect(view.requests.find((r) => r.method === "PUT")).toMatchObject({ body: { kind: "mcp", enabled: true } });
    act(() => publishRouting());
    await waitFor(() => expect(routingReads(view)).toBe(3));
  });

  it("shows why a JSON config is refused in JSON mode, and sends nothing", async () => {
    const view = renderScreen(<ResourceLibrary {...props} />, { respond: service() });
    const card = await openSavedMcp();
    fireEvent.click(within(card).getByRole("button", { name: "编辑" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.mouseDown(within(dialog).getByRole("tab", { name: "JSON" }));
    fireEvent.click(within(dialog).getByRole("tab", { name: "JSON" }));
    const text = await within(dialog).findByRole("textbox", { name: "MCP JSON 配置" });
    fireEvent.change(text, { target: { value: '{"mcpServers":{"lan-tools":{"url":"http://192.168.1.5/mcp"}}}' } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(await within(dialog).findByText("请使用不含认证信息、查询或片段的 HTTPS 地址；HTTP 仅支持本机回环地址。")).toBeTruthy();
    expect(within(dialog).queryByRole("region", { name: "保存摘要" })).toBeNull();
    expect(view.requests.filter((r) => r.method === "PUT")).toHaveLength(0);
  });

  it("keeps a saved masked argument, and repeats an unanswered save with the same command and body", async () => {
    let fail = true;
    const view = renderScreen(<ResourceLibrary {...props} />, {
      respond: service((r) => {
        if (r.method !== "PUT" || !new URL(r.url).pathname.endsWith("/resource-1")) return undefined;
        if (fail) {
          fail = false;
          return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
        }
        return jsonReply(200, { resource: { ...fs, version: "3" } });
      }),
    });
    const card = await openSavedMcp();
    fireEvent.click(within(card).getByRole("button", { name: "编辑" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(within(dialog).getByText("参数")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认保存到资源库" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(view.history().some((t) => t.message === "已保存「files」· v3")).toBe(true));
    const saves = view.requests.filter((r) => r.method === "PUT" && new URL(r.url).pathname.endsWith("/resource-1"));
    expect(saves).toHaveLength(2);
    expect(saves[1].body).toEqual(saves[0].body);
    expect(saves[0].body).toMatchObject({ expected_version: "2", definition: { args: { op: "keep" } } });
  });

  it.each([
    {
      kind: "mcp" as const,
      open: "添加 MCP 服务",
      fill: { 名称: "lab-tools", 程序: "uvx" },
      send: async (dialog: HTMLElement) => {
        fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
        fireEvent.click(await within(dialog).findByRole("button", { name: "确认保存到资源库" }));
      },
    },
    {
      kind: "prompt" as const,
      open: "新建提示词",
      fill: { 提示词名称: "周报", 提示词正文: "总结本周实验" },
      send: async (dialog: HTMLElement) => fireEvent.click(within(dialog).getByRole("button", { name: "保存" })),
    },
  ])("keeps an unanswered $kind create across closing and reopening its dialog: one resource, one command, one body", async ({ kind, open, fill, send }) => {
    let fail = true;
    const view = renderScreen(<ResourceLibrary {...props} />, {
      respond: service((r) => {
        if (r.method !== "PUT" || new URL(r.url).pathname.includes("/routing")) return undefined;
        if (fail) {
          fail = false;
          return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
        }
        return jsonReply(200, { resource: { resource_id: new URL(r.url).pathname.split("/").pop(), version: "1", definition: { kind } } });
      }),
    });
    libraryView.set({ ...INITIAL_VIEW, kind, source: "saved" });
    fireEvent.click(await screen.findByRole("button", { name: open }));
    let dialog = await screen.findByRole("dialog");
    for (const [label, value] of Object.entries(fill)) fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    await send(dialog);
    await within(dialog).findByRole("button", { name: "重试原请求" });
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(screen.getByRole("button", { name: open }));
    dialog = await screen.findByRole("dialog");
    for (const [label, value] of Object.entries(fill)) expect(within(dialog).getByLabelText(label)).toHaveProperty("value", value);
    fireEvent.click(within(dialog).getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const saves = view.requests.filter((r) => r.method === "PUT" && !new URL(r.url).pathname.includes("/routing"));
    expect(saves).toHaveLength(2);
    expect(saves[1].url).toBe(saves[0].url);
    expect(saves[1].body).toEqual(saves[0].body);
  });
});

describe("an unanswered save", () => {
  it("is found again after the library was left and entered again, and its retry saves the one server once", async () => {
    let fail = true;
    const respond = service((r) => {
      if (r.method !== "PUT" || new URL(r.url).pathname.includes("/routing")) return undefined;
      if (fail) return jsonReply(504, { error: { code: "gateway_timeout", message: "网关超时" } });
      return jsonReply(200, { resource: { resource_id: new URL(r.url).pathname.split("/").pop(), version: "1", definition: { kind: "mcp" } } });
    });
    const first = renderScreen(<ResourceLibrary {...props} />, { respond });
    libraryView.set({ ...INITIAL_VIEW, kind: "mcp", source: "saved" });
    fireEvent.click(await screen.findByRole("button", { name: "添加 MCP 服务" }));
    let dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "lab-notes" } });
    fireEvent.change(within(dialog).getByLabelText("程序"), { target: { value: "uvx" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "确认保存到资源库" }));
    await within(dialog).findByRole("button", { name: "重试原请求" });
    const [lost] = first.requests.filter((r) => r.method === "PUT");
    first.unmount();

    fail = false;
    const again = renderScreen(<ResourceLibrary {...props} />, { respond });
    fireEvent.click(await screen.findByRole("button", { name: "添加 MCP 服务" }));
    dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByLabelText("名称")).toHaveProperty("value", "lab-notes");
    fireEvent.click(within(dialog).getByRole("button", { name: "重试原请求" }));
    await screen.findByText("已保存「lab-notes」· v1");
    expect(screen.queryByRole("dialog")).toBeNull();
    // The retry is the stored request, sent through the client it was made with.
    const saves = [...first.requests, ...again.requests].filter((r) => r.method === "PUT");
    expect(saves).toHaveLength(2);
    expect(saves[1].url).toBe(lost.url);
    expect(saves[1].body).toEqual(lost.body);
  });
});

describe("the MCP editor's private values", () => {
  it("keep typed environment values and arguments out of the page's attributes and text", async () => {
    renderScreen(<ResourceLibrary {...props} />, { respond: service() });
    libraryView.set({ ...INITIAL_VIEW, kind: "mcp", source: "saved" });
    fireEvent.click(await screen.findByRole("button", { name: "添加 MCP 服务" }));
    const dialog = await screen.findByRole("dialog");
    const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
    type(within(dialog).getByLabelText("参数（每行一项）"), "--token=MARK-ARG-7");
    fireEvent.click(within(dialog).getByRole("button", { name: "添加环境变量" }));
    type(within(dialog).getByLabelText("环境变量名称 1"), "LAB_KEY");
    type(within(dialog).getByLabelText("环境变量值 1"), "MARK-ENV-7");
    expect(within(dialog).getByLabelText("环境变量值 1")).toHaveProperty("value", "MARK-ENV-7");
    expect(document.documentElement.outerHTML).not.toMatch(/MARK-/);

    // The JSON view of the same form holds them too.
    fireEvent.mouseDown(within(dialog).getByRole("tab", { name: "JSON" }));
    fireEvent.click(within(dialog).getByRole("tab", { name: "JSON" }));
    const json = await within(dialog).findByRole("textbox", { name: "MCP JSON 配置" });
    expect((json as HTMLTextAreaElement).value).toContain("MARK-ENV-7");
    expect(document.documentElement.outerHTML).not.toMatch(/MARK-/);
  });
});

describe("a refused MCP save", () => {
  it("hides the private values the service echoes, in the dialog and in what the workbench is told", async () => {
    const view = renderScreen(<ResourceLibrary {...props} />, {
      respond: service((r) =>
        r.method === "PUT" && !new URL(r.url).pathname.includes("/routing")
          ? jsonReply(400, { error: { code: "invalid_definition", message: "环境变量 LAB_KEY=MARK-ENV-9 与参数 --token=MARK-ARG-9 无效" } })
          : undefined,
      ),
    });
    libraryView.set({ ...INITIAL_VIEW, kind: "mcp", source: "saved" });
    fireEvent.click(await screen.findByRole("button", { name: "添加 MCP 服务" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("名称"), { target: { value: "echo" } });
    fireEvent.change(within(dialog).getByLabelText("程序"), { target: { value: "uvx" } });
    fireEvent.change(within(dialog).getByLabelText("参数（每行一项）"), { target: { value: "--token=MARK-ARG-9" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "添加环境变量" }));
    fireEvent.change(within(dialog).getByLabelText("环境变量名称 1"), { target: { value: "LAB_KEY" } });
    fireEvent.change(within(dialog).getByLabelText("环境变量值 1"), { target: { value: "MARK-ENV-9" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "确认保存到资源库" }));
    await within(dialog).findByText(/环境变量 LAB_KEY=•••• 与参数 •••• 无效/);
    expect(document.documentElement.outerHTML).not.toMatch(/MARK-/);
    expect(JSON.stringify(view.onFailure.mock.calls.map(([e]) => String((e as Error).message)))).not.toMatch(/MARK-/);
  });
});

describe("核对原请求 on an unanswered save", () => {
  it("looks the command up and, found carried out, settles the save without sending it again", async () => {
    let operation: Record<string, unknown> | null = null;
    const view = renderScreen(<ResourceLibrary {...props} />, {
      respond: service((r) => {
        const path = new URL(r.url).pathname;
        if (r.method === "PUT" && !path.includes("/routing")) {
          const body = r.body as { command_id: string; definition: Record<string, unknown> };
          operation = { command_id: body.command_id, resource: { resource_id: path.split("/").pop(), version: "1", definition: body.definition } };
          return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
        }
        if (path.startsWith(`${BASE}/operations/`)) {
          return operation && path.endsWith(`/${operation.command_id as string}`) ? jsonReply(200, operation) : jsonReply(404, { error: { code: "operation_not_found", message: "没有这条命令的记录。" } });
        }
        return undefined;
      }),
    });
    libraryView.set({ ...INITIAL_VIEW, kind: "prompt", source: "saved" });
    fireEvent.click(await screen.findByRole("button", { name: "新建提示词" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("提示词名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词正文"), { target: { value: "总结本周实验" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "核对原请求" }));
    await screen.findByText("已保存「周报」· v1");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(view.requests.filter((r) => r.method === "PUT")).toHaveLength(1);
  });
});

describe("an unanswered removal", () => {
  it("is offered again after its dialog and the library were left, and its retry is the one command", async () => {
    let fail = true;
    const respond = service((r) => {
      if (!new URL(r.url).pathname.endsWith("/delete")) return undefined;
      if (fail) return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
      return jsonReply(200, { command_id: (r.body as { command_id: string }).command_id, deleted_id: "resource-1", resource: null });
    });
    const first = renderScreen(<ResourceLibrary {...props} />, { respond });
    let card = await openSavedMcp();
    fireEvent.click(within(card).getByRole("button", { name: "移除" }));
    let dialog = await screen.findByRole("alertdialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "移除" }));
    await within(dialog).findByRole("button", { name: "重试原请求" });
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    first.unmount();

    fail = false;
    const again = renderScreen(<ResourceLibrary {...props} />, { respond });
    card = await openSavedMcp();
    fireEvent.click(within(card).getByRole("button", { name: "移除" }));
    dialog = await screen.findByRole("alertdialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "重试原请求" }));
    await screen.findByText("已移除「files」。");
    const removals = [...first.requests, ...again.requests].filter((r) => new URL(r.url).pathname.endsWith("/delete"));
    expect(removals).toHaveLength(2);
    expect(removals[1].body).toEqual(removals[0].body);
  });
});
