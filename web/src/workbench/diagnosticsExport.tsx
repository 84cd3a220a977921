// The workbench's export of the open project's redacted diagnostics: one state
// shared by the title bar's banner, the palette and the settings' service panel.

import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { toApiError } from "../api";
import { useWorkbench } from "./context";
import { download } from "./conversationActions";
import { diagnosticsFileName } from "./formats";

export type DiagnosticsState = { state: "busy" | "done" | "error"; message?: string } | null;

export interface DiagnosticsExport {
  state: DiagnosticsState;
  run(): Promise<void>;
  dismiss(): void;
}

const DiagnosticsExportContext = createContext<DiagnosticsExport | null>(null);

export function useDiagnosticsExport(): DiagnosticsExport | null {
  return useContext(DiagnosticsExportContext);
}

/** The banner's text for an export's state. */
export function diagnosticsText(state: NonNullable<DiagnosticsState>): string {
  if (state.state === "busy") return "正在准备脱敏诊断…";
  if (state.state === "done") return "已交给浏览器下载脱敏诊断。";
  return state.message || "导出失败。";
}

/** The export of the workbench's open project, for the frame that shows its banner. */
export function useWorkbenchDiagnosticsExport(): DiagnosticsExport {
  const { project, serviceClient, onFailure } = useWorkbench();
  const [state, setState] = useState<DiagnosticsState>(null);
  const projectId = project?.projectId ?? null;
  const run = useCallback(async () => {
    if (!projectId) return;
    setState({ state: "busy" });
    try {
      const reply = await serviceClient.projectDiagnostics(projectId);
      download(diagnosticsFileName(new Date()), JSON.stringify(reply, null, 2), "application/json");
      setState({ state: "done" });
    } catch (error) {
      // Only a refused key or a lost service concern the connection; a failed export is told in its banner.
      const api = toApiError(error);
      if (api.status === 401 || api.status === 0) onFailure(error);
      setState({ state: "error", message: api.message });
    }
  }, [projectId, serviceClient, onFailure]);
  const dismiss = useCallback(() => setState(null), []);
  return useMemo(() => ({ state, run, dismiss }), [state, run, dismiss]);
}

export function DiagnosticsExportProvider({ value, children }: { value: DiagnosticsExport; children: ReactNode }) {
  return <DiagnosticsExportContext.Provider value={value}>{children}</DiagnosticsExportContext.Provider>;
}
