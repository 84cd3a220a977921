// Shows the toast queue in the bottom-right corner, above the areas toasts
// keep clear of (./toastPlacement.ts). The last mounted host
// shows the toasts (a screen may mount its own); a fallback host shows them
// only when no other host is mounted.

import { AlertCircle, CheckCircle2, Copy, Info, TriangleAlert, X } from "lucide-react";
import { type RefObject, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { cn } from "../ui/cn";
import { Spinner } from "../ui/Spinner";
import { type Toast, toastStore } from "./index";
import { TOAST_BASE_BOTTOM, TOAST_CLEAR_ATTRIBUTE, TOAST_RIGHT, toastBottom } from "./toastPlacement";

const TONE_ICON = {
  info: <Info className="text-info" />,
  success: <CheckCircle2 className="text-success" />,
  warning: <TriangleAlert className="text-warning" />,
  error: <AlertCircle className="text-danger" />,
};

function ToastCard({ toast }: { toast: Toast }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    if (!toast.detail) return;
    navigator.clipboard?.writeText(toast.detail).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <div
      role={toast.tone === "error" ? "alert" : "status"}
      data-toast-id={toast.id}
      data-tone={toast.tone}
      className={cn(
        "pointer-events-auto flex w-[min(92vw,360px)] items-start gap-2.5 rounded-lg border border-line bg-raised px-3 py-2.5 text-[13px] text-fg shadow-pop [&_svg]:size-4 [&_svg]:shrink-0",
        toast.leaving ? "toast-leave" : "toast-enter",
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
  const bottom = useClearBottom(stack, visible ? toasts : null);
  if (!visible || toasts.length === 0) return null;
  return (
    <section
      ref={stack}
      aria-label="通知"
      className="pointer-events-none fixed z-[60] flex flex-col items-end gap-2"
      style={{ bottom, right: TOAST_RIGHT }}
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.id} toast={toast} />
      ))}
    </section>
  );
}

/** The stack's bottom offset, kept clear of the marked areas as they and the window change size. */
function useClearBottom(stack: RefObject<HTMLElement | null>, toasts: readonly Toast[] | null): number {
  const [bottom, setBottom] = useState(TOAST_BASE_BOTTOM);
  const shown = toasts !== null && toasts.length > 0;
  useLayoutEffect(() => {
    if (!shown) return;
    const place = () => {
      const element = stack.current;
      if (!element) return;
      const areas = [...document.querySelectorAll(`[${TOAST_CLEAR_ATTRIBUTE}]`)].map((area) => area.getBoundingClientRect());
      const size = element.getBoundingClientRect();
      setBottom(toastBottom({ width: window.innerWidth, height: window.innerHeight }, { width: size.width, height: size.height }, areas));
    };
    place();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    if (observer) {
      if (stack.current) observer.observe(stack.current);
      for (const area of document.querySelectorAll(`[${TOAST_CLEAR_ATTRIBUTE}]`)) observer.observe(area);
    }
    window.addEventListener("resize", place);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", place);
    };
  }, [stack, toasts, shown]);
  return bottom;
}
