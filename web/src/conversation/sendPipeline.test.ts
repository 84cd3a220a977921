import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors";
import {
  REFUSE,
  coordinatorCandidates,
  messageRequest,
  newAttempt,
  runSend,
  sendRefusal,
  type SendClient,
  type SendEnv,
} from "./sendPipeline";
import type { ProjectRecord } from "./types";

type Json = Record<string, unknown>;

const base: ProjectRecord = {
  project_id: "p",
  version: "5",
  status: "idle",
  mode: "automatic",
  coordinator: { instance_id: "lead" },
  available_actions: ["send"],
  authorization: { native_config: true, model_calls: true, max_turns: 0, used_turns: 0 },
};

/** A fake service: each operation answers from a queue of results (a record, or an error to throw). */
function fakeService(script: Partial<Record<keyof SendClient, Array<Json | ApiError>>>, reread: ProjectRecord = base) {
  const calls: Array<{ op: string; body: unknown }> = [];
  const answer = (op: keyof SendClient, body: unknown, fallback: Json) => {
    calls.push({ op, body });
    const next = script[op]?.shift() ?? fallback;
    return next instanceof ApiError ? Promise.reject(next) : Promise.resolve(next);
  };
  const client: SendClient = {
    project: () => answer("project", null, reread),
    controlProject: (_p, body) => answer("controlProject", body, { ...base, status: "idle", version: "6" }),
    sendMessage: (_p, body) => answer("sendMessage", body, { ...base, version: "9" }),
    assembleTeam: (_p, id) => answer("assembleTeam", id, { version: "6" }),
    instances: () => answer("instances", null, { items: [] }),
    selectCoordinator: (_p, body) => answer("selectCoordinator", body, { ...base, version: "7" }),
    nativeProfile: (_p, id) => answer("nativeProfile", id, { configured: true, capabilities: { fine: true } }),
  };
  return { client, calls };
}

function env(client: SendClient, record: ProjectRecord, lastLead: string | null = null) {
  let current = record;
  const leads: string[] = [];
  const e: SendEnv = {
    client,
    projectId: "p",
    record: () => current,
    setRecord: (r) => (current = r),
    lastLeadRuntime: () => lastLead,
    rememberLead: (runtime) => leads.push(runtime),
  };
  return { env: e, leads, current: () => current };
}

const conflict = () => new ApiError("version_conflict", "版本冲突", 409);

describe("message body", () => {
  it("trims the text, keeps only mentions still in it and leaves empty lists out", () => {
    const body = messageRequest(
      "  @Claude 看看  ",
      { evidence: [], resources: [{ id: "r" }], members: [{ instance_id: "a", label: "Claude" }, { instance_id: "b", label: "Codex" }], files: [] },
      "5",
      { commandId: "command-1" },
    );
    expect(body).toEqual({
      command_id: "command-1",
      expected_version: "5",
      text: "@Claude 看看",
      resource_refs: [{ id: "r" }],
      member_refs: [{ instance_id: "a", label: "Claude" }],
    });
  });

  it("sends into the running turn with its target", () => {
    expect(messageRequest("x", null, "5", { currentTurn: { turn_id: "t" } })).toMatchObject({ timing: "current", current_turn: { turn_id: "t" } });
  });
});

describe("send refusal", () => {
  const gate = { text: "你好", references: null, connected: true, ending: false, locked: false, draftsReady: true, record: base };
  it.each<[string, Partial<typeof gate>, string | null]>([
    ["may send", {}, null],
    ["nothing to send", { text: "   " }, ""],
    ["disconnected", { connected: false }, REFUSE.disconnected],
    ["service ending", { ending: true }, REFUSE.ending],
    ["controller locked", { locked: true }, REFUSE.locked],
    ["drafts not ready", { draftsReady: false }, REFUSE.draftsNotReady],
    ["turn limit reached", { record: { ...base, authorization: { ...base.authorization, max_turns: 3, used_turns: 3 } } }, REFUSE.turnLimit],
    ["paused and resumable", { record: { ...base, status: "paused", available_actions: ["resume"] } }, null],
    [
      "no coordinator but one can be chosen",
      { record: { ...base, coordinator: null, available_actions: ["select_coordinator"] } },
      null,
    ],
    [
      "no coordinator and agent use off",
      { record: { ...base, coordinator: null, available_actions: ["select_coordinator"], authorization: { native_config: false, model_calls: true } } },
      "",
    ],
  ])("%s", (_name, change, expected) => {
    expect(sendRefusal({ ...gate, ...change })).toBe(expected);
  });
});

describe("coordinator candidates", () => {
  const instances = [
    { id: "x", runtime: "gemini", role: "coordinator" },
    { id: "c", runtime: "codex", role: "coordinator" },
    { id: "busy", runtime: "claude", role: "coordinator", available: false },
    { id: "a", runtime: "claude", role: "coordinator" },
    { id: "e", runtime: "claude", role: "executor" },
  ];
  it.each([
    [null, ["a", "c", "x"]],
    ["gemini", ["x", "a", "c"]],
    ["codex", ["c", "a", "x"]],
  ])("last lead %s", (lead, order) => {
    expect(coordinatorCandidates(instances, lead).map((i) => i.id)).toEqual(order);
  });
});

describe("send pipeline", () => {
  it("re-reads after a version conflict and sends exactly once more with a new id and version", async () => {
    const { client, calls } = fakeService({ sendMessage: [conflict()] }, { ...base, version: "8" });
    const attempt = newAttempt(messageRequest("hi", null, "5", { commandId: "command-first" }));
    await runSend(env(client, base).env, attempt);
    const sends = calls.filter((c) => c.op === "sendMessage").map((c) => c.body as Json);
    expect(sends).toHaveLength(2);
    expect(sends[0]).toMatchObject({ command_id: "command-first", expected_version: "5" });
    expect(sends[1].command_id).not.toBe("command-first");
    expect(sends[1]).toMatchObject({ expected_version: "8", text: "hi" });
  });

  it("does not resend after a conflict when the fresh record no longer allows sending", async () => {
    const { client, calls } = fakeService({ sendMessage: [conflict()] }, { ...base, version: "8", available_actions: [] });
    await expect(runSend(env(client, base).env, newAttempt(messageRequest("hi", null, "5")))).rejects.toMatchObject({ code: "version_conflict" });
    expect(calls.filter((c) => c.op === "sendMessage")).toHaveLength(1);
  });

  it("a retry after an uncertain failure sends the identical request", async () => {
    const { client, calls } = fakeService({ sendMessage: [new ApiError("network_error", "断开", 0)] });
    const attempt = newAttempt(messageRequest("hi", null, "5"));
    const e = env(client, base).env;
    await expect(runSend(e, attempt)).rejects.toMatchObject({ uncertain: true });
    e.setRecord({ ...base, version: "6" });
    await runSend(e, attempt);
    const sends = calls.filter((c) => c.op === "sendMessage").map((c) => c.body);
    expect(sends).toHaveLength(2);
    expect(sends[1]).toEqual(sends[0]);
  });

  it("resumes a paused conversation first, then sends with the new version", async () => {
    const paused = { ...base, status: "paused", available_actions: ["resume"] };
    const { client, calls } = fakeService({});
    await runSend(env(client, paused).env, newAttempt(messageRequest("hi", null, "5")));
    expect(calls.map((c) => c.op)).toEqual(["controlProject", "sendMessage"]);
    expect(calls[0].body).toMatchObject({ action: "resume", scope: { kind: "project" }, expected_version: "5" });
    expect(calls[1].body).toMatchObject({ expected_version: "6" });
  });

  it("stops with the draft kept when the resumed conversation still cannot send", async () => {
    const paused = { ...base, status: "paused", available_actions: ["resume"] };
    const { client, calls } = fakeService({ controlProject: [{ ...base, version: "6", available_actions: [] }] });
    await expect(runSend(env(client, paused).env, newAttempt(messageRequest("hi", null, "5")))).rejects.toMatchObject({
      message: REFUSE.resumedNoSend,
    });
    expect(calls.map((c) => c.op)).toEqual(["controlProject"]);
  });

  const unled = { ...base, coordinator: null, available_actions: ["select_coordinator"] };

  it("chooses a coordinator automatically, trying the next when one is refused", async () => {
    const { client, calls } = fakeService({
      instances: [{ items: [{ id: "c", runtime: "codex", role: "coordinator" }, { id: "a", runtime: "claude", role: "coordinator" }] }],
      selectCoordinator: [new ApiError("instance_unavailable", "不可用", 409)],
    });
    const run = env(client, unled);
    await runSend(run.env, newAttempt(messageRequest("hi", null, "5")));
    expect(calls.map((c) => c.op)).toEqual(["assembleTeam", "instances", "selectCoordinator", "selectCoordinator", "sendMessage"]);
    const selections = calls.filter((c) => c.op === "selectCoordinator").map((c) => c.body as Json);
    expect(selections.map((s) => s.instance_id)).toEqual(["a", "c"]);
    expect(selections[0]).toMatchObject({ executor_ids: [], mode: "automatic", expected_version: "6" });
    expect(selections[1].command_id).not.toBe(selections[0].command_id);
    expect(run.leads).toEqual(["codex"]);
    expect(calls[4].body).toMatchObject({ expected_version: "7" });
  });

  it("fails with no_assistant when no agent is available", async () => {
    const { client } = fakeService({ instances: [{ items: [{ id: "a", runtime: "claude", role: "coordinator", available: false }] }] });
    await expect(runSend(env(client, unled).env, newAttempt(messageRequest("hi", null, "5")))).rejects.toMatchObject({
      code: "no_assistant",
      status: 409,
    });
  });
});
