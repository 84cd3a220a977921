import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { ChannelCheckDialog } from "./ChannelCheckDialog";
import { NativeWriteDialog, type NativeDialogState } from "./NativeWriteDialog";
import { configPath as path, savedChannel } from "./testing";

const channel = savedChannel({ http_proxy: "http://proxy.example.com:3128" });

function Check() {
  const { agentConfigClient } = useWorkbench();
  return <ChannelCheckDialog client={agentConfigClient} channel={channel} runtimes={["claude"]} onClose={vi.fn()} onImportModels={vi.fn()} />;
}

describe("the channel check", () => {
  it("sends a network check only after the preview and the consent, with both", async () => {
    const view = renderScreen(<Check />, {
      respond: (request) => {
        if (path(request) === "/checks/preview") {
          return jsonReply(200, {
            request: request.body,
            preview_id: "pv-1",
            valid_for_seconds: 60,
            possible_charge: true,
            target_origin: "https://api.example.com",
            target_path: "/v1/chat/completions",
            connection_route: { kind: "http_proxy", origin: "http://proxy.example.com:3128" },
          });
        }
        if (path(request) === "/checks") {
          return jsonReply(200, { check_id: "check-1", request: { kind: "minimal_request" }, state: "outcome_unknown", code: "outcome_unknown", elapsed_ms: 10, base_host: "api.example.com", model: "m1", connection_route: { kind: "http_proxy", origin: "http://proxy.example.com:3128" } });
        }
        return jsonReply(404, { error: { code: "not_found", message: "无" } });
      },
    });
    fireEvent.click(screen.getByRole("radio", { name: /最小请求/ }));
    fireEvent.click(screen.getByRole("button", { name: "预览请求" }));
    const consent = await screen.findByRole("checkbox", {
      name: "我确认经 CONNECT 代理 http://proxy.example.com:3128 向 https://api.example.com/v1/chat/completions 发送请求，并使用此渠道的密钥",
    });
    const start = screen.getByRole("button", { name: "开始检查" }) as HTMLButtonElement;
    fireEvent.click(consent);
    expect(start.disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "我知道这次最小请求可能产生费用，且只会发送一次" }));
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await screen.findByText("上次请求可能已经发送并计费。");
    screen.getByText("不会自动改为直连重发。");
    screen.getByText("上次的最小请求可能已经发送并计费；再次发送会再次计费。");
    const sent = view.requests.find((r) => path(r) === "/checks")!.body;
    expect(sent).toMatchObject({ preview_id: "pv-1", confirm_network: true, confirm_possible_charge: true, expected_version: "2", request: { kind: "minimal_request", model: "m1" } });
  });
});

describe("an uncertain check", () => {
  const preview = (request: { body: unknown }) =>
    jsonReply(200, {
      request: request.body,
      preview_id: "pv-1",
      valid_for_seconds: 60,
      possible_charge: true,
      target_origin: "https://api.example.com",
      target_path: "/v1/chat/completions",
      connection_route: { kind: "direct" },
    });
  const sending = { check_id: "check-1", request: { kind: "minimal_request" }, state: "failed", code: "unauthorized", elapsed_ms: 10, base_host: "api.example.com", model: "m1" };

  async function startMinimal() {
    fireEvent.click(screen.getByRole("radio", { name: /最小请求/ }));
    fireEvent.click(screen.getByRole("button", { name: "预览请求" }));
    fireEvent.click(await screen.findByRole("checkbox", { name: /^我确认/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: "我知道这次最小请求可能产生费用，且只会发送一次" }));
    fireEvent.click(screen.getByRole("button", { name: "开始检查" }));
  }

  it.each([
    ["resent as it was", "重试同一请求", "/checks"],
    ["reconciled by its id", "核对结果", "/operations/"],
  ])("after a bare 503 is never sent under a new id, and is %s", async (_, action, settledBy) => {
    let fail = true;
    const view = renderScreen(<Check />, {
      respond: (request) => {
        if (path(request) === "/checks/preview") return preview(request);
        if (path(request) === "/checks") {
          if (fail) return jsonReply(503, {});
          return jsonReply(200, sending);
        }
        if (path(request).startsWith("/operations/")) {
          const id = (view.requests.find((r) => path(r) === "/checks")!.body as { command_id: string }).command_id;
          return jsonReply(200, { kind: "check", receipt: { ...sending, command_id: id } });
        }
        return jsonReply(404, { error: { code: "not_found", message: "无" } });
      },
    });
    await startMinimal();
    await screen.findByText("提交结果尚未确认");
    screen.getByText("上次请求可能已经发送并计费。");
    const start = screen.getByRole("button", { name: "开始检查" }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.click(start);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: action }));
    await screen.findByText("提供方拒绝了认证（401），请核对密钥或认证方式。");
    const sent = view.requests.filter((r) => path(r) === "/checks").map((r) => r.body);
    expect(sent).toHaveLength(settledBy === "/checks" ? 2 : 1);
    expect(new Set(sent.map((b) => JSON.stringify(b))).size).toBe(1);
    expect(view.requests.some((r) => path(r).startsWith(settledBy) && r !== view.requests.find((q) => path(q) === "/checks"))).toBe(true);
  });

  it("starts no poller when the check answers after the dialog has gone", async () => {
    let answer: (response: Response) => void = () => undefined;
    const view = renderScreen(<Check />, {
      respond: (request) => {
        if (path(request) === "/checks") return new Promise<Response>((resolve) => (answer = resolve));
        return jsonReply(404, { error: { code: "not_found", message: "无" } });
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "开始检查" }));
    await waitFor(() => expect(view.requests.some((r) => path(r) === "/checks")).toBe(true));
    view.unmount();
    vi.useFakeTimers();
    try {
      answer(jsonReply(200, { ...sending, request: { kind: "local_conditions" }, state: "sending" }));
      await vi.advanceTimersByTimeAsync(10_000);
    } finally {
      vi.useRealTimers();
    }
    expect(view.requests.filter((r) => path(r).startsWith("/checks/check-1"))).toEqual([]);
  });
});

function Native({ state, onReload }: { state: NativeDialogState; onReload(): Promise<NativeDialogState | null> }) {
  const { agentConfigClient } = useWorkbench();
  return <NativeWriteDialog client={agentConfigClient} state={state} onClose={vi.fn()} onReload={onReload} onWritten={vi.fn()} onRelease={vi.fn()} />;
}

describe("the native write dialog", () => {
  it("previews again with the fresh versions after a stale preview, then applies with the preview's id", async () => {
    let previews = 0;
    const view = renderScreen(
      <Native
        state={{ action: "apply", runtime: "kimi", applied: { version: "1", status: "unmanaged" }, channel, model: "m1" }}
        onReload={async () => ({ action: "apply", runtime: "kimi", applied: { version: "7", status: "unmanaged" }, channel: { ...channel, version: "3" }, model: "m1" })}
      />,
      {
        respond: (request) => {
          if (path(request) === "/agents/kimi/preview") {
            previews += 1;
            if (previews === 1) return jsonReply(409, { error: { code: "version_conflict", message: "旧" } });
            return jsonReply(200, {
              expected_version: "7",
              preview_id: "np-2",
              target_path: "~/.kimi/config.json",
              changes: [{ path: "model", change: "change", before: { kind: "value", value: "x" }, after: { kind: "value", value: "tessoric" } }],
              warnings: [],
            });
          }
          if (path(request) === "/agents/kimi/apply") {
            return jsonReply(200, { command_id: (request.body as { command_id: string }).command_id, change: { changed_fields: 1 }, backup_id: "b1", restart: { affected: [], unaffected: [], unavailable_projects: [] } });
          }
          return jsonReply(404, { error: { code: "not_found", message: "无" } });
        },
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: "重新载入并预览" }));
    await screen.findByText("1 个字段将改动（修改 1）");
    const previewBodies = view.requests.filter((r) => path(r) === "/agents/kimi/preview").map((r) => r.body);
    expect(previewBodies[1]).toMatchObject({ action: "apply", expected_version: "7", channel_version: "3", model: "m1" });
    fireEvent.click(screen.getByRole("button", { name: "备份并应用" }));
    await screen.findByText("已写入渠道“主渠道”");
    screen.getByText("已修改 1 个字段，写入前已备份原文件。");
    screen.getByText("已打开的项目中没有直接读取此配置的 Kimi Code 实例。");
    await waitFor(() =>
      expect(view.requests.find((r) => path(r) === "/agents/kimi/apply")?.body).toMatchObject({ expected_version: "7", preview_id: "np-2", confirm_native_write: true }),
    );
  });

  it("leaves the drift notice once a fresh preview is read, and applies with it", async () => {
    let previews = 0;
    let applies = 0;
    const view = renderScreen(
      <Native state={{ action: "apply", runtime: "kimi", applied: { version: "1", status: "managed" }, channel, model: "m1" }} onReload={async () => null} />,
      {
        respond: (request) => {
          if (path(request) === "/agents/kimi/preview") {
            previews += 1;
            return jsonReply(200, { expected_version: "1", preview_id: `np-${previews}`, target_path: "~/.kimi/config.json", changes: [], warnings: [] });
          }
          if (path(request) === "/agents/kimi/apply") {
            applies += 1;
            if (applies === 1) return jsonReply(409, { error: { code: "config_drift", message: "外部修改" } });
            return jsonReply(200, { command_id: (request.body as { command_id: string }).command_id, change: null });
          }
          return jsonReply(404, { error: { code: "not_found", message: "无" } });
        },
      },
    );
    await screen.findByText("本机文件已与预期一致，没有字段需要修改。");
    fireEvent.click(screen.getByRole("button", { name: "备份并应用" }));
    fireEvent.click(await screen.findByRole("button", { name: "重新预览" }));
    await waitFor(() => expect(screen.queryByText("本机配置已在 Tess 外修改")).toBeNull());
    await screen.findByText("本机文件已与预期一致，没有字段需要修改。");
    const confirm = screen.getByRole("button", { name: "备份并应用" }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    await screen.findByText("已写入渠道“主渠道”");
    expect(view.requests.filter((r) => path(r) === "/agents/kimi/apply").map((r) => (r.body as { preview_id: string }).preview_id)).toEqual(["np-1", "np-2"]);
  });

  it("turns a reconciled interrupted write into a stale preview and reloads the applied state", async () => {
    const onWritten = vi.fn();
    function Aborted() {
      const { agentConfigClient } = useWorkbench();
      return (
        <NativeWriteDialog
          client={agentConfigClient}
          state={{ action: "restore", runtime: "codex", applied: { version: "3", status: "managed" }, channel: null, model: null }}
          onClose={vi.fn()}
          onReload={async () => null}
          onWritten={onWritten}
          onRelease={vi.fn()}
        />
      );
    }
    let commandId = "";
    renderScreen(<Aborted />, {
      respond: (request) => {
        if (path(request) === "/agents/codex/preview") {
          return jsonReply(200, { expected_version: "3", preview_id: "np-1", target_path: "~/.codex/config.toml", changes: [], warnings: [] });
        }
        if (path(request) === "/agents/codex/restore") {
          commandId = (request.body as { command_id: string }).command_id;
          return jsonReply(503, { error: { message: "中断" } });
        }
        if (path(request).startsWith("/operations/")) {
          return jsonReply(200, { kind: "native_aborted", receipt: { command_id: commandId, runtime: "codex" } });
        }
        return jsonReply(404, { error: { code: "not_found", message: "无" } });
      },
    });
    await screen.findByText("本机文件已与预期一致，没有字段需要修改。");
    screen.getByText("依赖 tessoric 提供方创建的 Codex 会话，恢复原配置后可能无法再续接。");
    fireEvent.click(screen.getByRole("button", { name: "恢复原配置" }));
    fireEvent.click(await screen.findByRole("button", { name: "核对结果" }));
    await screen.findByText("写入未完成，原配置已保留，请重新预览。");
    screen.getByText("预览已失效，请重新载入并预览。");
    expect((screen.getByRole("button", { name: "恢复原配置" }) as HTMLButtonElement).disabled).toBe(true);
    expect(onWritten).toHaveBeenCalled();
  });
});
