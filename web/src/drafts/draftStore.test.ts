import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveError } from "../live/errors";
import { DraftStore, registerDraftPendingWork, type DraftClient, type DraftRecord, type DraftWrite } from "./draftStore";

const P = { projectId: "proj", conversationId: "conv" };
const tick = () => vi.advanceTimersByTimeAsync(0);

/** One in-memory service shared by several windows. */
function draftService(options: { reply?: "full" | "minimal" } = {}) {
  const records = new Map<string, DraftRecord>();
  const writes: DraftWrite[] = [];
  let gate: Promise<void> | null = null;
  const scopeOf = (conversationId: string) => ({ project_id: "proj", conversation_id: conversationId });
  const client = (conversationId = "conv"): DraftClient => ({
    uiDrafts: vi.fn(async () => ({ ...scopeOf(conversationId), items: conversationId === "conv" ? [...records.values()] : [] })),
    saveUiDraft: vi.fn(async (_project: string, body: DraftWrite) => {
      writes.push(body);
      const held = gate;
      const id = `${conversationId === "conv" ? "" : `${conversationId}\n`}${body.kind}\n${body.key}`;
      const current = records.get(id)?.version ?? "0";
      if (body.expected_version !== current) throw new LiveError("draft_version_conflict", "草稿已被其他窗口更新。", 409);
      const record: DraftRecord = { kind: body.kind, key: body.key, version: String(Number(current) + 1), write_id: body.write_id, updated_at_ms: "1", value: body.value };
      records.set(id, record);
      if (held) await held;
      const draft = options.reply === "minimal" ? { kind: record.kind, key: record.key, write_id: record.write_id } : record;
      return { ...scopeOf(conversationId), draft };
    }),
  });
  return {
    client,
    writes,
    records,
    hold() {
      let release!: () => void;
      gate = new Promise((r) => (release = r));
      return () => {
        gate = null;
        release();
      };
    },
  };
}

function typeInto(store: DraftStore, text: string, scope = P) {
  store.update(scope, "composer", () => text);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("draft writes", () => {
  it("writes once, 300 ms after the last edit, and sends null for an emptied draft", async () => {
    const service = draftService();
    const store = new DraftStore();
    store.activate(P, service.client(), true);
    await tick();
    for (const text of ["a", "ab", "abc"]) {
      typeInto(store, text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(service.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(199);
    expect(service.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.writes).toEqual([{ kind: "composer", key: "main", expected_version: "0", write_id: expect.stringMatching(/^draft-write-/), value: "abc" }]);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: false, version: "1", saved: "abc" });
    typeInto(store, "");
    await vi.advanceTimersByTimeAsync(300);
    expect(service.writes[1]).toMatchObject({ expected_version: "1", value: null });
    expect(store.dirtyCount("composer")).toBe(0);
  });

  it("keeps newer text when the reply of an older write arrives late, and writes it next", async () => {
    const service = draftService();
    const store = new DraftStore();
    store.activate(P, service.client(), true);
    await tick();
    typeInto(store, "ab");
    const release = service.hold();
    await vi.advanceTimersByTimeAsync(300);
    typeInto(store, "abc");
    release();
    await tick();
    expect(store.read(P, "composer")).toBe("abc");
    expect(store.entry(P, "composer")).toMatchObject({ saved: "ab", version: "1", dirty: true });
    await vi.advanceTimersByTimeAsync(300);
    expect(service.writes.map((w) => [w.expected_version, w.value])).toEqual([
      ["0", "ab"],
      ["1", "abc"],
    ]);
    expect(store.entry(P, "composer")!.dirty).toBe(false);
  });

  it("saves against a service that answers only kind, key and write_id, learning the version before the next write", async () => {
    const service = draftService({ reply: "minimal" });
    const store = new DraftStore();
    store.activate(P, service.client(), true);
    await tick();
    typeInto(store, "hello");
    await vi.advanceTimersByTimeAsync(300);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: false, error: null, saved: "hello", version: "1" });
    typeInto(store, "hello again");
    await vi.advanceTimersByTimeAsync(300);
    expect(service.writes.map((w) => w.expected_version)).toEqual(["0", "1"]);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: false, error: null, conflict: null, version: "2" });
  });

  it("rejects a reply for another write or another value", async () => {
    const store = new DraftStore();
    const client: DraftClient = {
      uiDrafts: async () => ({ project_id: "proj", conversation_id: "conv", items: [] }),
      saveUiDraft: async (_p, body) => ({ project_id: "proj", conversation_id: "conv", draft: { kind: body.kind, key: body.key, write_id: body.write_id, value: "other", version: "3" } }),
    };
    store.activate(P, client, true);
    await tick();
    typeInto(store, "mine");
    await vi.advanceTimersByTimeAsync(300);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: true, error: { code: "draft_response_invalid", status: 422 } });
  });

  it("writes the queue with the composer's own keys and accepts them back", async () => {
    const service = draftService();
    const queue = { items: [{ id: "draft-1", text: "next", afterTurn: "t4" }], hold: null, waitingFor: "command-9", continuedThrough: "t3", editing: 0, stashedDraft: "half" };
    service.records.set("queue\nmain", { kind: "queue", key: "main", version: "4", write_id: "w", updated_at_ms: "1", value: queue });
    const store = new DraftStore();
    store.activate(P, service.client(), true);
    await tick();
    expect(store.scopeState(P)!.error).toBeNull();
    expect(store.read(P, "queue")).toEqual(queue);
    store.update(P, "queue", (old) => ({ ...(old as object), holdForTurn: "t5" }));
    await vi.advanceTimersByTimeAsync(300);
    expect(service.writes[0].value).toEqual({ ...queue, holdForTurn: "t5" });
    expect(store.entry(P, "queue")!.dirty).toBe(false);
  });
});

describe("drafts in two windows", () => {
  async function twoWindows() {
    const service = draftService();
    const a = new DraftStore();
    const b = new DraftStore();
    a.activate(P, service.client(), true);
    b.activate(P, service.client(), true);
    await tick();
    typeInto(a, "from A");
    typeInto(b, "from B");
    await vi.advanceTimersByTimeAsync(300);
    return { service, a, b };
  }

  it("turns the other window's newer draft into a conflict of the one with unsaved edits", async () => {
    const { b } = await twoWindows();
    expect(b.entry(P, "composer")!.conflict).toMatchObject({ value: "from A", version: "1" });
    expect(b.read(P, "composer")).toBe("from B");
    expect(b.isReady(P, "composer")).toBe(false);
  });

  it("saving this window's draft overwrites the service's", async () => {
    const { service, a, b } = await twoWindows();
    b.resolveConflict(P, "composer", "main", "local");
    await tick();
    expect(service.records.get("composer\nmain")).toMatchObject({ value: "from B", version: "2" });
    expect(b.entry(P, "composer")).toMatchObject({ dirty: false, conflict: null });
    a.retry(P);
    a.activate(P, service.client(), true);
    await tick();
    expect(a.read(P, "composer")).toBe("from B");
  });

  it("using the saved draft replaces this window's text", async () => {
    const { service, b } = await twoWindows();
    b.resolveConflict(P, "composer", "main", "server");
    await vi.advanceTimersByTimeAsync(300);
    expect(b.read(P, "composer")).toBe("from A");
    expect(b.entry(P, "composer")!.dirty).toBe(false);
    expect(service.writes.filter((w) => w.value === "from A")).toHaveLength(1);
  });

  it("refuses to flush a draft in conflict and sends nothing", async () => {
    const { service, b } = await twoWindows();
    const sent = service.writes.length;
    await expect(b.flush(P, "composer")).rejects.toMatchObject({ code: "draft_not_ready", status: 422, message: "请先恢复或核对本机草稿，再发送这条排队内容。" });
    expect(service.writes).toHaveLength(sent);
  });
});

describe("loading and flushing", () => {
  it.each([
    ["a network error is retried after 1.2 s and 3 s", new LiveError("network_error", "x", 0), 3],
    ["a refused token is not retried", new LiveError("unauthorized", "x", 401), 1],
    ["an unreadable record set is not retried", null, 1],
  ])("%s", async (_name, error, expectedCalls) => {
    const uiDrafts = vi.fn(async () => {
      if (error) throw error;
      return { project_id: "proj", conversation_id: "conv", items: [{ kind: "composer", key: "main", version: "x" }] };
    });
    const store = new DraftStore();
    store.activate(P, { uiDrafts, saveUiDraft: vi.fn() }, true);
    await tick();
    await vi.advanceTimersByTimeAsync(1199);
    expect(uiDrafts).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1 + 3000);
    expect(uiDrafts).toHaveBeenCalledTimes(expectedCalls);
    await vi.advanceTimersByTimeAsync(10000);
    expect(uiDrafts).toHaveBeenCalledTimes(expectedCalls);
    expect(store.scopeState(P)!.error).not.toBeNull();
  });

  it("rejects drafts of another conversation and keeps the typed text", async () => {
    const service = draftService();
    const store = new DraftStore();
    typeInto(store, "typed offline");
    store.activate(P, service.client("elsewhere"), true);
    await tick();
    expect(store.scopeState(P)!.error).toMatchObject({ code: "draft_scope_mismatch", status: 409 });
    expect(store.read(P, "composer")).toBe("typed offline");
  });

  it("keeps text typed while disconnected, turning a differing saved draft into a conflict on first load", async () => {
    const service = draftService();
    service.records.set("composer\nmain", { kind: "composer", key: "main", version: "3", write_id: "w", updated_at_ms: "1", value: "saved" });
    const store = new DraftStore();
    store.activate(P, service.client(), false);
    typeInto(store, "offline");
    store.activate(P, service.client(), true);
    await tick();
    expect(store.entry(P, "composer")).toMatchObject({ value: "offline", conflict: { value: "saved" } });
  });

  it("flushes a pending draft before resolving", async () => {
    const service = draftService();
    const store = new DraftStore();
    store.activate(P, service.client(), true);
    await tick();
    store.update(P, "queue", () => ({ items: [{ id: "draft-1", text: "go", afterTurn: null }], hold: null, waitingFor: null }));
    await store.flush(P, "queue");
    expect(service.writes).toHaveLength(1);
    expect(store.entry(P, "queue")!.dirty).toBe(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(service.writes).toHaveLength(1);
  });

  it("writes a draft whose write was cut off again, with the same write id, once the scope is enabled and loaded again", async () => {
    const service = draftService();
    const client = service.client();
    const save = vi.mocked(client.saveUiDraft);
    const real = save.getMockImplementation()!;
    save.mockImplementationOnce(async () => {
      throw new LiveError("network_error", "无法连接本地服务。请检查启动终端是否仍在运行。", 0);
    });
    const store = new DraftStore();
    let release = store.activate(P, client, true);
    await tick();
    typeInto(store, "kept");
    await vi.advanceTimersByTimeAsync(300);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: true, error: { code: "network_error" } });
    release();
    release = store.activate(P, client, false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(save).toHaveBeenCalledTimes(1);
    release();
    save.mockImplementation(real);
    store.activate(P, client, true);
    await vi.advanceTimersByTimeAsync(300);
    expect(save).toHaveBeenCalledTimes(2);
    expect(save.mock.calls[1][1].write_id).toBe(save.mock.calls[0][1].write_id);
    expect(store.entry(P, "composer")).toMatchObject({ dirty: false, error: null, saved: "kept", version: "1" });
  });

  it("registers pending work per kind while drafts are unsaved", async () => {
    const store = new DraftStore();
    const labels: string[] = [];
    const register = vi.fn((label: string, kind: string) => {
      labels.push(`${kind}: ${label}`);
      return () => labels.splice(labels.indexOf(`${kind}: ${label}`), 1);
    });
    registerDraftPendingWork(store, "composer", register);
    typeInto(store, "one");
    typeInto(store, "two", { projectId: "proj", conversationId: "other" });
    // Unsaved drafts are "draft" work: they warn before exit but do not hold navigation.
    expect(labels).toEqual(["draft: 主对话草稿：2 份尚未保存到本机"]);
    const service = draftService();
    store.activate(P, service.client(), true);
    store.activate({ projectId: "proj", conversationId: "other" }, service.client("other"), true);
    await vi.advanceTimersByTimeAsync(300);
    expect(labels).toEqual([]);
  });
});

describe("scope cache", () => {
  it("drops the oldest scopes beyond 64 but never one with unsaved drafts", async () => {
    const service = draftService();
    const store = new DraftStore();
    const scope = (i: number) => ({ projectId: "proj", conversationId: `c${i}` });
    // The first scope has text that could not be saved yet; every scope is watched.
    typeInto(store, "keep me", scope(0));
    for (let i = 0; i <= 64; i++) store.activate(scope(i), i === 0 ? null : service.client(`c${i}`), i !== 0);
    await tick();
    expect(store.size).toBe(65);
    expect(store.has(scope(0))).toBe(true);
    expect(store.read(scope(0), "composer")).toBe("keep me");
    expect(store.dirtyCount("composer")).toBe(1);
    store.activate(scope(65), service.client("c65"), true);
    // Back to 64: the two oldest clean scopes go, the unsaved one stays.
    expect(store.size).toBe(64);
    expect([...Array(66).keys()].filter((i) => !store.has(scope(i)))).toEqual([1, 2]);
    expect(store.has(scope(0))).toBe(true);
  });

  const A = { projectId: "proj", conversationId: "a" };
  const B = { projectId: "proj", conversationId: "b" };
  const C = { projectId: "proj", conversationId: "c" };
  const emptyClient = (): DraftClient => ({
    uiDrafts: async () => ({ project_id: "proj", conversation_id: "a", items: [] }),
    saveUiDraft: async () => {
      throw new LiveError("internal", "服务内部错误。", 500);
    },
  });
  const hanging: DraftClient = { uiDrafts: () => new Promise(() => undefined), saveUiDraft: vi.fn() };

  // With room for two: A is the oldest, B a clean scope that is watched; C comes in.
  it.each<[string, (store: DraftStore) => Promise<unknown>, "A" | "B"]>([
    ["unwatched and clean, goes first", async (store) => store.activate(A, null, false)(), "A"],
    ["watched and clean, goes as the oldest", async (store) => store.activate(A, null, false), "A"],
    ["unwatched with unsaved text, stays", async (store) => typeInto(store, "x", A), "B"],
    ["watched with unsaved text, stays", async (store) => {
      store.activate(A, null, false);
      typeInto(store, "x", A);
    }, "B"],
    ["unwatched while loading, stays", async (store) => store.activate(A, hanging, true)(), "B"],
    ["unwatched with a failed write, stays", async (store) => {
      const release = store.activate(A, emptyClient(), true);
      await tick();
      typeInto(store, "x", A);
      await vi.advanceTimersByTimeAsync(300);
      expect(store.entry(A, "composer")!.error?.status).toBe(500);
      release();
    }, "B"],
  ])("a scope %s", async (_name, prepare, dropped) => {
    const store = new DraftStore({ scopeLimit: 2 });
    await prepare(store);
    store.activate(B, null, false);
    store.activate(C, null, false);
    expect([store.has(A), store.has(B), store.has(C)]).toEqual([dropped !== "A", dropped !== "B", true]);
    if (dropped === "B") expect(store.entry(A, "composer")?.value ?? "x").toBe("x");
  });

  it("first drops scopes nobody watches", () => {
    const store = new DraftStore();
    const scope = (i: number) => ({ projectId: "proj", conversationId: `c${i}` });
    const watches = Array.from({ length: 64 }, (_, i) => store.activate(scope(i), null, false));
    watches[10]();
    store.activate(scope(64), null, false);
    expect(store.size).toBe(64);
    expect(store.has(scope(10))).toBe(false);
    expect(store.has(scope(0))).toBe(true);
  });
});
