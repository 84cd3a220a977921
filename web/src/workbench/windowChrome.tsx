// The title bar's window behaviour: where its controls come from, the
// maximized and focus state, dragging and double-press maximize, and the
// resize edges. In this shell the bootstrap reports no title bar of the
// page's own, so none of it shows unless a host injects its controls.

import { Copy, Minus, Square, X } from "lucide-react";
import { type MouseEvent, type ReactNode, useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { desktopBridge, listenDesktopEvent, useDesktopCapabilities, windowActions } from "../bridge/desktopBridge";
import { IconButton } from "../ui/Button";
import {
  classifyPress,
  isInteractiveTarget,
  type Press,
  RESIZE_EDGES,
  TOGGLE_GUARD_MS,
  type WindowControlsApi,
} from "./windowChromeRules";

type HostWindow = Window & {
  __TESSORIC_WINDOW_CONTROLS__?: WindowControlsApi;
  __TESSORIC_DESKTOP_TITLEBAR_AVAILABLE__?: unknown;
  __TESSORIC_WINDOW_MAXIMIZED__?: unknown;
  __TESSORIC_SNAP_MAXIMIZE_STATE__?: { hovered?: unknown; pressed?: unknown };
};

const host = () => window as HostWindow;

function subscribeTitlebarReady(listener: () => void): () => void {
  window.addEventListener("tessoric:desktop-titlebar-ready", listener);
  return () => window.removeEventListener("tessoric:desktop-titlebar-ready", listener);
}

const readHostControls = () => {
  const controls = host().__TESSORIC_WINDOW_CONTROLS__;
  return controls && typeof controls === "object" ? controls : null;
};
const readHostAvailable = () => host().__TESSORIC_DESKTOP_TITLEBAR_AVAILABLE__ === true;

/** The controls the title bar uses, or null when it shows none. */
function useControls(override: WindowControlsApi | null | undefined): WindowControlsApi | null {
  const capabilities = useDesktopCapabilities();
  const hostControls = useSyncExternalStore(subscribeTitlebarReady, readHostControls, () => null);
  const hostAvailable = useSyncExternalStore(subscribeTitlebarReady, readHostAvailable, () => false);
  if (override !== undefined) return override;
  const available = (desktopBridge.isDesktop() && capabilities.titlebar) || (hostAvailable && hostControls !== null);
  if (!available) return null;
  return hostControls ?? windowActions;
}

export interface WindowChrome {
  controls: WindowControlsApi | null;
  maximized: boolean;
  focused: boolean;
  snap: { hovered: boolean; pressed: boolean };
  toggleMaximize(): void;
  onMouseDown(event: MouseEvent): void;
  onDoubleClick(event: MouseEvent): void;
  resizeEdges: ReactNode;
  setSnap(snap: { hovered: boolean; pressed: boolean }): void;
}

const ignore = (value: unknown) => {
  if (value && typeof (value as Promise<unknown>).then === "function") (value as Promise<unknown>).then(undefined, () => {});
};

export function useWindowChrome(override?: WindowControlsApi | null): WindowChrome {
  const controls = useControls(override);
  const [maximized, setMaximized] = useState<boolean>(() =>
    desktopBridge.isDesktop() ? desktopBridge.getMaximized() : host().__TESSORIC_WINDOW_MAXIMIZED__ === true,
  );
  const [focused, setFocused] = useState<boolean>(() => (typeof document.hasFocus === "function" ? document.hasFocus() : true));
  const [snap, setSnap] = useState(() => {
    const s = desktopBridge.isDesktop() ? desktopBridge.getSnapState() : host().__TESSORIC_SNAP_MAXIMIZE_STATE__;
    return { hovered: s?.hovered === true, pressed: s?.pressed === true };
  });
  const lastPress = useRef<Press | null>(null);
  const lastToggle = useRef(-Infinity);

  useEffect(() => {
    if (!controls) {
      setSnap({ hovered: false, pressed: false });
      return;
    }
    let live = true;
    if (controls.isMaximized) {
      Promise.resolve()
        .then(() => controls.isMaximized?.())
        .then((value) => {
          if (live && typeof value === "boolean") setMaximized(value);
        })
        .catch(() => {});
    }
    const onState = (payload: unknown) => {
      const p = payload as { maximized?: unknown; focused?: unknown } | null;
      if (typeof p?.maximized === "boolean") setMaximized(p.maximized);
      if (typeof p?.focused === "boolean") setFocused(p.focused);
    };
    const onSnap = (payload: unknown) => {
      const p = payload as { hovered?: unknown; pressed?: unknown } | null;
      setSnap({ hovered: p?.hovered === true, pressed: p?.pressed === true });
    };
    const stopState = listenDesktopEvent("desktop:window-state", onState);
    const stopSnap = listenDesktopEvent("desktop:snap-maximize-state", onSnap);
    const onHostState = (event: Event) => onState((event as CustomEvent).detail);
    const onHostSnap = (event: Event) => onSnap((event as CustomEvent).detail);
    const onFocus = () => setFocused(true);
    const onBlur = () => {
      setFocused(false);
      setSnap({ hovered: false, pressed: false });
    };
    window.addEventListener("tessoric:window-state", onHostState);
    window.addEventListener("tessoric:snap-maximize-state", onHostSnap);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      live = false;
      stopState();
      stopSnap();
      window.removeEventListener("tessoric:window-state", onHostState);
      window.removeEventListener("tessoric:snap-maximize-state", onHostSnap);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  }, [controls]);

  // The document carries the focus state while the title bar has controls.
  useEffect(() => {
    const root = document.documentElement;
    if (controls) root.setAttribute("data-window-focused", String(focused));
    return () => root.removeAttribute("data-window-focused");
  }, [controls, focused]);

  const toggleMaximize = useCallback(() => {
    if (!controls) return;
    const now = performance.now();
    if (now - lastToggle.current < TOGGLE_GUARD_MS) return;
    lastToggle.current = now;
    Promise.resolve()
      .then(() => controls.toggleMaximize())
      .then((value) => {
        if (typeof value === "boolean") setMaximized(value);
      })
      .catch(() => {});
  }, [controls]);

  const onMouseDown = useCallback(
    (event: MouseEvent) => {
      if (!controls || event.button !== 0 || isInteractiveTarget(event.target)) return;
      const { action, remember } = classifyPress(lastPress.current, {
        time: event.timeStamp,
        screenX: event.screenX,
        screenY: event.screenY,
        detail: event.detail,
      });
      lastPress.current = remember;
      if (action === "toggle") toggleMaximize();
      else {
        try {
          ignore(controls.startDragging());
        } catch {
          // The window stays where it is.
        }
      }
    },
    [controls, toggleMaximize],
  );

  const onDoubleClick = useCallback(
    (event: MouseEvent) => {
      if (!controls || isInteractiveTarget(event.target)) return;
      toggleMaximize();
    },
    [controls, toggleMaximize],
  );

  const resizeEdges =
    controls && !maximized && controls.startResizeDragging ? (
      <div aria-hidden="true">
        {RESIZE_EDGES.map(({ edge, direction }) => (
          <div
            key={edge}
            data-edge={edge}
            data-no-window-drag="true"
            className={EDGE_CLASS[edge]}
            onMouseDown={(event) => {
              if (event.button !== 0) return;
              event.preventDefault();
              event.stopPropagation();
              try {
                ignore(controls.startResizeDragging?.(direction));
              } catch {
                // Nothing to undo.
              }
            }}
          />
        ))}
      </div>
    ) : null;

  return { controls, maximized, focused, snap, toggleMaximize, onMouseDown, onDoubleClick, resizeEdges, setSnap };
}

const EDGE_CLASS: Record<string, string> = {
  n: "fixed inset-x-2 top-0 z-50 h-1 cursor-n-resize",
  s: "fixed inset-x-2 bottom-0 z-50 h-1 cursor-s-resize",
  w: "fixed inset-y-2 left-0 z-50 w-1 cursor-w-resize",
  e: "fixed inset-y-2 right-0 z-50 w-1 cursor-e-resize",
  nw: "fixed left-0 top-0 z-50 size-2 cursor-nw-resize",
  ne: "fixed right-0 top-0 z-50 size-2 cursor-ne-resize",
  sw: "fixed bottom-0 left-0 z-50 size-2 cursor-sw-resize",
  se: "fixed bottom-0 right-0 z-50 size-2 cursor-se-resize",
};

export function WindowControls({ chrome }: { chrome: WindowChrome }) {
  const controls = chrome.controls;
  if (!controls) return null;
  const call = (fn: () => unknown) => () => {
    try {
      ignore(fn());
    } catch {
      // Ignored: the window keeps its state.
    }
  };
  const maximizeLabel = chrome.maximized ? "向下还原" : "最大化";
  return (
    <div role="group" aria-label="窗口控制" className="ml-1 flex items-center">
      <IconButton label="最小化" onClick={call(() => controls.minimize())}>
        <Minus />
      </IconButton>
      <IconButton
        label={maximizeLabel}
        data-tessoric-snap-maximize="true"
        data-snap-hovered={chrome.snap.hovered ? "true" : undefined}
        data-snap-pressed={chrome.snap.hovered && chrome.snap.pressed ? "true" : undefined}
        onClick={chrome.toggleMaximize}
      >
        {chrome.maximized ? <Copy /> : <Square />}
      </IconButton>
      <IconButton label="关闭窗口" onClick={call(() => controls.close())} className="hover:bg-danger hover:text-accent-fg">
        <X />
      </IconButton>
    </div>
  );
}
