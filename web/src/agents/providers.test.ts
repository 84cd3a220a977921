import { describe, expect, it } from "vitest";
import { PROVIDER_ENTRIES, accountRows, hostOf, modelSourceLine, takeoverOf } from "./providers";

describe("provider entries", () => {
  it("puts the first fifteen under subscriptions", () => {
    expect(PROVIDER_ENTRIES.filter((e) => e.group === "subscriptions").map((e) => e.id).slice(-1)).toEqual(["deepseek"]);
    expect(PROVIDER_ENTRIES.filter((e) => e.group === "subscriptions")).toHaveLength(15);
  });
  it("matches one account item per entry and appends the unknown ones", () => {
    const rows = accountRows([{ id: "anthropic", state: "logged_in" }, { id: "anthropic", state: "logged_out" }, { id: "zai", name: "Z.ai" }]);
    expect(rows.find((r) => r.id === "anthropic")?.account?.state).toBe("logged_in");
    const last = rows[rows.length - 1];
    expect([last.id, last.name, last.group, last.subtitle]).toEqual(["zai", "Z.ai", "vendor-accounts", "原生 CLI 账户与本机配置"]);
  });
});

describe("model source", () => {
  it.each([
    [null, { name: "团队 Claude" }, "API 渠道：团队 Claude"],
    [null, { name: null }, "API 渠道：工作台渠道"],
    [{ source: "magpie", base_url: "http://127.0.0.1:8080/v1" }, null, "本机 Magpie（127.0.0.1:8080）"],
    [{ source: "magpie" }, null, "本机 Magpie"],
    [{ source: "custom_api", base_url: "https://relay.example.com/api" }, null, "自定义 API（relay.example.com）"],
    [{ source: "native", mode: "api_channel", channel_name: "OpenRouter" }, null, "API 渠道：OpenRouter"],
    [{ source: "native" }, null, "原生账户"],
  ])("%j %j → %s", (source, managed, line) => {
    expect(modelSourceLine(source, managed)).toBe(line);
  });
  it("names the takeover", () => {
    expect(takeoverOf({ source: "magpie" })?.label).toBe("本机 Magpie 接管");
    expect(takeoverOf(null, { name: "X" })?.note).toBe("当前已写入 API 渠道“X”，可在 Agent 管理中随时切回原生账号。");
    expect(takeoverOf({ source: "native" })).toBeNull();
    expect(hostOf("https://a.b:9/c?d")).toBe("a.b:9");
  });
});
