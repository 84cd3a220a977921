// Small text rules shared by the library's editors.

const encoder = new TextEncoder();

export const utf8Bytes = (text: string) => encoder.encode(text).length;

/** C0 and C1 control characters and DEL. */
export const hasControl = (text: string) => /[\u0000-\u001f\u007f-\u009f]/.test(text);

/** Control characters other than tab, line feed and carriage return. */
export const hasControlExceptBreaks = (text: string) => /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/.test(text);

export const hasEdgeSpace = (text: string) => text !== text.trim();

/** A display name: not empty, no white space at its ends, no control characters, within `maxBytes`. */
export function nameAcceptable(name: string, maxBytes = Infinity): boolean {
  return name !== "" && !hasEdgeSpace(name) && !hasControl(name) && utf8Bytes(name) <= maxBytes;
}

export const sameName = (a: string, b: string) => a.toLocaleLowerCase() === b.toLocaleLowerCase();
