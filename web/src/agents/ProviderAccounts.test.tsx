// @vitest-environment jsdom
import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import ProviderAccounts from "./ProviderAccounts";

function service(accounts: () => Response) {
  return (request: Recorded) => {
    const path = new URL(request.url).pathname;
    if (path.endsWith("/provider-accounts")) return accounts();
    if (path === "/api/v1/agent-runtimes/login-status") {
      return jsonReply(200, { items: [{ runtime: "claude", login: { state: "logged_out" } }] });
    }
    if (path.endsWith("/agents/codex/applied")) return jsonReply(200, { status: "managed", channel_id: "c1" });
    if (path.endsWith("/agent-config/channels")) return jsonReply(200, { items: [{ id: "c1", name: "团队中转" }] });
    if (path.endsWith("/agents/kimi/model-source")) return jsonReply(200, { source: "magpie", base_url: "http://127.0.0.1:8317" });
    return jsonReply(200, {});
  };
}

describe("provider accounts", () => {
  it("joins account items to the fixed entries, appends unknown ones and names a takeover", async () => {
    renderScreen(<ProviderAccounts />, {
      respond: service(() => jsonReply(200, { items: [{ id: "anthropic", state: "logged_in" }, { id: "zai", name: "Z.ai", state: "expired" }] })),
    });
    const vendors = await screen.findByRole("list", { name: "国产厂商与多提供方 CLI 账户" });
    const zai = within(vendors).getByText("Z.ai").closest("li")!;
    expect(zai.textContent).toContain("原生 CLI 账户与本机配置");
    expect(zai.textContent).toContain("登录已过期");
    const subscriptions = screen.getByRole("list", { name: "官方订阅与 OAuth 登录" });
    expect(within(subscriptions).getByText("Anthropic / Claude").closest("li")!.textContent).toContain("已登录");
    const openai = within(subscriptions).getByText("OpenAI / ChatGPT").closest("li")!.textContent;
    expect(openai).toContain("API 渠道接管");
    expect(openai).toContain("当前已写入 API 渠道“团队中转”，可在 Agent 管理中随时切回原生账号。");
    const vendorsText = within(vendors).getByText("Kimi Code").closest("li")!.textContent;
    expect(vendorsText).toContain("本机 Magpie 接管");
    expect(screen.queryByText("部分账户状态未能从服务读取，已回退至本机登录检测。")).toBeNull();
  });

  it("falls back to the local login states when the accounts cannot be read", async () => {
    renderScreen(<ProviderAccounts />, { respond: service(() => jsonReply(500, { error: { code: "x", message: "不可用" } })) });
    expect(await screen.findByText("部分账户状态未能从服务读取，已回退至本机登录检测。")).toBeTruthy();
    expect(screen.getByText("Anthropic / Claude").closest("li")!.textContent).toContain("未登录");
  });

  it("counts a service without accounts as an empty list", async () => {
    renderScreen(<ProviderAccounts />, { respond: service(() => jsonReply(404, { error: { code: "not_found", message: "无" } })) });
    expect(await screen.findByText("Anthropic / Claude")).toBeTruthy();
    expect(screen.queryByText("部分账户状态未能从服务读取，已回退至本机登录检测。")).toBeNull();
  });
});
