// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient, clientKey, sameClient, serviceClient } from "../api";
import { jsonReply, recordingTransport } from "../api/testTransport";
import { DraftStore } from "./draftStore";
import { useDraft, useDraftScope } from "./useDrafts";

const ORIGIN = "http://127.0.0.1:4000";
const scope = { projectId: "P", conversationId: "C" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("narrowed clients", () => {
  it("are one object per binding, and bindings compare by origin, token, project and conversation", () => {
    const root = serviceClient("t", ORIGIN);
    expect(serviceClient("t", ORIGIN)).toBe(root);
    expect(root.forConversation("P", "C")).toBe(root.forConversation("P", "C"));
    expect(root.forProject("P")).toBe(root.forProject("P"));
    expect(root.forConversation("P", "C")).not.toBe(root.forConversation("P", "D"));
    const other = new ApiClient("t", undefined, undefined, undefined, ORIGIN);
    expect(sameClient(other.forConversation("P", "C"), root.forConversation("P", "C"))).toBe(true);
    expect.soft(clientKey(root.forConversation("P", "C"))).toBe(JSON.stringify([`${ORIGIN}/api/v1`, "t", "P", "C"]));
    for (const [token, origin, conversation] of [["u", ORIGIN, "C"], ["t", "http://127.0.0.1:4001", "C"], ["t", ORIGIN, "D"]]) {
      expect(sameClient(serviceClient(token, origin).forConversation("P", conversation), root.forConversation("P", "C"))).toBe(false);
    }
    expect(sameClient({}, {})).toBe(false);
  });
});

describe("draft bindings of a screen that renders again", () => {
  it("load once and write, although the screen narrows a new client on every render", async () => {
    const stub = recordingTransport((request) =>
      request.method === "GET"
        ? jsonReply(200, { project_id: "P", conversation_id: "C", items: [] })
        : jsonReply(200, { project_id: "P", conversation_id: "C", draft: { ...(request.body as object), version: "1", updated_at_ms: "1" } }),
    );
    const store = new DraftStore();
    let type: (text: string) => void = () => undefined;
    function Composer({ tick }: { tick: number }) {
      // `tick` only makes the parent render this screen again.
      // A fresh root each render, as a screen that builds its client inline would have.
      const client = new ApiClient("t", stub.transport, undefined, undefined, ORIGIN).forConversation("P", "C");
      useDraftScope(scope, client, true, "对话 C", store);
      const [value, update] = useDraft<string>(scope, "composer", "main", store);
      type = (text) => update(() => text);
      return <p data-render={tick}>{value}</p>;
    }
    const view = render(<Composer tick={0} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => type("hello"));
    for (let tick = 1; tick <= 10; tick++) {
      view.rerender(<Composer tick={tick} />);
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(stub.requests.filter((r) => r.method === "GET")).toHaveLength(1);
    expect(stub.requests.filter((r) => r.method === "PUT").map((r) => (r.body as { value: unknown }).value)).toEqual(["hello"]);
    expect(store.entry(scope, "composer")).toMatchObject({ dirty: false, version: "1" });
  });
});
