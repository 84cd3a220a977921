import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BrowserClient } from "../api";
import { LiveError } from "./errors";
import { BROWSER_STREAM_REFUSED, BrowserStream, type BrowserStreamClient } from "./browserStream";
import { manualSignals } from "./pageSignals";
import { controlledStream, type ControlledStream } from "./testStreams";

const tick = () => vi.advanceTimersByTimeAsync(0);

function setup(failures: Array<Error | null> = []) {
  const opened: Array<{ lastEventId?: string; stream: ControlledStream }> = [];
  const client: BrowserStreamClient = {
    stream: vi.fn(async (signal: AbortSignal, lastEventId?: string) => {
      const failure = failures.shift();
      if (failure) throw failure;
      const stream = controlledStream(signal);
      opened.push({ lastEventId, stream });
      return stream.body;
    }),
    status: vi.fn(async () => ({ tabs: [{ id: "tab" }], running: true })),
    listActions: vi.fn(async () => ({ actions: [] })),
    ackFrame: vi.fn(async () => null),
  };
  const signals = manualSignals(true);
  const seen = { frames: [] as number[], states: [] as unknown[], errors: [] as Array<string | null>, connection: [] as string[] };
  const stream = new BrowserStream(
    client,
    {
      frame: (f) => seen.frames.push(f.seq),
      state: (s) => seen.states.push(s),
      error: (m) => seen.errors.push(m),
      connection: (c) => seen.connection.push(c),
    },
    signals,
  );
  return { client, opened, signals, seen, stream };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("browser stream", () => {
  it("fits the page's browser client", () => {
    const client: BrowserStreamClient = new BrowserClient("P", "C", "token");
    expect(typeof client.stream).toBe("function");
  });

  it("connects only while panel and page are visible, and re-reads state when the page is shown again", async () => {
    const { client, signals, stream } = setup();
    await tick();
    expect(client.stream).not.toHaveBeenCalled();
    stream.setPanelVisible(true);
    await tick();
    expect(client.stream).toHaveBeenCalledTimes(1);
    signals.setVisible(false);
    expect(vi.mocked(client.stream).mock.calls[0][0].aborted).toBe(true);
    signals.setVisible(true);
    await tick();
    expect(client.stream).toHaveBeenCalledTimes(2);
    expect(client.status).toHaveBeenCalledTimes(1);
    expect(client.listActions).toHaveBeenCalledTimes(1);
  });

  it("reports the picture paused while the page or the panel is hidden, and connecting again when shown", async () => {
    const { opened, signals, seen, stream } = setup();
    stream.setPanelVisible(true);
    await tick();
    expect(seen.connection).toEqual(["connecting", "connected"]);
    signals.setVisible(false);
    expect(seen.connection.at(-1)).toBe("paused");
    signals.setVisible(true);
    await tick();
    expect(seen.connection.slice(-3)).toEqual(["paused", "connecting", "connected"]);
    stream.setPanelVisible(false);
    expect(seen.connection.at(-1)).toBe("paused");
    // Shown while the page itself is hidden: still paused, nothing opened.
    signals.setVisible(false);
    const openedBefore = opened.length;
    stream.setPanelVisible(true);
    await tick();
    expect(seen.connection.at(-1)).toBe("paused");
    expect(opened).toHaveLength(openedBefore);
  });

  it("drops stale frames, acknowledges each new session once and stops the browser on closing", async () => {
    const { client, opened, seen, stream } = setup();
    stream.setPanelVisible(true);
    await tick();
    const frame = (seq: number, session: string) => `event: frame\nid: f${seq}\ndata: {"tab_id":"t","seq":${seq},"session_id":"${session}"}\n\n`;
    opened[0].stream.push(frame(5, "a") + frame(4, "a") + frame(6, "a") + frame(1, "b") + frame(2, "b"));
    await tick();
    expect(seen.frames).toEqual([5, 6, 1, 2]);
    expect(vi.mocked(client.ackFrame).mock.calls).toEqual([
      ["t", "a"],
      ["t", "b"],
    ]);
    opened[0].stream.push("event: closed\ndata: {}\n\n");
    await tick();
    expect(seen.states.at(-1)).toEqual({ tabs: [], running: false, active_tab_id: null });
    await vi.advanceTimersByTimeAsync(29999);
    expect(opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(opened[1].lastEventId).toBe("f2");
  });

  it("compares frame numbers within one session: a new session's first frame is shown whatever the old one reached", async () => {
    const { opened, seen, stream } = setup();
    stream.setPanelVisible(true);
    await tick();
    const frame = (seq: number, session: string) => `event: frame\ndata: {"tab_id":"t","seq":${seq},"session_id":"${session}"}\n\n`;
    opened[0].stream.push(frame(40, "a") + frame(7, "b") + frame(8, "b") + frame(6, "b"));
    await tick();
    expect(seen.frames).toEqual([40, 7, 8]);
  });

  it("drops a late frame of a session that a newer one replaced, without acknowledging it again", async () => {
    const { client, opened, seen, stream } = setup();
    stream.setPanelVisible(true);
    await tick();
    const frame = (seq: number, session: string) => `event: frame\ndata: {"tab_id":"t","seq":${seq},"session_id":"${session}"}\n\n`;
    opened[0].stream.push(frame(5, "a") + frame(1, "b") + frame(6, "a") + frame(2, "b"));
    await tick();
    expect(seen.frames).toEqual([5, 1, 2]);
    expect(vi.mocked(client.ackFrame).mock.calls).toEqual([
      ["t", "a"],
      ["t", "b"],
    ]);
  });

  it("backs off up to 15 s and stops with the refusal text after 401", async () => {
    const network = new LiveError("network_error", "x", 0);
    const refused = new LiveError("browser_stream_failed", "浏览器实时画面连接未建立。", 401);
    const { client, seen, stream } = setup([network, network, network, network, network, refused]);
    stream.setPanelVisible(true);
    await tick();
    for (const wait of [1000, 2000, 4000, 8000, 15000]) await vi.advanceTimersByTimeAsync(wait);
    expect(client.stream).toHaveBeenCalledTimes(6);
    expect(seen.errors).toEqual([BROWSER_STREAM_REFUSED]);
    expect(seen.connection).toEqual(["connecting", "retrying", "retrying", "retrying", "retrying", "retrying", "refused"]);
    await vi.advanceTimersByTimeAsync(60000);
    expect(client.stream).toHaveBeenCalledTimes(6);
  });
});
