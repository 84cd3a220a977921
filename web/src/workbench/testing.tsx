// Test helper for screens: renders a screen inside a workbench context whose
// client sends through a recording transport, in desktop mode (a fake IPC
// object stands in for the shell) or browser mode.
//
//   const view = renderScreen(<TaskForm />, {
//     mode: "desktop",
//     project: { projectId: "p1", conversationId: "c1" },
//     respond: (request) => jsonReply(200, { ok: true }),
//   });
//   await view.findByRole("button", { name: "提交" });
//   expect(view.requests[0].url).toContain("/projects/p1/");

import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import { ApiClient } from "../api";
import { jsonReply, recordingTransport, type Responder } from "../api/testTransport";
import type { ProjectSummary } from "./projects";
import { SubmissionDefaultsContext } from "../api/useSubmission";
import { fakeIpc, type Reply } from "../bridge/fakeIpc";
import { notificationHistory, toast, toastStore } from "../notifications";
import { ToastHost } from "../notifications/ToastHost";
import { TooltipProvider } from "../ui/Tooltip";
import { type OpenProject, WorkbenchContext, type WorkbenchContextValue, type WorkbenchNavigation, type WorkbenchStatus } from "./context";
import { narrowedClient } from "./narrow";
import type { RouteName } from "./routes";
import { createWorkRegistry } from "./workRegistry";
import { AgentConfigClient, AutomationClient, TeamPresetClient } from "../api";

export const TEST_TOKEN = "test-token";
export const TEST_ORIGIN = "http://127.0.0.1:4100";

export interface RenderScreenOptions {
  /** "browser" by default. */
  mode?: "desktop" | "browser";
  /** Answers every request; 200 {} by default. */
  respond?: Responder;
  /** The fake shell's answers to commands (desktop mode). */
  ipcReplies?: Record<string, Reply>;
  /** The open project; none by default. */
  project?: (Partial<OpenProject> & { projectId: string }) | null;
  route?: RouteName;
  status?: WorkbenchStatus;
  /** The project list the screen sees; empty by default. */
  projects?: ProjectSummary[];
  pinned?: string[];
  recent?: string[];
}

type IpcWindow = Window & { __TESSORIC_IPC__?: unknown };

export function renderScreen(ui: ReactElement, options: RenderScreenOptions = {}) {
  const desktop = options.mode === "desktop";
  const ipc = desktop ? fakeIpc(options.ipcReplies) : null;
  const win = window as IpcWindow;
  if (ipc) win.__TESSORIC_IPC__ = ipc.ipc;
  else delete win.__TESSORIC_IPC__;

  const recorder = recordingTransport(options.respond ?? (() => jsonReply(200, {})));
  const serviceClient = new ApiClient(TEST_TOKEN, recorder.transport, undefined, undefined, TEST_ORIGIN);
  const project: OpenProject | null = options.project
    ? {
        conversationId: null,
        name: options.project.projectId,
        workspace: `/workspace/${options.project.projectId}`,
        conversationName: null,
        record: { project_id: options.project.projectId, conversation_id: options.project.conversationId ?? null, version: "1" },
        ...options.project,
      }
    : null;
  const work = createWorkRegistry();
  const onFailure = vi.fn<(error: unknown) => void>();
  const route = options.route ?? (project ? "chat" : "entry");
  const navigation: WorkbenchNavigation = {
    route,
    locked: false,
    openEntry: vi.fn(),
    openProject: vi.fn(async () => true),
    openConversation: vi.fn(async () => true),
    returnToChat: vi.fn(),
    newConversation: vi.fn(async () => null),
    newStandaloneConversation: vi.fn(async () => {}),
    forkConversation: vi.fn(async () => {}),
    openSettings: vi.fn(),
    closeSettings: vi.fn(),
    openResources: vi.fn(),
    openAutomations: vi.fn(),
    openTeams: vi.fn(),
    openTaskCenter: vi.fn(),
    openSideLayout: vi.fn(),
    back: vi.fn(),
    forward: vi.fn(),
    refreshProjects: vi.fn(async () => {}),
    acceptProjectRecord: vi.fn(),
  };
  const status = options.status ?? "connected";
  const context: WorkbenchContextValue = {
    desktop,
    connected: status === "connected",
    status,
    client: narrowedClient(serviceClient, project?.projectId ?? null, project?.conversationId ?? null),
    serviceClient,
    agentConfigClient: new AgentConfigClient(TEST_TOKEN, recorder.transport, TEST_ORIGIN),
    automationClient: new AutomationClient({ token: TEST_TOKEN, transport: recorder.transport, apiOrigin: TEST_ORIGIN }),
    teamPresetClient: new TeamPresetClient({ token: TEST_TOKEN, transport: recorder.transport, apiOrigin: TEST_ORIGIN }),
    project,
    onFailure,
    navigation,
    toast,
    work,
    projectList: { projects: options.projects ?? [], pinned: options.pinned ?? [], recent: options.recent ?? [], togglePinned: vi.fn() },
    sideLayout: null,
  };
  toastStore.reset();
  notificationHistory.clear();

  const wrap = (node: ReactElement) => (
    <TooltipProvider>
      <WorkbenchContext.Provider value={context}>
        <SubmissionDefaultsContext.Provider value={{ onFailure, registerWork: work.register }}>
          {node}
          <ToastHost />
        </SubmissionDefaultsContext.Provider>
      </WorkbenchContext.Provider>
    </TooltipProvider>
  );
  const result = render(wrap(ui));
  return {
    ...result,
    rerender: (node: ReactElement) => result.rerender(wrap(node)),
    context,
    /** Every request the screen sent, in order. */
    requests: recorder.requests,
    lastRequest: recorder.last,
    /** The fake shell (desktop mode). */
    ipc,
    onFailure,
    navigation,
    work,
    toasts: () => toastStore.getSnapshot(),
    history: () => notificationHistory.getSnapshot(),
  };
}
