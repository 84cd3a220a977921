// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import { jsonReply, recordingTransport } from "../api/testTransport";
import { useFeedSync } from "./feedSync";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("feed view of a screen that renders again", () => {
  it("keeps following the feed, although the screen narrows a new client on every render", async () => {
    // Past 20 requests nothing answers any more, so a view that restarts itself stops.
    const stub = recordingTransport(() =>
      stub.requests.length > 20 ? new Promise<Response>(() => undefined) : jsonReply(200, { rev: "4", more: false, history_before: null }),
    );
    function Transcript({ tick }: { tick: number }) {
      // `tick` only makes the parent render this screen again.
      const client = new ApiClient("t", stub.transport, undefined, undefined, "http://127.0.0.1:4000").forConversation("P", "C");
      const feed = useFeedSync({ client, projectId: "P", scope: { kind: "main" }, enabled: true });
      return <p data-render={tick}>{feed.feed.rev}</p>;
    }
    const view = render(<Transcript tick={0} />);
    for (let tick = 1; tick <= 10; tick++) {
      view.rerender(<Transcript tick={tick} />);
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    const reads = stub.requests.filter((r) => new URL(r.url).pathname.endsWith("/feed"));
    expect(reads).toHaveLength(1);
    expect(view.container.textContent).toBe("4");
  });
});
