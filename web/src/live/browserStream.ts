// The built-in browser's event stream: open while the browser panel and the
// document are visible, frames in order per tab, one acknowledgement per new
// frame session, reconnection with back-off.

import { createEventStreamReader, pumpEventStream } from "./eventStreamReader";
import { browserSignals, type PageSignals } from "./pageSignals";

export const BROWSER_STREAM_IDLE_MS = 45000;
export const BROWSER_STREAM_REFUSED = "浏览器画面没有连上，请重新连接本地服务。";

type Json = Record<string, unknown>;

export interface BrowserStreamClient {
  stream(signal: AbortSignal, lastEventId?: string): Promise<ReadableStream<Uint8Array>>;
  status(): Promise<unknown>;
  listActions(tabId?: string): Promise<unknown>;
  ackFrame(tabId: string, sessionId: string): Promise<unknown>;
}

export interface BrowserFrame extends Json {
  tab_id: string;
  seq: number;
  session_id: string;
}

export interface BrowserStreamHandlers {
  /** A whole browser state ("state", "status", or the stopped state after "closing"/"closed"). */
  state?(state: Json): void;
  controlMode?(payload: Json): void;
  frame?(frame: BrowserFrame): void;
  agentAction?(payload: Json): void;
  diagnostic?(payload: Json): void;
  dialog?(payload: Json): void;
  actions?(reply: unknown): void;
  /** The refusal text after 401 or 403, null once connected again. */
  error?(message: string | null): void;
  /**
   * Where the connection stands: opening, open, waiting to reconnect after a break, refused, or
   * paused because the panel or the page is hidden.
   */
  connection?(state: "connecting" | "connected" | "retrying" | "refused" | "paused"): void;
}

const STOPPED_STATE: Json = Object.freeze({ tabs: [], running: false, active_tab_id: null });

export class BrowserStream {
  private panelVisible = false;
  private controller: AbortController | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private idle: ReturnType<typeof setTimeout> | null = null;
  private attempts = 0;
  private lastEventId: string | null = null;
  private refused = false;
  private readonly seqs = new Map<string, number>();
  private readonly sessions = new Map<string, string>();
  /** Per tab, the frame sessions a newer one replaced: their late frames are dropped. */
  private readonly retired = new Map<string, Set<string>>();
  private readonly offVisibility: () => void;

  constructor(
    private readonly client: BrowserStreamClient,
    private readonly handlers: BrowserStreamHandlers,
    private readonly signals: PageSignals = browserSignals,
  ) {
    this.offVisibility = signals.onVisibilityChange(() => {
      if (!signals.isVisible()) return this.pause();
      if (!this.panelVisible) return;
      this.reread();
      this.resume();
    });
  }

  setPanelVisible(flag: boolean): void {
    if (flag === this.panelVisible) return;
    this.panelVisible = flag;
    if (flag) this.resume();
    else this.pause();
  }

  /** Connects again after a refusal (a new token, or the user asked). */
  retry(): void {
    this.refused = false;
    this.attempts = 0;
    this.drop();
    this.connect();
  }

  dispose(): void {
    this.panelVisible = false;
    this.drop();
    this.offVisibility();
  }

  private reread(): void {
    this.client.status().then(
      (state) => state && typeof state === "object" && this.handlers.state?.(state as Json),
      () => undefined,
    );
    this.client.listActions().then(
      (reply) => this.handlers.actions?.(reply),
      () => undefined,
    );
  }

  /** Stops the picture while nobody can see it; a refusal keeps showing as such. */
  private pause(): void {
    this.drop();
    if (!this.refused) this.handlers.connection?.("paused");
  }

  /** Shown again: a fresh connection, announced as connecting. */
  private resume(): void {
    this.attempts = 0;
    this.connect();
    if (!this.controller && !this.refused) this.handlers.connection?.("paused");
  }

  private drop(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = null;
    const controller = this.controller;
    this.controller = null;
    controller?.abort();
  }

  private connect(): void {
    if (this.controller || this.refused || !this.panelVisible || !this.signals.isVisible()) return;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    const controller = new AbortController();
    this.controller = controller;
    void this.run(controller);
  }

  private armIdle(controller: AbortController): void {
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = setTimeout(() => controller.abort(), BROWSER_STREAM_IDLE_MS);
  }

  private onEvent(name: string, data: string): boolean {
    let payload: unknown;
    try {
      payload = JSON.parse(data);
    } catch {
      payload = null;
    }
    const body = payload && typeof payload === "object" && !Array.isArray(payload) ? (payload as Json) : null;
    switch (name) {
      case "closing":
      case "closed":
        this.handlers.state?.({ ...STOPPED_STATE });
        return true;
      case "state":
      case "status":
        if (body) this.handlers.state?.(body);
        return false;
      case "control_mode":
        if (body) this.handlers.controlMode?.(body);
        return false;
      case "frame":
        if (body) this.onFrame(body);
        return false;
      case "agent_action":
        if (body) this.handlers.agentAction?.(body);
        return false;
      case "diagnostic":
        if (body) this.handlers.diagnostic?.(body);
        return false;
      case "dialog":
        if (body) this.handlers.dialog?.(body);
        return false;
      default:
        return false;
    }
  }

  private onFrame(body: Json): void {
    const { tab_id: tab, seq, session_id: session } = body;
    if (typeof tab !== "string" || typeof seq !== "number" || !Number.isFinite(seq)) return;
    // Sequence numbers count within one frame session: a new session starts
    // its own count, whatever the old one had reached.
    const sessionId = typeof session === "string" ? session : undefined;
    if (sessionId !== undefined && this.retired.get(tab)?.has(sessionId)) return;
    const current = this.sessions.get(tab);
    const newSession = sessionId !== undefined && current !== sessionId;
    const stored = this.seqs.get(tab);
    if (!newSession && stored !== undefined && seq < stored && seq > 1) return;
    this.seqs.set(tab, seq);
    if (newSession) {
      if (current !== undefined) {
        const retired = this.retired.get(tab) ?? new Set<string>();
        retired.add(current);
        this.retired.set(tab, retired);
      }
      this.sessions.set(tab, sessionId);
      this.client.ackFrame(tab, sessionId).catch(() => undefined);
    }
    this.handlers.frame?.(body as BrowserFrame);
  }

  private async run(controller: AbortController): Promise<void> {
    this.armIdle(controller);
    if (this.attempts === 0) this.handlers.connection?.("connecting");
    let status = 0;
    let closing = false;
    let message: string | null = null;
    try {
      const body = await this.client.stream(controller.signal, this.lastEventId ?? undefined);
      if (this.controller !== controller) {
        body.cancel().catch(() => undefined);
        return;
      }
      this.handlers.error?.(null);
      this.handlers.connection?.("connected");
      const feed = createEventStreamReader((event) => {
        if (this.controller !== controller) return;
        if (event.id) this.lastEventId = event.id;
        if (this.onEvent(event.event, event.data)) closing = true;
      });
      await pumpEventStream(body, feed, {
        current: () => this.controller === controller,
        onChunk: () => {
          this.armIdle(controller);
          this.attempts = 0;
        },
        closing: () => closing,
      });
    } catch (error) {
      const e = error as { status?: unknown; code?: unknown; message?: unknown } | null;
      status = typeof e?.status === "number" ? e.status : 0;
      if (e?.code !== "browser_stream_failed" && typeof e?.message === "string" && e.message) message = e.message;
    }
    if (this.controller !== controller) return;
    this.controller = null;
    if (this.idle !== null) clearTimeout(this.idle);
    this.idle = null;
    if (status === 401 || status === 403) {
      this.refused = true;
      this.handlers.error?.(message ?? BROWSER_STREAM_REFUSED);
      this.handlers.connection?.("refused");
      return;
    }
    this.handlers.connection?.("retrying");
    this.attempts += 1;
    const delay = closing || status === 409 || status === 429 ? 30000 : Math.min(15000, 1000 * 2 ** (this.attempts - 1));
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.connect();
    }, delay);
  }
}
