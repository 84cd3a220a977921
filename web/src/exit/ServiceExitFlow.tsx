// The provider around the workbench that ends or leaves the companion service
// without losing work: the exit dialog, the read-only saved page with its
// banner and end notice, the away screens, the close dialog, and the exit
// protocol for an injected host. The rules live in exitFlow.ts.

import { createContext, type ReactNode, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { ApiClient } from "../api";
import { desktopBridge, useDesktopFeatures } from "../bridge/desktopBridge";
import { CloseRequestDialog } from "../connection/CloseRequestDialog";
import { connectionStore } from "../connection/connectionStore";
import { Banner } from "../workbench/Banner";
import type { WorkRegistry } from "../workbench/workRegistry";
import { ExitDialog } from "./ExitDialog";
import { AwayScreen } from "./AwayScreen";
import { active as isActive, createExitFlow, type ExitFlow, navigationBlocked, serviceStopped, showsEndNotice, submissionOpen } from "./exitFlow";
import { createExitProtocol } from "./exitProtocol";
import type { WorkKind } from "./exitTypes";
import { Button } from "../ui/Button";

export interface ExitFlowContextValue {
  /** The page may still submit: no exit started, the service not ended, quit not chosen, the page not left. */
  active: boolean;
  serviceEnded: boolean;
  /** The service ended or an exit started here reached "exiting": the page no longer has a service. */
  serviceStopped: boolean;
  endNotice: { dismiss?: () => void } | null;
  openExit(anchor?: HTMLElement | null): void;
  work: WorkRegistry;
  reconnect?: (token: string) => void;
  navigationBlocked: boolean;
}

export const ExitFlowContext = createContext<ExitFlowContextValue | null>(null);

export function useExitFlow(): ExitFlowContextValue | null {
  return useContext(ExitFlowContext);
}

/** Registers work with the exit flow while `active`; cleared when inactive or unmounted. */
export function useExitWork(label: string, kind: WorkKind, active: boolean): void {
  const flow = useExitFlow();
  const [key] = useState(() => `exit-work-${Math.random().toString(36).slice(2)}`);
  const work = flow?.work;
  useEffect(() => {
    work?.work(key, active ? { label, kind } : null);
  }, [work, key, label, kind, active]);
  useEffect(() => () => work?.work(key, null), [work, key]);
}

export interface ServiceExitFlowProps {
  client: ApiClient;
  children: ReactNode;
  reconnect?: (token: string) => void;
  checkOnStart?: boolean;
  /** The workbench's registry; the flow makes its own without one. */
  work?: WorkRegistry;
}

export function ServiceExitFlow(props: ServiceExitFlowProps) {
  // A second provider inside the first passes its children through.
  if (useContext(ExitFlowContext)) return <>{props.children}</>;
  return <ExitFlowProvider {...props} />;
}

function ExitFlowProvider({ client, children, reconnect, checkOnStart, work }: ServiceExitFlowProps) {
  const clientRef = useRef(client);
  clientRef.current = client;
  const features = useDesktopFeatures();
  const featuresRef = useRef(features.available);
  featuresRef.current = features.available;
  const [flow] = useState<ExitFlow>(() =>
    createExitFlow({
      client: () => clientRef.current,
      knownServiceId: () => connectionStore.getSnapshot().serviceId,
      desktopFeatures: () => featuresRef.current,
      setTimer: (callback, ms) => window.setTimeout(callback, ms),
      clearTimer: (handle) => window.clearTimeout(handle as number),
      registry: work,
    }),
  );
  const state = useSyncExternalStore(flow.subscribe, flow.getState, flow.getState);
  const focusBack = useRef<HTMLElement | null>(null);

  useEffect(() => () => flow.dispose(), [flow]);

  // The first status read, when the workbench starts connected.
  const checked = useRef(false);
  useEffect(() => {
    if (!checkOnStart || checked.current) return;
    checked.current = true;
    void flow.readStatus();
  }, [checkOnStart, flow]);

  // The shell's connection states: an ended service, a different one connected.
  useEffect(() => {
    const follow = () => {
      const snapshot = connectionStore.getSnapshot();
      if (snapshot.mode !== "desktop") return;
      const shell = snapshot.desktopState;
      if (shell?.state === "ended") {
        const id = shell.serviceId ?? snapshot.serviceId;
        if (id) flow.serviceEnded(id);
      } else if (shell?.state === "connected") {
        flow.serviceConnected(shell.serviceId);
      }
    };
    follow();
    return connectionStore.subscribe(follow);
  }, [flow]);

  // The exit protocol for an injected host.
  useEffect(() => {
    const protocol = createExitProtocol({
      flowState: flow.getState,
      tell(notice, request) {
        if (notice === "cancelled") {
          flow.setHostRequest(null);
          if (flow.getState().view === "confirm") flow.cancel();
          return;
        }
        flow.setHostRequest(request);
        if (request.serviceEnded) flow.serviceEnded(request.serviceId);
        if (notice === "new" || flow.getState().view !== "confirm") flow.openExit();
      },
      serviceEnded: (serviceId) => flow.serviceEnded(serviceId),
    });
    return protocol.install(window as unknown as Record<string, unknown>);
  }, [flow]);

  // Without desktop features the browser asks before a page with unsaved input unloads.
  useEffect(() => {
    if (features.available) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      const current = flow.getState();
      const unsaved = [...current.work.values()].some((item) => item.kind === "draft" || item.kind === "dialog");
      if (!unsaved && !submissionOpen(current)) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [features.available, flow]);

  const openExit = useMemo(
    () => (anchor?: HTMLElement | null) => {
      focusBack.current = anchor ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
      flow.openExit();
    },
    [flow],
  );

  // Give the focus back when the dialog closes.
  const previousView = useRef(state.view);
  useEffect(() => {
    if (previousView.current === "confirm" && state.view !== "confirm") {
      const target = focusBack.current;
      focusBack.current = null;
      if (target?.isConnected) target.focus();
    }
    previousView.current = state.view;
  }, [state.view]);

  const open = submissionOpen(state);
  const endNotice = showsEndNotice(state);
  const context = useMemo<ExitFlowContextValue>(
    () => ({
      active: isActive(state),
      serviceEnded: state.serviceEnded,
      serviceStopped: serviceStopped(state),
      endNotice: endNotice ? { dismiss: open ? undefined : flow.dismissNotice } : null,
      openExit,
      work: flow.registry,
      reconnect,
      navigationBlocked: navigationBlocked(state),
    }),
    [state, endNotice, open, flow, openExit, reconnect],
  );

  const away = state.view === "left" || state.view === "exited";
  const dialogOpen = state.view === "confirm";
  const savedWhileRunning = state.view === "saved" && !state.serviceEnded;

  return (
    <ExitFlowContext.Provider value={context}>
      <div className={away ? "hidden" : "flex min-h-screen flex-col"} inert={away || dialogOpen}>
        {savedWhileRunning && (
          <Banner tone="warning" action={<Button size="sm" onClick={(e) => openExit(e.currentTarget)}>查看退出状态</Button>}>
            {state.exitStarted ? "后台退出流程已启动，当前页面仅保留内容，不能继续提交。" : "退出请求尚未确认，当前页面保留原内容，请返回核对。"}
          </Banner>
        )}
        {endNotice && (
          <Banner
            tone="info"
            action={
              <span className="flex gap-2">
                <Button size="sm" onClick={(e) => openExit(e.currentTarget)}>
                  查看退出状态
                </Button>
                {!open && (
                  <Button size="sm" variant="ghost" onClick={flow.dismissNotice}>
                    收起提示
                  </Button>
                )}
              </span>
            }
          >
            本地服务已经结束。草稿和当前页面保留。
          </Banner>
        )}
        <div className="flex min-h-0 flex-1 flex-col">{children}</div>
      </div>
      {away && <AwayScreen flow={flow} state={state} />}
      <ExitDialog flow={flow} state={state} open={dialogOpen} canReconnect={!!reconnect} reconnect={reconnect} />
      <CloseRequestDialog onRequest={() => flow.closeRequested()} onDecision={(decision) => flow.closeDecided(decision.action)} />
    </ExitFlowContext.Provider>
  );
}

/** "退出 Tess": the page's own exit, offered only without desktop features. */
export function ExitButton({ className }: { className?: string }) {
  const flow = useExitFlow();
  const features = useDesktopFeatures();
  if (!flow || features.available || desktopBridge.isDesktop()) return null;
  return (
    <Button variant="danger" className={className} onClick={(event) => flow.openExit(event.currentTarget)}>
      退出 Tess
    </Button>
  );
}
