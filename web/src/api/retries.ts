// Retry rules for mutating commands and for the service's agent configuration while it starts.

import { type ActionIds, currentActionIds, newCommandId, withActionIds } from "./commandId";
import { ApiError } from "./errors";

/**
 * Runs `send(commandId, expectedVersion)`; after a "version_conflict" re-reads the record and,
 * when `stillAllowed` says the action still fits it, sends once more with a fresh command
 * identifier and the record's new version. Otherwise the first error is thrown.
 *
 * Inside a stored action (`ids`, by default the one whose run is starting) the identifiers are
 * the action's, and a run after the second send resends that very request (same identifier,
 * same version) instead of starting over: the second send may have been carried out, and
 * starting over would meet a conflict of its own making and apply the change twice. `name`
 * tells two such steps of one action apart.
 */
export async function withVersionConflictRetry<T, R extends { version: string }>(options: {
  version: string;
  prefix?: string;
  commandId?: string;
  ids?: ActionIds;
  name?: string;
  send: (commandId: string, expectedVersion: string) => Promise<T>;
  reload: () => Promise<R>;
  stillAllowed: (record: R) => boolean;
}): Promise<T> {
  const prefix = options.prefix ?? "command";
  const ids = options.ids ?? currentActionIds();
  const name = options.name ?? prefix;
  const step = `version-conflict-retry\n${name}`;
  // Each send runs with identifiers of its own, so what it fills in itself (a record id, say)
  // is the same when it is sent again.
  const sendAs = (which: string, commandId: string, version: string) =>
    ids ? withActionIds(ids.step(`${step}\n${which}`), () => options.send(commandId, version)) : options.send(commandId, version);
  const resend = ids?.lastSent<{ commandId: string; version: string }>(step);
  if (resend) return sendAs("again", resend.commandId, resend.version);
  const first = options.commandId ?? (ids ? ids.command(prefix, name) : newCommandId(prefix));
  try {
    return await sendAs("first", first, options.version);
  } catch (error) {
    if (!(error instanceof ApiError) || error.code !== "version_conflict") throw error;
    let record: R;
    try {
      record = await options.reload();
    } catch {
      throw error;
    }
    if (!options.stillAllowed(record)) throw error;
    const again = { commandId: ids ? ids.command(prefix, step) : newCommandId(prefix), version: record.version };
    ids?.remember(step, again);
    return sendAs("again", again.commandId, again.version);
  }
}

/** Whether a project record still lets the user send a message. */
export function canSend(record: { available_actions?: unknown }): boolean {
  return Array.isArray(record.available_actions) && record.available_actions.includes("send");
}

interface ControlScope {
  kind: string;
  task_id?: string;
  run_id?: string;
}

/** Whether pause, resume or stop still fits a project record: its action, or a matching stoppable scope. */
export function canControl(
  record: { available_actions?: unknown; stoppable_scopes?: unknown; handoff_pending?: unknown },
  action: "pause" | "resume" | "stop",
  scope: ControlScope = { kind: "project" },
): boolean {
  if (action === "resume" && record.handoff_pending === true) return false;
  if (Array.isArray(record.available_actions) && record.available_actions.includes(action)) return true;
  if (action !== "stop" || !Array.isArray(record.stoppable_scopes)) return false;
  return record.stoppable_scopes.some((candidate: ControlScope) =>
    candidate && candidate.kind === scope.kind && candidate.task_id === scope.task_id && candidate.run_id === scope.run_id,
  );
}

/**
 * The same step for agent instances: after "version_conflict" the instance list is read again
 * and the request repeated once with the instance's new version, when it still exists with
 * the same runtime.
 */
export async function withInstanceConflictRetry<T>(options: {
  instanceId: string;
  runtime: string;
  version: string;
  prefix?: string;
  commandId?: string;
  ids?: ActionIds;
  name?: string;
  send: (commandId: string, expectedVersion: string) => Promise<T>;
  reloadInstances: () => Promise<{ items?: unknown }>;
}): Promise<T> {
  return withVersionConflictRetry({
    version: options.version,
    prefix: options.prefix,
    commandId: options.commandId,
    ids: options.ids,
    name: options.name,
    send: options.send,
    reload: async () => {
      const list = await options.reloadInstances();
      const items = Array.isArray(list.items) ? (list.items as Array<Record<string, unknown>>) : [];
      const found = items.find((item) => item.id === options.instanceId || item.instance_id === options.instanceId);
      return { version: String(found?.version ?? ""), found };
    },
    stillAllowed: (record) => record.found !== undefined && record.found.runtime === options.runtime && record.version !== "",
  });
}

export type Sleep = (ms: number) => Promise<void>;
export const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function isStarting(error: unknown, codes: string[]): boolean {
  return error instanceof ApiError && error.status === 503 && codes.includes(error.code);
}

/** Routing reads and writes, resource saves and imports: 503 "busy" up to five more times. */
export async function retryWhileBusy<T>(call: () => Promise<T>, sleep: Sleep = realSleep): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await call();
    } catch (error) {
      if (attempt > 5 || !isStarting(error, ["busy"])) throw error;
      await sleep(120 * attempt);
    }
  }
}

const STARTING_DELAYS = [100, 200, 350, 500, 700];

/** Local resource lists and previews: 503 "busy" or "agent_config_starting", stopping when cancelled. */
export async function retryWhileStarting<T>(
  call: () => Promise<T>,
  signal?: AbortSignal,
  sleep: Sleep = realSleep,
): Promise<T> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await call();
    } catch (error) {
      if (attempt >= STARTING_DELAYS.length || signal?.aborted || !isStarting(error, ["busy", "agent_config_starting"])) {
        throw error;
      }
      await sleep(STARTING_DELAYS[attempt]);
      if (signal?.aborted) throw error;
    }
  }
}
