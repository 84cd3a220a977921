import { readFileSync } from "node:fs";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { pdfPageTexts } from "./pdfText";

const REPORT = new URL("../../../tests/standin/fixtures/workspace/docs/report.pdf", import.meta.url);

describe("pdfPageTexts", () => {
  // Node has no web workers: pdf.js then runs its worker in this thread, once loaded here.
  beforeAll(() => import("./pdfWorker"));
  const iterator = Object.getOwnPropertyDescriptor(ReadableStream.prototype, Symbol.asyncIterator);
  afterEach(() => {
    if (iterator) Object.defineProperty(ReadableStream.prototype, Symbol.asyncIterator, iterator);
  });

  it("reads the page text where streams cannot be walked with for await", async () => {
    delete (ReadableStream.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator];
    const pages = await pdfPageTexts(new Uint8Array(readFileSync(REPORT)));
    expect(pages.join("\n")).toContain("Atlas report: accuracy 0.91");
  });
});
