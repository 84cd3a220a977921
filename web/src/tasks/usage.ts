// Usage figures by scope: the whole service ("全局"), one workspace or the
// group of standalone conversations ("工作区"), or the open project's
// conversations ("对话"). What was read per project is kept apart from the
// scope, so switching scopes only narrows what is summed and drawn.

import { SCOPE_MISMATCH, STATE_MISMATCH, usageTotals, type ActivityKind, type OverviewItem, type UsageReport, type UsageTotals } from "./taskCenter";

export type UsageScope =
  | { kind: "global" }
  | { kind: "workspace"; projectId: string }
  | { kind: "scratch" }
  | { kind: "conversation"; projectId: string; conversationId: string | null };

export interface Activity {
  atMs: number;
  kind: ActivityKind;
}

export interface ConversationUsage {
  conversationId: string;
  name: string;
  /** Null when the conversation has no usable report (or its state was not read). */
  budget: UsageReport | null;
  activities: Activity[];
  failed: boolean;
  /** The state read back was another conversation's (a failure the user is told as such). */
  mismatched?: boolean;
  /** The conversation's workers (its runs) were not read, so its run activity is missing. */
  runsFailed?: boolean;
}

export interface ProjectUsage {
  projectId: string;
  /** The team overview of the project could not be read. */
  failed: boolean;
  /** The overview named another project, so it was refused whole (and counts as not read). */
  mismatched?: boolean;
  /** Every conversation the overview lists. */
  conversationCount: number;
  /** The opened conversations, read one by one. */
  conversations: ConversationUsage[];
  materials: Array<Activity & { conversationId: string | null }>;
  materialsFailed: boolean;
}

export interface WorkspaceMeta {
  projectId: string;
  name: string;
  scratch: boolean;
}

export interface WorkspaceRow {
  /** A project id, or null for the row of all standalone conversations. */
  projectId: string | null;
  name: string;
  conversations: number;
  reports: number;
  failed: boolean;
}

export interface ScopeView {
  totals: UsageTotals;
  activities: Activity[];
  /** Workspaces whose overview was not read, other than those answered with another project's. */
  workspaceErrors: number;
  /** Workspaces whose published materials were not read. */
  materialErrors: number;
  /** Conversations whose state was not read, other than those answered with another conversation's. */
  insightFailures: number;
  /** What the replies of another project or conversation are told as, once each. */
  mismatches: string[];
  /** Conversations read without their workers: their runs are missing from the activity. */
  runFailures: number;
  rows: WorkspaceRow[];
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** Whether a conversation's `reported_budget` carries anything to sum. */
export function usableReport(budget: unknown): UsageReport | null {
  if (!budget || typeof budget !== "object") return null;
  const b = budget as UsageReport;
  return b.reported_tokens != null || b.reported_cost_usd != null || b.estimated_cost_usd != null ? b : null;
}

/** Runs, from the workers' last activity, and answers, from the question history. */
export function insightActivities(project: Record<string, unknown>, workers: unknown): Activity[] {
  const out: Activity[] = [];
  const items = Array.isArray(workers)
    ? workers
    : workers && typeof workers === "object" && Array.isArray((workers as { items?: unknown }).items)
      ? ((workers as { items: unknown[] }).items)
      : [];
  for (const worker of items as Array<Record<string, unknown>>) {
    const at = (worker?.stage as { last_activity_ms?: unknown } | undefined)?.last_activity_ms;
    if (finite(at)) out.push({ atMs: at, kind: "runs" });
  }
  const history = Array.isArray(project.question_history) ? (project.question_history as Array<Record<string, unknown>>) : [];
  for (const entry of history) {
    if (finite(entry?.answered_at_ms)) out.push({ atMs: entry.answered_at_ms, kind: "answers" });
  }
  return out;
}

/** Published versions as activity: the publication time, else the version's creation time. */
export function materialActivities(reply: unknown): ProjectUsage["materials"] {
  const items = reply && typeof reply === "object" && Array.isArray((reply as { items?: unknown }).items) ? ((reply as { items: unknown[] }).items) : [];
  const out: ProjectUsage["materials"] = [];
  for (const item of items as Array<Record<string, unknown>>) {
    const created = (item?.material as { created_at_ms?: unknown } | undefined)?.created_at_ms;
    const at = finite(item?.published_at_ms) ? item.published_at_ms : finite(created) ? created : null;
    if (at === null) continue;
    out.push({ atMs: at, kind: "materials", conversationId: typeof item.source_conversation_id === "string" ? item.source_conversation_id : null });
  }
  return out;
}

/** The projects a scope needs read. */
export function projectsOfScope(scope: UsageScope, workspaces: readonly WorkspaceMeta[]): string[] {
  switch (scope.kind) {
    case "global":
      return workspaces.map((w) => w.projectId);
    case "scratch":
      return workspaces.filter((w) => w.scratch).map((w) => w.projectId);
    case "workspace":
    case "conversation":
      return [scope.projectId];
  }
}

/** Sums and draws what the scope covers from the projects read so far. */
export function scopeView(scope: UsageScope, workspaces: readonly WorkspaceMeta[], read: ReadonlyMap<string, ProjectUsage>): ScopeView {
  const inScope = projectsOfScope(scope, workspaces)
    .map((id) => read.get(id))
    .filter((p): p is ProjectUsage => p !== undefined);
  const reports: Array<UsageReport | null> = [];
  const activities: Activity[] = [];
  let insightFailures = 0;
  let runFailures = 0;
  let foreignStates = false;
  for (const project of inScope) {
    const conversations =
      scope.kind === "conversation" && scope.conversationId !== null
        ? project.conversations.filter((c) => c.conversationId === scope.conversationId)
        : project.conversations;
    const listed = new Set(conversations.map((c) => c.conversationId));
    for (const conversation of conversations) {
      reports.push(conversation.budget);
      activities.push(...conversation.activities);
      if (conversation.mismatched) foreignStates = true;
      else if (conversation.failed) insightFailures += 1;
      else if (conversation.runsFailed) runFailures += 1;
    }
    // Outside the global scope only the materials of the listed conversations count.
    for (const material of project.materials) {
      if (scope.kind === "global" || (material.conversationId !== null && listed.has(material.conversationId))) {
        activities.push({ atMs: material.atMs, kind: material.kind });
      }
    }
  }
  return {
    totals: usageTotals(reports),
    activities,
    workspaceErrors: inScope.filter((p) => p.failed && !p.mismatched).length,
    materialErrors: inScope.filter((p) => p.materialsFailed).length,
    insightFailures,
    mismatches: [
      ...(inScope.some((p) => p.mismatched) ? [SCOPE_MISMATCH] : []),
      ...(foreignStates ? [STATE_MISMATCH] : []),
    ],
    runFailures,
    rows: workspaceRows(workspaces, read),
  };
}

/** One row per workspace, and one for all standalone conversations when there are any. */
export function workspaceRows(workspaces: readonly WorkspaceMeta[], read: ReadonlyMap<string, ProjectUsage>): WorkspaceRow[] {
  const rowOf = (projectId: string | null, name: string, members: readonly WorkspaceMeta[]): WorkspaceRow => {
    const usages = members.map((m) => read.get(m.projectId)).filter((p): p is ProjectUsage => p !== undefined);
    return {
      projectId,
      name,
      conversations: usages.reduce((n, p) => n + p.conversationCount, 0),
      reports: usages.reduce((n, p) => n + p.conversations.filter((c) => c.budget !== null).length, 0),
      failed: usages.some((p) => p.failed),
    };
  };
  const rows = workspaces.filter((w) => !w.scratch).map((w) => rowOf(w.projectId, w.name, [w]));
  const scratch = workspaces.filter((w) => w.scratch);
  if (scratch.length > 0) rows.push(rowOf(null, "独立对话", scratch));
  return rows;
}

/** The opened conversations of an overview (only this project's). */
export function openedConversations(items: readonly OverviewItem[], projectId: string): OverviewItem[] {
  return items.filter((item) => item.project_id === projectId && item.detail);
}

/** Runs `work` over `items`, at most `limit` at a time, keeping the order. */
export async function limited<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array(items.length);
  let next = 0;
  const run = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, run));
  return results;
}
