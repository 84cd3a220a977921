import { describe, expect, it } from "vitest";
import { ApiClient, type Transport } from "../api";
import { PROBE_FAILED, probeService } from "./serviceProbe";
import { statusChipView } from "./statusChip";

describe("status chip", () => {
  it.each([
    ["connected", null, false, true, { tone: "connected", label: "本地服务已连接" }],
    ["disconnected", null, false, true, { tone: "disconnected", label: "连接中断" }],
    ["connected", { state: "recovering", title: "t", message: "m" }, false, true, { tone: "connecting", label: "正在恢复本地服务" }],
    ["connected", { state: "ended", title: "t", message: "m" }, false, true, { tone: "ended", label: "后台已结束" }],
    ["connecting", null, true, true, { tone: "ended", label: "后台已结束" }],
    ["connected", null, false, false, { tone: "connected", label: "已保留页面" }],
  ] as const)("%s / %j / ended %s / active %s", (status, shell, ended, active, expected) => {
    expect(statusChipView(status, shell, ended, active)).toEqual(expected);
  });
});

describe("service probe", () => {
  const client = (transport: Transport) => new ApiClient("tok", transport);
  const reply = (status: number, body: unknown): Transport => async () => new Response(JSON.stringify(body), { status });

  it("asks the service with the bearer token", async () => {
    const seen: { url: string; init?: RequestInit }[] = [];
    const transport: Transport = async (url, init) => {
      seen.push({ url: String(url), init });
      return new Response("{}");
    };
    expect(await probeService(() => client(transport).service())).toEqual({ status: "connected", error: null });
    expect(seen[0].url).toMatch(/\/api\/v1\/service$/);
    expect(seen[0].init?.headers).toMatchObject({ Authorization: "Bearer tok" });
  });

  it.each<[string, Transport, string]>([
    ["a 401", reply(401, { error: { code: "unauthorized", message: "缺少或无效的访问凭据。" } }), "authentication"],
    ["a 503", reply(503, {}), "disconnected"],
    [
      "a network failure",
      async () => {
        throw new TypeError("network");
      },
      "disconnected",
    ],
  ])("maps %s to %s with an error text", async (_, transport, status) => {
    const result = await probeService(() => client(transport).service());
    expect(result.status).toBe(status);
    expect(result.error).toBeTruthy();
  });

  it("falls back to its own text for unknown failures", async () => {
    expect(await probeService(() => Promise.reject(new Error("x")))).toEqual({ status: "disconnected", error: PROBE_FAILED });
  });
});
