// A stand-in for the workbench screens that come later: it checks that the
// service answers with the current token, shows the connection status, the
// browser-mode connect screen, and reports readiness once it is drawn.

import { useEffect, useRef, useState } from "react";
import { BrandMark } from "../boot/BrandMark";
import { startWorkbenchReadiness } from "../boot/readiness";
import { desktopBridge } from "../bridge/desktopBridge";
import type { ApiClient } from "../api";
import type { ConnectionMode } from "../connection/connectionStore";
import type { ConnectionState } from "../connection/connectionState";
import { BrowserConnectScreen, ConnectForm } from "./ConnectScreen";
import { probeService } from "./serviceProbe";
import { StatusChip } from "./StatusChip";
import type { WorkbenchStatus } from "./statusChip";

export interface WorkbenchPlaceholderProps {
  mode: ConnectionMode;
  token: string;
  apiOrigin: string;
  serviceId: string | null;
  /** The service client for this token and origin. */
  client: ApiClient;
  shellState: ConnectionState | null;
  /** Bumped to check the same token again. */
  reloadKey: number;
  onConnect(token: string): void;
}

export function WorkbenchPlaceholder({ mode, token, apiOrigin, serviceId, client, shellState, reloadKey, onConnect }: WorkbenchPlaceholderProps) {
  const desktop = mode === "desktop";
  const [status, setStatus] = useState<WorkbenchStatus>(token ? "connecting" : "authentication");
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [localReload, setLocalReload] = useState(0);
  const readinessStarted = useRef(false);

  useEffect(() => {
    if (!token) {
      setStatus("authentication");
      return;
    }
    if (desktop && !apiOrigin) return;
    // Also asked again when only the service identity changed (same origin and token).
    let live = true;
    setStatus((current) => (current === "connected" ? current : "connecting"));
    setError(null);
    probeService(() => client.service()).then((result) => {
      if (!live) return;
      setStatus(result.status);
      setError(result.error);
      if (result.status === "connected") setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [desktop, token, apiOrigin, serviceId, client, reloadKey, localReload]);

  useEffect(() => {
    if (readinessStarted.current || !(loaded || error)) return;
    readinessStarted.current = true;
    startWorkbenchReadiness(desktop);
  }, [loaded, error, desktop]);

  if (!loaded) {
    if ((desktop || desktopBridge.desktopFeaturesAvailable()) && !error) {
      return <div aria-busy="true" className="min-h-screen bg-slate-50 dark:bg-zinc-950" />;
    }
    if (token && status === "connecting" && !error) {
      return (
        <div
          aria-busy="true"
          aria-label="正在连接 Tessoric 本地服务"
          className="flex min-h-screen items-center justify-center gap-3 bg-slate-50 text-slate-500 dark:bg-zinc-950 dark:text-zinc-400"
        >
          <BrandMark className="size-8 animate-pulse" />
          <span className="text-sm">正在连接 Tessoric 本地服务</span>
        </div>
      );
    }
    return (
      <BrowserConnectScreen
        hasToken={!!token}
        busy={status === "connecting" && !!token}
        error={error}
        onConnect={onConnect}
        onRecheck={() => setLocalReload((n) => n + 1)}
      />
    );
  }

  return (
    <div className="flex min-h-screen flex-col bg-slate-50 text-slate-900 dark:bg-zinc-950 dark:text-zinc-100">
      <header className="flex items-center gap-3 border-b border-slate-200 px-4 py-2 dark:border-zinc-800">
        <BrandMark className="size-6" />
        <span className="text-sm font-semibold">Tessoric</span>
        <span className="ml-auto">
          <StatusChip status={status} shellState={shellState} />
        </span>
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-4 p-8" data-workbench-placeholder="true">
        {status === "authentication" && !(shellState?.state === "recovering") ? (
          <section aria-labelledby="reconnect-title" className="w-full max-w-md">
            <h2 id="reconnect-title" className="text-base font-semibold">
              重新连接本地服务
            </h2>
            <ConnectForm busy={false} error={error} onConnect={onConnect} />
          </section>
        ) : (
          <button
            type="button"
            onClick={() => setLocalReload((n) => n + 1)}
            className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm dark:border-zinc-700"
          >
            重新检查已有连接
          </button>
        )}
      </main>
    </div>
  );
}
