import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { dialogModel } from "./exitDialog";
import { createExitFlow, type ExitFlow, type ExitFlowDeps, serviceStopped, showsEndNotice, showsUnsavedNote, STATUS_POLL_MS } from "./exitFlow";
import type { ExitClient, ServiceStatus } from "./exitTypes";

const status = (change: Partial<ServiceStatus> = {}): ServiceStatus => ({
  service_id: "svc-a",
  version: "5",
  phase: "running",
  projects: [
    { project_id: "p1", name: "项目一", active_turns: 2, pending_tasks: 1, pending_inputs: 1 },
    { project_id: "p1" },
    { project_id: "p2" },
  ],
  shutdown: null,
  ...change,
});

const shutdownRecord = (extra: Record<string, unknown> = {}) => ({
  command_id: "shutdown-1",
  service_id: "svc-a",
  projects: [{ project_id: "p1", closure: "confirmed" }],
  ...extra,
});

type Call = { op: string; commandId?: string; body?: Record<string, unknown> };

/** A client whose replies come from a queue per operation; each call waits for `settle`. */
function scriptedClient() {
  const calls: Call[] = [];
  const waiting: { op: string; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const call = (op: string, commandId?: string, body?: Record<string, unknown>) => {
    calls.push({ op, commandId, body });
    return new Promise((resolve, reject) => waiting.push({ op, resolve, reject }));
  };
  const client: ExitClient = {
    service: () => call("service"),
    shutdown: (body) => call("shutdown", undefined, body),
    retryShutdown: (commandId, body) => call("retry", commandId, body),
    finishShutdown: (commandId, body) => call("finish", commandId, body),
  };
  return {
    client,
    calls,
    ops: () => calls.map((c) => c.op),
    async answer(op: string, value: unknown) {
      const index = waiting.findIndex((w) => w.op === op);
      if (index < 0) throw new Error(`no ${op} call waiting`);
      const [next] = waiting.splice(index, 1);
      next.resolve(value);
      await flush();
    },
    async fail(op: string, error: unknown) {
      const index = waiting.findIndex((w) => w.op === op);
      if (index < 0) throw new Error(`no ${op} call waiting`);
      const [next] = waiting.splice(index, 1);
      next.reject(error);
      await flush();
    },
    waiting: () => waiting.map((w) => w.op),
  };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function setup(options: { desktop?: boolean; known?: string | null } = {}) {
  const scripted = scriptedClient();
  let client = scripted.client;
  const deps: ExitFlowDeps = {
    client: () => client,
    knownServiceId: () => options.known ?? null,
    desktopFeatures: () => options.desktop ?? false,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    newShutdownId: () => "shutdown-1",
  };
  const flow = createExitFlow(deps);
  return {
    flow,
    s: scripted,
    replaceClient(next: ExitClient) {
      client = next;
    },
    model: () => dialogModel(flow.getState(), { canReconnect: true }),
  };
}

async function openRunning(flow: ExitFlow, s: ReturnType<typeof scriptedClient>, record = status()) {
  flow.openExit();
  await s.answer("service", record);
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a complete exit", () => {
  it("sends the shutdown, polls the phases, finishes once and shows the stopped service", async () => {
    const { flow, s, model } = setup();
    await openRunning(flow, s);
    expect(model().title).toBe("退出 Tessoric？");
    expect(model().body).toBe("当前仍有2 个进行中轮次和2 项待处理任务，停止服务会暂停这些运行并保存现有成果。");

    flow.startShutdown();
    expect(s.calls.at(-1)).toEqual({
      op: "shutdown",
      commandId: undefined,
      body: { command_id: "shutdown-1", service_id: "svc-a", expected_version: "5", project_ids: ["p1", "p2"] },
    });
    expect(model().buttons.map((b) => b.label)).toEqual(["取消", "正在安全关闭…"]);
    await s.answer("shutdown", status({ version: "6", phase: "stopping", shutdown: shutdownRecord() }));
    expect(flow.getState().pending).toBeNull();

    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS - 1);
    expect(s.waiting()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await s.answer("service", status({ version: "7", phase: "ready_to_exit", shutdown: shutdownRecord() }));
    expect(serviceStopped(flow.getState())).toBe(false);
    expect(s.calls.at(-1)).toEqual({
      op: "finish",
      commandId: "shutdown-1",
      body: { service_id: "svc-a", acknowledge_unconfirmed: false },
    });
    await s.answer("finish", status({ version: "8", phase: "exiting", shutdown: shutdownRecord() }));
    expect(flow.getState()).toMatchObject({ view: "exited", pending: null });
    expect(serviceStopped(flow.getState())).toBe(true);
    expect(s.ops().filter((op) => op === "finish")).toHaveLength(1);

    // Phase "exiting" stops the polling.
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(s.waiting()).toEqual([]);
  });

  it("with desktop features a finished exit closes the dialog instead", async () => {
    const { flow, s } = setup({ desktop: true });
    await openRunning(flow, s);
    flow.startShutdown();
    await s.answer("shutdown", status({ version: "6", phase: "exiting", shutdown: shutdownRecord() }));
    expect(flow.getState().view).toBe("closed");
  });

  it("waits for the first read when asked to start before it", async () => {
    const { flow, s } = setup();
    flow.openExit();
    flow.startShutdown();
    expect(s.ops()).toEqual(["service"]);
    await s.answer("service", status());
    expect(s.ops()).toEqual(["service", "shutdown"]);
  });
});

describe("status records", () => {
  it("keeps the higher version of the same service", async () => {
    const { flow, s } = setup();
    await openRunning(flow, s, status({ version: "12345678901234567890" }));
    flow.startShutdown();
    await s.answer("shutdown", status({ version: "12345678901234567891", phase: "stopping", shutdown: shutdownRecord() }));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await s.answer("service", status({ version: "9", phase: "running" }));
    expect(flow.getState().status).toMatchObject({ version: "12345678901234567891", phase: "stopping" });
  });

  it("a reply for another service fails as a restart and stops nothing", async () => {
    const { flow, s, model } = setup({ known: "svc-a" });
    flow.openExit();
    await s.answer("service", status({ service_id: "svc-b" }));
    expect(flow.getState().statusError).toMatchObject({ code: "service_mismatch", status: 409 });
    expect(model().error).toMatchObject({ summary: "本地服务已重新启动，旧退出请求不会停止新服务。", recheck: true });
    expect(model().buttons.find((b) => b.id === "confirm")?.disabled).toBe(true);
  });

  it("a reply to an earlier exit is dropped and the queued read runs", async () => {
    const { flow, s } = setup();
    flow.openExit();
    flow.cancel();
    flow.openExit(); // a new generation while the first read is out
    expect(s.ops()).toEqual(["service"]);
    await s.answer("service", status({ version: "1" }));
    expect(flow.getState().status).toBeNull();
    expect(s.ops()).toEqual(["service", "service"]);
    await s.answer("service", status({ version: "2" }));
    expect(flow.getState().status?.version).toBe("2");
  });

  it("a read whose client was replaced is repeated on the new one", async () => {
    const { flow, s, replaceClient } = setup();
    flow.openExit();
    const second = scriptedClient();
    replaceClient(second.client);
    await s.answer("service", status({ version: "1" }));
    expect(flow.getState().status).toBeNull();
    expect(second.ops()).toEqual(["service"]);
    await second.answer("service", status({ version: "3" }));
    expect(flow.getState().status?.version).toBe("3");
  });

  it("sends no finish while a readiness check or a helper command is still open", async () => {
    for (const shutdown of [
      shutdownRecord({ projects: [{ project_id: "p1", closure: "confirmed", readiness_closed: false }] }),
      shutdownRecord({ native_helpers_closed: false }),
    ]) {
      const { flow, s } = setup();
      await openRunning(flow, s);
      flow.startShutdown();
      await s.answer("shutdown", status({ version: "6", phase: "ready_to_exit", shutdown }));
      expect(s.ops()).not.toContain("finish");
    }
  });
});

describe("failed actions", () => {
  it("a refusal with service_stopping keeps the dialog and reads the status again", async () => {
    const { flow, s, model } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    await s.fail("shutdown", new ApiError("service_stopping", "busy", 409));
    expect(flow.getState()).toMatchObject({ view: "confirm", exitStarted: true, pending: null });
    expect(model().error?.summary).toBe("另一项关闭流程已在进行中，正在同步最终状态。");
    expect(s.waiting()).toEqual(["service"]);
  });

  it("a shutdown reply naming another service shows the restart and drops the record", async () => {
    const { flow, s, model } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    await s.fail("shutdown", new ApiError("service_mismatch", "other", 200));
    expect(flow.getState()).toMatchObject({ status: null, exitStarted: false, view: "confirm" });
    expect(model().error?.summary).toBe("本地服务已重新启动，旧退出请求不会停止新服务。");
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(s.waiting()).toEqual([]);
  });

  it("an uncertain failure keeps the request and retries it unchanged", async () => {
    const { flow, s, model } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    const sent = s.calls.at(-1)!;
    await s.fail("shutdown", new ApiError("network_error", "lost", 0));
    expect(flow.getState()).toMatchObject({ uncertain: true, exitStarted: true });
    expect(flow.getState().pending?.commandId).toBe("shutdown-1");
    expect(model()).toMatchObject({
      title: "正在安全退出…",
      body: "连接已中断，正在核对退出状态，可安全重试。",
      error: { title: "连接中断，退出结果未知", summary: "原请求编号保留，可安全重试。" },
    });
    expect(model().buttons.map((b) => b.label)).toEqual(["取消", "重试停止"]);

    // A 401 after an uncertain result stays uncertain.
    flow.retryFailed();
    expect(s.calls.at(-1)).toEqual(sent);
    await s.fail("shutdown", new ApiError("unauthorized", "key", 401));
    expect(flow.getState().uncertain).toBe(true);
    expect(model().error?.reconnect).toBe(true);

    flow.retryFailed();
    expect(s.calls.at(-1)).toEqual(sent);
    await s.answer("shutdown", status({ version: "6", phase: "stopping", shutdown: shutdownRecord() }));
    expect(flow.getState()).toMatchObject({ uncertain: false, pending: null, actionError: null });
  });

  it("a plain refusal forgets the shutdown", async () => {
    const { flow, s } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    await s.fail("shutdown", new ApiError("version_changed", "changed", 409));
    expect(flow.getState()).toMatchObject({ exitStarted: false, pending: null, view: "confirm", uncertain: false });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(s.waiting()).toEqual([]);
  });

  it("needs attention offers retry and forced finish on the shutdown's command", async () => {
    const { flow, s, model } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    const attention = shutdownRecord({
      projects: [
        { project_id: "p1", closure: "confirmed" },
        { project_id: "p2", conversation_name: "对话乙", closure: "interrupted", readiness_closed: false },
      ],
      native_helpers_closed: false,
    });
    await s.answer("shutdown", status({ version: "6", phase: "needs_attention", shutdown: attention }));
    expect(model()).toMatchObject({
      title: "关闭仍未确认",
      unconfirmed: ["已安全停止 1 个对话", "仍有辅助命令未返回结束回执。", "p2 · 对话乙：临时检测尚未确认退出"],
    });
    expect(model().buttons.map((b) => b.label)).toEqual(["取消", "重试关闭", "强制退出"]);
    flow.retryShutdown();
    expect(s.calls.at(-1)).toEqual({ op: "retry", commandId: "shutdown-1", body: { service_id: "svc-a" } });
    await s.answer("retry", status({ version: "7", phase: "needs_attention", shutdown: attention }));
    expect(flow.getState().pending?.kind).toBe("retry");
    flow.forceFinish();
    expect(s.calls.at(-1)).toEqual({
      op: "finish",
      commandId: "shutdown-1",
      body: { service_id: "svc-a", acknowledge_unconfirmed: true },
    });
  });
});

describe("the end of the service", () => {
  it.each([
    ["nothing started: the page is kept with the notice", {}, "saved", true, true],
    ["quit decided in the close dialog: no notice, no dialog", { quit: true }, "closed", false, true],
    ["desktop and the exit started: leaves quietly", { desktop: true, started: true }, "closed", false, false],
  ])("%s", async (_name, options, view, notice, retained) => {
    const { flow, s } = setup({ desktop: "desktop" in options, known: "svc-a" });
    if ("started" in options) {
      await openRunning(flow, s);
      flow.startShutdown();
      await s.answer("shutdown", status({ version: "6", phase: "stopping", shutdown: shutdownRecord() }));
    }
    if ("quit" in options) flow.closeDecided("quit");
    flow.serviceEnded("svc-a");
    expect(flow.getState()).toMatchObject({ view, serviceEnded: true, retained });
    expect(showsEndNotice(flow.getState())).toBe(notice);
  });

  it("is processed once, only for the known service, and kept for later while none is known", async () => {
    const { flow, s } = setup();
    flow.serviceEnded("svc-a");
    expect(flow.getState().serviceEnded).toBe(false);
    await openRunning(flow, s);
    expect(flow.getState().serviceEnded).toBe(true);
    flow.serviceEnded("svc-z");
    flow.dismissNotice();
    flow.serviceEnded("svc-a");
    expect(flow.getState().noticeDismissed).toBe(true);
  });

  it("a newly connected service forgets the ended one", async () => {
    const { flow } = setup({ known: "svc-a" });
    flow.serviceEnded("svc-a");
    flow.serviceConnected("svc-b");
    expect(flow.getState()).toMatchObject({ view: "closed", serviceEnded: false, exitStarted: false });
  });

  it("cancelling keeps the page read-only once the exit started", async () => {
    const { flow, s } = setup();
    await openRunning(flow, s);
    flow.cancel();
    expect(flow.getState().view).toBe("closed");
    flow.openExit();
    await s.answer("service", status());
    flow.startShutdown();
    flow.cancel();
    expect(flow.getState().view).toBe("saved");
  });
});

describe("work and the dialog's warnings", () => {
  it.each([
    ["pending submission", "pending", true, "仍有提交正在处理或结果未确认", true],
    ["uncertain submission", "uncertain", true, "仍有提交正在处理或结果未确认", true],
    ["draft", "draft", false, "有未保存的输入", false],
    ["open dialog", "dialog", true, "有未保存的输入", false],
  ] as const)("%s", async (_name, kind, blocksNavigation, warning, disablesConfirm) => {
    const { flow, s, model } = setup();
    const withdraw = flow.register("条目", kind);
    await openRunning(flow, s);
    expect(model().warnings.map((w) => w.title)).toEqual([warning]);
    expect(model().buttons.find((b) => b.id === "confirm")?.disabled).toBe(disablesConfirm);
    const { navigationBlocked } = await import("./exitFlow");
    expect(navigationBlocked(flow.getState())).toBe(blocksNavigation);
    flow.startShutdown();
    expect(s.ops().includes("shutdown")).toBe(!disablesConfirm);
    withdraw();
    expect(flow.getState().work.size).toBe(0);
  });
});

describe("the stopped service's note on unsaved input", () => {
  it.each([
    ["withdrawn before the service stopped", true, true],
    ["still registered", false, true],
  ] as const)("a draft registered during the exit, %s, is noted", async (_name, withdrawEarly, noted) => {
    const { flow, s } = setup();
    const withdraw = flow.register("对话草稿：1 份尚未保存到本机", "draft");
    await openRunning(flow, s);
    flow.startShutdown();
    await s.answer("shutdown", status({ version: "6", phase: "stopping", shutdown: shutdownRecord() }));
    if (withdrawEarly) withdraw();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await s.answer("service", status({ version: "7", phase: "ready_to_exit", shutdown: shutdownRecord() }));
    await s.answer("finish", status({ version: "8", phase: "exiting", shutdown: shutdownRecord() }));
    expect(flow.getState().view).toBe("exited");
    expect(showsUnsavedNote(flow.getState())).toBe(noted);
  });

  it("is not shown when nothing was left unsaved", async () => {
    const { flow, s } = setup();
    await openRunning(flow, s);
    flow.startShutdown();
    await s.answer("shutdown", status({ version: "6", phase: "stopping", shutdown: shutdownRecord() }));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await s.answer("service", status({ version: "7", phase: "ready_to_exit", shutdown: shutdownRecord() }));
    await s.answer("finish", status({ version: "8", phase: "exiting", shutdown: shutdownRecord() }));
    expect(showsUnsavedNote(flow.getState())).toBe(false);
  });
});
