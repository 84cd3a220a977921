// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import AntigravityLogin from "./AntigravityLogin";

function service(authorizationUrl: string, startPhase = "awaiting_code") {
  let flow: Record<string, unknown> = { phase: "idle" };
  return (request: Recorded) => {
    const path = new URL(request.url).pathname;
    if (path.endsWith("/agents/antigravity/auth") && request.method === "GET") {
      return jsonReply(200, { version: "v1", mode: "auto", resolved: "google_account" });
    }
    if (path.endsWith("/auth")) return jsonReply(200, { operation: { kind: "runtime_auth" } });
    if (path.endsWith("/oauth")) {
      // A flow verifying in the service finishes by the next read.
      const reply = flow;
      if (flow.phase === "verifying") flow = { flow_id: "f1", phase: "succeeded" };
      return jsonReply(200, reply);
    }
    if (path.endsWith("/oauth/start")) {
      flow = { flow_id: "f1", phase: startPhase, authorization_url: authorizationUrl };
      return jsonReply(200, flow);
    }
    if (path.endsWith("/oauth/open-browser")) return jsonReply(501, { error: { code: "unavailable", message: "无法打开" } });
    if (path.endsWith("/oauth/code")) {
      flow = { flow_id: "f1", phase: "succeeded" };
      return jsonReply(200, flow);
    }
    return jsonReply(200, {});
  };
}

afterEach(() => vi.restoreAllMocks());

describe("the Antigravity sign-in", () => {
  it("opens an https sign-in page itself when the service cannot, and submits the trimmed code", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const view = renderScreen(<AntigravityLogin />, { respond: service("https://accounts.google.com/o/oauth2/auth?client_id=x") });
    fireEvent.click(await screen.findByRole("button", { name: "使用 Google 账号登录" }));
    fireEvent.click(await screen.findByRole("button", { name: "打开 Google 登录页" }));
    await waitFor(() => expect(open).toHaveBeenCalledWith("https://accounts.google.com/o/oauth2/auth?client_id=x", "_blank", "noopener,noreferrer"));
    fireEvent.change(screen.getByLabelText("回调地址或授权码"), { target: { value: "  4/abc  " } });
    fireEvent.click(screen.getByRole("button", { name: "提交" }));
    expect(await screen.findByText("已通过 Google 官方账号登录", { selector: "p" })).toBeTruthy();
    expect(view.requests.find((r) => r.url.endsWith("/oauth/code"))?.body).toEqual({ flow_id: "f1", code: "4/abc" });
  });

  it("keeps a pasted code out of attributes and out of an error that echoes it", async () => {
    const code = "4/0AcodeSECRET77";
    const base = service("https://accounts.google.com/auth");
    renderScreen(<AntigravityLogin />, {
      respond: (request) =>
        request.url.endsWith("/oauth/code") ? jsonReply(400, { error: { code: "invalid_code", message: `code ${code} refused` } }) : base(request),
    });
    fireEvent.click(await screen.findByRole("button", { name: "使用 Google 账号登录" }));
    const field = await screen.findByLabelText("回调地址或授权码");
    fireEvent.change(field, { target: { value: ` ${code} ` } });
    fireEvent.click(screen.getByRole("button", { name: "提交" }));
    await waitFor(() => expect(document.body.textContent).toContain("code •••• refused"));
    expect(document.body.outerHTML).not.toContain(code);
  });

  it.each(["http://accounts.google.com/auth", "https://user@accounts.google.com/auth"])("never opens %s", async (url) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    renderScreen(<AntigravityLogin />, { respond: service(url) });
    fireEvent.click(await screen.findByRole("button", { name: "使用 Google 账号登录" }));
    fireEvent.click(await screen.findByRole("button", { name: "打开 Google 登录页" }));
    expect(await screen.findByText("无法自动打开浏览器，请复制登录链接后手动打开。")).toBeTruthy();
    expect(open).not.toHaveBeenCalled();
  });

  it("reads a verifying flow again until it succeeds, and announces it", async () => {
    renderScreen(<AntigravityLogin />, { respond: service("https://x.example/", "verifying") });
    fireEvent.click(await screen.findByRole("button", { name: "使用 Google 账号登录" }));
    expect((await screen.findAllByText("已通过 Google 官方账号登录", {}, { timeout: 3000 })).length).toBeGreaterThan(0);
  });

  it("switches the login mode with a command id and the version read", async () => {
    const view = renderScreen(<AntigravityLogin />, { respond: service("https://x.example/") });
    fireEvent.change(await screen.findByLabelText("登录方式"), { target: { value: "local_config" } });
    expect(await screen.findByText("Antigravity 登录方式已更新")).toBeTruthy();
    const put = view.requests.find((r) => r.method === "PUT")?.body as { command_id: string; expected_version: string; mode: string };
    expect(put).toMatchObject({ expected_version: "v1", mode: "local_config" });
    expect(put.command_id).toMatch(/^auth-/);
  });

  it("leaves an unanswered mode switch uncertain and resends it with the same command id and body", async () => {
    let drop = true;
    const base = service("https://x.example/");
    const view = renderScreen(<AntigravityLogin />, {
      respond: (request) => (request.method === "PUT" && drop ? jsonReply(503, {}) : base(request)),
    });
    fireEvent.change(await screen.findByLabelText("登录方式"), { target: { value: "local_config" } });
    await screen.findByText("提交结果尚未确认");
    expect((screen.getByLabelText("登录方式") as HTMLSelectElement).disabled).toBe(true);
    drop = false;
    fireEvent.click(screen.getByRole("button", { name: "重试同一请求" }));
    expect(await screen.findByText("Antigravity 登录方式已更新")).toBeTruthy();
    const [first, second] = view.requests.filter((r) => r.method === "PUT").map((r) => r.body);
    expect(second).toEqual(first);
  });
});
