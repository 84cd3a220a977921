import { describe, expect, it } from "vitest";
import { DECIDED_LIMIT, DecidedRequests, cancelledRequestId, parseCloseRequest } from "./closeRequests";

describe("close request payloads", () => {
  it.each<[unknown, unknown]>([
    [
      { requestId: " r1 ", ownership: "owned", activeAgents: 2.7, trayAvailable: true },
      { requestId: "r1", ownership: "owned", activeAgents: 2, trayAvailable: true },
    ],
    [
      { requestId: "r2", ownership: "attached", activeAgents: -3, trayAvailable: "no" },
      { requestId: "r2", ownership: "attached", activeAgents: 0, trayAvailable: true },
    ],
    [{ requestId: "r3", ownership: "owned", activeAgents: Infinity, trayAvailable: false }, { activeAgents: 0, trayAvailable: false }],
    [{ requestId: "x".repeat(128), ownership: "owned" }, { activeAgents: 0, trayAvailable: true }],
    [{ requestId: "x".repeat(129), ownership: "owned" }, null],
    [{ requestId: "   ", ownership: "owned" }, null],
    [{ requestId: "r", ownership: "shared" }, null],
    [{ requestId: 5, ownership: "owned" }, null],
    ["r1", null],
  ])("reads %j as %j", (payload, expected) => {
    const parsed = parseCloseRequest(payload);
    if (expected === null) expect(parsed).toBeNull();
    else expect(parsed).toMatchObject(expected as object);
  });

  it.each<[unknown, string | null]>([
    [" r1 ", "r1"],
    [{ requestId: "r1" }, "r1"],
    [null, ""],
    [{}, ""],
    ["", ""],
    [{ requestId: 4 }, null],
    [7, null],
  ])("cancellation %j names %j", (payload, expected) => {
    expect(cancelledRequestId(payload)).toBe(expected);
  });
});

describe("decided requests", () => {
  it("keeps the newest rows only", () => {
    const decided = new DecidedRequests();
    for (let i = 0; i <= DECIDED_LIMIT; i += 1) decided.record({ requestId: `r${i}`, action: "tray", remember: false });
    expect(decided.has("r0")).toBe(false);
    expect(decided.has("r1")).toBe(true);
    expect(decided.get(`r${DECIDED_LIMIT}`)).toEqual({ state: "decided", action: "tray", remember: false });
  });
});
