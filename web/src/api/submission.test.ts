import { describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import type { ActionIds } from "./commandId";
import { ApiError } from "./errors";
import { canSend, withVersionConflictRetry } from "./retries";
import { ProviderSourceClient } from "./sideClients/providerSource";
import { TeamPresetClient } from "./sideClients/teamPresets";
import { SubmissionController } from "./submission";
import { jsonReply, recordingTransport, type Recorded, type Responder } from "./testTransport";

const uncertain = () => new ApiError("network_error", "无法连接本地服务。请检查启动终端是否仍在运行。", 0);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("submission controller", () => {
  it("after an uncertain failure refuses new work and retries the same command id", async () => {
    let fail = true;
    const stub = recordingTransport(() => (fail ? Promise.reject(new TypeError("reset")) : jsonReply(200, { version: "2" })));
    const client = new ApiClient("t", stub.transport, undefined, undefined, "http://127.0.0.1:1");
    const failures: ApiError[] = [];
    const controller = new SubmissionController((error) => failures.push(error));
    const send = (text: string) => {
      const commandId = `command-${text}`;
      return () => client.sendMessage("P", { command_id: commandId, expected_version: "1", text });
    };
    const onSuccess = vi.fn();

    await controller.execute(send("first"), onSuccess);
    expect(controller.snapshot()).toMatchObject({ busy: false, uncertain: true, locked: true, conflict: false });
    expect(failures.map((e) => e.code)).toEqual(["network_error"]);

    await controller.execute(send("second"));
    expect(stub.requests).toHaveLength(1);
    controller.clear();
    expect(controller.snapshot().uncertain).toBe(true);

    fail = false;
    await controller.retry();
    expect(stub.requests.map((r) => (r.body as { command_id: string }).command_id)).toEqual(["command-first", "command-first"]);
    expect(onSuccess).toHaveBeenCalledWith({ version: "2" });
    expect(controller.snapshot()).toMatchObject({ busy: false, uncertain: false, locked: false, error: null });
    expect(controller.hasAction).toBe(false);
  });

  it.each([
    ["a 401 keeps an earlier uncertainty", 401, true],
    ["a 403 keeps an earlier uncertainty", 403, true],
    ["a certain 400 clears it", 400, false],
  ])("%s", async (_name, status, stays) => {
    let error: ApiError = uncertain();
    const controller = new SubmissionController();
    await controller.execute(() => Promise.reject(error));
    error = new ApiError("x", "y", status);
    await controller.retry();
    expect(controller.snapshot().uncertain).toBe(stays);
    expect(controller.snapshot().error?.status).toBe(status);
  });

  it("flags conflicts, and clear drops a certain failure", async () => {
    const controller = new SubmissionController();
    await controller.execute(() => Promise.reject(new ApiError("invalid_transition", "x", 409)));
    expect(controller.snapshot()).toMatchObject({ conflict: true, uncertain: false, locked: false });
    controller.clear();
    expect(controller.snapshot()).toMatchObject({ error: null, conflict: false });
    expect(controller.hasAction).toBe(false);
  });

  it("ignores work while busy and registers pending, then uncertain work", async () => {
    const work: string[] = [];
    const controller = new SubmissionController(undefined, (label, kind) => {
      work.push(`+${kind}:${label}`);
      return () => work.push(`-${kind}`);
    });
    const first = deferred<string>();
    const running = controller.execute(() => first.promise);
    const second = vi.fn(() => Promise.resolve("b"));
    await controller.execute(second);
    expect(second).not.toHaveBeenCalled();
    expect(controller.snapshot()).toMatchObject({ busy: true, locked: true });
    expect(controller.confirmResult("r")).toBe(false);
    first.reject(uncertain());
    await running;
    expect(work).toEqual(["+pending:提交正在处理", "-pending", "+uncertain:提交结果尚未确认"]);
  });

  it("accepts a result learned elsewhere only for an uncertain stored action", async () => {
    const controller = new SubmissionController();
    expect(controller.confirmResult("x")).toBe(false);
    const onSuccess = vi.fn();
    await controller.execute(() => Promise.reject(uncertain()), onSuccess);
    expect(controller.confirmResult({ version: "5" })).toBe(true);
    expect(onSuccess).toHaveBeenCalledWith({ version: "5" });
    expect(controller.snapshot()).toMatchObject({ uncertain: false, error: null, locked: false });
  });
});

const ORIGIN = "http://127.0.0.1:1";
type Body = Record<string, unknown>;
const bodies = (requests: Recorded[]) => requests.filter((r) => r.method !== "GET").map((r) => r.body as Body);

/** Answers from `script` in order (a thrown TypeError is a dropped connection), then 200 {}. */
function scripted(script: Array<Response | "drop">): Responder {
  return () => {
    const next = script.shift() ?? jsonReply(200, {});
    return next === "drop" ? Promise.reject(new TypeError("connection reset")) : next;
  };
}

describe("command identifiers of a stored action", () => {
  type Case = [string, (transport: ReturnType<typeof recordingTransport>["transport"]) => (ids: ActionIds) => Promise<unknown>, string[]];
  const client = (transport: ReturnType<typeof recordingTransport>["transport"]) => new ApiClient("t", transport, undefined, undefined, ORIGIN);
  const side = (transport: ReturnType<typeof recordingTransport>["transport"]) => ({ token: "t", transport, apiOrigin: ORIGIN });
  const cases: Case[] = [
    ["a message send", (t) => () => client(t).sendMessage("P", { expected_version: "1", text: "hi" }), ["command_id"]],
    ["a material and the record id it names", (t) => () => client(t).createMaterial("P", { title: "t" }), ["command_id", "material_id"]],
    ["a diagram registered as material", (t) => () => client(t).diagramSyncClient().registerAsMaterial("P", "a.drawio"), ["command_id", "material_id"]],
    ["a fork", (t) => () => client(t).forkConversation("P", "C"), ["command_id"]],
    ["a team preset applied", (t) => () => new TeamPresetClient(side(t)).applyToConversation("P", "x"), ["command_id"]],
    ["a gateway import", (t) => () => new ProviderSourceClient(side(t)).importMagpie({ protocol: "openai" }), ["command_id"]],
    ["a step after an await, asking the action", (t) => async (ids) => {
      await Promise.resolve();
      return client(t).openProject("P", ids.command());
    }, ["command_id"]],
  ];

  it.each(cases)("%s repeats its identifiers on retry", async (_name, action, keys) => {
    const stub = recordingTransport(scripted(["drop"]));
    const controller = new SubmissionController();
    await controller.execute(action(stub.transport));
    expect(controller.snapshot().uncertain).toBe(true);
    await controller.retry();
    expect(controller.snapshot()).toMatchObject({ uncertain: false, error: null });
    const [first, second] = bodies(stub.requests);
    for (const key of keys) {
      expect(typeof first[key]).toBe("string");
      expect(second[key]).toBe(first[key]);
    }
    // A new action is a new command.
    await controller.execute(action(stub.transport));
    expect(bodies(stub.requests)[2][keys[0]]).not.toBe(first[keys[0]]);
  });

  it.each<[string, (api: ApiClient, commandId: string, expected: string) => Promise<unknown>]>([
    ["a message", (api, commandId, expected) => api.sendMessage("P", { command_id: commandId, expected_version: expected, text: "hi" })],
    ["a material naming its record", (api, commandId, expected) => api.createMaterial("P", { command_id: commandId, expected_version: expected })],
  ])("resends the conflict retry's own request for %s when its outcome was uncertain, never a third command", async (_name, post) => {
    const conflict = jsonReply(409, { error: { code: "version_conflict", message: "版本已变化。" } });
    const stub = recordingTransport((request) =>
      request.method === "GET" ? jsonReply(200, { version: "2", available_actions: ["send"] }) : respond(request),
    );
    const respond = scripted([conflict, "drop", jsonReply(200, { version: "3" })]);
    const api = new ApiClient("t", stub.transport, undefined, undefined, ORIGIN);
    const controller = new SubmissionController();
    const send = () =>
      withVersionConflictRetry({
        version: "1",
        send: (commandId, expected) => post(api, commandId, expected),
        reload: () => api.project("P") as Promise<{ version: string; available_actions?: unknown }>,
        stillAllowed: canSend,
      });
    await controller.execute(send);
    expect(controller.snapshot().uncertain).toBe(true);
    await controller.retry();
    expect(controller.snapshot()).toMatchObject({ uncertain: false, error: null });
    const sent = bodies(stub.requests);
    expect(sent).toHaveLength(3);
    expect(sent[1].command_id).not.toBe(sent[0].command_id);
    expect(sent[1].expected_version).toBe("2");
    expect(sent[2]).toEqual(sent[1]);
    expect(stub.requests.filter((r) => r.method === "GET")).toHaveLength(1);
  });
});
