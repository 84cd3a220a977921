import { describe, expect, it } from "vitest";
import { stopTargets } from "./stopControls";
import type { ProjectRecord } from "./types";

const record = (extra: Partial<ProjectRecord>): ProjectRecord => ({ project_id: "p", version: "1", ...extra }) as ProjectRecord;
const run = { kind: "run", task_id: "t", run_id: "r" };

describe("stop controls", () => {
  it.each([
    ["no record offers nothing", null, true, { turn: null, project: false }],
    ["an idle project with stop allowed offers no stop", record({ status: "idle", available_actions: ["stop"], coordinator_process: { state: "stopped" } }), false, { turn: null, project: false }],
    ["a running turn stops on the project scope and offers the whole project", record({ status: "running", available_actions: ["stop"] }), true, { turn: { kind: "project" }, project: true }],
    ["a running turn without a project stop aims at the one stoppable scope", record({ status: "running", available_actions: [], stoppable_scopes: [run] }), true, { turn: run, project: false }],
    ["executors still running between turns offer the whole-project stop", record({ status: "idle", available_actions: ["stop"], stoppable_scopes: [run] }), false, { turn: null, project: true }],
    ["a live coordinator process offers the whole-project stop", record({ status: "idle", available_actions: ["stop"], coordinator_process: { state: "running" } }), false, { turn: null, project: true }],
    ["a project the service will not stop offers no whole-project stop", record({ status: "running", available_actions: ["send"] }), true, { turn: { kind: "project" }, project: false }],
  ])("%s", (_name, given, turnRunning, expected) => {
    expect(stopTargets(given, turnRunning)).toEqual(expected);
  });
});
