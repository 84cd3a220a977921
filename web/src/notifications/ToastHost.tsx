// Shows the toast queue in the bottom-right corner, off the areas toasts
// keep clear of (./toastPlacement.ts). The last mounted host
// shows the toasts (a screen may mount its own); a fallback host shows them
// only when no other host is mounted. While a modal dialog is open the stack
// is drawn inside it: the rest of the page is inert and under the dialog's
// backdrop, and toasts (their close and copy buttons) must stay in reach, also
// by Tab from the dialog's own controls. Escape on a focused toast closes that
// toast, not the dialog under it; a toast that goes while it holds the focus
// gives it back to the control it came from.

import { AlertCircle, CheckCircle2, Copy, Info, TriangleAlert, X } from "lucide-react";
import { type RefObject, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { cn } from "../ui/cn";
import { Spinner } from "../ui/Spinner";
import { type Toast, toastStore } from "./index";
import { type ClearArea, TOAST_BASE_BOTTOM, TOAST_CLEAR_ATTRIBUTE, TOAST_CLEAR_BESIDE, TOAST_RIGHT, type ToastPlace, toastPlace } from "./toastPlacement";

const TONE_ICON = {
  info: <Info className="text-info" />,
  success: <CheckCircle2 className="text-success" />,
  warning: <TriangleAlert className="text-warning" />,
  error: <AlertCircle className="text-danger" />,
};

/** Whether `element` can take the focus again: still shown, not under a closed dialog or an inert area. */
const focusable = (element: Element | null): element is HTMLElement =>
  element instanceof HTMLElement && element.isConnected && element.closest("[inert], dialog:not([open])") === null;

function ToastCard({ toast, entering, focusOrigin }: { toast: Toast; entering: boolean; focusOrigin: RefObject<Element | null> }) {
  // Decided once: a card drawn again elsewhere (into a dialog) does not enter again.
  const [enters] = useState(entering);
  const [copied, setCopied] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  // Runs before the card leaves the document, while it may still hold the focus.
  useLayoutEffect(
    () => () => {
      if (!card.current?.contains(document.activeElement)) return;
      const origin = focusOrigin.current;
      if (focusable(origin) && !card.current.contains(origin)) origin.focus();
    },
    [focusOrigin],
  );
  const copy = () => {
    if (!toast.detail) return;
    navigator.clipboard?.writeText(toast.detail).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <div
      // An alert drawn again elsewhere (into or out of a dialog) would be read out a second time:
      // there it is a region that still reads out at once what changes in it.
      role={toast.tone === "error" && enters ? "alert" : "status"}
      aria-live={toast.tone === "error" && !enters ? "assertive" : undefined}
      data-toast-id={toast.id}
      data-tone={toast.tone}
      ref={card}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || toast.sticky) return;
        // Kept from the dialog the toast is drawn in, which would close on it.
        event.preventDefault();
        event.stopPropagation();
        toastStore.dismiss(toast.id);
      }}
      className={cn(
        "pointer-events-auto flex w-[min(calc(0.92*var(--toast-room,100vw)),360px)] items-start gap-2.5 rounded-lg border border-line bg-raised px-3 py-2.5 text-[13px] text-fg shadow-pop [&_svg]:size-4 [&_svg]:shrink-0",
        toast.leaving ? "toast-leave" : enters && "toast-enter",
      )}
    >
      <span className="mt-0.5">{toast.sticky ? <Spinner size="sm" className="text-accent" /> : TONE_ICON[toast.tone]}</span>
      <div className="min-w-0 flex-1">
        <p className="whitespace-pre-line break-words leading-snug">{toast.message}</p>
        {toast.detail && (
          <div className="mt-1.5 flex items-start gap-1">
            <p className="min-w-0 flex-1 select-text break-words font-mono text-[11px] leading-snug text-fg-muted">{toast.detail}</p>
            <button
              type="button"
              onClick={copy}
              aria-label={copied ? "已复制详情" : "复制详情"}
              className="rounded p-0.5 text-fg-subtle hover:bg-hover hover:text-fg [&_svg]:size-3.5"
            >
              <Copy />
            </button>
          </div>
        )}
      </div>
      {!toast.sticky && (
        <button
          type="button"
          aria-label="关闭提示"
          onClick={() => toastStore.dismiss(toast.id)}
          className="-mr-1 rounded p-0.5 text-fg-subtle hover:bg-hover hover:text-fg [&_svg]:size-3.5"
        >
          <X />
        </button>
      )}
    </div>
  );
}

export function ToastHost({ fallback = false }: { fallback?: boolean }) {
  const [hostId, setHostId] = useState<number | null>(null);
  useEffect(() => {
    const registration = toastStore.registerHost(fallback);
    setHostId(registration.id);
    return registration.unregister;
  }, [fallback]);
  const toasts = useSyncExternalStore(toastStore.subscribe, toastStore.getSnapshot);
  const active = useSyncExternalStore(toastStore.subscribe, toastStore.activeHost);
  return <ToastList toasts={toasts} visible={hostId !== null && active === hostId} />;
}

function ToastList({ toasts, visible }: { toasts: readonly Toast[]; visible: boolean }) {
  const stack = useRef<HTMLElement>(null);
  const shown = visible && toasts.length > 0;
  const modal = useTopModal(shown);
  const place = useClearPlace(stack, shown ? toasts : null, modal);
  // Toasts already shown do not enter again when the stack moves into or out of a dialog.
  const entered = useRef(new Set<string>());
  // The control the focus came from when it entered the stack.
  const focusOrigin = useRef<Element | null>(null);
  useEffect(() => {
    entered.current = new Set(toasts.map((t) => t.id));
  }, [toasts]);
  if (!shown) return null;
  const list = (
    <section
      ref={stack}
      aria-label="通知"
      className="pointer-events-none fixed z-[60] flex flex-col items-end gap-2"
      style={{ bottom: place.bottom, right: place.right, ["--toast-room" as string]: place.room === undefined ? undefined : `${place.room}px` }}
      onFocus={(event) => {
        const from = event.relatedTarget;
        if (from instanceof Element && !event.currentTarget.contains(from)) focusOrigin.current = from;
      }}
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} entering={!entered.current.has(toast.id)} focusOrigin={focusOrigin} />
      ))}
    </section>
  );
  return modal ? createPortal(list, modal) : list;
}

const isModal = (dialog: Element) => {
  // An engine that cannot tell modal dialogs apart: every open dialog counts.
  const tells = typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("selector(:modal)");
  return !tells || dialog.matches(":modal");
};

/** The modal dialog opened last among those still open, followed while `watching`. */
function useTopModal(watching: boolean): HTMLDialogElement | null {
  const [top, setTop] = useState<HTMLDialogElement | null>(null);
  useLayoutEffect(() => {
    if (!watching || typeof MutationObserver === "undefined") {
      setTop(null);
      return;
    }
    let order: HTMLDialogElement[] = [];
    const update = () => {
      const open = [...document.querySelectorAll<HTMLDialogElement>("dialog[open]")].filter(isModal);
      order = [...order.filter((d) => open.includes(d)), ...open.filter((d) => !order.includes(d))];
      setTop(order.at(-1) ?? null);
    };
    update();
    const observer = new MutationObserver(update);
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["open"] });
    return () => observer.disconnect();
  }, [watching]);
  return top;
}

/**
 * The marked areas in the stack's own pixels (`scale` of them to a window
 * pixel); over a modal dialog only its own count, the page under it being out
 * of reach anyway.
 */
function clearAreas(modal: HTMLElement | null, scale: number): ClearArea[] {
  const marked = [...document.querySelectorAll(`[${TOAST_CLEAR_ATTRIBUTE}]`)].filter((area) => modal === null || modal.contains(area));
  return marked.map((area) => {
    const { left, top, right, bottom } = area.getBoundingClientRect();
    return { left: left / scale, top: top / scale, right: right / scale, bottom: bottom / scale, beside: area.getAttribute(TOAST_CLEAR_ATTRIBUTE) === TOAST_CLEAR_BESIDE };
  });
}

/**
 * Window pixels per pixel of the stack's own styles: more than 1 where a
 * browser tab zooms the page's root (the shell zooms the whole view instead).
 */
function zoomOf(element: HTMLElement): number {
  const drawn = element.getBoundingClientRect().width;
  return element.offsetWidth > 0 && drawn > 0 ? drawn / element.offsetWidth : 1;
}

/**
 * The stack's place, kept clear of the marked areas while they and the window
 * change: a list that re-renders or scrolls under a shown toast moves it again.
 */
function useClearPlace(stack: RefObject<HTMLElement | null>, toasts: readonly Toast[] | null, modal: HTMLElement | null): ToastPlace & { room?: number } {
  const [place, setPlace] = useState<ToastPlace & { room?: number }>({ bottom: TOAST_BASE_BOTTOM, right: TOAST_RIGHT });
  const shown = toasts !== null && toasts.length > 0;
  useLayoutEffect(() => {
    if (!shown) return;
    const measure = () => {
      const element = stack.current;
      if (!element) return;
      // Measured in the stack's own pixels, which its bottom and right are given in.
      const scale = zoomOf(element);
      const size = element.getBoundingClientRect();
      const viewport = { width: window.innerWidth / scale, height: window.innerHeight / scale };
      const stackSize = { width: size.width / scale, height: size.height / scale };
      const next = { ...toastPlace(viewport, stackSize, clearAreas(modal, scale)), room: viewport.width };
      setPlace((current) => (current.bottom === next.bottom && current.right === next.right && current.room === next.room ? current : next));
    };
    measure();
    let frame: number | null = null;
    const later = () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        measure();
      });
    };
    const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    const observeAreas = () => {
      if (!resizes) return;
      resizes.disconnect();
      if (stack.current) resizes.observe(stack.current);
      for (const area of document.querySelectorAll(`[${TOAST_CLEAR_ATTRIBUTE}]`)) resizes.observe(area);
    };
    observeAreas();
    // Areas that appear or go (a list read again after a save) are found again.
    const mutations =
      typeof MutationObserver === "undefined"
        ? null
        : new MutationObserver(() => {
            observeAreas();
            later();
          });
    mutations?.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", later);
    document.addEventListener("scroll", later, true);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      resizes?.disconnect();
      mutations?.disconnect();
      window.removeEventListener("resize", later);
      document.removeEventListener("scroll", later, true);
    };
  }, [stack, toasts, shown, modal]);
  return place;
}
