// Records of the exit flow: the service's status as far as the exit reads it,
// the actions it sends, the work registry, and the exit request of a host.

export interface ShutdownProject {
  project_id?: string;
  conversation_id?: string | null;
  conversation_name?: string | null;
  closure?: string;
  readiness_closed?: boolean;
  error_code?: string | null;
}

export interface ShutdownRecord {
  command_id?: string;
  service_id?: string;
  native_helpers_closed?: boolean;
  projects?: ShutdownProject[];
}

export interface StatusProject {
  project_id?: string;
  name?: string;
  active_turns?: number;
  pending_tasks?: number;
  pending_inputs?: number;
}

export interface ServiceStatus {
  service_id: string;
  version?: string;
  phase?: string;
  projects?: StatusProject[];
  shutdown?: ShutdownRecord | null;
}

export type ExitActionKind = "shutdown" | "retry" | "finish";

export interface ExitAction {
  kind: ExitActionKind;
  /** The shutdown's command id (for a shutdown, the one in the body). */
  commandId: string;
  body: Record<string, unknown>;
}

export type WorkKind = "draft" | "dialog" | "pending" | "uncertain";

export interface WorkItem {
  label: string;
  kind: WorkKind;
}

export type Ownership = "owned" | "attached";

export interface HostExitRequest {
  version: 1;
  requestId: string;
  serviceId: string;
  ownership: Ownership;
  serviceEnded: boolean;
}

export type ExitView = "closed" | "confirm" | "saved" | "left" | "exited";

/** The calls of the service client that the exit flow makes. */
export interface ExitClient {
  service(): Promise<unknown>;
  shutdown(body: Record<string, unknown>): Promise<unknown>;
  retryShutdown(commandId: string, body: Record<string, unknown>): Promise<unknown>;
  finishShutdown(commandId: string, body: Record<string, unknown>): Promise<unknown>;
}

const SERVICE_ID = /^[A-Za-z0-9_-]{1,128}$/;
const REQUEST_ID = /^[0-9a-f]{32}$/;
/** The identifier rule: a letter or digit first, then letters, digits, "-" or "_", at most 128. */
const IDENTIFIER = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;

export const isServiceId = (value: unknown): value is string => typeof value === "string" && SERVICE_ID.test(value);
export const isRequestId = (value: unknown): value is string => typeof value === "string" && REQUEST_ID.test(value);
export const isIdentifier = (value: unknown): value is string => typeof value === "string" && IDENTIFIER.test(value);

function exactKeys(value: object, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(value, key));
}

/** A host's exit request, or null unless it has exactly the five keys with valid values. */
export function parseHostExitRequest(value: unknown): HostExitRequest | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  if (!exactKeys(value, ["version", "requestId", "serviceId", "ownership", "serviceEnded"])) return null;
  const v = value as Record<string, unknown>;
  if (v.version !== 1 || !isRequestId(v.requestId) || !isServiceId(v.serviceId)) return null;
  if (v.ownership !== "owned" && v.ownership !== "attached") return null;
  if (typeof v.serviceEnded !== "boolean") return null;
  return { version: 1, requestId: v.requestId, serviceId: v.serviceId, ownership: v.ownership, serviceEnded: v.serviceEnded };
}

/** A host's service-end notice: exactly `version` 1 and a service id. */
export function parseServiceEndNotice(value: unknown): string | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  if (!exactKeys(value, ["version", "serviceId"])) return null;
  const v = value as Record<string, unknown>;
  return v.version === 1 && isServiceId(v.serviceId) ? v.serviceId : null;
}

/** A status record from an untrusted reply; null without a text `service_id`. */
export function parseServiceStatus(value: unknown): ServiceStatus | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.service_id !== "string") return null;
  const shutdown = v.shutdown && typeof v.shutdown === "object" && !Array.isArray(v.shutdown) ? (v.shutdown as ShutdownRecord) : null;
  return {
    service_id: v.service_id,
    version: typeof v.version === "string" ? v.version : undefined,
    phase: typeof v.phase === "string" ? v.phase : undefined,
    projects: Array.isArray(v.projects) ? (v.projects.filter((p) => p && typeof p === "object") as StatusProject[]) : [],
    shutdown,
  };
}

/** Versions are decimal texts of any size; -1, 0 or 1, or null when either is not one. */
export function compareVersions(a: string | undefined, b: string | undefined): number | null {
  if (a === undefined || b === undefined || !/^\d+$/.test(a) || !/^\d+$/.test(b)) return null;
  const x = BigInt(a);
  const y = BigInt(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
