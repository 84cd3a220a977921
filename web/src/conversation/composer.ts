// Rules of the composer's text: the length limit, what a paste becomes, side
// questions, and what a key press in the composer means.

export const COMPOSER_LIMIT = 16000;
export const LONG_PASTE = 8000;
export const CROWDED_PASTE = 2000;
export const CROWDED_TOTAL = 14000;

/** The text cut to the composer's limit. */
export function clampComposer(text: string): string {
  return text.length > COMPOSER_LIMIT ? text.slice(0, COMPOSER_LIMIT) : text;
}

/** `insert` put in place of the selection, the result cut to the limit; the caret lands after the insertion. */
export function insertText(text: string, insert: string, start: number, end = start): { text: string; caret: number } {
  const next = clampComposer(text.slice(0, start) + insert + text.slice(end));
  return { text: next, caret: Math.min(start + insert.length, next.length) };
}

/**
 * Whether pasted plain text is attached as a text file instead of inserted: at least 8000
 * characters, or at least 2000 when the composer would exceed 14000.
 */
export function pasteAsAttachment(current: string, pasted: string, selectionLength = 0): boolean {
  if (pasted.length >= LONG_PASTE) return true;
  return pasted.length >= CROWDED_PASTE && current.length - selectionLength + pasted.length > CROWDED_TOTAL;
}

function hhmmss(now: Date): string {
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, "0")).join("");
}

export function pastedTextName(now: Date = new Date()): string {
  return `pasted-text-${hhmmss(now)}.txt`;
}

export function pastedTextToast(length: number): string {
  return `粘贴内容较长（${length} 字），已转为文本附件`;
}

export type SideQuestion = { kind: "none" } | { kind: "panel" } | { kind: "ask"; question: string };

const BTW = /^\/btw(?:$|\s)/;

/** "/btw" alone (or followed only by whitespace) opens the panel; "/btw" and a question asks it. */
export function parseSideQuestion(text: string): SideQuestion {
  if (!BTW.test(text)) return { kind: "none" };
  const question = text.slice(4).trim();
  return question ? { kind: "ask", question } : { kind: "panel" };
}

/** Whether the composer shows the side-question cue. */
export const startsWithBtw = (text: string): boolean => text.startsWith("/btw");

export function withBtwPrefix(text: string): string {
  return startsWithBtw(text) ? text : clampComposer(`/btw ${text}`);
}

export function withoutBtwPrefix(text: string): string {
  return text.replace(/^\/btw\s?/, "");
}

export interface KeyInfo {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  isComposing?: boolean;
  keyCode?: number;
}

export type ComposerKeyAction =
  | "send"
  | "newline"
  | "history"
  | "modelPicker"
  | "cycleEffort"
  | "toggleMode"
  | "menuUp"
  | "menuDown"
  | "menuPick"
  | "menuClose"
  | "pageUp"
  | "pageDown"
  | null;

/** What a key press in the composer does; `mac` picks Command over Control as the modifier. */
export function composerKey(event: KeyInfo, menuOpen: boolean, mac = false): ComposerKeyAction {
  if (event.isComposing || event.keyCode === 229) return null;
  const modifier = mac ? !!event.metaKey && !event.ctrlKey : !!event.ctrlKey && !event.metaKey;
  if (menuOpen) {
    if (event.key === "ArrowUp") return "menuUp";
    if (event.key === "ArrowDown") return "menuDown";
    if ((event.key === "Enter" && !event.shiftKey) || event.key === "Tab") return "menuPick";
    if (event.key === "Escape") return "menuClose";
  }
  if (modifier && !event.altKey) {
    const key = event.key.toLowerCase();
    if (!event.shiftKey && key === "r") return "history";
    if (event.shiftKey && key === "m") return "modelPicker";
    if (event.shiftKey && key === "e") return "cycleEffort";
    if (event.shiftKey && key === "a") return "toggleMode";
  }
  if (event.key === "Enter") {
    if (event.shiftKey) return "newline";
    if (event.altKey || event.ctrlKey || event.metaKey) return null;
    return "send";
  }
  if (event.key === "PageUp") return "pageUp";
  if (event.key === "PageDown") return "pageDown";
  return null;
}

/** The trigger under the caret: "/" at the start or after whitespace, or "@", with the query typed after it. */
export function menuTrigger(text: string, caret: number): { kind: "slash" | "mention"; start: number; query: string } | null {
  const before = text.slice(0, caret);
  // "/" opens its menu at the start or after white space; "@" wherever it is typed ("请@Claude").
  const slash = /(^|\s)\/([^\s/@]*)$/.exec(before);
  if (slash) return { kind: "slash", start: before.length - 1 - slash[2].length, query: slash[2] };
  const mention = /@([^\s/@]*)$/.exec(before);
  if (mention) return { kind: "mention", start: before.length - 1 - mention[1].length, query: mention[1] };
  return null;
}
