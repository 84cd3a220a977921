// Test helpers: event-stream bodies that a test writes into, and a fetch that
// hands them out in order.

import type { ConnectionSnapshot } from "../connection/connectionStore";

const encoder = new TextEncoder();

export interface ControlledStream {
  body: ReadableStream<Uint8Array>;
  push(text: string): void;
  close(): void;
  fail(): void;
}

export function controlledStream(signal?: AbortSignal | null): ControlledStream {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let open = true;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
    cancel() {
      open = false;
    },
  });
  const fail = () => {
    if (!open) return;
    open = false;
    controller.error(new DOMException("The operation was aborted.", "AbortError"));
  };
  signal?.addEventListener("abort", fail);
  return {
    body,
    push: (text) => open && controller.enqueue(encoder.encode(text)),
    close: () => {
      if (open) controller.close();
      open = false;
    },
    fail,
  };
}

export interface FetchCall {
  url: string;
  init: RequestInit;
  headers: Record<string, string>;
  stream: ControlledStream | null;
}

/** A fetch answering from `plan` (status and content type per call; default a live event stream). */
export function streamFetch(plan: Array<{ status?: number; type?: string } | "network-error"> = []) {
  const calls: FetchCall[] = [];
  const fetch = async (url: string, init: RequestInit): Promise<Response> => {
    const step = plan.shift() ?? {};
    const headers = Object.fromEntries(Object.entries((init.headers ?? {}) as Record<string, string>));
    if (step === "network-error") {
      calls.push({ url, init, headers, stream: null });
      throw new TypeError("fetch failed");
    }
    const status = step.status ?? 200;
    const stream = controlledStream(init.signal);
    calls.push({ url, init, headers, stream });
    const withBody = status >= 200 && status < 300;
    if (!withBody) stream.close();
    return new Response(withBody ? stream.body : null, {
      status,
      headers: { "content-type": step.type ?? "text/event-stream" },
    });
  };
  return { fetch, calls, last: () => calls[calls.length - 1] };
}

export function fakeConnection(initial: Partial<ConnectionSnapshot> = {}) {
  let snapshot: ConnectionSnapshot = {
    mode: "desktop",
    apiOrigin: "http://127.0.0.1:4000",
    token: "t1",
    serviceId: "s1",
    desktopState: null,
    ...initial,
  };
  const listeners = new Set<() => void>();
  return {
    getSnapshot: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(patch: Partial<ConnectionSnapshot>) {
      snapshot = { ...snapshot, ...patch };
      for (const l of [...listeners]) l();
    },
  };
}
