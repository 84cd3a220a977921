// The exit flow as offered to an injected host: a versioned window object
// through which the host asks to close, polls the outcome and cancels, and
// learns when it may release the window or the service has finished.

import {
  flowDisposition,
  wellFormedRelease,
  type ExitFlowState,
} from "./exitFlow";
import {
  type HostExitRequest,
  isRequestId,
  parseHostExitRequest,
  parseServiceEndNotice,
} from "./exitTypes";

export const EXIT_GLOBAL = "__TESSORIC_DESKTOP_EXIT__";
export const SERVICE_END_GLOBAL = "__TESSORIC_DESKTOP_SERVICE_END__";
export const MAX_REQUESTS = 256;

export type Disposition = "opening" | "presented" | "blocked" | "cancelled" | "unavailable" | "release";

export type Release = { kind: "window_only" } | { kind: "service_finished"; serviceId: string; commandId: string };

export interface ExitReply {
  version: 1;
  requestId: string;
  bindingId: string;
  disposition: Disposition;
  release?: Release;
}

/** What the protocol tells the flow. */
export type FlowNotice = "new" | "focus" | "ended" | "cancelled";

export interface ExitProtocolDeps {
  flowState(): ExitFlowState;
  tell(notice: FlowNotice, request: HostExitRequest): void;
  serviceEnded(serviceId: string): void;
  bindingId?: string;
}

interface Entry {
  request: HostExitRequest;
  terminal: "cancelled" | "unavailable" | null;
}

export function newBindingId(): string {
  return globalThis.crypto.randomUUID().replace(/-/g, "");
}

export function createExitProtocol(deps: ExitProtocolDeps) {
  const bindingId = deps.bindingId ?? newBindingId();
  const known = new Map<string, Entry>();
  const cancelledEarly = new Set<string>();
  let current: string | null = null;
  let installed = true;

  const reply = (requestId: string, disposition: Disposition, release?: Release): ExitReply =>
    release ? { version: 1, requestId, bindingId, disposition, release } : { version: 1, requestId, bindingId, disposition };

  function entryReply(entry: Entry): ExitReply {
    const id = entry.request.requestId;
    if (entry.terminal) return reply(id, entry.terminal);
    const state = deps.flowState();
    const result = flowDisposition(state, entry.request);
    if (result.disposition === "release") {
      if (!wellFormedRelease(state, entry.request, result.release)) {
        entry.terminal = "unavailable";
        return reply(id, "unavailable");
      }
      return reply(id, "release", result.release);
    }
    if (result.disposition === "cancelled") entry.terminal = "cancelled";
    return reply(id, result.disposition);
  }

  function liveCurrent(): Entry | null {
    if (current === null) return null;
    const entry = known.get(current);
    if (!entry || entry.terminal) return null;
    return entryReply(entry).disposition === "cancelled" ? null : entry;
  }

  const differs = (a: HostExitRequest, b: HostExitRequest) =>
    a.serviceId !== b.serviceId || a.ownership !== b.ownership || (a.serviceEnded && !b.serviceEnded);

  function request(input: unknown): ExitReply {
    const parsed = parseHostExitRequest(input);
    const rawId =
      input && typeof input === "object" && typeof (input as { requestId?: unknown }).requestId === "string"
        ? (input as { requestId: string }).requestId
        : "";
    if (!parsed || !installed) return reply(rawId, "unavailable");
    const id = parsed.requestId;
    if (cancelledEarly.has(id)) return reply(id, "cancelled");
    const entry = known.get(id);
    if (entry) {
      if (entry.terminal) return reply(id, entry.terminal);
      if (differs(entry.request, parsed)) {
        entry.terminal = "unavailable";
        return reply(id, "unavailable");
      }
      entry.request = parsed;
      if (current === id) deps.tell(parsed.serviceEnded ? "ended" : "focus", parsed);
      return entryReply(entry);
    }
    if (known.size >= MAX_REQUESTS || cancelledEarly.size >= MAX_REQUESTS) return reply(id, "blocked");
    const live = liveCurrent();
    if (live) {
      if (differs(live.request, parsed)) return reply(id, "blocked");
      live.terminal = "cancelled";
    }
    known.set(id, { request: parsed, terminal: null });
    current = id;
    deps.tell("new", parsed);
    return reply(id, "opening");
  }

  function status(requestId: unknown): ExitReply {
    const id = typeof requestId === "string" ? requestId : "";
    if (!isRequestId(id)) return reply(id, "unavailable");
    if (cancelledEarly.has(id)) return reply(id, "cancelled");
    const entry = known.get(id);
    if (!entry) {
      const full = known.size >= MAX_REQUESTS || cancelledEarly.size >= MAX_REQUESTS;
      return reply(id, full || liveCurrent() ? "blocked" : "unavailable");
    }
    return entryReply(entry);
  }

  function cancel(requestId: unknown): ExitReply {
    const id = typeof requestId === "string" ? requestId : "";
    if (!isRequestId(id)) return reply(id, "unavailable");
    const entry = known.get(id);
    if (entry) {
      const wasLive = liveCurrent() === entry;
      entry.terminal = "cancelled";
      if (wasLive) deps.tell("cancelled", entry.request);
    } else if (cancelledEarly.size < MAX_REQUESTS) {
      cancelledEarly.add(id);
    }
    return reply(id, "cancelled");
  }

  function serviceEnded(notice: unknown): boolean {
    const serviceId = parseServiceEndNotice(notice);
    if (serviceId === null) return false;
    deps.serviceEnded(serviceId);
    return true;
  }

  const api = Object.freeze({ version: 1 as const, request, status, cancel, serviceEnded });

  return {
    api,
    bindingId,
    /** Defines the window global unless one exists; reads a host's earlier end notice once. */
    install(win: Record<string, unknown>): () => void {
      if (EXIT_GLOBAL in win) return () => {};
      Object.defineProperty(win, EXIT_GLOBAL, { value: api, enumerable: false, configurable: true, writable: false });
      const early = win[SERVICE_END_GLOBAL];
      if (early !== undefined) serviceEnded(early);
      return () => {
        installed = false;
        if (win[EXIT_GLOBAL] === api) delete win[EXIT_GLOBAL];
      };
    },
  };
}

export type ExitProtocol = ReturnType<typeof createExitProtocol>;
