// Small helpers the endpoint families share.

import { commandIdFor } from "../commandId";
import type { ApiCore } from "../core";
import { enc } from "../scoping";

export type Json = Record<string, unknown>;

export { enc };

export function projectPath(projectId: string): string {
  return `/projects/${enc(projectId)}`;
}

/** A query string of the given pairs in order; pairs whose value is undefined or null are left out. */
export function query(pairs: Array<[string, unknown]>): string {
  const parts = pairs
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  return parts.length > 0 ? `?${parts.join("&")}` : "";
}

/** `?limit=50`, and `&after=` with the cursor for later pages. */
export function page(after?: string | null): string {
  return query([
    ["limit", 50],
    ["after", after || undefined],
  ]);
}

/**
 * The body with a `command_id`: the caller's when given, else the running stored action's (the
 * same on its retries), else a fresh one.
 */
export function withCommand<T extends Json>(body: T, prefix = "command"): T & { command_id: string } {
  const given = typeof body.command_id === "string" && body.command_id !== "" ? body.command_id : undefined;
  return { ...body, command_id: given ?? commandIdFor(prefix) };
}

/** `/projects/{project}/task-records` on a client narrowed to a project, `/tasks` otherwise. */
export function tasksPath(core: ApiCore): string {
  return core.projectId !== undefined ? `${projectPath(core.projectId)}/task-records` : "/tasks";
}

/** Leaves out keys whose value is undefined (null stays). */
export function defined<T extends Json>(body: T): T {
  return Object.fromEntries(Object.entries(body).filter(([, value]) => value !== undefined)) as T;
}
