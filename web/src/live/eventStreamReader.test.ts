import { describe, expect, it } from "vitest";
import { createEventStreamReader, type StreamEvent } from "./eventStreamReader";

const bytes = (text: string) => new TextEncoder().encode(text);

function read(chunks: Array<string | Uint8Array>, options = {}): StreamEvent[] {
  const events: StreamEvent[] = [];
  const sink = createEventStreamReader((e) => events.push(e), options);
  for (const chunk of chunks) sink(typeof chunk === "string" ? bytes(chunk) : chunk);
  return events;
}

/** Every way of cutting `text`'s bytes in two, plus byte by byte. */
function chunkings(text: string): Uint8Array[][] {
  const all = bytes(text);
  const out: Uint8Array[][] = [[all], [...all].map((b) => Uint8Array.of(b))];
  for (let i = 1; i < all.length; i++) out.push([all.slice(0, i), all.slice(i)]);
  return out;
}

describe("event-stream reader", () => {
  it.each([
    ["LF", "event: feed\nid: 7\ndata: {\"a\":1}\n\n"],
    ["CRLF", "event: feed\r\nid: 7\r\ndata: {\"a\":1}\r\n\r\n"],
    ["CR (a final CR waits for what follows)", "event: feed\rid: 7\rdata: {\"a\":1}\r\r: ping\n"],
    ["mixed", "event: feed\r\nid: 7\rdata: {\"a\":1}\n\r\n"],
  ])("gives one event for %s line breaks however the bytes are cut", (_name, text) => {
    for (const chunks of chunkings(text)) {
      expect(read(chunks)).toEqual([{ event: "feed", id: "7", data: '{"a":1}' }]);
    }
  });

  it("counts a CR at the end of one chunk and an LF at the start of the next as one line break", () => {
    const events = read(["data: a\r", "\ndata: b\r", "\n\r", "\n"]);
    expect(events).toEqual([{ event: "message", id: null, data: "a\nb" }]);
  });

  it("joins data lines with a line feed and skips events without data", () => {
    expect(read(["event: x\n\ndata: a\ndata: b\n\n"])).toEqual([{ event: "message", id: null, data: "a\nb" }]);
  });

  it("handles comments, fields without colon and only one leading space", () => {
    const events = read([": ping\ndata\ndata:  two\nretry: 5\n\n"]);
    expect(events).toEqual([{ event: "message", id: null, data: "\n two" }]);
  });

  it("decodes UTF-8 split inside a character", () => {
    const all = bytes("data: 对话\n\n");
    for (let i = 1; i < all.length; i++) {
      expect(read([all.slice(0, i), all.slice(i)])[0].data).toBe("对话");
    }
  });

  it("drops one byte-order mark only when asked, and ids with NUL only when asked", () => {
    const text = "\uFEFFdata: a\nid: x\u0000y\n\n";
    expect(read([text], { stripBom: true, rejectNulIds: true })).toEqual([{ event: "message", id: null, data: "a" }]);
    // Without the option the mark is part of the first field name, which is then unknown.
    expect(read([text])).toEqual([]);
    expect(read(["data: a\nid: x\u0000y\n\n"])[0].id).toBe("x\u0000y");
  });

  it("resets the event name and id after each event", () => {
    const events = read(["event: feed\nid: 1\ndata: a\n\ndata: b\n\n"]);
    expect(events).toEqual([
      { event: "feed", id: "1", data: "a" },
      { event: "message", id: null, data: "b" },
    ]);
  });
});
