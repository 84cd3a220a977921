// Document visibility, window focus and animation frames, behind one small
// interface so that tests can drive them.

export interface PageSignals {
  isVisible(): boolean;
  onVisibilityChange(listener: () => void): () => void;
  onFocus(listener: () => void): () => void;
  nextFrame(callback: () => void): () => void;
}

export const browserSignals: PageSignals = {
  isVisible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
  onVisibilityChange(listener) {
    if (typeof document === "undefined") return () => undefined;
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
  onFocus(listener) {
    if (typeof window === "undefined") return () => undefined;
    window.addEventListener("focus", listener);
    return () => window.removeEventListener("focus", listener);
  },
  nextFrame(callback) {
    if (typeof requestAnimationFrame === "function") {
      const handle = requestAnimationFrame(() => callback());
      return () => cancelAnimationFrame(handle);
    }
    const timer = setTimeout(callback, 16);
    return () => clearTimeout(timer);
  },
};

/** A hand-driven stand-in for tests and tools. */
export function manualSignals(visible = true) {
  let shown = visible;
  const visibility = new Set<() => void>();
  const focus = new Set<() => void>();
  const frames = new Set<() => void>();
  const signals: PageSignals & {
    setVisible(next: boolean): void;
    focus(): void;
    runFrames(): void;
  } = {
    isVisible: () => shown,
    onVisibilityChange(listener) {
      visibility.add(listener);
      return () => visibility.delete(listener);
    },
    onFocus(listener) {
      focus.add(listener);
      return () => focus.delete(listener);
    },
    nextFrame(callback) {
      frames.add(callback);
      return () => frames.delete(callback);
    },
    setVisible(next) {
      shown = next;
      for (const l of [...visibility]) l();
    },
    focus() {
      for (const l of [...focus]) l();
    },
    runFrames() {
      const due = [...frames];
      frames.clear();
      for (const f of due) f();
    },
  };
  return signals;
}
