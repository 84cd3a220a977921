// The text of each page of a PDF, read with pdf.js. The worker is one of the
// page's own files (never fetched from elsewhere); this module and pdf.js load
// only when a PDF is opened.
//
// pdf.js's legacy build carries what older engines lack (WebKitGTK among them);
// its own text reading still walks a ReadableStream with `for await`, which
// WebKitGTK's streams do not offer, so the page text is read through the
// stream's reader here.

import "./promiseResolvers";
import workerUrl from "./pdfWorker?worker&url";

interface TextChunk {
  items: ReadonlyArray<object>;
}

/** What this module needs of a pdf.js page. */
export interface TextPage {
  streamTextContent(): ReadableStream<TextChunk>;
}

/** A page's text: the items' strings, a line break after each item that ends a line. */
export async function pageText(page: TextPage): Promise<string> {
  const reader = page.streamTextContent().getReader();
  let text = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const item of value.items) {
        if (!("str" in item) || typeof item.str !== "string") continue;
        text += item.str;
        if ("hasEOL" in item && item.hasEOL) text += "\n";
      }
    }
  } finally {
    reader.releaseLock();
  }
  return text.trim();
}

/** Why a PDF's text could not be read, for the user (the error's own words). */
export function pdfFailureCause(error: unknown): string {
  if (error instanceof Error) return error.name && error.name !== "Error" ? `${error.name}: ${error.message}` : error.message;
  return String(error);
}

export async function pdfPageTexts(bytes: Uint8Array): Promise<string[]> {
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  const task = pdfjs.getDocument({
    data: bytes,
    disableFontFace: true,
    useSystemFonts: false,
    enableXfa: false,
    isOffscreenCanvasSupported: false,
    // Missing standard fonts and the like only cost glyph shapes, not text.
    verbosity: pdfjs.VerbosityLevel.ERRORS,
  });
  const doc = await task.promise;
  try {
    const pages: string[] = [];
    for (let n = 1; n <= doc.numPages; n += 1) {
      const page = await doc.getPage(n);
      pages.push(await pageText(page as unknown as TextPage));
      page.cleanup();
    }
    return pages;
  } finally {
    await task.destroy();
  }
}
