import { fireEvent, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { ChannelCheckDialog } from "./ChannelCheckDialog";
import ChannelSettings from "./ChannelSettings";
import { DeleteChannelDialog, ReleaseDialog } from "./NativeWriteDialog";
import { configReads, savedChannel } from "./testing";

const REASON = "本地服务未连接，请恢复连接后重试";

const saved = savedChannel();

function setup(status: "connected" | "disconnected") {
  return renderScreen(<ChannelSettings />, {
    status,
    respond: configReads({ runtimes: ["kimi"], channels: [saved], applied: { version: "1", status: "managed", channel_id: "channel-1", pending: true } }),
  });
}

const disabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;

describe("channel settings without a connection", () => {
  it.each([
    ["disconnected", true],
    ["connected", false],
  ] as const)("%s: command buttons disabled is %s, with the reason shown while off", async (status, off) => {
    setup(status);
    const rows = await screen.findByRole("list", { name: "Agent 配置" });
    await within(rows).findByRole("button", { name: "应用…" });
    const commands = [
      screen.getByRole("button", { name: "测试渠道：主渠道" }),
      screen.getByRole("button", { name: "删除渠道：主渠道" }),
      screen.getByRole("button", { name: "从其他本机配置导入" }),
      within(rows).getByRole("button", { name: "应用…" }),
      within(rows).getByRole("button", { name: "恢复原配置…" }),
      within(rows).getByRole("button", { name: "停止管理…" }),
      within(rows).getByRole("button", { name: "撤销中断写入…" }),
    ];
    expect(commands.map(disabled)).toEqual(commands.map(() => off));
    expect(screen.queryAllByText(REASON).length > 0).toBe(off);
    // Opening the editor stays possible either way.
    expect(disabled(screen.getByRole("button", { name: "编辑渠道：主渠道" }))).toBe(false);
  });

  it("keeps typing in the editor but will not save, and says why inside the dialog", async () => {
    const view = setup("disconnected");
    fireEvent.click(await screen.findByRole("button", { name: "编辑渠道：主渠道" }));
    const dialog = await screen.findByRole("dialog");
    const name = within(dialog).getByLabelText("渠道名称") as HTMLInputElement;
    fireEvent.change(name, { target: { value: "改过的名字" } });
    expect(name.value).toBe("改过的名字");
    expect(name.disabled).toBe(false);
    const save = within(dialog).getByRole("button", { name: "保存修改" });
    expect(disabled(save)).toBe(true);
    within(dialog).getByText(REASON);
    fireEvent.submit(within(dialog).getByRole("form", { name: "渠道设置" }));
    expect(view.requests.filter((r) => r.method === "PUT")).toHaveLength(0);
  });
});

function WithClient({ render }: { render(client: ReturnType<typeof useWorkbench>["agentConfigClient"]): ReactElement }) {
  return render(useWorkbench().agentConfigClient);
}

describe("channel dialogs left open when the connection drops", () => {
  const channel = saved;
  it.each([
    ["check", "开始检查", (c: never) => <ChannelCheckDialog client={c} channel={channel} runtimes={[]} onClose={vi.fn()} onImportModels={vi.fn()} />],
    ["delete", "删除渠道", (c: never) => <DeleteChannelDialog client={c} channel={channel} users={[]} onClose={vi.fn()} onDeleted={vi.fn()} />],
    ["release", "确认停止管理", (c: never) => <ReleaseDialog client={c} runtime="kimi" applied={{ version: "1", status: "managed" } as never} onClose={vi.fn()} onReleased={vi.fn()} />],
  ])("%s: the command is disabled and the dialog says why", async (kind, button, render) => {
    const view = renderScreen(<WithClient render={render as never} />, { status: "disconnected" });
    const dialog = await screen.findByRole(kind === "check" ? "dialog" : "alertdialog");
    expect(disabled(within(dialog).getByRole("button", { name: button }))).toBe(true);
    within(dialog).getByText(REASON);
    expect(view.requests.filter((r) => r.method !== "GET")).toHaveLength(0);
  });
});
