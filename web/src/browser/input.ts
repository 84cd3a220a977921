// Pointer and keyboard input for the live picture: buttons, modifiers, click
// counts for platforms that do not report them, and which keys go to the page.

export type Button = "left" | "middle" | "right";

export const CLICK_INTERVAL_MS = 450;
export const CLICK_DISTANCE_PX = 8;
export const MOVE_INTERVAL_MS = 32;

export interface ModifierState {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Alt 1, Ctrl 2, Meta 4, Shift 8. */
export function modifierBits(event: ModifierState): number {
  return (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) | (event.shiftKey ? 8 : 0);
}

export function buttonName(button: number): Button | null {
  if (button === 0) return "left";
  if (button === 1) return "middle";
  if (button === 2) return "right";
  return null;
}

/**
 * Counts clicks: the browser's own count when it gives one (1 to 3), else a
 * press of the same button within 450 ms and 8 px of the last one counts one
 * more, up to 3.
 */
export class ClickCounter {
  private last: { button: Button; x: number; y: number; at: number; count: number } | null = null;

  press(button: Button, x: number, y: number, at: number, reported?: number): number {
    let count: number;
    if (reported !== undefined && Number.isInteger(reported) && reported >= 1) {
      count = Math.min(3, reported);
    } else {
      const last = this.last;
      const near =
        last !== null &&
        last.button === button &&
        at - last.at <= CLICK_INTERVAL_MS &&
        at >= last.at &&
        Math.hypot(x - last.x, y - last.y) <= CLICK_DISTANCE_PX;
      count = near ? Math.min(3, last!.count + 1) : 1;
    }
    this.last = { button, x, y, at, count };
    return count;
  }

  /** The count of the press that this release ends. */
  current(): number {
    return this.last?.count ?? 1;
  }
}

/** Wheel deltas in pixels: line mode × 32, page mode × 400. */
export function wheelPixels(delta: number, mode: number): number {
  if (mode === 1) return delta * 32;
  if (mode === 2) return delta * 400;
  return delta;
}

const NAMED_KEYS = new Set([
  " ",
  "Enter",
  "Backspace",
  "Delete",
  "Tab",
  "Escape",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Insert",
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
]);

const LONE_MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "OS", "Hyper", "Super"]);

export interface KeyLike extends ModifierState {
  key: string;
  code: string;
  isComposing?: boolean;
}

export type KeyRoute =
  | { send: { kind: "key"; key: string; code: string; modifiers: number } }
  | { paste: true }
  | null;

/**
 * What a key press in the hidden text field does: sent as a key, left to the
 * field as a paste (Ctrl/Meta+V), or left to the field to become text (null).
 */
export function routeKey(event: KeyLike): KeyRoute {
  if (event.isComposing || event.key === "Process" || event.key === "Dead") return null;
  if (LONE_MODIFIERS.has(event.key)) return null;
  const command = event.ctrlKey || event.metaKey;
  if (command && !event.altKey && event.key.toLowerCase() === "v") return { paste: true };
  if (NAMED_KEYS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) {
    const key = event.key;
    const code = key === " " ? "Space" : event.code;
    return { send: { kind: "key", key, code, modifiers: modifierBits(event) } };
  }
  return null;
}

/**
 * Turns the hidden field's input events into text to send: typed and pasted
 * text as it comes, a composition once when it ends, and not again when the
 * character that ends it arrives as an ordinary input right after.
 */
export class TextRouter {
  private composing = false;
  private committed: string | null = null;

  compositionStart(): void {
    this.composing = true;
    this.committed = null;
  }

  /** The finished composition's text to send (null when empty). */
  compositionEnd(data: string): string | null {
    this.composing = false;
    this.committed = data || null;
    return data ? data : null;
  }

  /** A key press after the composition ended: later input is the user's own again. */
  keyDown(isComposing: boolean): void {
    if (!isComposing && !this.composing) this.committed = null;
  }

  /** An input event of the field; answers the text to send, or null. */
  input(data: string | null, inputType: string, isComposing: boolean): string | null {
    if (this.composing || isComposing || inputType === "insertCompositionText") return null;
    if (!data) return null;
    if (this.committed !== null && (inputType === "insertFromComposition" || data === this.committed)) {
      this.committed = null;
      return null;
    }
    this.committed = null;
    return data;
  }
}

/**
 * Sends input events one after another. Each event waits for the one before
 * it, so a release can never reach the page ahead of its press, nor a key
 * ahead of the text typed before it. A failed send is reported and the queue
 * goes on with the next event.
 */
export class InputQueue {
  private tail: Promise<void> = Promise.resolve();

  constructor(private readonly onError: (error: unknown) => void) {}

  send(deliver: () => Promise<unknown>): Promise<void> {
    this.tail = this.tail.then(
      () => deliver().then(() => undefined, this.onError),
    );
    return this.tail;
  }
}
