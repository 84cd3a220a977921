// The page's answer to the shell's close requests: a modal that offers to
// minimize to the tray, quit, or cancel, acknowledged and answered through the
// bridge. A native <dialog> gives modality and focus handling without any
// injected style element, which the page's policy would refuse.

import { type KeyboardEvent, useCallback, useEffect, useRef, useState } from "react";
import { desktopCommands, listenDesktopEvent } from "../bridge/desktopBridge";
import {
  CLOSE_TEXTS,
  type CloseAction,
  type CloseDecision,
  type CloseRequest,
  DecidedRequests,
  cancelledRequestId,
  parseCloseRequest,
} from "./closeRequests";

export interface CloseRequestDialogProps {
  onRequest?(requestId: string): void;
  onDecision?(decision: CloseDecision): void;
}

interface Current {
  request: CloseRequest;
  fromShell: boolean;
}

interface HostCloseApi {
  request(payload: unknown): { accepted: boolean };
  status(requestId: string): { state: "idle" } | { state: "pending" } | { state: "decided"; action: CloseAction; remember: boolean };
  cancel(requestId: string): void;
}

declare global {
  interface Window {
    __TESSORIC_DESKTOP_CLOSE__?: HostCloseApi;
  }
}

export function CloseRequestDialog({ onRequest, onDecision }: CloseRequestDialogProps) {
  const [current, setCurrent] = useState<Current | null>(null);
  const [remember, setRemember] = useState(false);
  const decided = useRef(new DecidedRequests());
  const acknowledged = useRef(new Set<string>());
  const currentRef = useRef<Current | null>(null);
  const callbacks = useRef({ onRequest, onDecision });
  callbacks.current = { onRequest, onDecision };
  const dialogRef = useRef<HTMLDialogElement>(null);
  const firstFocus = useRef<HTMLButtonElement>(null);

  const show = useCallback((next: Current | null) => {
    currentRef.current = next;
    setCurrent(next);
    if (!next) setRemember(false);
  }, []);

  const offer = useCallback(
    (request: CloseRequest, fromShell: boolean): boolean => {
      if (decided.current.has(request.requestId)) return false;
      show({ request, fromShell });
      callbacks.current.onRequest?.(request.requestId);
      return true;
    },
    [show],
  );

  const cancelById = useCallback(
    (id: string) => {
      const shown = currentRef.current;
      if (shown && (id === "" || id === shown.request.requestId)) show(null);
    },
    [show],
  );

  useEffect(() => {
    const offRequested = listenDesktopEvent("desktop:close-requested", (payload) => {
      const request = parseCloseRequest(payload);
      if (request) offer(request, true);
    });
    const offCancelled = listenDesktopEvent("desktop:close-cancelled", (payload) => {
      const id = cancelledRequestId(payload);
      if (id !== null) cancelById(id);
    });
    return () => {
      offRequested();
      offCancelled();
    };
  }, [offer, cancelById]);

  useEffect(() => {
    if (window.__TESSORIC_DESKTOP_CLOSE__) return;
    const api: HostCloseApi = {
      request(payload) {
        const request = parseCloseRequest(payload);
        return { accepted: request !== null && offer(request, false) };
      },
      status(requestId) {
        const row = decided.current.get(requestId);
        if (row) return { ...row };
        return currentRef.current?.request.requestId === requestId ? { state: "pending" } : { state: "idle" };
      },
      cancel(requestId) {
        cancelById(typeof requestId === "string" ? requestId.trim() : "");
      },
    };
    Object.defineProperty(window, "__TESSORIC_DESKTOP_CLOSE__", {
      value: api,
      configurable: true,
      enumerable: false,
      writable: true,
    });
    return () => {
      if (window.__TESSORIC_DESKTOP_CLOSE__ === api) delete window.__TESSORIC_DESKTOP_CLOSE__;
    };
  }, [offer, cancelById]);

  // Acknowledge a shell request once, when it is first shown.
  useEffect(() => {
    if (!current?.fromShell) return;
    const id = current.request.requestId;
    if (acknowledged.current.has(id)) return;
    acknowledged.current.add(id);
    desktopCommands.ackClose(id);
  }, [current]);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (current) {
      if (!dialog.open) {
        if (typeof dialog.showModal === "function") dialog.showModal();
        else dialog.setAttribute("open", "");
      }
      firstFocus.current?.focus();
    } else if (dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [current]);

  const decide = (action: CloseAction) => {
    const shown = currentRef.current;
    if (!shown) return;
    const decision: CloseDecision = {
      requestId: shown.request.requestId,
      action,
      remember: action === "cancel" ? false : remember,
    };
    decided.current.record(decision);
    show(null);
    callbacks.current.onDecision?.(decision);
    if (shown.fromShell) desktopCommands.respondClose(decision.requestId, decision.action, decision.remember);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (event.nativeEvent.isComposing || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    decide("cancel");
  };

  const request = current?.request;
  const tray = request?.trayAvailable ?? false;
  const primary = "rounded-lg bg-slate-900 px-3 py-1.5 text-sm text-white dark:bg-zinc-100 dark:text-zinc-900";
  const secondary = "rounded-lg border border-slate-300 px-3 py-1.5 text-sm dark:border-zinc-700";

  return (
    <dialog
      ref={dialogRef}
      aria-labelledby="close-dialog-title"
      aria-describedby="close-dialog-description"
      onKeyDown={onKeyDown}
      onCancel={(event) => event.preventDefault()}
      className="m-auto w-full max-w-md rounded-2xl border border-slate-200 bg-white p-6 text-slate-900 shadow-xl backdrop:bg-black/40 dark:border-zinc-800 dark:bg-zinc-900 dark:text-zinc-100"
    >
      {request && (
        <form
          method="dialog"
          onSubmit={(event) => {
            event.preventDefault();
            if (tray) decide("tray");
          }}
        >
          <h2 id="close-dialog-title" className="text-base font-semibold">
            {CLOSE_TEXTS.title}
          </h2>
          <p id="close-dialog-description" className="mt-2 text-sm text-slate-600 dark:text-zinc-300">
            {request.ownership === "owned" ? CLOSE_TEXTS.owned : CLOSE_TEXTS.attached}
          </p>
          {request.activeAgents > 0 && (
            <p className="mt-2 text-sm text-amber-700 dark:text-amber-300">{CLOSE_TEXTS.agents(request.activeAgents)}</p>
          )}
          <label className="mt-4 flex items-center gap-2 text-sm">
            <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
            {CLOSE_TEXTS.remember}
          </label>
          <div className="mt-6 flex justify-end gap-2">
            <button type="button" ref={tray ? undefined : firstFocus} className={secondary} onClick={() => decide("cancel")}>
              {CLOSE_TEXTS.cancel}
            </button>
            <button type="button" data-primary={tray ? undefined : "true"} className={tray ? secondary : primary} onClick={() => decide("quit")}>
              {CLOSE_TEXTS.quit}
            </button>
            {tray && (
              <button type="submit" ref={firstFocus} data-primary="true" className={primary}>
                {CLOSE_TEXTS.tray}
              </button>
            )}
          </div>
        </form>
      )}
    </dialog>
  );
}
