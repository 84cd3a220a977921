import { describe, expect, it, vi } from "vitest";
import { ApiError } from "./errors";
import { canControl, canSend, retryWhileBusy, retryWhileStarting, withInstanceConflictRetry, withVersionConflictRetry } from "./retries";
import { compareRevisions, compareVersions } from "./revisions";

const conflict = () => new ApiError("version_conflict", "版本已变化。", 409);
const starting = (code = "busy") => new ApiError(code, "x", 503);

describe("version-conflict retry", () => {
  it("re-reads the record and sends once more with a fresh command id and the new version", async () => {
    const sent: Array<[string, string]> = [];
    const result = await withVersionConflictRetry({
      version: "9",
      commandId: "command-a",
      send: async (id, version) => {
        sent.push([id, version]);
        if (sent.length === 1) throw conflict();
        return "ok";
      },
      reload: async () => ({ version: "10", available_actions: ["send"] }),
      stillAllowed: canSend,
    });
    expect(result).toBe("ok");
    expect(sent[0]).toEqual(["command-a", "9"]);
    expect(sent[1][0]).toMatch(/^command-/);
    expect(sent[1][0]).not.toBe("command-a");
    expect(sent[1][1]).toBe("10");
  });

  it.each([
    ["the action is no longer allowed", conflict(), async () => ({ version: "10", available_actions: [] }), 1],
    ["the reload fails", conflict(), async () => Promise.reject(new ApiError("network_error", "x", 0)), 1],
    ["another failure", new ApiError("invalid_transition", "x", 409), async () => ({ version: "10", available_actions: ["send"] }), 1],
  ])("throws the first error when %s", async (_name, first, reload, sends) => {
    const send = vi.fn(async () => {
      throw first;
    });
    await expect(withVersionConflictRetry({ version: "9", send, reload, stillAllowed: canSend })).rejects.toBe(first);
    expect(send).toHaveBeenCalledTimes(sends);
  });
});

describe("retries while the agent configuration starts", () => {
  it("repeats a busy call five times, 120 ms times the attempt", async () => {
    const waits: number[] = [];
    const call = vi.fn(async () => {
      throw starting();
    });
    await expect(retryWhileBusy(call, async (ms) => void waits.push(ms))).rejects.toMatchObject({ code: "busy" });
    expect(waits).toEqual([120, 240, 360, 480, 600]);
    expect(call).toHaveBeenCalledTimes(6);
  });

  it("repeats starting failures on its own schedule and stops when cancelled", async () => {
    const waits: number[] = [];
    let calls = 0;
    const value = await retryWhileStarting(
      async () => {
        calls += 1;
        if (calls < 3) throw starting(calls === 1 ? "agent_config_starting" : "busy");
        return "ready";
      },
      undefined,
      async (ms) => void waits.push(ms),
    );
    expect([value, waits]).toEqual(["ready", [100, 200]]);

    const controller = new AbortController();
    const call = vi.fn(async () => {
      throw starting();
    });
    await expect(retryWhileStarting(call, controller.signal, async () => controller.abort())).rejects.toMatchObject({ code: "busy" });
    expect(call).toHaveBeenCalledTimes(1);
    await expect(retryWhileStarting(async () => Promise.reject(new ApiError("busy", "x", 409)), undefined, async () => {})).rejects.toMatchObject({ status: 409 });
  });
});

describe("revision comparison", () => {
  it.each([
    ["9", "10", -1],
    ["10", "9", 1],
    ["123456789012345678901234567890", "123456789012345678901234567891", -1],
    ["010", "9", 1],
    ["7", "7", 0],
    ["abc", "0", -1],
    ["abc", "xyz", 0],
  ])("%s vs %s", (a, b, sign) => {
    expect(Math.sign(compareRevisions(a, b))).toBe(sign);
  });

  it("compares project versions as big integers", () => {
    expect(compareVersions("18446744073709551616", "18446744073709551615")).toBe(1);
    expect(compareVersions("09", "9")).toBe(0);
  });
});

describe("control and instance retries", () => {
  it.each([
    [{ available_actions: ["pause"] }, "pause", undefined, true],
    [{ available_actions: ["resume"], handoff_pending: true }, "resume", undefined, false],
    [{ available_actions: [], stoppable_scopes: [{ kind: "run", task_id: "t", run_id: "r" }] }, "stop", { kind: "run", task_id: "t", run_id: "r" }, true],
    [{ available_actions: [], stoppable_scopes: [{ kind: "run", task_id: "t", run_id: "r" }] }, "stop", { kind: "run", task_id: "t", run_id: "x" }, false],
    [{ available_actions: [], stoppable_scopes: [{ kind: "project" }] }, "pause", undefined, false],
  ] as const)("canControl %j %s", (record, action, scope, allowed) => {
    expect(canControl(record, action, scope)).toBe(allowed);
  });

  it("repeats an instance save with its new version only while it keeps its runtime", async () => {
    const sent: string[] = [];
    const send = async (_id: string, version: string) => {
      sent.push(version);
      if (sent.length === 1) throw conflict();
      return version;
    };
    const same = await withInstanceConflictRetry({
      instanceId: "i", runtime: "codex", version: "3", send,
      reloadInstances: async () => ({ items: [{ id: "i", runtime: "codex", version: "4" }] }),
    });
    expect([same, sent]).toEqual(["4", ["3", "4"]]);
    sent.length = 0;
    await expect(
      withInstanceConflictRetry({
        instanceId: "i", runtime: "codex", version: "3", send,
        reloadInstances: async () => ({ items: [{ id: "i", runtime: "claude", version: "4" }] }),
      }),
    ).rejects.toMatchObject({ code: "version_conflict" });
    expect(sent).toEqual(["3"]);
  });
});
