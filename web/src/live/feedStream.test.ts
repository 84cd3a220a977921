import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import { LiveError } from "./errors";
import type { FeedClient } from "./feedClient";
import { subscribeProjectFeed, type FeedListener, type FeedStreamEnv } from "./feedStream";
import { manualSignals } from "./pageSignals";
import type { ServiceStreamStatus, TopicPayload } from "./serviceEvents";
import { controlledStream, type ControlledStream } from "./testStreams";

const tick = () => vi.advanceTimersByTimeAsync(0);

function streamClient(token: string, failures: Array<Error | null> = []) {
  const opened: Array<{ lastEventId?: string; stream: ControlledStream }> = [];
  const client: FeedClient = {
    token,
    conversationId: "C",
    feed: async () => ({}),
    feedStream: vi.fn(async (_project: string, options: { lastEventId?: string; signal?: AbortSignal }) => {
      const failure = failures.shift();
      if (failure) throw failure;
      const stream = controlledStream(options.signal);
      opened.push({ lastEventId: options.lastEventId, stream });
      return stream.body;
    }),
  };
  return { client, opened };
}

function recorder(): FeedListener & { log: string[] } {
  const log: string[] = [];
  return { log, invalidate: (rev) => log.push(`rev ${rev}`), live: (flag) => log.push(flag ? "live" : "off") };
}

function env(status: ServiceStreamStatus = "live", pageToken = "page-token") {
  let current = status;
  const topics = new Map<string, Set<(p: TopicPayload) => void>>();
  const statuses = new Set<(s: ServiceStreamStatus) => void>();
  const e: FeedStreamEnv & { emit(t: string, p: TopicPayload): void; setStatus(s: ServiceStreamStatus): void } = {
    signals: manualSignals(true),
    pageToken: () => pageToken,
    events: {
      subscribeTopic: (topic, l) => {
        if (!topics.has(topic)) topics.set(topic, new Set());
        topics.get(topic)!.add(l);
        return () => topics.get(topic)!.delete(l);
      },
      subscribeStatus: (l) => {
        statuses.add(l);
        return () => statuses.delete(l);
      },
      getStatus: () => current,
    },
    emit: (t, p) => topics.get(t)?.forEach((l) => l(p)),
    setStatus: (s) => {
      current = s;
      statuses.forEach((l) => l(s));
    },
  };
  return e;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("project feed stream", () => {
  it("fits the page's client", () => {
    const client: FeedClient = new ApiClient("t").forConversation("P", "C");
    expect(client.conversationId).toBe("C");
  });

  it("shares one connection, passes canonical revisions and reconnects with the last one", async () => {
    const { client, opened } = streamClient("own");
    const e = env();
    const first = recorder();
    const second = recorder();
    const off1 = subscribeProjectFeed(client, "P", first, e);
    await tick();
    opened[0].stream.push('event: invalidate\ndata: {"rev":"12"}\n\nevent: invalidate\ndata: {"rev":"012"}\n\nevent: other\ndata: {"rev":"13"}\n\n');
    await tick();
    const off2 = subscribeProjectFeed(client, "P", second, e);
    expect(client.feedStream).toHaveBeenCalledTimes(1);
    expect(first.log).toEqual(["live", "rev 12"]);
    expect(second.log).toEqual(["live"]);

    opened[0].stream.push("event: closing\ndata: {}\n\n");
    await tick();
    expect(first.log.at(-1)).toBe("off");
    await vi.advanceTimersByTimeAsync(29999);
    expect(opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(opened[1].lastEventId).toBe("12");
    const signal = vi.mocked(client.feedStream!).mock.calls[1][1].signal!;
    off1();
    expect(signal.aborted).toBe(false);
    off2();
    expect(signal.aborted).toBe(true);
  });

  it("backs off 1 s, 2 s after failures and stops for good after a refusal", async () => {
    const network = new LiveError("network_error", "x", 0);
    const { client } = streamClient("own", [network, network, new LiveError("unauthorized", "x", 401)]);
    subscribeProjectFeed(client, "P", recorder(), env());
    await tick();
    await vi.advanceTimersByTimeAsync(1000);
    expect(client.feedStream).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(client.feedStream).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(120000);
    expect(client.feedStream).toHaveBeenCalledTimes(3);
  });

  it("rides the service stream's feed topic for the page's own token, and leaves it when unsupported", async () => {
    const { client, opened } = streamClient("page-token");
    const e = env("live");
    const listener = recorder();
    subscribeProjectFeed(client, "P", listener, e);
    e.emit("feed", { project_id: "P", conversation_id: "C", rev: "5" });
    e.emit("feed", { project_id: "P", rev: "6" });
    e.emit("feed", { project_id: "Q", conversation_id: "C", rev: "7" });
    e.emit("resync", { reason: "reconnected" });
    expect(listener.log).toEqual(["live", "rev 5", "off", "live"]);
    expect(client.feedStream).not.toHaveBeenCalled();
    e.setStatus("unsupported");
    await tick();
    expect(opened).toHaveLength(1);
    e.emit("feed", { project_id: "P", conversation_id: "C", rev: "8" });
    expect(listener.log).not.toContain("rev 8");
  });
});
