import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import SettingsScreen from "../settings/SettingsScreen";
import { DEFAULT_TASK_CENTER, type SettingsTarget } from "../workbench/routes";
import { renderScreen } from "../workbench/testing";

const saved = {
  id: "channel-1",
  version: "2",
  name: "主渠道",
  provider_label: "提供方",
  preset_id: null,
  protocol: "openai-chat",
  base_url: "https://api.example.com/v1",
  auth: "bearer",
  key_mask: "sk-…abcd",
  header_masks: {},
  http_proxy: null,
  models: [{ id: "m1" }],
  default_model: "m1",
};

const path = (request: Recorded) => new URL(request.url).pathname.replace("/api/v1/agent-config", "");

function setup(settings: SettingsTarget) {
  const screenFor = (target: SettingsTarget) => <SettingsScreen route="settings" taskCenter={DEFAULT_TASK_CENTER} settings={target} active />;
  const view = renderScreen(screenFor(settings), {
    respond: (request) => {
      const p = path(request);
      if (p === "/catalog") return jsonReply(200, { agents: [{ id: "kimi", config_writer: "kimi" }] });
      if (p === "/presets") return jsonReply(200, { items: [] });
      if (p === "/channels") return jsonReply(200, { items: [saved] });
      if (p === "/detections") return jsonReply(200, { items: [] });
      if (p.endsWith("/applied")) return jsonReply(200, { version: "1", status: "unmanaged" });
      return jsonReply(404, { error: { code: "not_found", message: "无" } });
    },
  });
  return { ...view, open: (target: SettingsTarget) => view.rerender(screenFor(target)) };
}

const channelReads = (requests: Recorded[]) => requests.filter((r) => r.method === "GET" && path(r) === "/channels").length;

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
