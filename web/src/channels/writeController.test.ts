import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { createWorkRegistry } from "../workbench/workRegistry";
import { NOTES, WriteController, writeErrorSummary, type OperationRecord } from "./writeController";

function setup(operation: (id: string) => Promise<OperationRecord> = async () => ({})) {
  const work = createWorkRegistry();
  const onFailure = vi.fn();
  const controller = new WriteController<string>({ operation, onFailure, register: work.register });
  return { controller, work, onFailure };
}

const accept = (id: string) => (record: OperationRecord) =>
  record.kind === "channel_write" && record.receipt?.command_id === id ? "from-record" : null;

describe("the configuration write controller", () => {
  it.each([
    [new ApiError("busy", "忙", 503), false],
    [new ApiError("unavailable", "x", 503), true],
    [new ApiError("network_error", "x", 0), true],
    [new ApiError("agent_config_starting", "x", 503), false],
    [new ApiError("version_conflict", "x", 409), false],
  ])("%s is uncertain: %s", async (error, uncertain) => {
    const { controller, onFailure } = setup();
    controller.run("cmd-1", () => Promise.reject(error), accept("cmd-1"), vi.fn());
    await vi.waitFor(() => expect(controller.getSnapshot().busy).toBe(false));
    expect(controller.getSnapshot()).toMatchObject({ uncertain, locked: uncertain, error });
    expect(onFailure).toHaveBeenCalledWith(error);
    expect(controller.commandId).toBe(uncertain ? "cmd-1" : null);
  });

  it("retries an uncertain write with the same request and registers its work", async () => {
    const { controller, work } = setup();
    const send = vi.fn().mockRejectedValueOnce(new ApiError("unavailable", "x", 503)).mockResolvedValueOnce("ok");
    const done = vi.fn();
    controller.run("cmd-1", send, accept("cmd-1"), done);
    await vi.waitFor(() => expect(controller.getSnapshot().uncertain).toBe(true));
    expect([...work.getSnapshot().values()]).toEqual([{ label: "渠道配置提交结果尚未确认", kind: "uncertain" }]);
    controller.run("cmd-2", vi.fn(), accept("cmd-2"), vi.fn());
    expect(controller.commandId).toBe("cmd-1");
    controller.retry();
    await vi.waitFor(() => expect(done).toHaveBeenCalledWith("ok"));
    expect(send).toHaveBeenCalledTimes(2);
    expect(work.getSnapshot().size).toBe(0);
  });

  it("a 401 after an uncertain outcome stays uncertain", async () => {
    const { controller } = setup();
    const send = vi.fn().mockRejectedValueOnce(new ApiError("network_error", "x", 0)).mockRejectedValueOnce(new ApiError("unauthorized", "x", 401));
    controller.run("cmd-1", send, accept("cmd-1"), vi.fn());
    await vi.waitFor(() => expect(controller.getSnapshot().uncertain).toBe(true));
    controller.retry();
    await vi.waitFor(() => expect(controller.getSnapshot().error?.status).toBe(401));
    expect(controller.getSnapshot().uncertain).toBe(true);
  });

  it.each([
    [{ kind: "channel_write", receipt: { command_id: "cmd-1" } }, { uncertain: false, note: null }, true],
    [{ kind: "check", receipt: { command_id: "cmd-1" } }, { uncertain: true, note: NOTES.otherCommand }, false],
    [{ kind: "native_pending", receipt: { command_id: "cmd-1", runtime: "claude" } }, { uncertain: true, note: NOTES.started }, false],
    [{ kind: "native_pending", receipt: { command_id: "cmd-1", runtime: "pi" } }, { uncertain: false }, false],
    [{ kind: "native_aborted", receipt: { command_id: "cmd-1" } }, { uncertain: false }, false],
  ])("reconciling against %j", async (record, state, finished) => {
    const { controller } = setup(async () => record);
    const done = vi.fn();
    controller.run("cmd-1", () => Promise.reject(new ApiError("network_error", "x", 0)), accept("cmd-1"), done);
    await vi.waitFor(() => expect(controller.getSnapshot().uncertain).toBe(true));
    await controller.reconcile();
    expect(controller.getSnapshot()).toMatchObject(state);
    expect(done).toHaveBeenCalledTimes(finished ? 1 : 0);
    if (record.kind === "native_aborted") expect(controller.getSnapshot().error).toMatchObject({ code: "native_aborted", status: 409 });
  });

  it("a command the service never recorded can be abandoned", async () => {
    const { controller } = setup(() => Promise.reject(new ApiError("not_found", "x", 404)));
    controller.run("cmd-1", () => Promise.reject(new ApiError("network_error", "x", 0)), accept("cmd-1"), vi.fn());
    await vi.waitFor(() => expect(controller.getSnapshot().uncertain).toBe(true));
    await controller.reconcile();
    expect(controller.getSnapshot()).toMatchObject({ missing: true, note: NOTES.notFound, uncertain: true });
    controller.clear();
    expect(controller.getSnapshot().uncertain).toBe(true);
    controller.abandon();
    expect(controller.getSnapshot()).toMatchObject({ uncertain: false, locked: false, missing: false });
  });

  it.each([
    ["version_conflict", "内容已在别处更新，请刷新后重试。"],
    ["busy", "服务正忙，请稍后重试。"],
    ["other", "操作没有完成，请重试。"],
  ])("summary for %s", (code, text) => {
    expect(writeErrorSummary(new ApiError(code, "m", 409))).toBe(text);
  });
});

describe("the operation poller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("polls every second, every five while live, and stalls after 60 reads", async () => {
    const { OperationPoller, MAX_READS } = await import("./operationPoller");
    let live = true;
    const read = vi.fn(async () => ({ state: "sending" }));
    const poller = new OperationPoller({ initial: { state: "sending" }, read, isLive: () => live, isHidden: () => false });
    await vi.advanceTimersByTimeAsync(4999);
    expect(read).toHaveBeenCalledTimes(0);
    live = false;
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(read).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000 * 100);
    expect(read).toHaveBeenCalledTimes(MAX_READS);
    expect(poller.getSnapshot().stalled).toBe(true);
    await poller.refresh();
    expect(poller.getSnapshot().stalled).toBe(false);
    expect(read).toHaveBeenCalledTimes(MAX_READS + 1);
    poller.dispose();
  });

  it("stops when the record settles, pauses while hidden and reads once more after a trigger during a read", async () => {
    const { OperationPoller } = await import("./operationPoller");
    let hidden = false;
    let release: (v: { state: string }) => void = () => undefined;
    const read = vi.fn(() => new Promise<{ state: string }>((resolve) => (release = resolve)));
    const poller = new OperationPoller({ initial: { state: "sending" }, read, isLive: () => false, isHidden: () => hidden });
    await vi.advanceTimersByTimeAsync(1000);
    expect(read).toHaveBeenCalledTimes(1);
    poller.trigger();
    release({ state: "sending" });
    await vi.advanceTimersByTimeAsync(0);
    expect(read).toHaveBeenCalledTimes(2);
    hidden = true;
    poller.visibilityChanged();
    release({ state: "sending" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(read).toHaveBeenCalledTimes(2);
    hidden = false;
    poller.visibilityChanged();
    expect(read).toHaveBeenCalledTimes(3);
    release({ state: "succeeded" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(read).toHaveBeenCalledTimes(3);
    expect(poller.getSnapshot().value).toEqual({ state: "succeeded" });
    poller.dispose();
  });
});
