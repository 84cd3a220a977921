// Keeps an operation record fresh while it is still "sending": every second,
// or every five while the service stream is live, at most 60 reads; at once
// on a relevant stream event or when the page shows again; paused while hidden.

export interface PolledValue {
  state?: string;
  [key: string]: unknown;
}

export interface PollerSnapshot<T> {
  value: T;
  stalled: boolean;
  error: unknown;
}

export interface PollerOptions<T> {
  initial: T;
  read(): Promise<T>;
  isLive(): boolean;
  isHidden(): boolean;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

export const POLL_MS = 1000;
export const POLL_LIVE_MS = 5000;
export const MAX_READS = 60;
export const STALLED_NOTE = "检查仍在进行，已停止自动刷新。";

export class OperationPoller<T extends PolledValue> {
  private snapshot: PollerSnapshot<T>;
  private listeners = new Set<() => void>();
  private timer: unknown = null;
  private reads = 0;
  private reading = false;
  private again = false;
  private disposed = false;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: PollerOptions<T>) {
    this.snapshot = { value: options.initial, stalled: false, error: null };
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    this.schedule();
  }

  getSnapshot = (): PollerSnapshot<T> => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private emit(patch: Partial<PollerSnapshot<T>>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }

  private sending(): boolean {
    return this.snapshot.value.state === "sending";
  }

  private schedule(): void {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
    if (this.disposed || !this.sending() || this.snapshot.stalled || this.options.isHidden()) return;
    this.timer = this.setTimer(() => {
      this.timer = null;
      void this.read(true);
    }, this.options.isLive() ? POLL_LIVE_MS : POLL_MS);
  }

  private async read(counted: boolean): Promise<void> {
    if (this.disposed) return;
    if (this.reading) {
      this.again = true;
      return;
    }
    this.reading = true;
    if (counted) this.reads += 1;
    try {
      const value = await this.options.read();
      if (this.disposed) return;
      this.emit({ value, error: null });
    } catch (error) {
      if (this.disposed) return;
      this.emit({ error });
    } finally {
      this.reading = false;
    }
    if (this.again) {
      this.again = false;
      await this.read(false);
      return;
    }
    if (counted && this.reads >= MAX_READS && this.sending()) {
      this.emit({ stalled: true });
      return;
    }
    this.schedule();
  }

  /** A stream event, a stream status change or the page becoming visible. */
  trigger(): void {
    if (this.disposed || this.options.isHidden() || this.snapshot.stalled) return;
    void this.read(false);
  }

  /** The user's "刷新状态": one read, and polling resumes. */
  async refresh(): Promise<void> {
    this.reads = 0;
    this.emit({ stalled: false });
    await this.read(false);
  }

  /** The page was hidden or shown again. */
  visibilityChanged(): void {
    if (this.options.isHidden()) {
      if (this.timer !== null) this.clearTimer(this.timer);
      this.timer = null;
      return;
    }
    this.trigger();
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
    this.listeners.clear();
  }
}

/** Whether an "operation" stream event concerns this id. */
export function operationEventMatches(eventId: unknown, id: string): boolean {
  return eventId === undefined || eventId === null || eventId === id;
}
