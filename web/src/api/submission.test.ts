import { describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import { ApiError } from "./errors";
import { SubmissionController } from "./submission";
import { jsonReply, recordingTransport } from "./testTransport";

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
