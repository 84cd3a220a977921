import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors";
import { EMPTY_QUEUE, HOLD, queueReducer, type QueueState } from "./queue";
import { DRAFT_NOT_SAVED, releaseQueued, type ReleaseEnv } from "./queueRelease";
import type { ProjectRecord } from "./types";

const record: ProjectRecord = { project_id: "p", version: "5", available_actions: ["send"], coordinator: { instance_id: "lead" } };

function setup(sendResults: Array<ApiError | null>, flush: () => Promise<void> = async () => {}) {
  let queue: QueueState = { ...EMPTY_QUEUE, items: [{ id: "draft-1", text: "  排队的话  ", afterTurn: "t1" }] };
  let current = record;
  const sent: Array<Record<string, unknown>> = [];
  const env: ReleaseEnv = {
    projectId: "p",
    conversationId: "c",
    client: {
      project: async () => ({ ...record, version: "7" }),
      sendMessage: async (_p, body) => {
        sent.push(body);
        const result = sendResults.shift();
        if (result) throw result;
        return { ...record, version: "6" };
      },
      controlProject: async () => ({}),
      assembleTeam: async () => ({}),
      instances: async () => ({}),
      selectCoordinator: async () => ({}),
      nativeProfile: async () => ({}),
    },
    record: () => current,
    setRecord: (r) => (current = r),
    lastLeadRuntime: () => null,
    rememberLead: () => {},
    readQueue: () => queue,
    updateQueue: (action) => (queue = queueReducer(queue, action)),
    flushQueue: flush,
    resolveConversation: async () => null,
  };
  return { env, sent, queue: () => queue };
}

describe("releasing a queued message", () => {
  it("prepares the request once, sends it, removes the item and waits for it", async () => {
    const run = setup([null]);
    await releaseQueued(run.env, "draft-1");
    expect(run.sent).toHaveLength(1);
    expect(run.sent[0]).toMatchObject({ expected_version: "5", text: "排队的话" });
    expect(run.queue().items).toEqual([]);
    expect(run.queue().waitingFor).toBe(run.sent[0].command_id);
  });

  it("an uncertain failure keeps the prepared request; the retry sends the same command", async () => {
    const run = setup([new ApiError("network_error", "断开", 0), null]);
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ uncertain: true });
    expect(run.queue().hold).toBe(HOLD.sendFailed);
    expect(run.queue().items[0].request?.command_id).toBe(run.sent[0].command_id);
    run.env.setRecord({ ...record, version: "9" });
    await releaseQueued(run.env, "draft-1");
    expect(run.sent[1]).toEqual(run.sent[0]);
    expect(run.queue().hold).toBeNull();
  });

  it("a certain failure drops the prepared request", async () => {
    const run = setup([new ApiError("invalid_transition", "不允许", 409)]);
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ code: "invalid_transition" });
    expect(run.queue().items[0].request).toBeNull();
  });

  it("sends nothing when the queue draft cannot be saved", async () => {
    const run = setup([null], async () => {
      throw new ApiError("draft_not_ready", "未就绪", 422);
    });
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ code: "queue_draft_not_saved", message: DRAFT_NOT_SAVED, status: 422 });
    expect(run.sent).toHaveLength(0);
  });

  it("sends nothing when the item changed while its draft was saved", async () => {
    const run = setup([null]);
    run.env.flushQueue = async () => {
      run.env.updateQueue({ type: "remove", id: "draft-1" });
      run.env.updateQueue({ type: "enqueue", item: { id: "draft-1", text: "别的", afterTurn: null } });
    };
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ code: "queue_draft_changed", status: 409 });
    expect(run.sent).toHaveLength(0);
  });

  it("saves the new request of a version-conflict retry before sending it, and a reload retries that one", async () => {
    const saved: Array<string | undefined> = [];
    const run = setup([new ApiError("version_conflict", "冲突", 409), new ApiError("request_timeout", "超时", 0), null]);
    run.env.flushQueue = async () => void saved.push(run.queue().items[0]?.request?.command_id);
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ uncertain: true });
    expect(run.sent).toHaveLength(2);
    expect(saved).toEqual([run.sent[0].command_id, run.sent[1].command_id]);
    expect(run.queue().items[0].request).toMatchObject({ command_id: run.sent[1].command_id, expected_version: "7" });
    expect(run.queue().items[0].commandIds).toEqual([run.sent[0].command_id, run.sent[1].command_id]);
    await releaseQueued(run.env, "draft-1");
    expect(run.sent[2]).toEqual(run.sent[1]);
  });

  it("sends no new request after a conflict when it cannot be saved first", async () => {
    let flushes = 0;
    const run = setup([new ApiError("version_conflict", "冲突", 409), null]);
    run.env.flushQueue = async () => {
      flushes += 1;
      if (flushes > 1) throw new ApiError("network_error", "断开", 0);
    };
    await expect(releaseQueued(run.env, "draft-1")).rejects.toMatchObject({ code: "queue_draft_not_saved", uncertain: false });
    expect(run.sent).toHaveLength(1);
    expect(run.queue().items[0].request).toBeNull();
  });
});
