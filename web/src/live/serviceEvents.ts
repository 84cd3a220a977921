// The one service-wide event stream of the page (`/api/v1/events`): topics,
// statuses, reconnection with jittered back-off, and the keys for which the
// service lacks the stream or refused the token.

import { getConnectionSnapshot, subscribeConnection, type ConnectionSnapshot } from "../connection/connectionStore";
import { createEventStreamReader, pumpEventStream } from "./eventStreamReader";
import { browserSignals, type PageSignals } from "./pageSignals";

export type ServiceStreamStatus = "idle" | "connecting" | "live" | "reconnecting" | "unsupported" | "auth_blocked";

export type TopicPayload = Record<string, unknown>;
export type TopicListener = (payload: TopicPayload) => void;

export const SERVICE_TOPICS = [
  "feed",
  "conversation",
  "projects",
  "automations",
  "service",
  "agents",
  "operation",
  "resync",
  "closing",
] as const;
export type ServiceTopic = (typeof SERVICE_TOPICS)[number];

const TOPIC_SET = new Set<string>(SERVICE_TOPICS);
export const BACKOFF_STEPS_MS = [1000, 2000, 4000, 8000, 15000, 30000];
export const STREAM_IDLE_MS = 45000;

export interface ServiceStreamDeps {
  connection: { getSnapshot(): ConnectionSnapshot; subscribe(listener: () => void): () => void };
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  signals: PageSignals;
  random: () => number;
}

/** Back-off before the next attempt after `failures` failures in a row. */
export function backoffDelay(failures: number, lastStep: boolean, random: () => number): number {
  const index = lastStep ? BACKOFF_STEPS_MS.length - 1 : Math.min(Math.max(failures - 1, 0), BACKOFF_STEPS_MS.length - 1);
  let r = random();
  if (!Number.isFinite(r)) r = 0.5;
  return Math.round(Math.min(BACKOFF_STEPS_MS[index] * (0.85 + 0.3 * r), 30000));
}

interface Connection {
  key: string;
  controller: AbortController;
  opened: boolean;
  gotData: boolean;
  idle: ReturnType<typeof setTimeout> | null;
}

interface EndInfo {
  status: number;
  closing: boolean;
}

export class ServiceEventStream {
  private readonly topics = new Map<string, Set<TopicListener>>();
  private readonly statusListeners = new Set<(status: ServiceStreamStatus) => void>();
  private status: ServiceStreamStatus = "idle";
  private current: Connection | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  private lastEventId: string | null = null;
  private connectionKey: string | null = null;
  private serviceKey: string | null = null;
  private unsupportedKey: string | null = null;
  private refusedKey: string | null = null;
  private everOpened = false;
  private resyncPending = false;
  private detach: (() => void) | null = null;

  constructor(private readonly deps: ServiceStreamDeps) {}

  getStatus(): ServiceStreamStatus {
    return this.status;
  }

  subscribeTopic(topic: string, listener: TopicListener): () => void {
    let set = this.topics.get(topic);
    if (!set) this.topics.set(topic, (set = new Set()));
    set.add(listener);
    this.attach();
    this.sync(false);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const current = this.topics.get(topic);
      current?.delete(listener);
      if (current && current.size === 0) this.topics.delete(topic);
      if (!this.hasTopicListeners()) {
        this.dropConnection();
        this.failures = 0;
        this.setStatus("idle");
        if (this.statusListeners.size === 0) this.detachAll();
      }
    };
  }

  subscribeStatus(listener: (status: ServiceStreamStatus) => void): () => void {
    this.statusListeners.add(listener);
    this.attach();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.statusListeners.delete(listener);
      if (this.statusListeners.size === 0 && !this.hasTopicListeners()) this.detachAll();
    };
  }

  reconnect(): void {
    this.unsupportedKey = null;
    this.refusedKey = null;
    this.failures = 0;
    this.dropConnection();
    if (!this.hasTopicListeners()) {
      this.setStatus("idle");
      return;
    }
    if (this.everOpened) this.resyncPending = true;
    this.sync(true);
  }

  // ---- internals -------------------------------------------------------

  private hasTopicListeners(): boolean {
    return this.topics.size > 0;
  }

  private attach(): void {
    if (this.detach) return;
    const offConnection = this.deps.connection.subscribe(() => this.sync(true));
    const offVisibility = this.deps.signals.onVisibilityChange(() => this.onVisibility());
    this.detach = () => {
      offConnection();
      offVisibility();
    };
  }

  private detachAll(): void {
    this.detach?.();
    this.detach = null;
  }

  private setStatus(next: ServiceStreamStatus): void {
    if (this.status === next) return;
    this.status = next;
    for (const listener of [...this.statusListeners]) {
      try {
        listener(next);
      } catch {
        // A listener's failure is its own.
      }
    }
  }

  private emit(topic: string, payload: TopicPayload): void {
    const set = this.topics.get(topic);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch {
        // A listener's failure is its own.
      }
    }
  }

  private keys(snapshot: ConnectionSnapshot) {
    const origin = snapshot.apiOrigin ?? "";
    const token = (snapshot.token ?? "").trim();
    const serviceId = snapshot.serviceId ?? null;
    return {
      origin,
      token,
      ended: snapshot.desktopState?.state === "ended",
      connectionKey: JSON.stringify([origin, serviceId, token]),
      serviceKey: JSON.stringify([origin, serviceId]),
    };
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private dropConnection(): void {
    this.clearRetry();
    const connection = this.current;
    this.current = null;
    if (connection) {
      if (connection.idle !== null) clearTimeout(connection.idle);
      connection.controller.abort();
    }
  }

  private sync(force: boolean): void {
    if (!this.hasTopicListeners()) {
      this.dropConnection();
      this.setStatus("idle");
      return;
    }
    const k = this.keys(this.deps.connection.getSnapshot());
    if (!k.token || k.ended) {
      const hadActive = this.connectionKey !== null;
      this.dropConnection();
      this.connectionKey = null;
      this.serviceKey = null;
      this.lastEventId = null;
      this.everOpened = false;
      this.resyncPending = false;
      if (hadActive && !k.token) {
        this.unsupportedKey = null;
        this.refusedKey = null;
      }
      this.setStatus("idle");
      return;
    }
    if (this.connectionKey !== null && this.connectionKey !== k.connectionKey) {
      this.dropConnection();
      this.failures = 0;
      if (this.serviceKey !== k.serviceKey) {
        this.lastEventId = null;
        this.everOpened = false;
      }
      if (this.unsupportedKey !== k.connectionKey) this.unsupportedKey = null;
      if (this.refusedKey !== k.connectionKey) this.refusedKey = null;
      this.connectionKey = k.connectionKey;
      this.serviceKey = k.serviceKey;
      this.emit("resync", { reason: "reconnected" });
      this.connect();
      return;
    }
    this.connectionKey = k.connectionKey;
    this.serviceKey = k.serviceKey;
    if (k.connectionKey === this.unsupportedKey) return this.setStatus("unsupported");
    if (k.connectionKey === this.refusedKey) return this.setStatus("auth_blocked");
    if (this.current) return;
    if (this.retryTimer !== null && !force) return;
    this.connect();
  }

  private connect(): void {
    if (this.current || !this.hasTopicListeners()) return;
    const k = this.keys(this.deps.connection.getSnapshot());
    if (!k.token || k.ended) return;
    if (k.connectionKey === this.unsupportedKey) return this.setStatus("unsupported");
    if (k.connectionKey === this.refusedKey) return this.setStatus("auth_blocked");
    this.clearRetry();
    const connection: Connection = {
      key: k.connectionKey,
      controller: new AbortController(),
      opened: false,
      gotData: false,
      idle: null,
    };
    this.current = connection;
    this.setStatus(this.failures > 0 || this.everOpened ? "reconnecting" : "connecting");
    void this.run(connection, k.origin, k.token);
  }

  private armIdle(connection: Connection): void {
    if (connection.idle !== null) clearTimeout(connection.idle);
    connection.idle = setTimeout(() => connection.controller.abort(), STREAM_IDLE_MS);
  }

  private async run(connection: Connection, origin: string, token: string): Promise<void> {
    this.armIdle(connection);
    const headers: Record<string, string> = { Authorization: `Bearer ${token}`, Accept: "text/event-stream" };
    if (this.lastEventId) headers["Last-Event-ID"] = this.lastEventId;
    let response: Response;
    try {
      response = await this.deps.fetch(`${origin.replace(/\/+$/, "")}/api/v1/events`, {
        method: "GET",
        headers,
        credentials: "omit",
        cache: "no-store",
        signal: connection.controller.signal,
      });
    } catch {
      return this.ended(connection, { status: 0, closing: false });
    }
    if (connection !== this.current || connection.controller.signal.aborted) {
      response.body?.cancel().catch(() => undefined);
      return;
    }
    const status = response.status;
    const contentType = response.headers.get("content-type") ?? "";
    const ok = status >= 200 && status < 300;
    if (status === 404 || status === 405 || (ok && contentType.includes("text/html"))) {
      this.stopFor(connection, response);
      this.unsupportedKey = connection.key;
      this.setStatus("unsupported");
      return;
    }
    if (status === 401 || status === 403) {
      this.stopFor(connection, response);
      this.refusedKey = connection.key;
      this.setStatus("auth_blocked");
      return;
    }
    if (!ok || !response.body) {
      response.body?.cancel().catch(() => undefined);
      return this.ended(connection, { status, closing: false });
    }
    connection.opened = true;
    this.everOpened = true;
    this.setStatus("live");
    if (this.resyncPending) {
      this.resyncPending = false;
      this.emit("resync", { reason: "reconnected" });
    }
    let closing = false;
    const feed = createEventStreamReader(
      (event) => {
        if (connection !== this.current) return;
        if (event.id) this.lastEventId = event.id;
        if (!TOPIC_SET.has(event.event)) return;
        let payload: unknown;
        try {
          payload = JSON.parse(event.data);
        } catch {
          return;
        }
        if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return;
        if (event.event === "closing") closing = true;
        this.emit(event.event, payload as TopicPayload);
      },
      { stripBom: true, rejectNulIds: true },
    );
    try {
      await pumpEventStream(response.body, feed, {
        current: () => connection === this.current,
        onChunk: (value) => {
          this.armIdle(connection);
          if (value && value.length > 0 && !connection.gotData) {
            connection.gotData = true;
            this.failures = 0;
          }
        },
        closing: () => closing,
      });
    } catch {
      // Aborted (idle time-out, replaced) or the body broke: ends below.
    }
    this.ended(connection, { status, closing });
  }

  private stopFor(connection: Connection, response: Response): void {
    response.body?.cancel().catch(() => undefined);
    if (connection.idle !== null) clearTimeout(connection.idle);
    this.current = null;
  }

  private ended(connection: Connection, info: EndInfo): void {
    if (connection.idle !== null) clearTimeout(connection.idle);
    if (connection !== this.current) return;
    this.current = null;
    const k = this.keys(this.deps.connection.getSnapshot());
    if (!this.hasTopicListeners() || !k.token || k.ended) {
      this.setStatus("idle");
      return;
    }
    if (k.connectionKey !== connection.key) {
      this.sync(true);
      return;
    }
    if (connection.opened || this.everOpened) this.resyncPending = true;
    this.failures += 1;
    this.setStatus("reconnecting");
    const delay = backoffDelay(this.failures, info.closing || info.status === 409 || info.status === 429, this.deps.random);
    this.clearRetry();
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.sync(false);
    }, delay);
  }

  private onVisibility(): void {
    if (!this.deps.signals.isVisible()) return;
    if (!this.hasTopicListeners() || this.current) return;
    const k = this.keys(this.deps.connection.getSnapshot());
    if (!k.token || k.ended) return;
    if (k.connectionKey === this.unsupportedKey || k.connectionKey === this.refusedKey) return;
    this.clearRetry();
    this.failures = 0;
    this.connect();
  }
}

let shared: ServiceEventStream | null = null;

/** The page's stream, bound to the connection store. */
export function serviceEvents(): ServiceEventStream {
  if (!shared) {
    shared = new ServiceEventStream({
      connection: { getSnapshot: getConnectionSnapshot, subscribe: subscribeConnection },
      fetch: (url, init) => fetch(url, init),
      signals: browserSignals,
      random: () => Math.random(),
    });
  }
  return shared;
}
