// What the workbench hands every screen, through one React context:
//
//   const { client, onFailure, navigation, toast, work, project, connected } = useWorkbench();
//
// `client` is narrowed to the open conversation (the same object while it
// stays open); `onFailure` is the workbench's failure rule (401 asks for a new
// key, a lost connection shows the banner); `work` is the registry of unsaved
// and unconfirmed work.

import { createContext, useContext, useEffect, useId, useRef, useSyncExternalStore } from "react";
import type { AgentConfigClient, ApiClient, AutomationClient, TeamPresetClient } from "../api";
import type { ToastApi } from "../notifications";
import type { RouteName, SettingsTarget, TaskCenterState } from "./routes";
import type { ProjectSummary } from "./projects";
import type { WorkKind, WorkRegistry } from "./workRegistry";

export type WorkbenchStatus = "connecting" | "authentication" | "disconnected" | "connected";

/** The open project as the shell knows it. */
export interface OpenProject {
  projectId: string;
  /** Null for a project without conversations. */
  conversationId: string | null;
  name: string;
  workspace: string;
  conversationName: string | null;
  /** The latest project record (`openProject`, `openConversation` and the other project commands). */
  record: Record<string, unknown>;
}

export interface WorkbenchNavigation {
  route: RouteName;
  /** A project switch or shell command is running: navigation is refused. */
  locked: boolean;
  openEntry(): void;
  openProject(projectId: string): Promise<boolean>;
  openConversation(projectId: string, conversationId: string): Promise<boolean>;
  /** Back to the conversation view of the open project. */
  returnToChat(): void;
  /** Creates a conversation in the open project and opens it; answers it, or null when none was made. */
  newConversation(): Promise<{ projectId: string; conversationId: string } | null>;
  newStandaloneConversation(): Promise<void>;
  forkConversation(projectId: string, conversationId: string, source?: { source_message_id?: string; source_label?: string }): Promise<void>;
  openSettings(target?: SettingsTarget): void;
  /** Leaves settings for the route that was active before. */
  closeSettings(): void;
  openResources(): void;
  openAutomations(): void;
  openTeams(): void;
  openTaskCenter(tab?: TaskCenterState["tab"], options?: Partial<TaskCenterState>): void;
  /** A side layout of the conversation workspace ("files", "git", "tasks", …). */
  openSideLayout(layout: string): void;
  back(): void;
  forward(): void;
  /** Reads the project list again. */
  refreshProjects(): Promise<void>;
  /** Records a new project record for the open project (ignored when older than the kept one). */
  acceptProjectRecord(record: Record<string, unknown>): void;
}

export interface WorkbenchContextValue {
  desktop: boolean;
  connected: boolean;
  status: WorkbenchStatus;
  /** Narrowed to the open conversation (or project) when one is open. */
  client: ApiClient;
  /** The service-wide client. */
  serviceClient: ApiClient;
  agentConfigClient: AgentConfigClient;
  automationClient: AutomationClient;
  teamPresetClient: TeamPresetClient;
  project: OpenProject | null;
  onFailure(error: unknown): void;
  navigation: WorkbenchNavigation;
  toast: ToastApi;
  work: WorkRegistry;
  /** The registered projects, with the pinned and recently used ones (ids, newest first). */
  projectList: ProjectListState;
  /** The latest side-layout request for the conversation's work area (a new `seq` for each). */
  sideLayout: { layout: string; seq: number } | null;
}

export interface ProjectListState {
  projects: ProjectSummary[];
  pinned: string[];
  recent: string[];
  togglePinned(projectId: string): void;
}

export const WorkbenchContext = createContext<WorkbenchContextValue | null>(null);

export function useWorkbench(): WorkbenchContextValue {
  const value = useContext(WorkbenchContext);
  if (!value) throw new Error("useWorkbench outside the workbench");
  return value;
}

/** Registers a work item while `active` (a dirty form, an open dialog). */
export function useTrackWork(label: string, kind: WorkKind, active: boolean): void {
  const { work } = useWorkbench();
  const key = useId();
  useEffect(() => {
    work.work(key, active ? { label, kind } : null);
  }, [work, key, label, kind, active]);
  useEffect(() => () => work.work(key, null), [work, key]);
}

/** The registry's items, re-rendering on change. */
export function useWorkItems() {
  const { work } = useWorkbench();
  return useSyncExternalStore(work.subscribe, work.getSnapshot);
}

/** A stable function that always calls the latest `fn`. */
export function useLatest<T extends (...args: never[]) => unknown>(fn: T): T {
  const ref = useRef(fn);
  ref.current = fn;
  const stable = useRef(((...args: never[]) => ref.current(...args)) as T);
  return stable.current;
}
