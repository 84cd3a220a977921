// The workbench once the boot gate lets it show: title bar, sidebar, the
// route's screen, banners and the shared dialogs, with the workbench context
// around all of it.

import { type ReactNode, useEffect, useMemo, useRef } from "react";
import type { ApiClient } from "../api";
import { SubmissionDefaultsContext } from "../api/useSubmission";
import { BrandMark } from "../boot/BrandMark";
import { startWorkbenchReadiness } from "../boot/readiness";
import { desktopBridge } from "../bridge/desktopBridge";
import { DRAFT_KINDS, type DraftKind } from "../drafts/draftKinds";
import { draftStore, registerDraftPendingWork } from "../drafts/draftStore";
import { registerPendingImportWork } from "../materials/pendingImports";
import type { ConnectionState } from "../connection/connectionState";
import { AttentionWatcher } from "../preferences/AttentionWatcher";
import { DropOverlay } from "../preferences/DropOverlay";
import { BrowserConnectScreen } from "./ConnectScreen";
import { WorkbenchContext } from "./context";
import { WorkbenchFrame } from "./WorkbenchFrame";
import { useWorkbenchShell } from "./useWorkbenchShell";
import type { WorkRegistry } from "./workRegistry";

export interface WorkbenchAppProps {
  desktop: boolean;
  token: string;
  client: ApiClient;
  shellState: ConnectionState | null;
  /** Stores a new key (browser mode) and reconnects. */
  onConnect(token: string): void;
  /** Bumped to read the project list again with the same key. */
  reloadKey: number;
  work?: WorkRegistry;
}

export function WorkbenchApp({ desktop, token, client, shellState, onConnect, reloadKey, work }: WorkbenchAppProps) {
  const recovering = shellState?.state === "recovering";
  const shell = useWorkbenchShell({ client, desktop, token, recovering, work });
  const readinessStarted = useRef(false);
  const connectionError = !shell.loaded && shell.status !== "connecting" && !!shell.lastError;

  useEffect(() => {
    if (reloadKey > 0) void shell.readProjects();
    // Only a new reload request reads again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadKey]);

  useEffect(() => {
    if (readinessStarted.current) return;
    if (!((shell.loaded && !shell.autoOpening) || connectionError)) return;
    readinessStarted.current = true;
    startWorkbenchReadiness(desktop);
  }, [shell.loaded, shell.autoOpening, connectionError, desktop]);

  let body: ReactNode;
  if (!shell.loaded) {
    if ((desktop || desktopBridge.desktopFeaturesAvailable()) && !connectionError) {
      body = <div aria-busy="true" className="min-h-screen bg-canvas" />;
    } else if (token && shell.status === "connecting") {
      body = (
        <div aria-busy="true" aria-label="正在连接 Tessoric 本地服务" className="flex min-h-screen items-center justify-center gap-3 bg-canvas text-fg-muted">
          <BrandMark className="size-8 animate-pulse" />
          <span className="text-sm">正在连接 Tessoric 本地服务</span>
        </div>
      );
    } else {
      body = (
        <BrowserConnectScreen
          hasToken={!!token}
          busy={shell.status === "connecting" && !!token}
          error={shell.lastError}
          onConnect={onConnect}
          onRecheck={() => void shell.readProjects()}
        />
      );
    }
  } else {
    body = <WorkbenchFrame shell={shell} shellState={shellState} onConnect={onConnect} />;
  }

  const { onFailure, work: registry } = shell.context;
  // Unsaved drafts of every conversation count as pending work whichever route is on show
  // and whether or not a conversation is open: the exit and the browser's unload ask first.
  useEffect(() => {
    const offs = (Object.keys(DRAFT_KINDS) as DraftKind[]).map((kind) => registerDraftPendingWork(draftStore, kind, registry.register));
    // So does a material import whose outcome is uncertain, after its screen was left.
    offs.push(registerPendingImportWork(registry.register));
    return () => offs.forEach((off) => off());
  }, [registry]);
  const submissionDefaults = useMemo(() => ({ onFailure, registerWork: registry.register }), [onFailure, registry]);

  return (
    <WorkbenchContext.Provider value={shell.context}>
      <SubmissionDefaultsContext.Provider value={submissionDefaults}>
        {body}
        {shell.loaded && <AttentionWatcher />}
        {shell.loaded && <DropOverlay />}
      </SubmissionDefaultsContext.Provider>
    </WorkbenchContext.Provider>
  );
}
