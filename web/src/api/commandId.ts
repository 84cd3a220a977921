// Identifiers of mutating commands and of records the page names itself:
// a prefix, "-" and a random version-4 UUID.
//
// A form's stored action keeps its identifiers in an `ActionIds`: made on the
// first run, the same on every retry, so the service sees one command however
// often the user repeats it.

function randomUuid(): string {
  const cryptoApi = globalThis.crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === "function") return cryptoApi.randomUUID();
  const bytes = new Uint8Array(16);
  cryptoApi.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A fresh identifier, whatever action is running. */
export function newCommandId(prefix = "command"): string {
  return `${prefix}-${randomUuid()}`;
}

/** The identifiers of one stored action, and the requests its steps last sent. */
export class ActionIds {
  private readonly counters = new Map<string, number>();

  constructor(
    private readonly make: (prefix: string) => string = newCommandId,
    private readonly ids = new Map<string, string>(),
    private readonly sent = new Map<string, unknown>(),
    private readonly path = "",
  ) {}

  /**
   * The identifiers of one step of the action, kept apart from the others'; each call starts the
   * step's `next` count afresh, so a step run again asks for the same identifiers.
   */
  step(name: string): ActionIds {
    return new ActionIds(this.make, this.ids, this.sent, `${this.path}${name}/`);
  }

  /** The identifier called `name` (the prefix by default): made once, the same on every run. */
  command(prefix = "command", name = prefix): string {
    const key = `${this.path}\n${prefix}\n${name}`;
    let id = this.ids.get(key);
    if (id === undefined) {
      id = this.make(prefix);
      this.ids.set(key, id);
    }
    return id;
  }

  /**
   * The next identifier with `prefix` in this run, in the order they are asked for: a run that
   * asks in the same order as the first gets the same identifiers back.
   */
  next(prefix = "command"): string {
    const ordinal = (this.counters.get(prefix) ?? 0) + 1;
    this.counters.set(prefix, ordinal);
    return this.command(prefix, `#${ordinal}`);
  }

  /** Remembers what the step called `step` sent last, for a retry to send again as it was. */
  remember(step: string, request: unknown): void {
    this.sent.set(this.path + step, request);
  }

  lastSent<T>(step: string): T | undefined {
    return this.sent.get(this.path + step) as T | undefined;
  }

  /** Starts a run: `next` counts from the first identifier again. */
  beginRun(): void {
    this.counters.clear();
  }
}

let running: ActionIds | null = null;

/**
 * The identifier an endpoint uses when its caller gives none: from the stored action whose run
 * is starting (see `withActionIds`), else a fresh one.
 */
export function commandIdFor(prefix = "command"): string {
  return running ? running.next(prefix) : newCommandId(prefix);
}

/** The action's identifiers while `ids` and the synchronous part of `run` are running. */
export function currentActionIds(): ActionIds | null {
  return running;
}

/**
 * Runs `run` with `ids` as the source of the identifiers that endpoints fill in themselves. Only
 * what `run` does before its first `await` sees them; later steps take `ids` explicitly.
 */
export function withActionIds<T>(ids: ActionIds, run: () => T): T {
  const previous = running;
  running = ids;
  try {
    return run();
  } finally {
    running = previous;
  }
}
