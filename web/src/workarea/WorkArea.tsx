// The right-hand work area beside the conversation: a row of panel tabs, the
// pane mode, a resize handle, and the chosen panel, loaded on first use and
// kept mounted while another one shows.

import { Columns2, Maximize2, PanelRight, PanelRightClose, SquareSplitHorizontal } from "lucide-react";
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent, type LazyExoticComponent, type PointerEvent } from "react";
import { EmptyState, IconButton, LoadingState, cn } from "../ui";
import { workPanel, workPanels, type WorkPanelProps } from "./registry";
import {
  INITIAL_WORK_AREA,
  PANE_MODE_KEY,
  SAVED_LAYOUT_KEY,
  WIDTH_KEY,
  WIDTH_STEP,
  applyLayout,
  clampWidth,
  readPaneMode,
  readSavedLayout,
  readWidth,
  toggleStudio,
  type PaneMode,
  type WorkAreaState,
  type WorkPanelId,
} from "./workArea";

/** A registered panel's own label; the few not yet registered get theirs here. */
const UNREGISTERED_LABELS: Partial<Record<WorkPanelId, string>> = { team: "团队" };
const panelLabel = (id: WorkPanelId): string => workPanel(id)?.label ?? UNREGISTERED_LABELS[id] ?? id;

const MODES: Array<{ mode: PaneMode; label: string; icon: ComponentType }> = [
  { mode: "dock", label: "停靠布局", icon: PanelRight },
  { mode: "split", label: "左右分屏", icon: Columns2 },
  { mode: "studio", label: "工作室布局", icon: SquareSplitHorizontal },
  { mode: "full", label: "全屏工作区", icon: Maximize2 },
];

const loaded = new Map<WorkPanelId, LazyExoticComponent<ComponentType<WorkPanelProps>>>();
function lazyPanel(id: WorkPanelId) {
  let component = loaded.get(id);
  const entry = workPanel(id);
  if (!component && entry) {
    component = lazy(entry.load);
    loaded.set(id, component);
  }
  return component ?? null;
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function store(key: string, value: string) {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or refused storage keeps the layout for this session only.
  }
}

export interface WorkAreaLayout {
  state: WorkAreaState;
  width: number;
}

export interface WorkAreaProps {
  projectId: string;
  conversationId: string | null;
  /** The conversation route is the one shown: only then are layout requests taken. */
  routeShown: boolean;
  /** The workbench's latest side-layout request. */
  request: { layout: string; seq: number } | null;
  quote(text: string): void;
  onLayout?(layout: WorkAreaLayout): void;
}

/** The area's state and the requests that change it. */
export function useWorkArea(routeShown: boolean, request: { layout: string; seq: number } | null) {
  const [state, setState] = useState<WorkAreaState>(() => ({ ...INITIAL_WORK_AREA, mode: readPaneMode(storage()?.getItem(PANE_MODE_KEY) ?? null) }));
  const [width, setWidth] = useState(() => readWidth(storage()?.getItem(WIDTH_KEY) ?? null));
  const [focusSeq, setFocusSeq] = useState(0);

  const handle = useCallback((layout: string) => {
    setState((current) => {
      const outcome = applyLayout(current, layout);
      if (outcome.kind === "state") return outcome.state;
      if (outcome.kind === "save") store(SAVED_LAYOUT_KEY, outcome.saved);
      if (outcome.kind === "restore") {
        const saved = readSavedLayout(storage()?.getItem(SAVED_LAYOUT_KEY) ?? null);
        if (saved) return { ...current, ...saved, focus: null };
      }
      return current;
    });
    setFocusSeq((n) => n + 1);
  }, []);

  useEffect(() => {
    store(PANE_MODE_KEY, state.mode);
  }, [state.mode]);

  const lastRequest = useRef(0);
  useEffect(() => {
    if (!request || request.seq === lastRequest.current) return;
    lastRequest.current = request.seq;
    handle(request.layout);
  }, [request, handle]);

  useEffect(() => {
    if (!routeShown) return undefined;
    const onLayout = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const layout = typeof detail === "string" ? detail : typeof (detail as { layout?: unknown })?.layout === "string" ? (detail as { layout: string }).layout : null;
      if (layout && applyLayout(INITIAL_WORK_AREA, layout).kind !== "unknown") {
        handle(layout);
        event.preventDefault();
      }
    };
    const onToggle = () => setState((current) => ({ ...current, open: !current.open }));
    const onKey = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.shiftKey && (event.code === "Backslash" || event.key === "|" || event.key === "\\")) {
        event.preventDefault();
        setState(toggleStudio);
      }
    };
    window.addEventListener("tessoric:workspace-layout", onLayout);
    window.addEventListener("tessoric:toggle-context-panel", onToggle);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("tessoric:workspace-layout", onLayout);
      window.removeEventListener("tessoric:toggle-context-panel", onToggle);
      window.removeEventListener("keydown", onKey);
    };
  }, [routeShown, handle]);

  const resize = useCallback((next: number) => {
    const clamped = clampWidth(next);
    setWidth(clamped);
    store(WIDTH_KEY, String(clamped));
  }, []);

  return { state, setState, width, resize, focusSeq, handle };
}

export function WorkArea({
  projectId,
  conversationId,
  area,
  quote,
}: {
  projectId: string;
  conversationId: string | null;
  area: ReturnType<typeof useWorkArea>;
  quote(text: string): void;
}) {
  const { state, setState, width, resize, focusSeq, handle } = area;
  // Panels once shown stay mounted (hidden) so their state survives a switch.
  const [mounted, setMounted] = useState<WorkPanelId[]>([]);
  useEffect(() => {
    if (state.open) setMounted((list) => (list.includes(state.panel) ? list : [...list, state.panel]));
  }, [state.open, state.panel]);

  const tabs = useMemo(() => {
    const registered = workPanels().map((p) => p.id);
    return registered.includes(state.panel) ? registered : [...registered, state.panel];
  }, [state.panel]);

  const drag = useRef<{ x: number; width: number } | null>(null);
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    drag.current = { x: event.clientX, width };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current) resize(drag.current.width + (drag.current.x - event.clientX));
  };
  const onSeparatorKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowLeft") resize(width + WIDTH_STEP);
    else if (event.key === "ArrowRight") resize(width - WIDTH_STEP);
    else return;
    event.preventDefault();
  };

  // Collapsed, the area is hidden rather than removed, so a panel's unsaved work
  // (a diagram being edited, a form being typed) is still there when it opens again.
  if (!state.open && mounted.length === 0) return null;
  const docked = state.mode === "dock";
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.indexOf(state.panel);
    const target: Record<string, number> = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: tabs.length - 1 };
    if (!(event.key in target)) return;
    event.preventDefault();
    const next = tabs[(target[event.key] + tabs.length) % tabs.length];
    setState((current) => ({ ...current, panel: next, focus: null }));
    (event.currentTarget.querySelector(`[data-panel="${next}"]`) as HTMLElement | null)?.focus();
  };

  return (
    <>
      {docked && state.open ? (
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label="调整右侧栏宽度"
          aria-valuenow={width}
          tabIndex={0}
          className="w-1 shrink-0 cursor-col-resize bg-line hover:bg-accent focus-visible:bg-accent"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={() => (drag.current = null)}
          onKeyDown={onSeparatorKey}
        />
      ) : null}
      <aside
        aria-label="右侧工作区"
        hidden={!state.open}
        data-pane-mode={state.mode}
        className={cn("flex min-h-0 min-w-0 flex-col bg-surface", docked ? "shrink-0" : "flex-1", !docked && state.mode !== "full" && "border-l border-line")}
        style={docked ? { width } : undefined}
      >
        {/* Every tab stays in view without scrolling: the tabs wrap onto a
            second line, and the layout buttons onto their own, when the area
            is too narrow for one row. */}
        <div className="flex flex-wrap items-center gap-1 border-b border-line px-2 py-1">
          <div role="tablist" aria-label="工作区面板" className="flex min-w-0 flex-auto flex-wrap gap-0.5" onKeyDown={onTabKey}>
            {tabs.map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                data-panel={id}
                aria-selected={state.panel === id}
                tabIndex={state.panel === id ? 0 : -1}
                className={cn(
                  "rounded-control px-2 py-1 text-[12px] whitespace-nowrap",
                  state.panel === id ? "bg-selected text-fg" : "text-fg-muted hover:bg-hover",
                )}
                onClick={() => setState((current) => ({ ...current, panel: id, focus: null }))}
              >
                {panelLabel(id)}
              </button>
            ))}
          </div>
          <div className="ml-auto flex shrink-0 items-center gap-1">
            {MODES.map(({ mode, label, icon: Icon }) => (
              <IconButton key={mode} label={label} aria-pressed={state.mode === mode} onClick={() => handle(mode)} className={cn(state.mode === mode && "bg-selected")}>
                <Icon />
              </IconButton>
            ))}
            <IconButton label="收起右侧栏" onClick={() => handle("focus")}>
              <PanelRightClose />
            </IconButton>
          </div>
        </div>
        <div className="relative flex min-h-0 flex-1 flex-col">
          {mounted.map((id) => {
            const Panel = lazyPanel(id);
            const visible = state.open && id === state.panel;
            return (
              <div key={id} role="tabpanel" aria-label={panelLabel(id)} hidden={id !== state.panel} className="flex min-h-0 flex-1 flex-col">
                {Panel ? (
                  <Suspense fallback={<LoadingState />}>
                    <Panel
                      projectId={projectId}
                      conversationId={conversationId}
                      visible={visible}
                      focus={{ name: visible ? state.focus : null, seq: focusSeq }}
                      quote={quote}
                      openLayout={handle}
                    />
                  </Suspense>
                ) : (
                  <EmptyState title={panelLabel(id)} description="这个面板将在后续版本中提供。" />
                )}
              </div>
            );
          })}
          {!mounted.includes(state.panel) ? <LoadingState /> : null}
        </div>
      </aside>
    </>
  );
}
