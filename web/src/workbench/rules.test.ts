import { describe, expect, it } from "vitest";
import { type FailureLike, statusAfterFailure, statusAfterListFailure } from "./connectionRules";
import type { WorkbenchStatus } from "./context";
import { pushEntry, EMPTY_HISTORY, NAV_HISTORY_LIMIT, step, type HistoryEntry } from "./navHistory";
import { acceptsRecord, chooseStartTarget, type ProjectSummary, readProjectList } from "./projects";
import { addHidden, clampSidebarWidth, dragSidebarWidth, readList, readQuickOpen, readLastTarget, recordQuickOpen, type StorageLike } from "./storage";
import { createWorkRegistry } from "./workRegistry";

const failure = (status: number, code = "x"): FailureLike => ({ status, code, message: `m${status}` });

describe("failure → connection status", () => {
  it.each<[string, WorkbenchStatus, FailureLike, boolean, WorkbenchStatus, boolean]>([
    ["401 asks for a key", "connected", failure(401), false, "authentication", true],
    ["401 while the shell recovers the service", "connected", failure(401), true, "connected", false],
    ["network loss", "connected", failure(0, "network_error"), false, "disconnected", false],
    ["time-out", "connected", failure(0, "request_timeout"), false, "disconnected", false],
    ["500", "connected", failure(503), false, "disconnected", false],
    ["a request the page cancelled", "connected", failure(0, "aborted"), false, "connected", false],
    ["409 keeps the status", "connected", failure(409), false, "connected", false],
    ["404 keeps the status", "connecting", failure(404), false, "connecting", false],
  ])("%s", (_, current, error, recovering, status, reconnect) => {
    expect(statusAfterFailure(current, error, recovering)).toMatchObject({ status, reconnect });
  });

  it("a cancelled request leaves no message; others keep theirs", () => {
    expect(statusAfterFailure("connected", failure(0, "aborted"), false).message).toBeNull();
    expect(statusAfterFailure("connected", failure(409), false).message).toBe("m409");
  });

  it.each<[FailureLike, WorkbenchStatus]>([
    [failure(404), "disconnected"],
    [failure(401), "authentication"],
    [failure(0, "aborted"), "connected"],
  ])("a failed project-list read: %j → %s", (error, status) => {
    expect(statusAfterListFailure("connected", error, false).status).toBe(status);
  });
});

const project = (id: string, conversations: Array<[string, { archived?: boolean }?]> = [], open = false): ProjectSummary => ({
  project_id: id,
  name: id,
  workspace: `/w/${id}`,
  status: "idle",
  open,
  is_scratch: false,
  default_conversation_id: conversations[0]?.[0] ?? null,
  conversations: conversations.map(([cid, flags]) => ({
    conversation_id: cid,
    name: cid,
    pinned: false,
    archived: flags?.archived ?? false,
    status: "idle",
    coordinator_runtime: null,
    coordinator_label: null,
  })),
});

describe("start-up target", () => {
  const a = project("a", [["a1"], ["a2"]]);
  const b = project("b", [["b1", { archived: true }], ["b2"], ["b3"]], true);
  it.each<[string, ProjectSummary[], { projectId: string; conversationId: string | null } | null, string[], unknown]>([
    ["no projects opens nothing", [], { projectId: "a", conversationId: "a1" }, [], null],
    ["the last target", [a, b], { projectId: "a", conversationId: "a2" }, [], { projectId: "a", conversationId: "a2" }],
    ["a project without conversations", [a, b], { projectId: "a", conversationId: null }, [], { projectId: "a", conversationId: null }],
    ["a hidden last conversation opens the first visible, skipping archived and hidden", [a, b], { projectId: "b", conversationId: "b3" }, ["b::b3", "b::b2"], null],
    ["a hidden last conversation → next visible", [a, b], { projectId: "b", conversationId: "b3" }, ["b::b3"], { projectId: "b", conversationId: "b2" }],
    ["all hidden opens nothing", [a, b], { projectId: "a", conversationId: "a1" }, ["a::a1", "a::a2"], null],
    ["a project that is gone → the first open one", [a, b], { projectId: "gone", conversationId: "x" }, [], { projectId: "b", conversationId: null }],
    ["no target, nothing open → the first", [a], null, [], { projectId: "a", conversationId: null }],
  ])("%s", (_, projects, last, hidden, expected) => {
    expect(chooseStartTarget(projects, last, new Set(hidden))).toEqual(expected);
  });
});

describe("project records", () => {
  const rec = (version: string, conversation: string | null = "c") => ({ project_id: "p", conversation_id: conversation, version });
  it.each([
    ["newer", "9", "10", true],
    ["equal", "10", "10", true],
    ["older, compared as big integers", "100000000000000000001", "99999999999999999999", false],
    ["another conversation always", "10", "1", true],
  ])("%s", (name, current, incoming, accepted) => {
    const other = name.startsWith("another") ? "d" : "c";
    expect(acceptsRecord(rec(current), rec(incoming, other))).toBe(accepted);
  });

  it("reads a list reply, skipping entries without an id", () => {
    const list = readProjectList({ projects: [{ project_id: "p", name: "P", open: true, conversations: [{ conversation_id: "c", archived: true }, {}] }, { name: "x" }] });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ project_id: "p", open: true, conversations: [{ conversation_id: "c", archived: true, pinned: false }] });
  });

  it("a blank project name is shown as its folder, else its id", () => {
    const list = readProjectList({ projects: [{ project_id: "p1", name: "  ", workspace: "/w/实验目录/" }, { project_id: "p2", name: "" }] });
    expect(list.map((p) => p.name)).toEqual(["实验目录", "p2"]);
  });
});

describe("navigation history", () => {
  const entry = (route: HistoryEntry["route"], projectId: string | null = "p"): HistoryEntry => ({ route, projectId, conversationId: null });
  it("drops later entries, skips a repeat and keeps 30", () => {
    let h = pushEntry(pushEntry(pushEntry(EMPTY_HISTORY, entry("chat")), entry("resources")), entry("resources"));
    expect(h.entries).toHaveLength(2);
    h = step(h, -1)!.history;
    h = pushEntry(h, entry("teams"));
    expect(h.entries.map((e) => e.route)).toEqual(["chat", "teams"]);
    for (let i = 0; i < 40; i++) h = pushEntry(h, entry("chat", `p${i}`));
    expect(h.entries).toHaveLength(NAV_HISTORY_LIMIT);
    expect(h.index).toBe(NAV_HISTORY_LIMIT - 1);
    expect(step(h, 1)).toBeNull();
  });
});

describe("stored values", () => {
  const storage = (values: Record<string, string>): StorageLike => ({
    getItem: (key) => values[key] ?? null,
    setItem: (key, value) => {
      values[key] = value;
    },
  });
  it.each([
    ['["a","","a",3,"b"]', ["a", "b"]],
    ["not json", []],
    ['{"a":1}', []],
  ])("list %s", (raw, expected) => {
    expect(readList(storage({ k: raw }), "k")).toEqual(expected);
  });

  it.each([
    [248, 248],
    [100, 192],
    [999, 432],
    [250.4, 250],
    [Number.NaN, 248],
  ])("sidebar width %d → %d", (value, expected) => {
    expect(clampSidebarWidth(value)).toBe(expected);
  });

  it.each([
    [248, 7, 248],
    [248, 9, 264],
    [248, -40, 216],
    [200, -100, 192],
  ])("dragging from %d by %d → %d", (start, delta, expected) => {
    expect(dragSidebarWidth(start, delta)).toBe(expected);
  });

  it("keeps the last 200 hidden tabs and reads malformed targets as absent", () => {
    const many = Array.from({ length: 200 }, (_, i) => `k${i}`);
    expect(addHidden(many, ["new"])).toHaveLength(200);
    expect(addHidden(many, ["new"]).at(-1)).toBe("new");
    expect(readLastTarget(storage({ "tessoric:last-active-target": '{"projectId":""}' }))).toBeNull();
    expect(readLastTarget(storage({ "tessoric:last-active-target": '{"projectId":"p","conversationId":null}' }))).toEqual({
      projectId: "p",
      conversationId: null,
    });
  });

  it("recent quick-open files: 15 per project, 20 projects, most recent last", () => {
    let map = readQuickOpen(storage({ "tessoric:recent-quick-open-files": '{"p":[{"path":"a.ts","line":3},{"path":""},7]}' }));
    expect(map).toEqual({ p: [{ path: "a.ts", line: 3 }] });
    for (let i = 0; i < 20; i++) map = recordQuickOpen(map, "p", { path: `f${i}`, line: null });
    map = recordQuickOpen(map, "p", { path: "f5", line: 9 });
    expect(map.p).toHaveLength(15);
    expect(map.p.at(-1)).toEqual({ path: "f5", line: 9 });
    for (let i = 0; i < 25; i++) map = recordQuickOpen(map, `q${i}`, { path: "x", line: null });
    expect(Object.keys(map)).toHaveLength(20);
    expect(Object.keys(map).at(-1)).toBe("q24");
  });
});

describe("work registry", () => {
  it("tells drafts from work that blocks leaving", () => {
    const work = createWorkRegistry();
    const withdraw = work.register("草稿", "draft");
    expect([work.navigationBlocked(), work.submissionOpen(), work.hasUnsaved()]).toEqual([false, false, true]);
    work.work("form", { label: "提交正在处理", kind: "pending" });
    expect([work.navigationBlocked(), work.submissionOpen()]).toEqual([true, true]);
    work.work("form", null);
    withdraw();
    expect(work.getSnapshot().size).toBe(0);
  });
});
