// The title bar's session tabs: at most 16, built around the open
// conversation's project.

import { type ProjectSummary, tabKey } from "./projects";

export const SESSION_TAB_LIMIT = 16;

export type TabStatus = "needs_you" | "working" | "idle";

export interface SessionTab {
  key: string;
  projectId: string;
  conversationId: string | null;
  /** The project has real conversations. */
  hasConversations: boolean;
  title: string;
  projectName: string;
  coordinatorRuntime: string | null;
  coordinatorLabel: string | null;
  pinned: boolean;
  status: TabStatus;
}

export interface RecentTarget {
  projectId: string;
  conversationId: string;
  projectName: string;
  conversationName: string;
  coordinatorRuntime: string | null;
  coordinatorLabel: string | null;
}

export interface CurrentTarget {
  projectId: string;
  conversationId: string | null;
  projectName: string;
  conversationName: string | null;
  status?: string;
  coordinatorState?: string | null;
  pendingCount?: number;
}

export function tabStatus(status: string | undefined, pending: number, coordinatorState?: string | null): TabStatus {
  if (pending > 0 || status === "needs_attention") return "needs_you";
  if (status === "running" || coordinatorState === "running" || coordinatorState === "starting") return "working";
  return "idle";
}

/**
 * Every conversation of the current project that is not archived (in the
 * project's order), then the current conversation (taking the 16th place when
 * the strip is full), then recent conversations of other projects that are
 * not archived; hidden (the current one included) or repeated keys are skipped. When some but not all
 * tabs are pinned, pinned tabs move to the front.
 */
export function buildSessionTabs(
  projects: ProjectSummary[],
  current: CurrentTarget | null,
  recent: RecentTarget[],
  hidden: ReadonlySet<string>,
): SessionTab[] {
  if (!current) return [];
  const tabs: SessionTab[] = [];
  const seen = new Set<string>();
  const project = projects.find((p) => p.project_id === current.projectId);
  const hasConversations = (project?.conversations.length ?? 0) > 0;
  const push = (tab: SessionTab) => {
    if (seen.has(tab.key) || hidden.has(tab.key)) return;
    seen.add(tab.key);
    tabs.push(tab);
  };
  for (const c of project?.conversations ?? []) {
    if (c.archived || tabs.length >= SESSION_TAB_LIMIT) continue;
    push({
      key: tabKey(current.projectId, c.conversation_id),
      projectId: current.projectId,
      conversationId: c.conversation_id,
      hasConversations: true,
      title: c.name || project?.name || current.projectName,
      projectName: project?.name ?? current.projectName,
      coordinatorRuntime: c.coordinator_runtime,
      coordinatorLabel: c.coordinator_label,
      pinned: c.pinned,
      // The open conversation's state comes from its record, which is newer than the list's.
      status:
        c.conversation_id === current.conversationId
          ? tabStatus(current.status ?? c.status, current.pendingCount ?? c.pending_count ?? 0, current.coordinatorState)
          : tabStatus(c.status, c.pending_count ?? 0),
    });
  }
  const currentKey = tabKey(current.projectId, current.conversationId);
  if (!seen.has(currentKey) && !hidden.has(currentKey)) {
    if (tabs.length >= SESSION_TAB_LIMIT) tabs.splice(SESSION_TAB_LIMIT - 1);
    seen.add(currentKey);
    tabs.push({
      key: currentKey,
      projectId: current.projectId,
      conversationId: current.conversationId,
      hasConversations,
      title: current.conversationName || current.projectName,
      projectName: current.projectName,
      coordinatorRuntime: null,
      coordinatorLabel: null,
      pinned: false,
      status: tabStatus(current.status, current.pendingCount ?? 0, current.coordinatorState),
    });
  }
  for (const r of recent) {
    if (tabs.length >= SESSION_TAB_LIMIT) break;
    if (r.projectId === current.projectId) continue;
    const other = projects.find((p) => p.project_id === r.projectId);
    const summary = other?.conversations.find((c) => c.conversation_id === r.conversationId);
    if (summary?.archived) continue;
    push({
      key: tabKey(r.projectId, r.conversationId),
      projectId: r.projectId,
      conversationId: r.conversationId,
      hasConversations: true,
      title: summary?.name || r.conversationName || r.projectName,
      projectName: other?.name ?? r.projectName,
      coordinatorRuntime: r.coordinatorRuntime,
      coordinatorLabel: r.coordinatorLabel,
      pinned: summary?.pinned ?? false,
      status: tabStatus(summary?.status, summary?.pending_count ?? 0),
    });
  }
  const pinned = tabs.filter((t) => t.pinned);
  if (pinned.length > 0 && pinned.length < tabs.length) return [...pinned, ...tabs.filter((t) => !t.pinned)];
  return tabs;
}

export type TabClose = "one" | "others" | "right" | "idle";

/** The keys a close operation hides; `next` is what to select after closing the current tab. */
export function closeTabs(
  tabs: SessionTab[],
  key: string,
  mode: TabClose,
  currentKey: string | null,
): { hide: string[]; next: SessionTab | null | "entry" | "stay" } {
  const index = tabs.findIndex((t) => t.key === key);
  if (index < 0) return { hide: [], next: "stay" };
  let hide: string[];
  if (mode === "one") hide = [key];
  else if (mode === "others") hide = tabs.filter((t) => t.key !== key && !t.pinned).map((t) => t.key);
  else if (mode === "right") hide = tabs.slice(index + 1).filter((t) => !t.pinned).map((t) => t.key);
  else hide = tabs.filter((t) => !t.pinned && t.key !== currentKey && t.status === "idle").map((t) => t.key);
  if (!currentKey || !hide.includes(currentKey)) return { hide, next: "stay" };
  const remaining = tabs.filter((t) => !hide.includes(t.key));
  const after = tabs.slice(index + 1).find((t) => !hide.includes(t.key));
  const before = [...tabs.slice(0, index)].reverse().find((t) => !hide.includes(t.key));
  return { hide, next: after ?? before ?? (remaining[0] || "entry") };
}
