import { describe, expect, it } from "vitest";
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
  const answer = (status: number, body: unknown) => async () => new Response(JSON.stringify(body), { status });

  it("sends the token without cookies or caching", async () => {
    let seen: RequestInit | undefined;
    await probeService(
      async (_url, init) => {
        seen = init;
        return new Response("{}");
      },
      "/api/v1/service",
      "tok",
    );
    expect(seen).toMatchObject({ headers: { Authorization: "Bearer tok" }, credentials: "omit", cache: "no-store" });
  });

  it.each([
    [answer(200, {}), { status: "connected", error: null }],
    [answer(401, { message: "缺少或无效的访问凭据。" }), { status: "authentication", error: "缺少或无效的访问凭据。" }],
    [answer(503, "x"), { status: "disconnected", error: PROBE_FAILED }],
    [
      async () => {
        throw new TypeError("network");
      },
      { status: "disconnected", error: PROBE_FAILED },
    ],
  ])("maps a reply to %j", async (fetchFn, expected) => {
    expect(await probeService(fetchFn as typeof fetch, "/api/v1/service", "tok")).toEqual(expected);
  });
});
