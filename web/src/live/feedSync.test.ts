import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveError } from "./errors";
import type { FeedQuery } from "./feedClient";
import type { FeedListener } from "./feedStream";
import { activity, page, turn } from "./feedFixtures";
import { FeedSync } from "./feedSync";
import type { FeedPage } from "./feedTypes";
import { manualSignals } from "./pageSignals";

type Answer = FeedPage | Error | Promise<FeedPage>;

function setup(answers: Answer[]) {
  const queries: FeedQuery[] = [];
  const client = {
    feed: vi.fn(async (_project: string, query: FeedQuery) => {
      queries.push(query);
      const answer = await (answers.shift() ?? page("1"));
      if (answer instanceof Error) throw answer;
      return answer;
    }),
  };
  const signals = manualSignals(true);
  let listener: FeedListener | null = null;
  const onFailure = vi.fn();
  const onInvalidate = vi.fn();
  const sync = new FeedSync(
    { client, projectId: "P", scope: { kind: "main" }, limit: 100, onFailure, onInvalidate },
    {
      signals,
      subscribe: (_c, _p, l) => {
        listener = l;
        return () => (listener = null);
      },
    },
  );
  sync.start();
  return { sync, queries, client, signals, onFailure, onInvalidate, stream: () => listener! };
}

const tick = () => vi.advanceTimersByTimeAsync(0);
const network = () => new LiveError("network_error", "无法连接本地服务。请检查启动终端是否仍在运行。", 0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("feed synchronisation", () => {
  it("reads pages by revision while more remain and the revision advances", async () => {
    const { queries, sync } = setup([page("5", { more: true, history_before: "2" }), page("7", { more: true }), page("7", { more: true })]);
    await tick();
    expect(queries).toEqual([
      { scope: "main", limit: 100 },
      { scope: "main", since: "5", limit: 100 },
      { scope: "main", since: "7", limit: 100 },
    ]);
    expect(sync.getState()).toMatchObject({ loaded: true, error: null });
    expect(sync.getState().feed.history).toBe("2");
    // The page that did not advance ended the load: the next one follows the idle interval.
    await vi.advanceTimersByTimeAsync(2999);
    expect(queries).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toHaveLength(4);
  });

  it("stops a load after 8 pages and goes on 16 ms later", async () => {
    const answers = Array.from({ length: 9 }, (_, i) => page(String(i + 1), { more: i < 8 }));
    const { queries } = setup(answers);
    await tick();
    expect(queries).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(15);
    expect(queries).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toHaveLength(9);
  });

  it.each([
    ["live stream", true, [], 30000],
    ["active turn", false, [turn("t", "1", "running")], 700],
    ["idle", false, [], 3000],
  ])("polls next after the %s interval", async (_name, live, turns, delay) => {
    const { queries, stream } = setup([page("1", { turns })]);
    await tick();
    if (live) stream().live(true);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(queries).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toHaveLength(2);
  });

  it("shows a failure of a loaded feed only when it repeats, backing off 3 s then 6 s", async () => {
    const { sync, queries, onFailure } = setup([page("1", { turns: [turn("t", "1")] }), network(), network()]);
    await tick();
    await vi.advanceTimersByTimeAsync(3000);
    expect(sync.getState()).toMatchObject({ failures: 1, visibleError: null });
    expect(sync.getState().error?.code).toBe("network_error");
    await vi.advanceTimersByTimeAsync(3000);
    expect(queries).toHaveLength(3);
    expect(sync.getState().visibleError?.code).toBe("network_error");
    expect(onFailure).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(5999);
    expect(queries).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toHaveLength(4);
  });

  it("shows the first failure of a feed that never loaded, and stops after 401 until a retry", async () => {
    const refused = new LiveError("unauthorized", "密钥无效。", 401);
    const { sync, queries } = setup([network(), refused, page("3")]);
    await tick();
    expect(sync.getState().visibleError?.code).toBe("network_error");
    await vi.advanceTimersByTimeAsync(3000);
    expect(sync.getState().visibleError?.status).toBe(401);
    await vi.advanceTimersByTimeAsync(120000);
    expect(queries).toHaveLength(2);
    sync.retry();
    expect(sync.getState()).toMatchObject({ refreshing: true, retrying: true });
    await tick();
    expect(sync.getState()).toMatchObject({ loaded: true, error: null, failures: 0, refreshing: false, retrying: false });
  });

  it("loads on the next frame for a newer revision only", async () => {
    const { queries, stream, signals, onInvalidate } = setup([page("5")]);
    await tick();
    stream().invalidate("5");
    signals.runFrames();
    await tick();
    expect(queries).toHaveLength(1);
    stream().invalidate("6");
    stream().invalidate("7");
    expect(queries).toHaveLength(1);
    signals.runFrames();
    await tick();
    expect(queries).toHaveLength(2);
    expect(queries[1].since).toBe("5");
    expect(onInvalidate).toHaveBeenCalledWith("6");
  });

  it("loads when the stream drops and pauses polling while hidden", async () => {
    const { queries, stream, signals } = setup([]);
    await tick();
    stream().live(true);
    stream().live(false);
    await tick();
    expect(queries).toHaveLength(2);
    signals.setVisible(false);
    await vi.advanceTimersByTimeAsync(60000);
    expect(queries).toHaveLength(2);
    signals.setVisible(true);
    await tick();
    expect(queries).toHaveLength(3);
  });

  it("reads earlier history before the cursor and fails when the cursor does not move", async () => {
    const { sync, queries, onFailure } = setup([
      page("9", { history_before: "50", activities: [activity("new", "9")] }),
      page("9", { history_before: "30", activities: [activity("old", "2")] }),
      page("9", { history_before: "30" }),
    ]);
    await tick();
    await sync.loadEarlier();
    expect(queries[1]).toEqual({ scope: "main", before: "50", limit: 100 });
    expect(sync.getState().feed.history).toBe("30");
    expect([...sync.getState().feed.activities.keys()].sort()).toEqual(["new", "old"]);
    await sync.loadEarlier();
    expect(sync.getState().earlierError).toMatchObject({ code: "history_cursor_stalled", message: "历史读取未推进，请重试。", status: 409 });
    expect(onFailure).toHaveBeenCalledTimes(1);
  });
});

describe("earlier history and newer pages at once", () => {
  it.each([
    ["a newer page arrives after the earlier history", ["earlier", "newer"]],
    ["the earlier history arrives after a newer page", ["newer", "earlier"]],
  ])("keeps both when %s", async (_name, order) => {
    let releaseNewer!: (p: FeedPage) => void;
    let releaseEarlier!: (p: FeedPage) => void;
    const { sync } = setup([
      page("9", { history_before: "50", activities: [activity("new", "9")] }),
      new Promise<FeedPage>((resolve) => (releaseNewer = resolve)),
      new Promise<FeedPage>((resolve) => (releaseEarlier = resolve)),
    ]);
    await tick();
    sync.refresh();
    const earlier = sync.loadEarlier();
    await tick();
    for (const which of order) {
      if (which === "newer") releaseNewer(page("10", { activities: [activity("newer", "10")] }));
      else releaseEarlier(page("9", { history_before: "30", activities: [activity("old", "2")] }));
      await tick();
    }
    await earlier;
    const { feed } = sync.getState();
    expect([...feed.activities.keys()].sort()).toEqual(["new", "newer", "old"]);
    expect([feed.rev, feed.history]).toEqual(["10", "30"]);
  });
});

describe("earlier history after a retry", () => {
  it("drops the answer of a superseded read but can read earlier history again", async () => {
    let releaseEarlier!: (p: FeedPage) => void;
    const { sync, queries } = setup([
      page("9", { history_before: "50" }),
      new Promise<FeedPage>((resolve) => (releaseEarlier = resolve)),
      page("9", { history_before: "50" }),
      page("9", { history_before: "30", activities: [activity("old", "2")] }),
    ]);
    await tick();
    const earlier = sync.loadEarlier();
    sync.retry();
    await tick();
    releaseEarlier(page("9", { history_before: "40" }));
    await earlier;
    expect(sync.getState()).toMatchObject({ loadingEarlier: false, earlierError: null });
    expect(sync.getState().feed.history).toBe("50");
    await sync.loadEarlier();
    expect(queries.at(-1)).toMatchObject({ before: "50" });
    expect(sync.getState().feed.history).toBe("30");
  });
});

describe("feed synchronisation lifecycle", () => {
  it("starts afresh after being disposed during a load, as a remounted screen does", async () => {
    let releaseFirst!: (p: FeedPage) => void;
    const feed = vi
      .fn()
      .mockImplementationOnce(() => new Promise<FeedPage>((resolve) => (releaseFirst = resolve)))
      .mockResolvedValue(page("4"));
    const sync = new FeedSync({ client: { feed }, projectId: "P", scope: { kind: "main" } }, { signals: manualSignals(true), subscribe: () => () => undefined });
    sync.start();
    sync.dispose();
    sync.start();
    await tick();
    releaseFirst(page("99"));
    await tick();
    expect(feed).toHaveBeenCalledTimes(2);
    expect(sync.getState()).toMatchObject({ loaded: true });
    expect(sync.getState().feed.rev).toBe("4");
    sync.dispose();
  });
});
