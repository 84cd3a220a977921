// Which stop controls the workspace header offers and where each one aims:
// "停止本轮" ends the running turn (the project scope, or the one scope the
// service lists as stoppable when the project itself cannot be stopped);
// "停止整个项目" stops the coordinator and every executor, and is offered only
// while something of the project is active and the service lets it stop.

import { canControl } from "../api/retries";
import type { ProjectRecord } from "./types";

export interface StopScope {
  kind: string;
  task_id?: string;
  run_id?: string;
}

export interface StopTargets {
  /** The scope of "停止本轮", or null when no turn runs. */
  turn: StopScope | null;
  /** Whether "停止整个项目" is offered. */
  project: boolean;
}

export const PROJECT_SCOPE: StopScope = { kind: "project" };
export const STOP_PROJECT_LABEL = "停止整个项目";
export const STOP_PROJECT_WARNING = "本项目的主控和执行者都会停止，已改动的文件不会回滚。";

const ACTIVE_PROCESS = new Set(["starting", "running"]);

export function stopTargets(record: ProjectRecord | null, turnRunning: boolean): StopTargets {
  if (!record) return { turn: null, project: false };
  const projectStoppable = canControl(record, "stop");
  const scopes = Array.isArray(record.stoppable_scopes) ? record.stoppable_scopes.filter((s) => s && typeof s.kind === "string") : [];
  let turn: StopScope | null = null;
  if (turnRunning) turn = projectStoppable || scopes.length === 0 ? PROJECT_SCOPE : { ...scopes[0] };
  const active =
    turnRunning ||
    record.status === "running" ||
    ACTIVE_PROCESS.has(String(record.coordinator_process?.state ?? "")) ||
    scopes.some((s) => s.kind === "run");
  return { turn, project: projectStoppable && active };
}
