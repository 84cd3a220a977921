import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Recorded } from "../api/testTransport";
import SettingsScreen from "../settings/SettingsScreen";
import { DEFAULT_TASK_CENTER, type SettingsTarget } from "../workbench/routes";
import { renderScreen } from "../workbench/testing";
import { configPath, configReads, savedChannel } from "./testing";


function setup(settings: SettingsTarget) {
  const screenFor = (target: SettingsTarget) => <SettingsScreen route="settings" taskCenter={DEFAULT_TASK_CENTER} settings={target} active />;
  const view = renderScreen(screenFor(settings), {
    respond: configReads({ runtimes: ["kimi"], channels: [savedChannel()], applied: { version: "1", status: "unmanaged" } }),
  });
  return { ...view, open: (target: SettingsTarget) => view.rerender(screenFor(target)) };
}

const channelReads = (requests: Recorded[]) => requests.filter((r) => r.method === "GET" && configPath(r) === "/channels").length;

describe("the settings screen's channel view", () => {
  it("opens on the channels view for a channel link, and its toolbar refreshes and creates", async () => {
    const view = setup({ section: "channels" });
    await screen.findByRole("button", { name: "编辑渠道：主渠道" });
    expect(screen.getByRole("tab", { name: "API 渠道" }).getAttribute("aria-selected")).toBe("true");

    const before = channelReads(view.requests);
    fireEvent.click(screen.getByRole("button", { name: "刷新设置" }));
    await waitFor(() => expect(channelReads(view.requests)).toBeGreaterThan(before));

    fireEvent.click(screen.getByRole("button", { name: "新建渠道" }));
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByRole("heading", { name: "新建渠道" });
  });

  it("keeps the channel commands off the accounts view and moves to channels on a later link", async () => {
    const view = setup({ section: "providers" });
    await screen.findByRole("tab", { name: "AI 提供商账户", selected: true });
    expect(screen.queryByRole("button", { name: "新建渠道" })).toBeNull();
    view.open({ section: "channels" });
    await screen.findByRole("button", { name: "编辑渠道：主渠道" });
    expect(screen.getByRole("tab", { name: "API 渠道" }).getAttribute("aria-selected")).toBe("true");
    screen.getByRole("button", { name: "新建渠道" });
  });
});
