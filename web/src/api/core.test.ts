import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import { setConnectionReader } from "./connection";
import { replaceConnection } from "./core";
import { sideRequest } from "./sideClients/shared";
import { ApiError, formatApiError, toApiError } from "./errors";
import { hang, jsonReply, recordingTransport, textReply } from "./testTransport";

const ORIGIN = "http://127.0.0.1:4000";

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    return error as ApiError;
  }
  throw new Error("expected a failure");
}

/** A reply whose body breaks off after its first bytes, as a dropped connection does. */
function brokenBody(status: number): Response {
  const body = new ReadableStream({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"project'));
      controller.error(new TypeError("network error"));
    },
  });
  return new Response(body, { status, headers: { "content-type": "application/json" } });
}

describe("request core", () => {
  afterEach(() => {
    vi.useRealTimers();
    setConnectionReader();
  });

  it("sends the bearer token, no cookies, no caching, and a JSON type only with a body", async () => {
    const stub = recordingTransport();
    const client = new ApiClient("", stub.transport, undefined, undefined, ORIGIN);
    await client.request("/service");
    await client.request("/projects", { a: 1 });
    const [get, post] = stub.requests;
    expect(get.init.headers).toEqual({ Authorization: "Bearer " });
    expect(get.init).toMatchObject({ method: "GET", cache: "no-store", credentials: "omit" });
    expect(get.init.signal).toBeInstanceOf(AbortSignal);
    expect(post.method).toBe("POST");
    expect(post.headers["content-type"]).toBe("application/json");
    expect(post.init.body).toBe('{"a":1}');
  });

  it("sends what a client kept for a retry with the key and origin that replaced its own", async () => {
    const stub = recordingTransport();
    const sent = () => [stub.last().url, stub.last().headers.authorization];
    const kept = new ApiClient("key-a", stub.transport, "p1", undefined, "http://127.0.0.1:4001");
    const other = new ApiClient("key-z", stub.transport, undefined, undefined, "http://127.0.0.1:4009");
    // A first connection replaces nothing.
    replaceConnection({ token: "", origin: undefined }, { token: "key-a", origin: "http://127.0.0.1:4001" });
    await kept.request("/service");
    expect(sent()).toEqual(["http://127.0.0.1:4001/api/v1/service", "Bearer key-a"]);
    // A new key, then the service started again on another port: both steps followed.
    replaceConnection({ token: "key-a", origin: "http://127.0.0.1:4001" }, { token: "key-b", origin: "http://127.0.0.1:4001/" });
    replaceConnection({ token: "key-b", origin: "http://127.0.0.1:4001" }, { token: "key-c", origin: "http://127.0.0.1:4002" });
    await kept.request("/service");
    expect(sent()).toEqual(["http://127.0.0.1:4002/api/v1/service", "Bearer key-c"]);
    await sideRequest({ token: "key-a", transport: stub.transport, apiOrigin: "http://127.0.0.1:4001" }, "http://x/y", "GET");
    expect(stub.last().headers.authorization).toBe("Bearer key-c");
    // The first key entered again is the live one; nothing loops.
    replaceConnection({ token: "key-c", origin: "http://127.0.0.1:4002" }, { token: "key-a", origin: "http://127.0.0.1:4001" });
    await kept.request("/service");
    expect(sent()).toEqual(["http://127.0.0.1:4001/api/v1/service", "Bearer key-a"]);
    await new ApiClient("key-b", stub.transport, undefined, undefined, "http://127.0.0.1:4001").request("/service");
    expect(sent()).toEqual(["http://127.0.0.1:4001/api/v1/service", "Bearer key-a"]);
    // Another service's client is untouched.
    await other.request("/service");
    expect(sent()).toEqual(["http://127.0.0.1:4009/api/v1/service", "Bearer key-z"]);
  });

  it.each([
    ["given origin with trailing slashes", "http://127.0.0.1:9/// ", null, "http://127.0.0.1:9/api/v1/service"],
    ["connection store's origin at request time", undefined, "http://127.0.0.1:7", "http://127.0.0.1:7/api/v1/service"],
    ["no origin anywhere: the page's own", undefined, null, "/api/v1/service"],
  ])("base URL: %s", async (_name, origin, storeOrigin, url) => {
    setConnectionReader(() => ({ apiOrigin: storeOrigin, token: null }));
    const stub = recordingTransport();
    await new ApiClient("t", stub.transport, undefined, undefined, origin).request("/service");
    expect(stub.last().url).toBe(url);
  });

  it.each([
    ["2xx not JSON", () => textReply(200, "<html>"), "invalid_response", "本地服务返回了无法读取的响应，请重新连接后核对。", 0, true],
    ["500 not JSON", () => textReply(500, "oops"), "invalid_response", "本地服务返回了无法读取的响应，请重新连接后核对。", 500, true],
    ["404 envelope", () => jsonReply(404, { error: { code: "not_found", message: "没有这个项目。" } }), "not_found", "没有这个项目。", 404, false],
    ["409 conflict", () => jsonReply(409, { error: { code: "version_conflict", message: "版本已变化。" } }), "version_conflict", "版本已变化。", 409, false],
    ["400 empty envelope", () => jsonReply(400, { error: { code: "", message: 5 } }), "request_failed", "请求未成功，请刷新状态后重试。", 400, false],
    ["503 no envelope", () => jsonReply(503, {}), "request_failed", "请求未成功，请刷新状态后重试。", 503, true],
    ["401 envelope", () => jsonReply(401, { error: { code: "unauthorized", message: "密钥无效。" } }), "unauthorized", "密钥无效。", 401, false],
    ["network failure", () => Promise.reject(new TypeError("Failed to fetch")), "network_error", "无法连接本地服务。请检查启动终端是否仍在运行。", 0, true],
    ["2xx body failing mid-read", () => brokenBody(200), "invalid_response", "本地服务返回了无法读取的响应，请重新连接后核对。", 0, true],
    ["409 body failing mid-read", () => brokenBody(409), "invalid_response", "本地服务返回了无法读取的响应，请重新连接后核对。", 409, false],
  ])("maps %s", async (_name, reply, code, message, status, uncertain) => {
    const stub = recordingTransport(reply as () => Response);
    const error = await failure(new ApiClient("t", stub.transport, undefined, undefined, ORIGIN).request("/service"));
    expect(error).toBeInstanceOf(ApiError);
    expect({ name: error.name, code: error.code, message: error.message, status: error.status, uncertain: error.uncertain }).toEqual({
      name: "ApiError",
      code,
      message,
      status,
      uncertain,
    });
  });

  it("times out after 12 s by default, or the endpoint's own time-out, with status 0", async () => {
    vi.useFakeTimers();
    const stub = recordingTransport(hang);
    const client = new ApiClient("t", stub.transport, undefined, undefined, ORIGIN);
    const pending = failure(client.request("/service"));
    await vi.advanceTimersByTimeAsync(11_999);
    expect(stub.last().init.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toMatchObject({ code: "request_timeout", message: "本地服务响应超时，请稍后重试。", status: 0 });

    const slow = failure(client.agentRuntimes());
    await vi.advanceTimersByTimeAsync(44_999);
    expect(stub.last().init.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await slow).code).toBe("request_timeout");
  });

  it("covers reading the body with the time-out", async () => {
    vi.useFakeTimers();
    const stub = recordingTransport(
      (request) =>
        new Response(
          new ReadableStream({
            start(controller) {
              controller.enqueue(new TextEncoder().encode("{"));
              request.init.signal!.addEventListener("abort", () => controller.error(new DOMException("x", "AbortError")));
            },
          }),
          { status: 200 },
        ),
    );
    const pending = failure(new ApiClient("t", stub.transport, undefined, undefined, ORIGIN).request("/service"));
    await vi.advanceTimersByTimeAsync(12_000);
    expect((await pending).code).toBe("request_timeout");
  });

  it("reports a caller's cancellation as aborted, also when already cancelled", async () => {
    const stub = recordingTransport(hang);
    const client = new ApiClient("t", stub.transport, undefined, undefined, ORIGIN);
    const controller = new AbortController();
    const pending = failure(client.request("/service", undefined, "GET", { signal: controller.signal }));
    controller.abort();
    expect(await pending).toMatchObject({ code: "aborted", message: "请求已取消。", status: 0 });
    expect((await failure(client.request("/service", undefined, "GET", { signal: controller.signal }))).code).toBe("aborted");
  });

  it("turns foreign errors into the network error and formats errors for display", () => {
    const own = new ApiError("x", "y", 404);
    expect(toApiError(own)).toBe(own);
    expect(toApiError(new Error("boom"))).toMatchObject({ code: "network_error", status: 0 });
    expect(formatApiError(own)).toBe("y\ncode: x · HTTP 404");
    expect(formatApiError(new ApiError("network_error", "m", 0))).toBe("m\ncode: network_error");
  });
});
