import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { manualSignals } from "./pageSignals";
import { backoffDelay, ServiceEventStream, type ServiceStreamStatus } from "./serviceEvents";
import { fakeConnection, streamFetch } from "./testStreams";

const tick = () => vi.advanceTimersByTimeAsync(0);

function setup(plan: Parameters<typeof streamFetch>[0] = [], connection = fakeConnection()) {
  const net = streamFetch(plan);
  const signals = manualSignals(true);
  const stream = new ServiceEventStream({ connection, fetch: net.fetch, signals, random: () => Math.random() });
  const statuses: ServiceStreamStatus[] = [];
  stream.subscribeStatus((s) => statuses.push(s));
  return { net, signals, stream, statuses, connection };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Math, "random").mockReturnValue(0);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("back-off delay", () => {
  it.each([
    [1, false, 0, 850],
    [3, false, 0, 3400],
    [3, false, 1, 4600],
    [9, false, 0.5, 30000],
    [1, true, 0, 25500],
    [1, true, 1, 30000],
    [2, false, Number.NaN, 2000],
  ])("failure %i (last step %s, random %f) waits %i ms", (failures, last, random, expected) => {
    expect(backoffDelay(failures, last, () => random)).toBe(expected);
  });
});

describe("service event stream", () => {
  it("connects with the bearer token, dispatches known topics and goes live", async () => {
    const { net, stream, statuses } = setup();
    const feed = vi.fn();
    const other = vi.fn();
    stream.subscribeTopic("feed", feed);
    stream.subscribeTopic("projects", other);
    await tick();
    const call = net.last();
    expect(call.url).toBe("http://127.0.0.1:4000/api/v1/events");
    expect(call.headers).toEqual({ Authorization: "Bearer t1", Accept: "text/event-stream" });
    expect(call.init).toMatchObject({ credentials: "omit", cache: "no-store" });
    expect(statuses).toEqual(["connecting", "live"]);

    call.stream!.push('\uFEFFevent: feed\nid: 41\ndata: {"project_id":"P","rev":"9"}\n\n');
    call.stream!.push("event: unknown\ndata: {}\n\nevent: projects\ndata: [1]\n\nevent: projects\ndata: nope\n\n");
    await tick();
    expect(feed).toHaveBeenCalledWith({ project_id: "P", rev: "9" });
    expect(other).not.toHaveBeenCalled();
  });

  it("reconnects after the stream ends with Last-Event-ID, announcing a resync, and waits longer on each failure", async () => {
    const { net, stream, statuses } = setup([{}, "network-error", "network-error", {}]);
    const resync = vi.fn();
    stream.subscribeTopic("feed", () => undefined);
    stream.subscribeTopic("resync", resync);
    await tick();
    net.last().stream!.push("event: feed\nid: 41\ndata: {}\n\n");
    net.last().stream!.close();
    await tick();
    expect(statuses.at(-1)).toBe("reconnecting");
    // Failure 1 waits 850 ms, failure 2 1700 ms, failure 3 3400 ms (random pinned at 0).
    await vi.advanceTimersByTimeAsync(849);
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1700);
    expect(net.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(3399);
    expect(net.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(4);
    expect(net.last().headers["Last-Event-ID"]).toBe("41");
    expect(resync).toHaveBeenCalledTimes(1);
    expect(resync).toHaveBeenCalledWith({ reason: "reconnected" });
    expect(statuses.at(-1)).toBe("live");
  });

  it("waits the last step after a closing event", async () => {
    vi.mocked(Math.random).mockReturnValue(1);
    const { net, stream } = setup();
    const closing = vi.fn();
    stream.subscribeTopic("closing", closing);
    await tick();
    net.last().stream!.push('event: closing\ndata: {"reason":"exit"}\n\n');
    await tick();
    expect(closing).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(29999);
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(2);
  });

  it("stops for a key the service lacks the stream for, and tries again with a new token or service", async () => {
    const connection = fakeConnection();
    const { net, stream, statuses } = setup([{}, { status: 404 }, {}, {}], connection);
    stream.subscribeTopic("feed", () => undefined);
    await tick();
    net.last().stream!.push("id: 5\ndata: {}\n\n");
    net.last().stream!.close();
    await vi.advanceTimersByTimeAsync(1000);
    expect(statuses.at(-1)).toBe("unsupported");
    await vi.advanceTimersByTimeAsync(120000);
    expect(net.calls).toHaveLength(2);

    connection.set({ token: "t2" });
    await tick();
    expect(net.calls).toHaveLength(3);
    expect(net.last().headers).toMatchObject({ Authorization: "Bearer t2", "Last-Event-ID": "5" });

    connection.set({ serviceId: "s2" });
    await tick();
    expect(net.calls).toHaveLength(4);
    expect(net.last().headers["Last-Event-ID"]).toBeUndefined();
  });

  it.each([
    [{ status: 401 }, "auth_blocked"],
    [{ status: 403 }, "auth_blocked"],
    [{ status: 405 }, "unsupported"],
    [{ status: 200, type: "text/html; charset=utf-8" }, "unsupported"],
  ] as const)("answer %o shows %s without retrying until reconnect()", async (answer, status) => {
    const { net, stream, statuses } = setup([answer, {}]);
    stream.subscribeTopic("feed", () => undefined);
    await tick();
    expect(statuses.at(-1)).toBe(status);
    await vi.advanceTimersByTimeAsync(60000);
    expect(net.calls).toHaveLength(1);
    stream.reconnect();
    await tick();
    expect(net.calls).toHaveLength(2);
    expect(statuses.at(-1)).toBe("live");
  });

  it("aborts a silent connection after 45 s and goes idle without listeners or token", async () => {
    const connection = fakeConnection();
    const { net, stream, statuses } = setup([], connection);
    const off = stream.subscribeTopic("feed", () => undefined);
    await tick();
    await vi.advanceTimersByTimeAsync(44999);
    expect(net.calls[0].init.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls[0].init.signal!.aborted).toBe(true);
    expect(statuses.at(-1)).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(850);
    expect(net.calls).toHaveLength(2);
    connection.set({ token: "" });
    expect(statuses.at(-1)).toBe("idle");
    expect(net.calls[1].init.signal!.aborted).toBe(true);
    connection.set({ token: "t1" });
    await tick();
    expect(net.calls).toHaveLength(3);
    off();
    off();
    expect(statuses.at(-1)).toBe("idle");
  });

  it("connects at once when the page becomes visible during a back-off", async () => {
    const { net, stream, signals } = setup(["network-error", "network-error", {}]);
    stream.subscribeTopic("feed", () => undefined);
    await tick();
    await vi.advanceTimersByTimeAsync(850);
    expect(net.calls).toHaveLength(2);
    signals.setVisible(false);
    signals.setVisible(true);
    await tick();
    expect(net.calls).toHaveLength(3);
  });
});
