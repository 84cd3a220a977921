// A stand-in transport for tests: records every request and answers from a script.

import type { Transport } from "./core";

export interface Recorded {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  init: RequestInit;
}

export type Responder = (request: Recorded) => Response | Promise<Response>;

export function jsonReply(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json", ...headers } });
}

export function textReply(status: number, text: string, headers: Record<string, string> = {}): Response {
  return new Response(status === 204 || status === 304 ? null : text, { status, headers });
}

/** Never answers until the request's signal aborts, then fails as fetch does. */
export function hang(request: Recorded): Promise<Response> {
  return new Promise((_, reject) => {
    const signal = request.init.signal;
    const fail = () => reject(new DOMException("The operation was aborted.", "AbortError"));
    if (signal?.aborted) fail();
    signal?.addEventListener("abort", fail);
  });
}

export function recordingTransport(responder: Responder = () => jsonReply(200, {})) {
  const requests: Recorded[] = [];
  const transport: Transport = async (url, init) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => {
      headers[key] = value;
    });
    let body: unknown = init.body;
    if (typeof init.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const request: Recorded = { url, method: init.method ?? "GET", headers, body, init };
    requests.push(request);
    return responder(request);
  };
  return { transport, requests, last: () => requests[requests.length - 1] };
}
