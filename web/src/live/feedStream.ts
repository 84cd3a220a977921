// Project feed invalidations: one shared `feed/stream` connection per origin,
// token, project and conversation, or the service stream's "feed" topic when
// the feed client uses the page's own connection.

import { getConnectionSnapshot } from "../connection/connectionStore";
import { createEventStreamReader, pumpEventStream } from "./eventStreamReader";
import type { FeedClient } from "./feedClient";
import { browserSignals, type PageSignals } from "./pageSignals";
import { isCanonicalDecimal } from "./revision";
import { serviceEvents, type ServiceEventStream } from "./serviceEvents";

export interface FeedListener {
  invalidate(rev: string): void;
  live(flag: boolean): void;
}

export interface FeedStreamEnv {
  signals: PageSignals;
  events: Pick<ServiceEventStream, "subscribeTopic" | "subscribeStatus" | "getStatus">;
  pageToken: () => string;
}

export const FEED_STREAM_IDLE_MS = 45000;

function defaultEnv(): FeedStreamEnv {
  return {
    signals: browserSignals,
    events: serviceEvents(),
    pageToken: () => (getConnectionSnapshot().token ?? "").trim(),
  };
}

function errorStatus(error: unknown): number {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : 0;
}

class FeedStreamEntry {
  readonly listeners = new Set<FeedListener>();
  private controller: AbortController | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private idle: ReturnType<typeof setTimeout> | null = null;
  private refused = false;
  private failures = 0;
  private lastRev: string | null = null;
  private isLive = false;
  private offVisibility: (() => void) | null = null;

  constructor(
    private readonly client: FeedClient,
    private readonly projectId: string,
    private readonly signals: PageSignals,
    private readonly release: () => void,
  ) {}

  add(listener: FeedListener): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) {
      this.offVisibility = this.signals.onVisibilityChange(() => {
        if (this.signals.isVisible()) this.connect();
        else this.drop();
      });
      this.connect();
    } else if (this.isLive) {
      listener.live(true);
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.listeners.delete(listener);
      if (this.listeners.size === 0) {
        this.drop();
        this.offVisibility?.();
        this.offVisibility = null;
        this.release();
      }
    };
  }

  private each(call: (listener: FeedListener) => void): void {
    for (const listener of [...this.listeners]) {
      try {
        call(listener);
      } catch {
        // A listener's failure is its own.
      }
    }
  }

  private setLive(flag: boolean): void {
    this.isLive = flag;
    this.each((l) => l.live(flag));
  }

  private drop(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = null;
    const controller = this.controller;
    this.controller = null;
    controller?.abort();
    if (this.isLive) this.setLive(false);
  }

  private connect(): void {
    if (this.controller || this.refused || this.listeners.size === 0 || !this.signals.isVisible()) return;
    if (!this.client.feedStream) return;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    const controller = new AbortController();
    this.controller = controller;
    void this.run(controller);
  }

  private armIdle(controller: AbortController): void {
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = setTimeout(() => controller.abort(), FEED_STREAM_IDLE_MS);
  }

  private async run(controller: AbortController): Promise<void> {
    this.armIdle(controller);
    let status = 0;
    let closing = false;
    try {
      const body = await this.client.feedStream!(this.projectId, {
        lastEventId: this.lastRev ?? undefined,
        signal: controller.signal,
      });
      if (this.controller !== controller) {
        body.cancel().catch(() => undefined);
        return;
      }
      status = 200;
      const feed = createEventStreamReader((event) => {
        if (this.controller !== controller) return;
        if (event.event === "closing") {
          closing = true;
          return;
        }
        if (event.event !== "invalidate") return;
        let rev: unknown;
        try {
          rev = (JSON.parse(event.data) as { rev?: unknown } | null)?.rev;
        } catch {
          return;
        }
        if (!isCanonicalDecimal(rev)) return;
        this.lastRev = rev;
        this.each((l) => l.invalidate(rev));
      });
      await pumpEventStream(body, feed, {
        current: () => this.controller === controller,
        onChunk: () => {
          this.armIdle(controller);
          this.failures = 0;
          if (!this.isLive) this.setLive(true);
        },
        closing: () => closing,
      });
    } catch (error) {
      status = errorStatus(error);
    }
    if (this.controller !== controller) return;
    this.controller = null;
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = null;
    this.setLive(false);
    if (status === 400 || status === 401 || status === 403) {
      this.refused = true;
      return;
    }
    this.failures += 1;
    const delay = closing || status === 409 || status === 429 ? 30000 : Math.min(30000, 1000 * 2 ** (this.failures - 1));
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.connect();
    }, delay);
  }
}

const entries = new Map<string, FeedStreamEntry>();
const clientIds = new WeakMap<object, number>();
let nextClientId = 1;

function entryKey(client: FeedClient, projectId: string): string {
  const token = client.token ?? "";
  if (!token) {
    let id = clientIds.get(client);
    if (id === undefined) clientIds.set(client, (id = nextClientId++));
    return JSON.stringify(["client", id, projectId, client.conversationId ?? "default"]);
  }
  return JSON.stringify([client.apiOrigin ?? "", token, projectId, client.conversationId ?? "default"]);
}

function ownStream(client: FeedClient, projectId: string, listener: FeedListener, signals: PageSignals): () => void {
  const key = entryKey(client, projectId);
  let entry = entries.get(key);
  if (!entry) {
    const made: FeedStreamEntry = new FeedStreamEntry(client, projectId, signals, () => {
      if (entries.get(key) === made) entries.delete(key);
    });
    entries.set(key, made);
    entry = made;
  }
  return entry.add(listener);
}

/** Tells `listener` of new revisions of the project's feed (and of the client's conversation). */
export function subscribeProjectFeed(
  client: FeedClient,
  projectId: string,
  listener: FeedListener,
  env: FeedStreamEnv = defaultEnv(),
): () => void {
  const token = (client.token ?? "").trim();
  if (!token || token !== env.pageToken() || env.events.getStatus() === "unsupported") {
    return ownStream(client, projectId, listener, env.signals);
  }
  const conversation = client.conversationId ?? "default";
  let fallback: (() => void) | null = null;
  let offs: Array<() => void> = [];
  let reportedLive = false;
  const report = (flag: boolean) => {
    reportedLive = flag;
    listener.live(flag);
  };
  const switchToOwn = () => {
    if (fallback) return;
    for (const off of offs) off();
    offs = [];
    if (reportedLive) report(false);
    fallback = ownStream(client, projectId, listener, env.signals);
  };
  offs.push(
    env.events.subscribeTopic("feed", (payload) => {
      if (payload.project_id !== projectId) return;
      const of = typeof payload.conversation_id === "string" ? payload.conversation_id : "default";
      if (of !== conversation || !isCanonicalDecimal(payload.rev)) return;
      if (!reportedLive) report(true);
      listener.invalidate(payload.rev);
    }),
  );
  offs.push(
    env.events.subscribeTopic("resync", () => {
      report(false);
      if (env.events.getStatus() === "live") report(true);
    }),
  );
  offs.push(
    env.events.subscribeStatus((status) => {
      if (status === "unsupported") return switchToOwn();
      const flag = status === "live";
      if (flag !== reportedLive) report(flag);
    }),
  );
  if (env.events.getStatus() === "unsupported") switchToOwn();
  else if (env.events.getStatus() === "live") report(true);
  return () => {
    for (const off of offs) off();
    offs = [];
    fallback?.();
    fallback = null;
  };
}
