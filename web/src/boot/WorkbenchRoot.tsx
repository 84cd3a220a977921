// The page's root: asks the shell for its bootstrap record, reports early
// readiness for prompts and errors, and puts the boot gate in front of the
// workbench. The token, in both modes, is the connection store's alone: a key
// entered anywhere (the connect screen, "更新连接密钥") goes to the store.

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { serviceClient } from "../api";
import { type Binding, replaceConnection } from "../api/core";
import { currentToken, getConnectionSnapshot, storeToken, takeFragmentToken, useConnection } from "../connection/connectionStore";
import { ServiceExitFlow } from "../exit/ServiceExitFlow";
import { ToastHost } from "../notifications/ToastHost";
import { useAppearanceSync } from "../preferences/useAppearanceSync";
import { ZoomIndicator } from "../preferences/ZoomIndicator";
import { createWorkRegistry } from "../workbench/workRegistry";
import { DesktopBootGate } from "./DesktopBootGate";
import { pageBootstrap } from "./pageBootstrap";
import { reportAppReady } from "./readiness";

// The workbench is its own chunk: the first frame needs only the boot gate and
// the connection. Its download starts with this module, so it is usually in
// by the time the service is connected.
const loadWorkbench = () => import("../workbench/WorkbenchApp");
const workbenchModule = loadWorkbench();
workbenchModule.catch(() => {}); // asked again when first rendered
const WorkbenchApp = lazy(() => workbenchModule.catch(loadWorkbench).then((m) => ({ default: m.WorkbenchApp })));

export function WorkbenchRoot() {
  // Browser mode: a token brought in the address counts from the first render.
  useState(() => getConnectionSnapshot().mode === "browser" && currentToken());
  const snapshot = useConnection();
  const desktop = snapshot.mode === "desktop";
  const [shellVersion, setShellVersion] = useState<string | undefined>(undefined);
  const [reloadKey, setReloadKey] = useState(0);
  const earlyReady = useRef(false);
  const [work] = useState(createWorkRegistry);
  const appearance = useAppearanceSync();
  const token = snapshot.token;
  const client = serviceClient(token, snapshot.apiOrigin);
  // A new key or origin for the service: what was kept to be sent again with
  // the old one (an uncertain write's retry) goes out with this one.
  // A key cleared in between (refused, forgotten) does not break the chain.
  const bound = useRef<Binding>({ token, origin: snapshot.apiOrigin ?? undefined });
  if (token && (bound.current.token !== token || bound.current.origin !== (snapshot.apiOrigin ?? undefined))) {
    const next = { token, origin: snapshot.apiOrigin ?? undefined };
    replaceConnection(bound.current, next);
    bound.current = next;
  }

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    pageBootstrap()
      .then((reply) => {
        if (live && reply && typeof reply.version === "string") setShellVersion(reply.version);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [desktop]);

  const connect = useCallback((next: string) => {
    const trimmed = next.trim();
    // The same key again asks the service again.
    if (trimmed === getConnectionSnapshot().token) setReloadKey((n) => n + 1);
    storeToken(trimmed);
  }, []);

  // Browser mode: a token brought in the URL fragment connects at once.
  useEffect(() => {
    if (desktop) return;
    const check = () => {
      const found = takeFragmentToken();
      if (found) connect(found);
    };
    check();
    window.addEventListener("hashchange", check);
    return () => window.removeEventListener("hashchange", check);
  }, [desktop, connect]);

  // A prompt or an error the workbench would never reach still reveals the window.
  const shellState = snapshot.desktopState?.state;
  useEffect(() => {
    if (!desktop || earlyReady.current) return;
    if (shellState !== "installation_check" && shellState !== "error") return;
    earlyReady.current = true;
    requestAnimationFrame(() => reportAppReady(false));
  }, [desktop, shellState]);

  // The exit flow reads the service's status at start once a connected workbench is there to show it.
  const checkOnStart = !!token && (!desktop || shellState === "connected");

  // The exit flow sits outside the gate so that the close dialog inside it
  // answers the shell even while the gate covers the workbench.
  return (
    <ServiceExitFlow client={client} reconnect={connect} checkOnStart={checkOnStart} work={work}>
      <DesktopBootGate shellVersion={shellVersion}>
        <Suspense fallback={<div aria-busy="true" className="min-h-screen bg-canvas" />}>
          <WorkbenchApp
            desktop={desktop}
            token={token}
            client={client}
            shellState={snapshot.desktopState}
            reloadKey={reloadKey}
            onConnect={connect}
            work={work}
          />
        </Suspense>
        <ZoomIndicator zoom={appearance.zoom} />
        <ToastHost />
      </DesktopBootGate>
    </ServiceExitFlow>
  );
}
