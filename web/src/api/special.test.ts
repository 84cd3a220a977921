import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import { onAgentRuntimesChanged } from "./endpoints/instances";
import { SKILLS_ROUTING_STORAGE_KEY, storedSkillsAutoRouting } from "./endpoints/special";
import { ApiError } from "./errors";
import { hang, jsonReply, recordingTransport, textReply } from "./testTransport";

const ORIGIN = "http://127.0.0.1:4000";
const client = (responder: Parameters<typeof recordingTransport>[0]) => {
  const stub = recordingTransport(responder);
  return { stub, c: new ApiClient("t", stub.transport, undefined, undefined, ORIGIN) };
};
const caught = (promise: Promise<unknown>) => promise.then(() => { throw new Error("expected a failure"); }, (e: ApiError) => e);

describe("deleteConversation", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["deleted false", () => jsonReply(200, { deleted: false, remaining_conversation_ids: [] }), "delete_conversation_unconfirmed", "删除失败，请重试", 200],
    ["no remaining list", () => jsonReply(200, { deleted: true }), "delete_conversation_unconfirmed", "删除失败，请重试", 200],
    ["unreadable", () => textReply(200, "x"), "invalid_response", "删除失败，请刷新后重试", 0],
    ["refused", () => jsonReply(409, {}), "request_failed", "删除失败，请重试", 409],
  ])("%s", async (_name, reply, code, message, status) => {
    const { c, stub } = client(reply);
    expect(await caught(c.deleteConversation("P", "C"))).toMatchObject({ code, message, status });
    expect(stub.last()).toMatchObject({ method: "DELETE", url: `${ORIGIN}/api/v1/projects/P/conversations/C`, body: undefined });
  });

  it("confirms a deletion and times out with its own text", async () => {
    expect(await client(() => jsonReply(200, { deleted: true, remaining_conversation_ids: ["D"] })).c.deleteConversation("P", "C"))
      .toEqual({ deleted: true, remaining_conversation_ids: ["D"] });
    vi.useFakeTimers();
    const pending = caught(client(hang).c.deleteConversation("P", "C"));
    await vi.advanceTimersByTimeAsync(12_000);
    expect(await pending).toMatchObject({ code: "request_timeout", message: "删除超时，请重试", status: 0 });
  });
});

describe("workspaceFile", () => {
  const headers = (over: Record<string, string> = {}) => ({
    "x-tessoric-file-path": "src%2F%E6%96%87.txt",
    "x-tessoric-file-name": "%E6%96%87.txt",
    "content-length": "9",
    "x-tessoric-read-at-ms": "1700000000000",
    "content-type": "text/plain",
    ...over,
  });
  // Response computes no content-length of its own, so the header is what the service sent.
  const reply = (over: Record<string, string>, body: BodyInit = "123456789") => () => new Response(body, { status: 200, headers: headers(over) });
  // How a browser reports a body that ends before its declared length: the read fails like a lost connection.
  const cutOff = () =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode("1234"));
        controller.error(new TypeError("Failed to fetch"));
      },
    });

  it("decodes the path and name and returns the blob", async () => {
    const file = await client(reply({})).c.workspaceFile("P", "src/文.txt");
    expect(file).toMatchObject({ path: "src/文.txt", file_name: "文.txt", byte_length: "9", read_at_ms: "1700000000000", media_type: "text/plain" });
    expect(file.blob.size).toBe(9);
  });

  it.each([
    ["a short body", { "content-length": "10" }, "workspace_file_incomplete", "文件内容未完整读取，请重试。"],
    ["a body cut off while read", {}, "workspace_file_incomplete", "文件内容未完整读取，请重试。", cutOff],
    ["a read time with a letter", { "x-tessoric-read-at-ms": "12a" }, "workspace_file_response_invalid", "文件读取信息不完整，请重新读取。"],
    ["a path that is not percent-encoding", { "x-tessoric-file-path": "%E6%9" }, "workspace_file_response_invalid", "文件路径无法解析，请重新读取。"],
  ])("refuses %s", async (_name, over, code, message, body?: () => BodyInit) => {
    expect(await caught(client(reply(over, body?.())).c.workspaceFile("P", "a"))).toMatchObject({ code, message, status: 422 });
  });

  it.each([
    ["answers", "workspace_file_incomplete", 422],
    ["is gone", "network_error", 0],
  ])("tells a failed read from a lost connection by whether the service still %s", async (_name, code, status) => {
    const gone = status === 0;
    const { c, stub } = client((request) =>
      request.url.endsWith("/service") && !gone ? jsonReply(200, {}) : Promise.reject(new TypeError("Failed to fetch")),
    );
    expect(await caught(c.workspaceFile("P", "a"))).toMatchObject({ code, status });
    expect(stub.requests.map((r) => new URL(r.url).pathname)).toEqual(["/api/v1/projects/P/workspace-file", "/api/v1/service"]);
  });

  it("uses its own default for a failure without envelope", async () => {
    expect(await caught(client(() => textReply(500, "")).c.workspaceFile("P", "a"))).toMatchObject({
      code: "workspace_file_failed",
      status: 500,
    });
  });
});

describe("diagram and blob reads", () => {
  it("keeps the caller's copy on 304 and sends the ETag", async () => {
    const { c, stub } = client(() => textReply(304, ""));
    expect(await c.diagramRead("P", "a.drawio", { ifNoneMatch: '"e1"' })).toBeNull();
    expect(stub.last().headers["if-none-match"]).toBe('"e1"');
    await caught(client(() => textReply(404, "")).c.diagramDelete("P", "a", '"e2"')).then((e) =>
      expect(e).toMatchObject({ code: "invalid_response", message: "本地服务返回了无法读取的图表响应，请重试。", status: 404 }),
    );
    expect(await caught(client(() => jsonReply(404, {})).c.diagramDelete("P", "a"))).toMatchObject({ code: "diagram_delete_failed" });
  });

  it("reads material content as a blob with its own default failure", async () => {
    const blob = await client(() => new Response(new Uint8Array([1, 2, 3]))).c.materialContent("P", "m", "2");
    expect(blob.size).toBe(3);
    expect(await caught(client(() => jsonReply(403, {})).c.materialContent("P", "m", "2"))).toMatchObject({
      code: "request_failed",
      message: "未能读取这个成果版本，请重试。",
      status: 403,
    });
  });
});

describe("uploads, streams and optional endpoints", () => {
  it("uploads raw bytes with their own content type and default failure", async () => {
    const { c, stub } = client(() => jsonReply(200, { path: "attachments/a.png", bytes: 3 }));
    expect(await c.uploadAttachment("P", new Uint8Array([1, 2, 3]), "a.png")).toEqual({ path: "attachments/a.png", bytes: 3 });
    expect(stub.last().headers["content-type"]).toBe("application/octet-stream");
    expect(await caught(client(() => jsonReply(413, {})).c.uploadAttachment("P", new Uint8Array(), "a"))).toMatchObject({
      message: "附件没有保存成功。",
      status: 413,
    });
  });

  it("opens the feed stream only for an event stream", async () => {
    const { c, stub } = client(() => new Response("data: 1\n\n", { headers: { "content-type": "text/event-stream" } }));
    const body = await c.forConversation("P", "C").feedStream("P", { lastEventId: "42" });
    expect(body).toBeInstanceOf(ReadableStream);
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/projects/P/conversations/C/feed/stream`);
    expect(stub.last().headers).toMatchObject({ accept: "text/event-stream", "last-event-id": "42" });
    expect(await caught(client(() => jsonReply(200, {})).c.feedStream("P"))).toMatchObject({
      code: "invalid_response",
      message: "本地服务返回了无法读取的推送响应。",
      status: 0,
    });
    expect(await caught(client(() => jsonReply(502, {})).c.feedStream("P"))).toMatchObject({
      message: "推送连接未建立，页面继续按间隔读取。",
    });
  });

  it.each([404, 405, 501])("takes %i as a missing search or diff endpoint", async (status) => {
    expect(await caught(client(() => jsonReply(status, {})).c.grepWorkspaceFiles("P", { q: "x" }))).toMatchObject({
      code: "grep_unavailable",
      status,
    });
    expect(await caught(client(() => textReply(status, "")).c.gitDiff("P", { path: "a" }))).toMatchObject({
      code: "git_diff_unavailable",
      status,
    });
  });

  it("reads a diff as text or as an object", async () => {
    const { c, stub } = client(() => textReply(200, "diff --git a b", { "content-type": "text/plain" }));
    expect(await c.gitDiff("P", { path: "a b", commit: "abc" })).toEqual({ diff: "diff --git a b", truncated: false, binary: false });
    expect(stub.last().url).toBe(`${ORIGIN}/api/v1/projects/P/git-diff?scope=commit&path=a%20b&oid=abc`);
    expect(await client(() => jsonReply(200, { patch: "p", truncated: true })).c.gitDiff("P", { staged: true })).toEqual({
      diff: "p",
      truncated: true,
      binary: false,
    });
    expect(await caught(client(() => textReply(500, "fatal: bad")).c.gitDiff("P"))).toMatchObject({ code: "git_diff_failed", message: "fatal: bad" });
  });
});

describe("routing writes", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [404, "browser"],
    [405, "browser"],
    [501, "browser"],
    [400, "error"],
    [422, "error"],
  ])("a %i keeps the setting in the browser only when the endpoint is missing", async (status, outcome) => {
    const storage = new Map<string, string>();
    vi.stubGlobal("localStorage", { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) });
    const { c } = client(() => jsonReply(status, status === 422 ? { error: { code: "invalid_value", message: "值无效。" } } : {}));
    if (outcome === "browser") {
      expect(await c.setSkillsAutoRouting(false)).toEqual({ stored: "browser" });
      expect(storage.get(SKILLS_ROUTING_STORAGE_KEY)).toBe("false");
      expect(storedSkillsAutoRouting()).toBe(false);
    } else {
      const error = await caught(c.setSkillsAutoRouting(false));
      expect(error.status).toBe(status);
      expect(error.message).toBe(status === 422 ? "值无效。" : "Skill 全局路由方式未能更新，请重试。");
      expect(storage.size).toBe(0);
    }
  });

  it("carries out a batch one resource at a time on an older service, counting failures", async () => {
    const { c, stub } = client((r) =>
      r.url.endsWith("/batch") ? jsonReply(404, {}) : r.url.endsWith("/b") ? jsonReply(500, {}) : jsonReply(200, {}),
    );
    expect(await c.routeResourcesBatch({ action: "disable", kind: "skill", resource_ids: ["a", "b"] })).toEqual({ fallback: true, failed: 1 });
    expect(stub.requests.slice(1).map((r) => [r.method, r.url.split("/routing/")[1], r.body])).toEqual([
      ["PUT", "a", { kind: "skill", enabled: false }],
      ["PUT", "b", { kind: "skill", enabled: false }],
    ]);
  });
});

describe("agent runtimes", () => {
  it("shares one request while in flight and tells listeners before a refresh", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { c, stub } = client(async () => {
      await gate;
      return jsonReply(200, { items: [] });
    });
    const told = vi.fn();
    const stop = onAgentRuntimesChanged(told);
    const first = c.agentRuntimes();
    const second = c.agentRuntimes();
    expect(stub.requests).toHaveLength(1);
    const refresh = c.agentRuntimes({ refresh: true });
    expect(told).toHaveBeenCalledTimes(1);
    expect(stub.requests).toHaveLength(2);
    release();
    expect(await first).toBe(await second);
    await refresh;
    await c.agentRuntimes();
    expect(stub.requests).toHaveLength(3);
    stop();
  });
});

describe("diagram synchronisation adapter", () => {
  it("lists in camelCase with summed counts and registers a diagram as a material", async () => {
    const { c, stub } = client((r) =>
      r.method === "GET"
        ? jsonReply(200, {
            items: [{ path: "docs\\flows\\a.drawio", byte_length: 10, modified_ms: 5, etag: "e", page_count: 2, pages: [{ node_count: 3, edge_count: 1 }, { node_count: 2, edge_count: 4 }] }],
          })
        : jsonReply(200, {}),
    );
    const sync = c.diagramSyncClient();
    expect(await sync.list("P")).toEqual([
      { path: "docs\\flows\\a.drawio", name: "a.drawio", sizeBytes: 10, modifiedAtMs: 5, etag: "e", pageCount: 2, nodeCount: 5, edgeCount: 5 },
    ]);
    expect(await sync.registerAsMaterial("P", "docs/流程.drawio.xml")).toBe("已将此图表登记为项目资料");
    const body = stub.last().body as Record<string, unknown>;
    expect(body).toMatchObject({
      title: "流程",
      category: "结果",
      tags: ["diagram", "drawio"],
      content: { kind: "workspace_file", path: "docs/流程.drawio.xml" },
      change_note: "登记图表文件 docs/流程.drawio.xml",
      origin: null,
      inputs: [],
    });
    expect(body.command_id).toMatch(/^material-/);
    expect(body.material_id).toMatch(/^mat-/);
    await sync.write("P", "a.drawio", "<x/>", { etag: "e1", force: true });
    expect(stub.last().body).toMatchObject({ expected_etag: null, create_if_missing: true });
  });
});
