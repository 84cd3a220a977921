import { afterEach, describe, expect, it, vi } from "vitest";
import { AgentConfigError, ApiError } from "../errors";
import { jsonReply, recordingTransport, textReply } from "../testTransport";
import { AgentConfigClient } from "./agentConfig";
import { AutomationClient, buildSchedule, readSchedule, readRun, type ScheduleKind } from "./automations";
import { BrowserClient } from "./browser";
import { ProviderSourceClient, readMagpieDetection } from "./providerSource";
import { TeamPresetClient, normalizePreset } from "./teamPresets";

const ORIGIN = "http://127.0.0.1:4000";
const busy = () => jsonReply(503, { error: { code: "busy", message: "配置正在启动。", reason: "starting" } });
const caught = (promise: Promise<unknown>) => promise.then(() => { throw new Error("expected a failure"); }, (e: ApiError) => e);

describe("agent configuration client", () => {
  afterEach(() => vi.useRealTimers());

  it("repeats a busy GET three times after 150, 400 and 800 ms, then throws with the reason", async () => {
    vi.useFakeTimers();
    const stub = recordingTransport(busy);
    const client = new AgentConfigClient("t", stub.transport, ORIGIN);
    const pending = caught(client.channels());
    await vi.advanceTimersByTimeAsync(0);
    expect(stub.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(149);
    expect(stub.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1 + 400 + 800);
    const error = await pending;
    expect(stub.requests).toHaveLength(4);
    expect(error).toBeInstanceOf(AgentConfigError);
    expect(error).toMatchObject({ name: "AgentConfigError", code: "busy", reason: "starting", status: 503 });
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/agent-config/channels`);
  });

  it("never repeats a request with a body, maps 413 and runs requests one at a time", async () => {
    const order: string[] = [];
    const stub = recordingTransport(async (r) => {
      order.push(`start ${r.url.split("/").pop()}`);
      await new Promise((resolve) => setTimeout(resolve, 5));
      order.push(`end ${r.url.split("/").pop()}`);
      return r.url.endsWith("apply") ? busy() : r.url.endsWith("auth") ? textReply(413, "") : jsonReply(200, {});
    });
    const client = new AgentConfigClient("t", stub.transport, ORIGIN);
    const apply = caught(client.apply("codex", { a: 1 }));
    const auth = caught(client.putAgentAuth("codex", { k: "v" }));
    const env = client.browserEnvironment();
    expect(await apply).toMatchObject({ code: "busy" });
    expect(await auth).toMatchObject({ code: "payload_too_large", message: "请求内容过大，请精简模型数量或配置项后重试。", status: 413 });
    await env;
    expect(order).toEqual(["start apply", "end apply", "start auth", "end auth", "start environment", "end environment"]);
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/browser/environment`);
  });
});

describe("automation schedules", () => {
  const now = () => 1_000_000;
  it.each<[ScheduleKind, string, object]>([
    ["manual", "", { kind: "manual" }],
    ["daily", "7:00", { kind: "daily", time: "09:00" }],
    ["weekdays", "18:30", { kind: "weekdays", time: "18:30" }],
    ["weekly", "1,3,3,9@08:15", { kind: "weekly", days: [1, 3], time: "08:15" }],
    ["weekly", "x", { kind: "weekly", days: [1], time: "09:00" }],
    ["hourly", "every 6 hours", { kind: "hourly", every_hours: 6 }],
    ["hourly", "5", { kind: "hourly", every_hours: 5 }],
    ["hourly", "25", { kind: "hourly", every_hours: 1 }],
    ["interval", "2h", { kind: "interval", every_minutes: 120 }],
    ["interval", "1m", { kind: "interval", every_minutes: 5 }],
    ["interval", "999h", { kind: "interval", every_minutes: 10080 }],
    ["interval", "soon", { kind: "interval", every_minutes: 30 }],
    ["once", "1700000000000", { kind: "once", run_at_ms: 1700000000000 }],
    ["once", "2024-01-02T03:04:05Z", { kind: "once", run_at_ms: Date.parse("2024-01-02T03:04:05Z") }],
    ["once", "whenever", { kind: "once", run_at_ms: 1_000_000 + 3_600_000 }],
    ["cron", "", { kind: "cron", expression: "0 9 * * 1-5" }],
  ])("%s %j", (kind, text, schedule) => {
    expect(buildSchedule(kind, text, now)).toEqual(schedule);
  });

  it.each([
    [{ kind: "weekly", days: [1, 3], time: "08:15" }, "weekly", "1,3@08:15"],
    [{ kind: "hourly", every_hours: 4 }, "hourly", "4h"],
    [{ kind: "interval", every_minutes: 120 }, "interval", "2h"],
    [{ kind: "interval", every_minutes: 90 }, "interval", "90m"],
    [{ kind: "once", run_at_ms: 0 }, "once", "1970-01-01T00:00:00.000Z"],
    [{ kind: "once" }, "once", ""],
    [{ kind: "lunar" }, "manual", ""],
  ])("reads %j back", (schedule, kind, text) => {
    expect(readSchedule(schedule)).toEqual({ kind, text });
  });

  it("sends the automation body and narrows what it reads", async () => {
    const stub = recordingTransport(() => jsonReply(200, { items: [{ schedule: { kind: "daily", time: "10:00" }, session_mode: "x", control_mode: "y" }], runs: [{ status: "weird", trigger: "cron" }] }));
    const client = new AutomationClient({ token: "t", transport: stub.transport, apiOrigin: ORIGIN });
    await client.create({ name: "  早报 ", scheduleKind: "daily", scheduleText: "08:00", prompt: "p" }, "command-a1");
    expect(Object.keys(stub.last().body as object).sort()).toEqual(
      ["command_id", "control_mode", "coordinator_model", "coordinator_runtime", "enabled", "project_id", "prompt", "reuse_conversation_id", "schedule", "session_mode", "team_preset_id", "title"],
    );
    expect(stub.last().body).toMatchObject({ command_id: "command-a1", title: "早报", enabled: true, schedule: { kind: "daily", time: "08:00" } });
    const list = await client.list();
    expect(list.items[0]).toMatchObject({ scheduleKind: "daily", scheduleText: "10:00", session_mode: "new_conversation", control_mode: "fine" });
    expect(list.runs[0]).toMatchObject({ status: "started", trigger: "manual" });
    expect(readRun({ status: "awaiting_approval", trigger: "schedule" })).toMatchObject({ status: "awaiting_approval", trigger: "schedule" });
  });
});

describe("team presets and provider sources", () => {
  it("sends absent preset values as null and reads presets with fallbacks", async () => {
    const stub = recordingTransport(() => jsonReply(200, { applied_preset_id: undefined, preset_id: "x" }));
    const client = new TeamPresetClient({ token: "t", transport: stub.transport, apiOrigin: ORIGIN });
    await client.create({ name: "n" }, "command-p1");
    expect(stub.last().body).toEqual({
      command_id: "command-p1", name: "n", description: null, coordinator_runtime: null, coordinator_model: null, control_mode: null, parallel_limit: null, mode: "selected", members: {},
    });
    const applied = await client.applyToConversation("P", "x", "C");
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/projects/P/conversations/C/team/apply-preset`);
    expect((stub.last().body as { command_id: string }).command_id).toMatch(/^apply-preset-/);
    expect(applied).toMatchObject({ applied_preset_id: "x", applied: true, members: [], notices: [] });
    expect(normalizePreset({ created_at_ms: 0 })).toMatchObject({ name: "", created_at: "1970-01-01T00:00:00.000Z", updated_at: "1970-01-01T00:00:00.000Z" });
  });

  it("send the command id they are given, and report it when the reply leaves it out", async () => {
    const stub = recordingTransport(() => jsonReply(200, { applied: true }));
    const presets = new TeamPresetClient({ token: "t", transport: stub.transport, apiOrigin: ORIGIN });
    expect((await presets.applyToConversation("P", "x", "C", "apply-preset-given")).command_id).toBe("apply-preset-given");
    expect(stub.last().body).toEqual({ command_id: "apply-preset-given", preset_id: "x" });
    await new ProviderSourceClient({ token: "t", transport: stub.transport, apiOrigin: ORIGIN }).importMagpie({ protocol: "openai", command_id: "command-given" });
    expect(stub.last().body).toEqual({ command_id: "command-given", protocol: "openai" });
  });

  it("fills the gateway defaults and takes a missing accounts endpoint as none", async () => {
    expect(readMagpieDetection({ running: true, gateway_url: "http://127.0.0.1:8787/", models: ["a", "b"] })).toMatchObject({
      anthropic_base_url: "http://127.0.0.1:8787/",
      openai_base_url: "http://127.0.0.1:8787/v1",
      providers: [{ name: "本机 Magpie 网关", protocol: "anthropic-messages", model_count: 2 }],
    });
    const stub = recordingTransport((r) => (r.url.endsWith("provider-accounts") ? jsonReply(501, {}) : jsonReply(200, { imported: true, channel_id: "c" })));
    const client = new ProviderSourceClient({ token: "t", transport: stub.transport, apiOrigin: ORIGIN });
    expect(await client.providerAccounts()).toEqual({ items: [] });
    expect(await client.importMagpie({ protocol: "openai", name: "  ", api_key: " k " })).toEqual({
      channel: { id: "c", name: "本机 Magpie" },
      created: true,
    });
    expect(Object.keys(stub.last().body as object).sort()).toEqual(["api_key", "command_id", "protocol"]);
  });
});

describe("browser client", () => {
  it.each([
    ["204 is fine", () => textReply(204, ""), null, null],
    ["empty failure", () => new Response("", { status: 500, headers: { "content-length": "0" } }), "request_failed", "浏览器请求未成功，请稍后重试。"],
    ["not JSON", () => textReply(200, "<html>"), "invalid_response", "浏览器服务返回了无法读取的响应，请刷新状态后重试。"],
    ["no envelope", () => jsonReply(409, {}), "browser_request_failed", "浏览器操作未成功，请重试。"],
  ])("%s", async (_name, reply, code, message) => {
    const client = new BrowserClient("P", undefined, "t", recordingTransport(reply).transport, ORIGIN);
    if (code === null) expect(await client.selectTab("a")).toBeNull();
    else expect(await caught(client.selectTab("a"))).toMatchObject({ code, message });
  });

  it("resumes its stream after the last event it was handed, and only then", async () => {
    const stub = recordingTransport(() => textReply(200, "", { "content-type": "text/event-stream" }));
    const client = new BrowserClient("P", "C", "t", stub.transport, ORIGIN);
    await client.stream(new AbortController().signal, "f7");
    expect(stub.last()).toMatchObject({ url: `${ORIGIN}/api/v1/projects/P/conversations/C/browser/stream` });
    expect(stub.last().headers).toMatchObject({ accept: "text/event-stream", "last-event-id": "f7", authorization: "Bearer t" });
    await client.stream(new AbortController().signal);
    expect(stub.last().headers["last-event-id"]).toBeUndefined();
  });

  it("checks the state shape and leaves out the header without a token", async () => {
    const stub = recordingTransport(() => jsonReply(200, { running: true }));
    const client = new BrowserClient("P", "C", "", stub.transport, ORIGIN);
    expect(await caught(client.status())).toMatchObject({ code: "invalid_response", message: "浏览器状态响应格式不正确。", status: 0 });
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/projects/P/conversations/C/browser/status`);
    expect(stub.last().headers.authorization).toBeUndefined();
  });
});
