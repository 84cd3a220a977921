// The shell's connection state as the page receives it in "desktop:connection"
// and in the bootstrap reply.

export type ServiceMode = "owned" | "existing" | "existing_unverified";

export type ConnectionState =
  | { state: "connecting"; title: string; message: string }
  | { state: "recovering"; previousServiceId?: string; title: string; message: string }
  | { state: "connected"; apiOrigin: string; token: string; serviceId: string; mode: ServiceMode }
  | {
      state: "installation_check";
      promptId: string;
      title: string;
      message: string;
      matched: "different" | "unverified";
      version?: string;
    }
  | { state: "ended"; serviceId?: string; code?: string; title: string; message: string }
  | { state: "error"; title: string; message: string };

export type ConnectionStateName = ConnectionState["state"];

export const INITIAL_CONNECTING: ConnectionState = Object.freeze({
  state: "connecting",
  title: "正在打开工作台",
  message: "正在核对本地服务与工作区。",
});

type Loose = Record<string, unknown>;

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const optionalText = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function withOptional<T extends object>(base: T, extra: Record<string, string | undefined>): T {
  const out: Record<string, unknown> = { ...(base as Record<string, unknown>) };
  for (const [key, value] of Object.entries(extra)) if (value !== undefined) out[key] = value;
  return out as T;
}

/**
 * Reads a state from an untrusted payload. Answers null unless it is an object
 * whose `state` names one of the six variants; missing texts become empty.
 */
export function parseConnectionState(value: unknown): ConnectionState | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Loose;
  switch (v.state) {
    case "connecting":
    case "error":
      return { state: v.state, title: text(v.title), message: text(v.message) };
    case "recovering":
      return withOptional(
        { state: "recovering" as const, title: text(v.title), message: text(v.message) },
        { previousServiceId: optionalText(v.previousServiceId) },
      );
    case "connected": {
      const mode = v.mode === "existing" || v.mode === "existing_unverified" ? v.mode : "owned";
      return {
        state: "connected",
        apiOrigin: text(v.apiOrigin),
        token: text(v.token),
        serviceId: text(v.serviceId),
        mode,
      };
    }
    case "installation_check":
      return withOptional(
        {
          state: "installation_check" as const,
          promptId: text(v.promptId),
          title: text(v.title),
          message: text(v.message),
          matched: v.matched === "unverified" ? ("unverified" as const) : ("different" as const),
        },
        { version: optionalText(v.version) },
      );
    case "ended":
      return withOptional(
        { state: "ended" as const, title: text(v.title), message: text(v.message) },
        { serviceId: optionalText(v.serviceId), code: optionalText(v.code) },
      );
    default:
      return null;
  }
}

/** Equality as far as the page cares: the fields that each variant shows or uses. */
export function sameConnectionState(a: ConnectionState | null, b: ConnectionState | null): boolean {
  if (!a || !b) return a === b;
  if (a.state !== b.state) return false;
  switch (a.state) {
    case "connecting":
    case "error": {
      const o = b as typeof a;
      return a.title === o.title && a.message === o.message;
    }
    case "recovering": {
      const o = b as typeof a;
      return a.title === o.title && a.message === o.message && a.previousServiceId === o.previousServiceId;
    }
    case "connected": {
      const o = b as typeof a;
      return a.apiOrigin === o.apiOrigin && a.token === o.token && a.serviceId === o.serviceId && a.mode === o.mode;
    }
    case "installation_check": {
      const o = b as typeof a;
      return (
        a.promptId === o.promptId &&
        a.title === o.title &&
        a.message === o.message &&
        a.matched === o.matched &&
        a.version === o.version
      );
    }
    case "ended": {
      const o = b as typeof a;
      return a.serviceId === o.serviceId && a.code === o.code && a.title === o.title && a.message === o.message;
    }
  }
}
