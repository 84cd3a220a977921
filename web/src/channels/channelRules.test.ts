import { describe, expect, it } from "vitest";
import {
  addModel,
  authAfterProtocolChange,
  bulkModelLines,
  compatibilityProblem,
  formFromChannel,
  headersProblem,
  mergeModels,
  proxyProblem,
  runtimeModelId,
  saveBody,
  validateChannel,
  type Channel,
  type ChannelForm,
  type HeaderRow,
} from "./channelRules";

const base: ChannelForm = {
  ...formFromChannel(null),
  channelId: "channel-1",
  name: "我的渠道",
  providerLabel: "提供方",
  baseUrl: "https://api.example.com/v1",
  key: "sk-secret-123",
  models: [{ id: "model-a", origin: "manual" }],
  defaultModel: "model-a",
};

const form = (patch: Partial<ChannelForm>): ChannelForm => ({ ...base, ...patch });
const models = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `m${i}` }));
const han = (bytes: number) => "模".repeat(Math.floor(bytes / 3)) + "a".repeat(bytes % 3);

describe("channel validation", () => {
  it.each([
    ["a valid channel", {}, null],
    ["an edge space in the name", { name: " x" }, "请填写渠道名称，不要包含首尾空格或控制字符。"],
    ["a 161-byte name", { name: han(161) }, "渠道名称最多 160 个 UTF-8 字节。"],
    ["a 160-byte name", { name: han(160) }, null],
    ["an empty endpoint", { baseUrl: "" }, "请填写端点地址。"],
    ["user info in the endpoint", { baseUrl: "https://u@h" }, "端点不能包含空白、认证信息（@）、查询（?）或片段（#）。"],
    ["plain http elsewhere", { baseUrl: "http://10.0.0.2:8080" }, "HTTP 只允许本机回环地址（localhost、127.x.x.x、[::1]）；其他地址请使用 HTTPS。"],
    ["loopback http unconfirmed", { baseUrl: "http://127.0.0.1:8080/v1" }, "使用本机回环 HTTP 前请勾选确认。"],
    ["loopback http confirmed", { baseUrl: "http://127.0.0.1:8080/v1", loopbackConfirmed: true }, null],
    ["another scheme", { baseUrl: "ftp://x" }, "端点必须以 https:// 开头（本机回环地址可用 http://）。"],
    ["a missing key", { key: "", hasSavedKey: false }, "此认证方式需要密钥。"],
    ["no key needed", { key: "", auth: "none" as const }, null],
    ["a key with a line break", { key: "abc\n" }, "密钥首尾不能有空格、换行或控制字符。"],
    ["exactly 5000 models", { models: models(5000), defaultModel: "m0" }, null],
    ["5001 models", { models: models(5001), defaultModel: "m0" }, "每个渠道最多保存 5000 个模型，当前有 5001 个。"],
    ["a 256-byte model id", { models: [{ id: han(256) }], defaultModel: null }, null],
    ["a 257-byte model id", { models: [{ id: han(257) }], defaultModel: null }, "模型 ID 最多 256 个 UTF-8 字节。"],
    ["duplicate models", { models: [{ id: "a" }, { id: "a" }] }, "模型列表中有重复 ID。"],
    ["the key inside the endpoint", { baseUrl: "https://h/sk-secret-123" }, "密钥不能出现在端点、代理或模型编号中。"],
    ["the key as a model id", { typedModel: "x-sk-secret-123" }, "密钥不能出现在端点、代理或模型编号中。"],
  ])("%s", (_name, patch, message) => {
    expect(validateChannel(form(patch))?.message ?? null).toBe(message);
  });

  it("never puts the typed key into a message", () => {
    for (const patch of [{ baseUrl: "https://h/sk-secret-123" }, { key: " sk-secret-123" }, { typedModel: "sk-secret-123" }]) {
      expect(validateChannel(form(patch))?.message).not.toContain("sk-secret-123");
    }
  });

  it.each([
    ["http://proxy.local:3128", null],
    ["https://[::1]:8443/", null],
    ["http://user:pw@proxy:1", "bad"],
    ["http://proxy:70000", "bad"],
    ["socks5://proxy:1080", "bad"],
    ["http://-bad-.example", "bad"],
    ["http://proxy/path", "bad"],
  ])("proxy %s", (proxy, expected) => {
    expect(proxyProblem(proxy) ? "bad" : null).toBe(expected);
  });

  const row = (name: string, value = "v"): HeaderRow => ({ kind: "new", name, value });
  it.each([
    [[row("Authorization")], "bearer", "此请求头与协议、传输或所选认证冲突。认证请使用渠道的认证方式和密钥。"],
    [[row("Authorization")], "x-api-key", null],
    [[row("x-api-key")], "x-api-key", "此请求头与协议、传输或所选认证冲突。认证请使用渠道的认证方式和密钥。"],
    [[row("anthropic-version")], "none", "anthropic-version 由原协议设置，额外请求头不能覆盖。"],
    [[row("X-A"), row("x-a")], "none", "请求头名称重复（不区分大小写）。"],
    [[row("bad name")], "none", "请填写有效的 HTTP 请求头名称。"],
    [[row("x-a", "中文")], "none", "请求头值须为可打印 ASCII 字面值，不能含换行、控制字符或首尾空白。"],
    [Array.from({ length: 65 }, (_, i) => row(`x-${i}`)), "none", "额外请求头最多 64 项。"],
    [[{ kind: "saved", name: "x-old", mask: "••", action: "remove", value: "" } as HeaderRow, ...Array.from({ length: 64 }, (_, i) => row(`x-${i}`))], "none", null],
  ] as const)("headers %#", (rows, auth, message) => {
    expect(headersProblem(rows as HeaderRow[], auth)).toBe(message);
  });
});

describe("the save body", () => {
  it("sends the key, proxy and header operations", () => {
    const saved: Channel = {
      id: "channel-9",
      version: "4",
      name: "旧",
      provider_label: "P",
      preset_id: null,
      protocol: "openai-chat",
      base_url: "http://localhost:1234/v1",
      auth: "bearer",
      key_mask: "sk-…abcd",
      header_masks: { "x-org": "••••", "x-gone": "••" },
      http_proxy: "http://proxy:3128",
      models: [{ id: "m" }],
      default_model: "m",
    };
    const edited = formFromChannel(saved);
    edited.headers = [
      { ...(edited.headers[0] as Extract<HeaderRow, { kind: "saved" }>), action: "replace", value: "new-org" },
      { ...(edited.headers[1] as Extract<HeaderRow, { kind: "saved" }>), action: "remove" },
      { kind: "new", name: "X-Trace", value: "1" },
    ];
    edited.typedModel = "m2";
    const body = saveBody(edited, "command-1");
    expect(body).toMatchObject({
      command_id: "command-1",
      expected_version: "4",
      key: { op: "keep" },
      http_proxy: { op: "keep" },
      allow_loopback_http: true,
      models: [{ id: "m" }, { id: "m2", origin: "manual" }],
      default_model: "m",
      headers: { "x-org": { op: "set", value: "new-org" }, "x-gone": { op: "clear" }, "x-trace": { op: "set", value: "1" } },
    });
    expect(saveBody({ ...edited, auth: "none" }, "c").key).toEqual({ op: "clear" });
    expect(saveBody({ ...edited, key: "typed" }, "c").key).toEqual({ op: "set", value: "typed" });
    expect(saveBody({ ...edited, proxyTouched: true, proxy: "" }, "c").http_proxy).toEqual({ op: "clear" });
    expect(saveBody({ ...edited, headers: [] }, "c")).not.toHaveProperty("headers");
  });

  it.each([
    ["anthropic-messages", "openai-chat", "x-api-key", "bearer"],
    ["anthropic-messages", "openai-chat", "none", "none"],
    ["openai-chat", "anthropic-messages", "bearer", "x-api-key"],
    ["openai-chat", "openai-responses", "bearer", "bearer"],
  ] as const)("protocol %s → %s keeps %s as %s", (from, to, auth, next) => {
    expect(authAfterProtocolChange(from, to, auth)).toBe(next);
  });
});

describe("models", () => {
  it("sorts bulk lines and hides the ones holding the key", () => {
    const { lines, error } = bulkModelLines("a\n\nmodel-a\nb\nb\nsk-secret-123x", [{ id: "model-a" }], "sk-secret-123");
    expect(lines.map((l) => [l.id, l.state])).toEqual([["a", "新增"], ["model-a", "重复"], ["b", "新增"], ["b", "重复"], ["", "错误"]]);
    expect(lines[4]).toMatchObject({ hidden: true, message: "模型 ID 不能包含 API 密钥。" });
    expect(error).toBe("请修正全部错误后再加入。");
    expect(bulkModelLines("x\ny", models(4999), "").error).toBe("合计 5001 个模型，超过 5000 个上限，请减少 1 个。");
  });

  it("merges upstream facts into known models and keeps the user's choices", () => {
    const merged = mergeModels(
      [{ id: "a", label: "我的", custom_efforts: ["high"], reasoning: false }],
      [{ id: "a", label: "上游", reasoning: true, context_window: 200000 }, { id: "b" }],
    );
    expect(merged).toMatchObject({ added: 1, updated: 1, skipped: 0 });
    expect(merged.models[0]).toEqual({ id: "a", label: "我的", custom_efforts: ["high"], reasoning: true, context_window: 200000 });
    expect(mergeModels(models(5000), [{ id: "new" }]).skipped).toBe(1);
  });

  it("adds a typed model, refusing the key and duplicates", () => {
    expect(addModel(base, " model-b ")).toMatchObject({ ok: true });
    expect(addModel(base, "model-a")).toEqual({ ok: false, message: "此模型已在列表中。" });
    expect(addModel(base, "sk-secret-123")).toEqual({ ok: false, message: "密钥不能出现在模型编号中。" });
  });
});

describe("compatibility", () => {
  const channel = (patch: Partial<Channel>): Channel => ({
    id: "c",
    version: "1",
    name: "c",
    provider_label: "p",
    preset_id: null,
    protocol: "openai-chat",
    base_url: "https://x",
    auth: "bearer",
    key_mask: "••",
    header_masks: {},
    models: [{ id: "m" }],
    default_model: "m",
    ...patch,
  });
  it.each([
    ["claude", {}, "Claude Code 只支持 Anthropic Messages 协议。"],
    ["claude", { protocol: "anthropic-messages" as const, auth: "none" as const }, "Claude Code 需要 x-api-key 或 Bearer 认证。"],
    ["codex", {}, "Codex 只支持 Responses；此渠道是 Chat Completions，不能应用。"],
    ["codex", { protocol: "openai-responses" as const, auth: "x-api-key" as const }, "Codex 的提供方只支持 Bearer 令牌或无认证。"],
    ["kimi", {}, null],
    ["qwen", { header_masks: { "x-a": "•" } }, "Qwen Code 的当前渠道适配尚未接入额外请求头。"],
    ["copilot", { auth: "x-api-key" as const }, "Copilot 的 OpenAI 连接需要 Bearer 令牌或无认证。"],
    ["pi", { protocol: "anthropic-messages" as const }, "Pi 的 Anthropic 连接需要 x-api-key 认证。"],
    ["opencode", { models: [], default_model: null }, "应用前请在渠道中选择默认模型。"],
    ["opencode", { key_mask: null }, "此认证方式需要先保存密钥。"],
  ])("%s with %j", (runtime, patch, message) => {
    expect(compatibilityProblem(runtime, channel(patch))).toBe(message);
  });

  it.each([
    ["droid", "m", "custom:tessoric/m"],
    ["dsh", "m", "tessoric/m"],
    ["kimi", "anything", "tessoric"],
    ["claude", "m", "m"],
  ])("%s names %s as %s", (runtime, id, name) => {
    expect(runtimeModelId(runtime, id)).toBe(name);
  });
});
