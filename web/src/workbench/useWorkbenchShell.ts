// The workbench's own state: connection status, projects, the open project,
// the route, the navigation history, and the operations every screen reaches
// through the workbench context.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AgentConfigClient, ApiError, type ApiClient, AutomationClient, commandIdFor, TeamPresetClient } from "../api";
import { useSubmission } from "../api/useSubmission";
import { useServiceTopic } from "../live/useServiceEvents";
import { toast } from "../notifications";
import {
  asFailure,
  isCancelled,
  NOT_CONNECTED_MESSAGE,
  statusAfterFailure,
  statusAfterListFailure,
} from "./connectionRules";
import type { OpenProject, WorkbenchContextValue, WorkbenchNavigation, WorkbenchStatus } from "./context";
import { EMPTY_HISTORY, type HistoryEntry, type NavHistory, pushEntry, step } from "./navHistory";
import { narrowedClient } from "./narrow";
import { isEditable } from "./useShortcuts";
import {
  acceptsRecord,
  chooseStartTarget,
  type ProjectRecord,
  type ProjectSummary,
  readProjectList,
  readProjectRecord,
  tabKey,
} from "./projects";
import { DEFAULT_TASK_CENTER, type RouteName, type SettingsTarget, type TaskCenterState } from "./routes";
import {
  addHidden,
  browserStorage,
  pushRecent,
  readLastTarget,
  readList,
  STORAGE_KEYS,
  type StorageLike,
  writeLastTarget,
  writeList,
} from "./storage";
import { createWorkRegistry, type WorkRegistry } from "./workRegistry";

export const SCOPE_MISMATCH_OPEN = "打开结果不属于所选对话，请重新核对。";
export const SCOPE_MISMATCH_CREATE = "创建结果不属于当前项目，请核对后重试。";
export const SCOPE_MISMATCH_FORK = "分叉结果不属于当前项目，请核对后重试。";
export const RECENT_CONVERSATIONS_LIMIT = 8;
export const PROJECT_EVENT_DELAY_MS = 250;

export interface RecentConversation {
  projectId: string;
  conversationId: string;
  projectName: string;
  conversationName: string;
  coordinatorRuntime: string | null;
  coordinatorLabel: string | null;
}

export interface ShellOptions {
  client: ApiClient;
  desktop: boolean;
  token: string;
  /** The shell reports that it is restarting the service. */
  recovering: boolean;
  storage?: StorageLike | null;
  work?: WorkRegistry;
}

interface RouteState {
  route: RouteName;
  taskCenter: TaskCenterState;
  settings: SettingsTarget;
  /** Where closing settings returns to. */
  settingsReturn: { route: RouteName; taskCenter: TaskCenterState } | null;
}

const recordText = (record: Record<string, unknown> | null, key: string): string =>
  record && typeof record[key] === "string" ? (record[key] as string) : "";

/**
 * The start-up open: waiting for the first list with projects, opening, owed (its open
 * failed without telling whether the target still stands, so a later check of the
 * connection tries it again) or done (opened, answered for good, or the user chose).
 */
type StartPhase = "waiting" | "opening" | "owed" | "done";

/** The start-up target and the command ids of its opens, kept so a repeat is the same request. */
interface StartAttempt {
  projectId: string;
  conversationId: string | null;
  commands: { conversation: string; project: string };
}

/**
 * The view once the start-up target has opened: the conversation, unless the user went to
 * another screen meanwhile, which stays (and settings then return to the conversation).
 */
function afterStartOpen(state: RouteState): RouteState {
  if (state.route === "entry") return { ...state, route: "chat" };
  if (state.route === "settings" && state.settingsReturn?.route === "entry") {
    return { ...state, settingsReturn: { ...state.settingsReturn, route: "chat" } };
  }
  return state;
}

/** A failure that leaves open whether the target could be opened: the service was not reached, failed, or wanted the key. */
const leavesTargetOpen = (failure: ReturnType<typeof asFailure>) =>
  !isCancelled(failure) && (failure.status === 0 || failure.status >= 500 || failure.status === 401);

/** Whether the focus is in a field typed into, inside `area`. */
function editingIn(area: Element | null): boolean {
  const active = document.activeElement;
  return !!area && active instanceof HTMLElement && area.contains(active) && isEditable(active);
}

function scopeError(message: string): ApiError {
  return new ApiError("conversation_scope_mismatch", message, 400);
}

export function useWorkbenchShell({ client, desktop, token, recovering, storage = browserStorage(), work: givenWork }: ShellOptions) {
  const [work] = useState(() => givenWork ?? createWorkRegistry());
  const [status, setStatus] = useState<WorkbenchStatus>(token ? "connecting" : "authentication");
  const [lastError, setLastError] = useState<string | null>(null);
  const [reconnectOpen, setReconnectOpen] = useState(false);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [autoOpening, setAutoOpening] = useState(false);
  const [record, setRecord] = useState<ProjectRecord | null>(null);
  const [switching, setSwitching] = useState(false);
  const [routeState, setRouteState] = useState<RouteState>({
    route: "entry",
    taskCenter: DEFAULT_TASK_CENTER,
    settings: {},
    settingsReturn: null,
  });
  const [history, setHistory] = useState<NavHistory>(EMPTY_HISTORY);
  const [recentConversations, setRecentConversations] = useState<RecentConversation[]>([]);
  const [pinnedProjects, setPinnedProjects] = useState<string[]>(() => readList(storage, STORAGE_KEYS.pinnedProjects));
  const [recentProjects, setRecentProjects] = useState<string[]>(() => readList(storage, STORAGE_KEYS.recentProjects));
  const [hiddenTabs, setHiddenTabs] = useState<string[]>(() => readList(storage, STORAGE_KEYS.hiddenSessionTabs));
  const [sideLayout, setSideLayout] = useState<{ layout: string; seq: number } | null>(null);

  const { controller: shellCommands, state: shellCommandState } = useSubmission((error) => failureRef.current(error), work.register);

  // Sequence numbers: a reply is applied only while it is still the latest of
  // its kind and belongs to the current client.
  const listSeq = useRef(0);
  const openSeq = useRef(0);
  const clientRef = useRef(client);
  clientRef.current = client;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const startPhase = useRef<StartPhase>("waiting");
  const startAttempt = useRef<StartAttempt | null>(null);
  // The open sequence number of the start-up open while it is out, and the client it went out with.
  const startSeq = useRef<number | null>(null);
  const startClient = useRef<ApiClient | null>(null);
  const startOpenRef = useRef<(list: ProjectSummary[]) => void>(() => {});
  // Whether the workbench has been drawn for the user: a start-up open from then on (after an
  // empty first list, or tried again) leaves a screen holding the user's work as it is.
  const drawn = useRef(false);
  if (loaded && !autoOpening) drawn.current = true;
  const statusRef = useRef(status);
  statusRef.current = status;
  const recordRef = useRef(record);
  recordRef.current = record;
  const projectsRef = useRef(projects);
  projectsRef.current = projects;
  const hiddenRef = useRef(hiddenTabs);
  hiddenRef.current = hiddenTabs;
  const historyRef = useRef(history);
  historyRef.current = history;
  const applyingHistory = useRef(false);

  const onFailure = useCallback(
    (error: unknown) => {
      const outcome = statusAfterFailure(statusRef.current, asFailure(error), desktop && recovering);
      if (outcome.message !== null) setLastError(outcome.message);
      setStatus(outcome.status);
      if (outcome.reconnect) setReconnectOpen(true);
    },
    [desktop, recovering],
  );

  // The shell's own commands report through the same rule.
  const failureRef = useRef(onFailure);
  failureRef.current = onFailure;

  // `fromEvent`: read because the service said the list changed. Such a read does not
  // repeat an owed start-up open: a failing open may itself be what the service reports.
  const loadProjects = useCallback(async (fromEvent: boolean) => {
    const seq = ++listSeq.current;
    const asked = clientRef.current;
    if (!asked.token) {
      setStatus("authentication");
      return;
    }
    try {
      const reply = await asked.projects({ includeConversations: true });
      if (!mounted.current || seq !== listSeq.current || asked !== clientRef.current) return;
      const list = readProjectList(reply);
      setProjects(list);
      setStatus("connected");
      // The start-up open below goes out before the next render updates the ref;
      // it must see the connection this read has just proved.
      statusRef.current = "connected";
      setLastError(null);
      // The first list with projects opens the start-up target at once, in the
      // same update that shows the workbench: the project entry is never drawn
      // (nor fetched) on the way, and readiness waits for the open. An empty
      // list leaves it to a later one.
      // A start-up open still out with an earlier key goes again with this one.
      const phase = startPhase.current;
      const outWithOtherKey = phase === "opening" && startSeq.current !== null && startClient.current !== asked;
      if ((phase === "waiting" && list.length > 0) || (phase === "owed" && !fromEvent) || outWithOtherKey) startOpenRef.current(list);
      setLoaded(true);
    } catch (error) {
      if (!mounted.current || seq !== listSeq.current || asked !== clientRef.current) return;
      const outcome = statusAfterListFailure(statusRef.current, asFailure(error), desktop && recovering);
      if (outcome.message !== null) setLastError(outcome.message);
      setStatus(outcome.status);
      if (outcome.reconnect) setReconnectOpen(true);
    }
  }, [desktop, recovering]);
  const readProjects = useCallback(() => loadProjects(false), [loadProjects]);

  // A new client (token or origin) reads the list again.
  useEffect(() => {
    if (!token) {
      setStatus("authentication");
      return;
    }
    setStatus((current) => (current === "connected" ? current : "connecting"));
    void readProjects();
  }, [client, token, readProjects]);

  // "projects" and "resync" events: read again 250 ms after the last one.
  const eventTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scheduleRead = useCallback(() => {
    if (eventTimer.current) clearTimeout(eventTimer.current);
    eventTimer.current = setTimeout(() => {
      eventTimer.current = null;
      void loadProjects(true);
    }, PROJECT_EVENT_DELAY_MS);
  }, [loadProjects]);
  useEffect(() => () => {
    if (eventTimer.current) clearTimeout(eventTimer.current);
  }, []);
  useServiceTopic("projects", scheduleRead, !!token);
  useServiceTopic("resync", scheduleRead, !!token);

  // Focus while no project is open reads the list again.
  useEffect(() => {
    const onFocus = () => {
      if (!recordRef.current) void readProjects();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [readProjects]);

  const persistList = useCallback(
    (key: string, list: string[]) => writeList(storage, key, list),
    [storage],
  );

  const rememberOpened = useCallback(
    (next: ProjectRecord) => {
      setRecentProjects((list) => {
        const updated = pushRecent(list, next.project_id);
        persistList(STORAGE_KEYS.recentProjects, updated);
        return updated;
      });
      writeLastTarget(storage, { projectId: next.project_id, conversationId: next.conversation_id });
      if (next.conversation_id) {
        const summary = projectsRef.current.find((p) => p.project_id === next.project_id);
        const entry: RecentConversation = {
          projectId: next.project_id,
          conversationId: next.conversation_id,
          projectName: recordText(next, "name") || summary?.name || next.project_id,
          conversationName:
            recordText(next, "conversation_name") ||
            summary?.conversations.find((c) => c.conversation_id === next.conversation_id)?.name ||
            "",
          coordinatorRuntime: recordText(next, "coordinator_runtime") || null,
          coordinatorLabel: recordText(next, "coordinator_label") || null,
        };
        setRecentConversations((list) =>
          [entry, ...list.filter((c) => !(c.projectId === entry.projectId && c.conversationId === entry.conversationId))].slice(
            0,
            RECENT_CONVERSATIONS_LIMIT,
          ),
        );
      }
    },
    [persistList, storage],
  );

  // The start-up open is over (the user chose something, or there is nothing to open): an answer still to come is dropped.
  const takeOverStart = useCallback(() => {
    startPhase.current = "done";
    if (startSeq.current === null) return;
    startSeq.current = null;
    openSeq.current += 1;
    setAutoOpening(false);
  }, []);

  /**
   * Opens a project (conversationId null) or a conversation. Answers whether it
   * opened; a reply that arrives after a newer open, another client or the
   * workbench's end is dropped.
   */
  const openTarget = useCallback(
    async (
      projectId: string,
      conversationId: string | null,
      options: { fallbackToProject?: boolean; route?: RouteName; quiet?: boolean; startUp?: StartAttempt; beneath?: boolean } = {},
    ): Promise<boolean> => {
      if (statusRef.current !== "connected" && statusRef.current !== "connecting") {
        if (!options.quiet) toast({ message: NOT_CONNECTED_MESSAGE, tone: "error" });
        return false;
      }
      const startUp = options.startUp;
      // What the user opens wins over the start-up open, whose late answer is then dropped.
      if (!startUp) takeOverStart();
      const seq = ++openSeq.current;
      const asked = clientRef.current;
      const stale = () => !mounted.current || seq !== openSeq.current || asked !== clientRef.current;
      // The start-up open does not lock the workbench: the user may choose something else meanwhile.
      if (startUp) {
        startSeq.current = seq;
        startClient.current = asked;
      } else setSwitching(true);
      const settleStart = (phase: StartPhase) => {
        if (!startUp || startSeq.current !== seq) return;
        startSeq.current = null;
        startPhase.current = phase;
        setAutoOpening(false);
      };
      try {
        let reply: unknown;
        if (conversationId) {
          try {
            reply = await asked.openConversation(projectId, conversationId, startUp?.commands.conversation);
          } catch (error) {
            const failure = asFailure(error);
            if (!options.fallbackToProject || (failure.status !== 404 && failure.status !== 400) || stale()) throw error;
            reply = await asked.openProject(projectId, startUp?.commands.project);
          }
        } else {
          reply = await asked.openProject(projectId, startUp?.commands.project);
        }
        if (stale()) {
          settleStart("owed");
          return false;
        }
        const next = readProjectRecord(reply);
        if (!next || next.project_id !== projectId || (conversationId && !options.fallbackToProject && next.conversation_id !== conversationId)) {
          throw scopeError(SCOPE_MISMATCH_OPEN);
        }
        // An older record of the conversation already open never replaces the newer one.
        const current = recordRef.current;
        const kept = current && !acceptsRecord(current, next) ? current : next;
        recordRef.current = kept;
        setRecord(kept);
        rememberOpened(kept);
        if (!startUp) setRouteState((state) => ({ ...state, route: options.route ?? (state.route === "entry" ? "chat" : state.route) }));
        else if (!options.beneath) setRouteState(afterStartOpen);
        settleStart("done");
        return true;
      } catch (error) {
        if (stale()) {
          settleStart("owed");
          return false;
        }
        settleStart(leavesTargetOpen(asFailure(error)) ? "owed" : "done");
        failureRef.current(error);
        if (!options.quiet) {
          const failure = asFailure(error);
          if (failure.code !== "aborted") toast({ message: failure.message || "未能打开项目。", tone: "error" });
        }
        return false;
      } finally {
        if (!startUp && (!stale() || seq === openSeq.current)) setSwitching(false);
      }
    },
    [rememberOpened, takeOverStart],
  );

  // The start-up target, opened from the first list with projects. A failure is said like
  // any other open's: the user learns why the last work did not reopen. When it left open
  // whether the target stands, the next check of the connection opens it again, with the
  // same command ids while the target is the same.
  startOpenRef.current = (list: ProjectSummary[]) => {
    const target = chooseStartTarget(list, readLastTarget(storage), new Set(hiddenRef.current));
    // Nothing to open: the start-up open is over, and one still out (with an earlier key) is dropped.
    if (!target) {
      takeOverStart();
      return;
    }
    const last = startAttempt.current;
    const attempt =
      last && last.projectId === target.projectId && last.conversationId === target.conversationId
        ? last
        : { ...target, commands: { conversation: commandIdFor(), project: commandIdFor() } };
    startAttempt.current = attempt;
    startPhase.current = "opening";
    // The entry is not swapped for the conversation while a form of it is open or typed in.
    const beneath = drawn.current && (work.getSnapshot().size > 0 || editingIn(document.querySelector("main")));
    if (!beneath) setAutoOpening(true);
    void openTarget(target.projectId, target.conversationId, { fallbackToProject: true, startUp: attempt, beneath });
  };

  // A project that went away from the list while open closes.
  useEffect(() => {
    if (!loaded || !record) return;
    if (!projects.some((p) => p.project_id === record.project_id)) {
      setRecord(null);
      setRouteState((state) => ({ ...state, route: state.route === "chat" ? "entry" : state.route }));
    }
  }, [loaded, projects, record]);

  const locked = switching || shellCommandState.locked;

  const setRoute = useCallback((route: RouteName, change: Partial<RouteState> = {}) => {
    setRouteState((state) => ({ ...state, ...change, route }));
  }, []);

  // A screen's record is weighed against the record as it now stands, updates not yet drawn
  // included: a conversation's screen that hands in its record just after another conversation's
  // open was answered does not take the view back.
  const acceptProjectRecord = useCallback((value: Record<string, unknown>) => {
    const incoming = readProjectRecord(value);
    if (!incoming) return;
    setRecord((current) => {
      if (!current || incoming.project_id !== current.project_id || incoming.conversation_id !== current.conversation_id) return current;
      return acceptsRecord(current, incoming) ? incoming : current;
    });
  }, []);

  // The navigation history follows every settled view.
  useEffect(() => {
    if (switching) return;
    if (applyingHistory.current) {
      applyingHistory.current = false;
      return;
    }
    const entry: HistoryEntry = {
      route: routeState.route,
      projectId: record?.project_id ?? null,
      conversationId: record?.conversation_id ?? null,
      ...(routeState.route === "task-center"
        ? {
            tab: routeState.taskCenter.tab,
            monitorView: routeState.taskCenter.monitorView,
            materialsView: routeState.taskCenter.materialsView,
          }
        : {}),
    };
    setHistory((h) => pushEntry(h, entry));
  }, [routeState.route, routeState.taskCenter, record?.project_id, record?.conversation_id, switching]);

  const stepHistory = useCallback(
    async (direction: -1 | 1) => {
      if (locked) return;
      const before = historyRef.current;
      const moved = step(before, direction);
      if (!moved) return;
      const { entry } = moved;
      const apply = () => {
        setRouteState((state) => ({
          ...state,
          route: entry.route,
          taskCenter:
            entry.route === "task-center"
              ? {
                  ...state.taskCenter,
                  tab: entry.tab ?? state.taskCenter.tab,
                  monitorView: entry.monitorView ?? state.taskCenter.monitorView,
                  materialsView: entry.materialsView ?? state.taskCenter.materialsView,
                }
              : state.taskCenter,
        }));
      };
      const current = recordRef.current;
      const sameTarget = (current?.project_id ?? null) === entry.projectId && (current?.conversation_id ?? null) === entry.conversationId;
      applyingHistory.current = true;
      historyRef.current = moved.history;
      setHistory(moved.history);
      if (sameTarget || !entry.projectId) {
        apply();
        return;
      }
      // A failed open keeps the index where it was; openTarget shows the error.
      const opened = await openTarget(entry.projectId, entry.conversationId, { route: entry.route });
      if (!opened) {
        applyingHistory.current = false;
        historyRef.current = before;
        setHistory(before);
        return;
      }
      apply();
    },
    [locked, openTarget],
  );

  const currentProject = record ? projects.find((p) => p.project_id === record.project_id) ?? null : null;

  const requireConnected = useCallback(() => {
    if (statusRef.current === "connected") return true;
    failureRef.current(new ApiError("disconnected", NOT_CONNECTED_MESSAGE, 0));
    toast({ message: NOT_CONNECTED_MESSAGE, tone: "error" });
    return false;
  }, []);

  const newConversation = useCallback(async () => {
    const current = recordRef.current;
    if (!current || locked || !requireConnected()) return null;
    const projectId = current.project_id;
    let made: { projectId: string; conversationId: string } | null = null;
    await shellCommands.execute(
      () => clientRef.current.createConversation(projectId, "新对话"),
      async (reply: Record<string, unknown>) => {
        const created = typeof reply?.conversation_id === "string" ? reply.conversation_id : "";
        if (!created || (typeof reply.project_id === "string" && reply.project_id !== projectId)) {
          toast({ message: SCOPE_MISMATCH_CREATE, tone: "error" });
          return;
        }
        made = { projectId, conversationId: created };
        await openTarget(projectId, created, { route: "chat" });
        void readProjects();
      },
    );
    return made;
  }, [locked, openTarget, readProjects, requireConnected, shellCommands]);

  const newStandaloneConversation = useCallback(async () => {
    if (locked || !requireConnected()) return;
    await shellCommands.execute(
      () => clientRef.current.openScratchProject("新对话"),
      async (reply: Record<string, unknown>) => {
        const next = readProjectRecord(reply);
        if (!next) return;
        if (next.conversation_id) await openTarget(next.project_id, next.conversation_id, { route: "chat" });
        else await openTarget(next.project_id, null, { route: "chat" });
        void readProjects();
      },
    );
  }, [locked, openTarget, readProjects, requireConnected]);

  const forkConversation = useCallback(
    async (projectId: string, conversationId: string, source: { source_message_id?: string; source_label?: string } = {}) => {
      if (locked || !requireConnected()) return;
      await shellCommands.execute(
        () => clientRef.current.forkConversation(projectId, conversationId, source),
        async (reply: Record<string, unknown>) => {
          const forked = typeof reply?.conversation_id === "string" ? reply.conversation_id : "";
          if (!forked || (typeof reply.project_id === "string" && reply.project_id !== projectId)) {
            toast({ message: SCOPE_MISMATCH_FORK, tone: "error" });
            return;
          }
          const opened = await openTarget(projectId, forked, { route: "chat", quiet: true });
          if (!opened) {
            const name = typeof reply.name === "string" ? reply.name : forked;
            toast({
              message: `分支对话「${name}」已创建，但未能自动打开（${lastErrorRef.current ?? "请稍后重试"}），请在左侧列表中打开。`,
              tone: "warning",
            });
          }
          void readProjects();
        },
      );
    },
    [locked, openTarget, readProjects, requireConnected],
  );
  const lastErrorRef = useRef(lastError);
  lastErrorRef.current = lastError;

  const hideTabs = useCallback(
    (keys: string[]) =>
      setHiddenTabs((list) => {
        const updated = addHidden(list, keys);
        persistList(STORAGE_KEYS.hiddenSessionTabs, updated);
        return updated;
      }),
    [persistList],
  );
  const unhideTab = useCallback(
    (key: string) =>
      setHiddenTabs((list) => {
        if (!list.includes(key)) return list;
        const updated = list.filter((k) => k !== key);
        persistList(STORAGE_KEYS.hiddenSessionTabs, updated);
        return updated;
      }),
    [persistList],
  );

  const navigation: WorkbenchNavigation = useMemo(() => {
    const guard =
      <A extends unknown[]>(fn: (...args: A) => void) =>
      (...args: A) => {
        if (!locked) fn(...args);
      };
    return {
      route: routeState.route,
      locked,
      // The entry asked for while the start-up target opens is what stays on show.
      openEntry: guard(() => {
        takeOverStart();
        setRoute("entry");
      }),
      openProject: (projectId) => (locked ? Promise.resolve(false) : openTarget(projectId, null, { route: "chat" })),
      // A conversation the user opens (from a reference, the sidebar, a tab or a notice) is back in the tab strip.
      openConversation: async (projectId, conversationId) => {
        if (locked) return false;
        const opened = await openTarget(projectId, conversationId, { route: "chat" });
        if (opened) unhideTab(tabKey(projectId, conversationId));
        return opened;
      },
      returnToChat: guard(() => {
        if (recordRef.current) setRoute("chat");
      }),
      newConversation,
      newStandaloneConversation,
      forkConversation,
      openSettings: guard((target = {}) =>
        setRouteState((state) => ({
          ...state,
          route: "settings",
          settings: target,
          settingsReturn: state.route === "settings" ? state.settingsReturn : { route: state.route, taskCenter: state.taskCenter },
        })),
      ),
      closeSettings: () =>
        setRouteState((state) => {
          if (state.route !== "settings") return state;
          const back = state.settingsReturn;
          const route = back?.route ?? (recordRef.current ? "chat" : "entry");
          return { ...state, route, taskCenter: back?.taskCenter ?? state.taskCenter, settingsReturn: null };
        }),
      openResources: guard(() => setRoute("resources")),
      openAutomations: guard(() => setRoute("automations")),
      openTeams: guard(() => setRoute("teams")),
      openTaskCenter: guard((tab, options = {}) =>
        setRouteState((state) => ({
          ...state,
          route: "task-center",
          taskCenter: { ...state.taskCenter, ...options, ...(tab ? { tab } : {}) },
        })),
      ),
      openSideLayout: guard((layout: string) => {
        if (!recordRef.current) return;
        setRoute("chat");
        setSideLayout((current) => ({ layout, seq: (current?.seq ?? 0) + 1 }));
      }),
      back: () => void stepHistory(-1),
      forward: () => void stepHistory(1),
      refreshProjects: readProjects,
      acceptProjectRecord,
    };
  }, [
    locked,
    routeState.route,
    setRoute,
    openTarget,
    newConversation,
    newStandaloneConversation,
    forkConversation,
    stepHistory,
    readProjects,
    acceptProjectRecord,
    unhideTab,
    takeOverStart,
  ]);

  // Screens ask for a route with the DOM event `tessoric:navigate`.
  useEffect(() => {
    const onNavigate = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (detail === "agent-config") navigation.openSettings({ section: "agent-config" });
      else if (detail === "resources") navigation.openResources();
    };
    window.addEventListener("tessoric:navigate", onNavigate);
    return () => window.removeEventListener("tessoric:navigate", onNavigate);
  }, [navigation]);

  const project: OpenProject | null = useMemo(() => {
    if (!record) return null;
    return {
      projectId: record.project_id,
      conversationId: record.conversation_id,
      name: recordText(record, "name").trim() || currentProject?.name || record.project_id,
      workspace: recordText(record, "workspace") || currentProject?.workspace || "",
      conversationName: recordText(record, "conversation_name") || null,
      record,
    };
  }, [record, currentProject]);

  const sideClients = useMemo(
    () => ({
      agentConfigClient: new AgentConfigClient(client.token, client.transport, client.apiOrigin),
      automationClient: new AutomationClient({ token: client.token, transport: client.transport, apiOrigin: client.apiOrigin }),
      teamPresetClient: new TeamPresetClient({ token: client.token, transport: client.transport, apiOrigin: client.apiOrigin }),
    }),
    [client],
  );

  const togglePinnedProject = useCallback(
    (projectId: string) =>
      setPinnedProjects((list) => {
        const updated = list.includes(projectId) ? list.filter((id) => id !== projectId) : [...list, projectId];
        persistList(STORAGE_KEYS.pinnedProjects, updated);
        return updated;
      }),
    [persistList],
  );

  const narrowed = narrowedClient(client, record?.project_id ?? null, record?.conversation_id ?? null);

  const context: WorkbenchContextValue = useMemo(
    () => ({
      desktop,
      connected: status === "connected",
      status,
      client: narrowed,
      serviceClient: client,
      ...sideClients,
      project,
      onFailure,
      navigation,
      toast,
      work,
      projectList: { projects, pinned: pinnedProjects, recent: recentProjects, togglePinned: togglePinnedProject },
      sideLayout,
    }),
    [desktop, status, narrowed, client, sideClients, project, onFailure, navigation, work, projects, pinnedProjects, recentProjects, togglePinnedProject, sideLayout],
  );

  return {
    context,
    status,
    lastError,
    loaded,
    autoOpening,
    projects,
    record,
    project,
    currentProject,
    route: routeState.route,
    taskCenter: routeState.taskCenter,
    settingsTarget: routeState.settings,
    history,
    recentConversations,
    pinnedProjects,
    recentProjects,
    hiddenTabs,
    hideTabs,
    unhideTab,
    togglePinnedProject,
    sideLayout,
    locked,
    reconnectOpen,
    setReconnectOpen,
    readProjects,
    shellCommands,
    shellCommandState,
    setStatus,
    tabKey,
  };
}

export type WorkbenchShell = ReturnType<typeof useWorkbenchShell>;
