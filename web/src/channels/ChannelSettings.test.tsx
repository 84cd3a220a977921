import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import ChannelSettings from "./ChannelSettings";
import { configReads, savedChannel } from "./testing";

const saved = savedChannel({ header_masks: { "x-team": "te…am" } });

type Answer = (request: Recorded) => Response | undefined;

function setup(answer: Answer = () => undefined, applied: Record<string, unknown> = {}, strict = false, runtimes = ["qwen", "kimi"]) {
  return renderScreen(strict ? <StrictMode><ChannelSettings /></StrictMode> : <ChannelSettings />, {
    respond: configReads({ runtimes, channels: [saved], applied: { version: "1", status: "unmanaged", ...applied }, answer }),
  });
}

const puts = (requests: Recorded[]) => requests.filter((r) => r.method === "PUT");

/** Every attribute on the page that carries one of the markers. */
function attributesWith(markers: readonly string[]) {
  const found: string[] = [];
  for (const element of Array.from(document.querySelectorAll("*"))) {
    for (const attribute of Array.from(element.attributes)) {
      if (markers.some((m) => attribute.value.includes(m))) found.push(`${element.tagName}[${attribute.name}]`);
    }
  }
  return found;
}

/** Lets every request and render that is already under way run to its end. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 40; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function openEditor() {
  fireEvent.click(await screen.findByRole("button", { name: "编辑渠道：主渠道" }));
  return screen.findByRole("dialog");
}

describe("channel settings", () => {
  it("resends an uncertain save unchanged and keeps the form locked until it is settled", async () => {
    let fail = true;
    const view = setup((request) => {
      if (request.method !== "PUT") return undefined;
      if (fail) return jsonReply(503, { error: { message: "不可用" } });
      return jsonReply(200, { command_id: (request.body as { command_id: string }).command_id, channel: { ...saved, version: "3", name: "新名字" } });
    });
    const dialog = await openEditor();
    fireEvent.change(within(dialog).getByLabelText("渠道名称"), { target: { value: "新名字" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await within(dialog).findByText("提交结果尚未确认");
    expect(within(dialog).getByLabelText("渠道名称").matches(":disabled")).toBe(true);
    expect(view.onFailure).not.toHaveBeenCalled();
    fail = false;
    fireEvent.click(within(dialog).getByRole("button", { name: "重试同一请求" }));
    await waitFor(() => expect(view.toasts().map((t) => t.message)).toContain("已保存“新名字”。"));
    const [first, second] = puts(view.requests);
    expect(second.body).toEqual(first.body);
    expect(first.body).toMatchObject({ expected_version: "2", key: { op: "keep" }, headers: { "x-team": { op: "keep" } }, http_proxy: { op: "keep" } });
  });

  it("keeps a typed model id through a refresh of the channels", async () => {
    const view = setup();
    const dialog = await openEditor();
    fireEvent.change(within(dialog).getByLabelText("添加模型编号"), { target: { value: "glm-4.6" } });
    const reads = view.requests.length;
    view.rerender(<ChannelSettings refreshRequest={1} />);
    await waitFor(() => expect(view.requests.length).toBeGreaterThan(reads));
    await settle();
    expect((within(await screen.findByRole("dialog")).getByLabelText("添加模型编号") as HTMLInputElement).value).toBe("glm-4.6");
  });

  it("treats a busy refusal as certain", async () => {
    const view = setup((request) => (request.method === "PUT" ? jsonReply(503, { error: { code: "busy", message: "忙" } }) : undefined));
    const dialog = await openEditor();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await within(dialog).findByText("服务正忙，请稍后重试。");
    expect(within(dialog).queryByText("提交结果尚未确认")).toBeNull();
    expect(within(dialog).getByLabelText("渠道名称").matches(":disabled")).toBe(false);
    expect(puts(view.requests)).toHaveLength(1);
  });

  it("reconciles against the operation record and offers to abandon a write the service never saw", async () => {
    const view = setup((request) => {
      if (request.method === "PUT") return jsonReply(502, { error: { message: "断开" } });
      if (request.url.includes("/operations/")) return jsonReply(404, { error: { code: "not_found", message: "无" } });
      return undefined;
    });
    const dialog = await openEditor();
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "核对结果" }));
    await within(dialog).findByText("服务中没有这个命令的记录，重试同一请求不会重复执行。");
    const put = puts(view.requests)[0].body as { command_id: string };
    expect(view.requests.some((r) => r.url.endsWith(`/operations/${put.command_id}`))).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "放弃此请求" }));
    await waitFor(() => expect(within(dialog).getByLabelText("渠道名称").matches(":disabled")).toBe(false));
  });

  it("keeps the typed form on a version conflict and bases it on the latest version", async () => {
    let conflict = true;
    const view = setup((request) => {
      if (request.method === "PUT") {
        if (conflict) return jsonReply(409, { error: { code: "version_conflict", message: "冲突" } });
        return jsonReply(200, { channel: { ...saved, version: "6" } });
      }
      if (request.url.endsWith("/channels") && view.requests.filter((r) => r.method === "PUT").length > 0) {
        return jsonReply(200, { items: [{ ...saved, version: "5", name: "别处改的" }] });
      }
      return undefined;
    });
    const dialog = await openEditor();
    fireEvent.change(within(dialog).getByLabelText("渠道名称"), { target: { value: "我的修改" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await within(dialog).findByText("渠道已在别处修改或删除，你的填写内容仍保留。");
    fireEvent.click(within(dialog).getByRole("button", { name: "载入最新版本" }));
    await within(dialog).findByText("最新保存版本 v5");
    fireEvent.click(within(dialog).getByRole("button", { name: "保留当前编辑" }));
    await within(dialog).findByText("已核对最新版本，下一次保存将使用当前表单。");
    conflict = false;
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await waitFor(() => expect(puts(view.requests)).toHaveLength(2));
    expect(puts(view.requests)[1].body).toMatchObject({ expected_version: "5", name: "我的修改" });
  });

  it("offers no channel with extra headers to qwen, and kimi receives it without", async () => {
    setup();
    const rows = await screen.findByRole("list", { name: "Agent 配置" });
    await within(rows).findByText("Qwen Code 的当前渠道适配尚未接入额外请求头。");
    expect(within(rows).getByRole("combobox", { name: "Kimi Code 使用的渠道与模型" })).toBeTruthy();
  });

  it("continues a channel made for a runtime with its apply dialog", async () => {
    const view = setup((request) => {
      if (request.method === "PUT") {
        const body = request.body as Record<string, unknown>;
        return jsonReply(200, {
          command_id: body.command_id,
          channel: { ...saved, id: "channel-new", version: "1", name: body.name, header_masks: {}, models: body.models, default_model: body.default_model },
        });
      }
      if (request.url.endsWith("/agents/kimi/preview")) {
        return jsonReply(200, { expected_version: "1", preview_id: "p", target_path: "~/.kimi/config.json", changes: [], warnings: [] });
      }
      return undefined;
    });
    const rows = await screen.findByRole("list", { name: "Agent 配置" });
    const kimi = within(rows).getAllByRole("listitem").find((row) => row.textContent?.includes("Kimi Code"))!;
    fireEvent.click(await within(kimi).findByRole("button", { name: "新建渠道…" }));
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByRole("heading", { name: "为 Kimi Code 新建渠道" });
    fireEvent.change(within(dialog).getByLabelText("渠道名称"), { target: { value: "Kimi 渠道" } });
    fireEvent.change(within(dialog).getByLabelText("端点地址"), { target: { value: "https://api.moonshot.cn/v1" } });
    fireEvent.change(within(dialog).getByLabelText("API 密钥"), { target: { value: "sk-kimi-secret" } });
    fireEvent.change(within(dialog).getByLabelText("添加模型编号"), { target: { value: "kimi-k2" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "保存并继续" }));
    await screen.findByRole("heading", { name: "应用到 Kimi Code" });
    const put = puts(view.requests)[0].body as Record<string, unknown>;
    expect(put).toMatchObject({ expected_version: "0", protocol: "openai-chat", auth: "bearer", provider_label: "Kimi 渠道", models: [{ id: "kimi-k2" }], default_model: "kimi-k2" });
    expect(String(put.command_id)).toMatch(/^command-/);
    expect(view.toasts().map((t) => t.message)).toContain("已保存“Kimi 渠道”，可继续应用到 Kimi Code。");
    expect(document.body.innerHTML).not.toContain("sk-kimi-secret");
  });

  it("still loads when mounted, unmounted and mounted again at once", async () => {
    setup(undefined, {}, true);
    await screen.findByRole("button", { name: "编辑渠道：主渠道" });
  });

  it.each([
    ["native_aborted", "写入未完成，原配置已保留，请重新预览。"],
    ["native_pending", "写入中断，请关闭窗口后在该 Agent 配置中预览撤销。"],
  ])("reads the applied state once after a reconciled %s write", async (kind, text) => {
    let commandId = "";
    const view = setup(
      (request) => {
        if (request.url.endsWith("/agents/pi/preview")) {
          return jsonReply(200, { expected_version: "1", preview_id: "p", target_path: "~/.pi/config.json", changes: [], warnings: [] });
        }
        if (request.url.endsWith("/agents/pi/restore")) {
          commandId = (request.body as { command_id: string }).command_id;
          return jsonReply(503, { error: { message: "中断" } });
        }
        if (request.url.includes("/operations/")) return jsonReply(200, { kind, receipt: { command_id: commandId, runtime: "pi" } });
        return undefined;
      },
      { status: "managed", channel_id: saved.id },
      false,
      ["pi"],
    );
    const applied = () => view.requests.filter((r) => r.url.endsWith("/agents/pi/applied")).length;
    fireEvent.click(await screen.findByRole("button", { name: "恢复原配置…" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(await within(dialog).findByRole("button", { name: "恢复原配置" }));
    fireEvent.click(await within(dialog).findByRole("button", { name: "核对结果" }));
    await within(dialog).findByText(text);
    // One read at opening and one after the refusal, then nothing more.
    await waitFor(() => expect(applied()).toBeGreaterThanOrEqual(2));
    await settle();
    expect(applied()).toBe(2);
  });

  it.each([
    ["a long key", "sk-LEAKPROBE-8c1d7e"],
    ["a key shorter than four characters", "k9"],
  ])("hides %s and a header value sent with a refused save, after the fields changed", async (_, key) => {
    const header = "hv-HDRSECRET-55aa";
    const view = setup((request) =>
      request.method === "PUT" ? jsonReply(400, { error: { code: "invalid_config", message: `key ${key} rejected; header ${header} rejected` } }) : undefined,
    );
    const dialog = await openEditor();
    fireEvent.change(within(dialog).getByLabelText("API 密钥"), { target: { value: key } });
    fireEvent.change(within(dialog).getByLabelText("请求头 x-team 的处理"), { target: { value: "replace" } });
    fireEvent.change(within(dialog).getByLabelText("请求头 x-team 的新值"), { target: { value: header } });
    expect(attributesWith([key, header])).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await within(dialog).findByText("请核对名称、端点、代理、认证与密钥、请求头和模型编号。");
    expect(puts(view.requests)[0].body).toMatchObject({ key: { op: "set", value: key }, headers: { "x-team": { op: "set", value: header } } });
    fireEvent.change(within(dialog).getByLabelText("API 密钥"), { target: { value: "sk-other-key" } });
    fireEvent.change(within(dialog).getByLabelText("请求头 x-team 的新值"), { target: { value: "hv-other" } });
    fireEvent.click(within(dialog).getByText("详情"));
    const details = within(dialog).getByText(/rejected; header/).textContent ?? "";
    expect(details).toContain("key •••• rejected; header •••• rejected");
    expect(details).not.toContain(key);
    expect(details).not.toContain(header);
    expect(attributesWith([key, header])).toEqual([]);
  });

  it.each([
    ["Tess 检查代理（可选）", "http://alice:PROXYPASS-42@proxy.example:8080", "代理应为 http:// 或 https:// 的主机与端口，不含账号、密码、路径、查询或片段。"],
    ["端点地址", "https://alice:PROXYPASS-42@api.example.com/v1", "端点不能包含空白、认证信息（@）、查询（?）或片段（#）。"],
  ])("keeps a password typed into %s out of attributes while refusing it", async (label, typed, refusal) => {
    const password = "PROXYPASS-42";
    const view = setup();
    const dialog = await openEditor();
    fireEvent.change(within(dialog).getByLabelText(label), { target: { value: typed } });
    expect(attributesWith([password])).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "保存修改" }));
    await within(dialog).findByText(refusal);
    expect(puts(view.requests)).toEqual([]);
    expect(attributesWith([password])).toEqual([]);
  });

  it("hides the gateway key an import sent when the refusal echoes it, after the field changed", async () => {
    const key = "mg-MAGPIEKEY-77cc";
    setup((request) => {
      if (request.url.endsWith("/magpie/detect")) {
        return jsonReply(200, { detected: true, running: true, gateway_url: "http://127.0.0.1:3425", models: ["m"], caller_key_configured: true });
      }
      if (request.url.endsWith("/magpie/import")) return jsonReply(400, { error: { code: "invalid_key", message: `gateway refused ${key}` } });
      return undefined;
    });
    const gateway = await screen.findByRole("region", { name: "本机 Magpie 网关" });
    fireEvent.change(within(gateway).getByLabelText("网关 API Key"), { target: { value: key } });
    fireEvent.click(within(gateway).getByRole("button", { name: "导入为 Magpie 渠道" }));
    await within(gateway).findByText("操作没有完成，请重试。");
    fireEvent.change(within(gateway).getByLabelText("网关 API Key"), { target: { value: "mg-other" } });
    fireEvent.click(within(gateway).getByText("详情"));
    expect(gateway.textContent).toContain("gateway refused ••••");
    expect(document.body.textContent).not.toContain(key);
    expect(attributesWith([key])).toEqual([]);
  });

  it("opens the editor for a \"新建渠道\" pressed before this section mounted, once", async () => {
    const press = { pending: true };
    renderScreen(<ChannelSettings createRequest={1} createPending={press} />, {
      respond: configReads({ runtimes: ["kimi"], channels: [saved], applied: { version: "1", status: "unmanaged" } }),
    });
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByRole("heading", { name: "新建渠道" });
    expect(press.pending).toBe(false);
  });

  it.each([
    [[{ name: "Kimi 本机", protocol: "openai-chat", base_url: "https://api.moonshot.cn/v1", models: [{ id: "kimi-k2" }], default_model: "kimi-k2", suggested_auth: "bearer" }], "已填入本机连接信息，请填写密钥。"],
    [[], "这份配置没有可用的渠道字段。"],
  ])("makes a new channel from an agent's own configuration (%#)", async (items, note) => {
    renderScreen(<ChannelSettings createRequest={1} createPending={{ pending: true }} />, {
      respond: configReads({
        runtimes: ["kimi"],
        channels: [saved],
        applied: { version: "1", status: "unmanaged" },
        answer: (request) => (request.url.endsWith("/agents/kimi/channel-drafts") ? jsonReply(200, { items, notices: [] }) : undefined),
      }),
    });
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByRole("combobox", { name: "从本机配置创建" }), { target: { value: "kimi" } });
    if (items.length > 0) fireEvent.click(await within(dialog).findByRole("button", { name: "采用" }));
    await within(dialog).findByText(note);
    if (items.length === 0) return;
    expect((within(dialog).getByLabelText("渠道名称") as HTMLInputElement).value).toBe("Kimi 本机");
    expect((within(dialog).getByLabelText("端点地址") as HTMLInputElement).value).toBe("https://api.moonshot.cn/v1");
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByLabelText("API 密钥")));
  });
});
