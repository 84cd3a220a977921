// Reader of the text/event-stream format: bytes in, events out. Chunk
// boundaries may fall anywhere, including inside a UTF-8 sequence or between
// the CR and LF of a line break.

export interface StreamEvent {
  event: string;
  id: string | null;
  data: string;
}

export interface EventStreamReaderOptions {
  /** Drop one byte-order mark at the very start of the stream. */
  stripBom?: boolean;
  /** Ignore `id` fields whose value contains NUL. */
  rejectNulIds?: boolean;
}

export type ChunkSink = (chunk: Uint8Array | string) => void;

export function createEventStreamReader(onEvent: (event: StreamEvent) => void, options: EventStreamReaderOptions = {}): ChunkSink {
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  let buffer = "";
  let atStart = true;
  let name = "";
  let id: string | null = null;
  let data: string[] = [];

  const dispatch = () => {
    if (data.length > 0) onEvent({ event: name || "message", id, data: data.join("\n") });
    name = "";
    id = null;
    data = [];
  };

  const line = (text: string) => {
    if (text === "") return dispatch();
    if (text.startsWith(":")) return;
    const colon = text.indexOf(":");
    const field = colon < 0 ? text : text.slice(0, colon);
    let value = colon < 0 ? "" : text.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    switch (field) {
      case "data":
        data.push(value);
        break;
      case "event":
        name = value;
        break;
      case "id":
        if (!(options.rejectNulIds && value.includes("\u0000"))) id = value;
        break;
      default:
        break;
    }
  };

  return (chunk) => {
    let text = typeof chunk === "string" ? chunk : decoder.decode(chunk, { stream: true });
    if (atStart && text.length > 0) {
      atStart = false;
      if (options.stripBom && text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    }
    buffer += text;
    let start = 0;
    for (;;) {
      let i = start;
      const n = buffer.length;
      while (i < n) {
        const c = buffer.charCodeAt(i);
        if (c === 10 || c === 13) break;
        i++;
      }
      if (i >= n) break;
      if (buffer.charCodeAt(i) === 13) {
        // A CR at the end may be the first half of CR LF: wait for more.
        if (i + 1 >= n) break;
        line(buffer.slice(start, i));
        start = buffer.charCodeAt(i + 1) === 10 ? i + 2 : i + 1;
      } else {
        line(buffer.slice(start, i));
        start = i + 1;
      }
    }
    buffer = buffer.slice(start);
  };
}

export interface PumpHooks {
  /** False once the connection was replaced or dropped: reading stops. */
  current(): boolean;
  /** Runs for each chunk read, before it is fed. */
  onChunk(value: Uint8Array | undefined): void;
  /** True once a "closing" event was seen: reading stops after this chunk. */
  closing(): boolean;
}

/**
 * Feeds `body` to `feed` chunk by chunk until it ends, the connection stops
 * being current, or the service announced it is closing. The reader is always
 * cancelled on the way out; read errors reach the caller.
 */
export async function pumpEventStream(body: ReadableStream<Uint8Array>, feed: ChunkSink, hooks: PumpHooks): Promise<void> {
  const reader = body.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done || !hooks.current()) break;
      hooks.onChunk(value);
      if (value) feed(value);
      if (hooks.closing()) break;
    }
  } finally {
    reader.cancel().catch(() => undefined);
  }
}
