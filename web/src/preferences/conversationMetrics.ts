// The open conversation's own figures for the shell (tray badge, dock count),
// read from its project record and its turns. The project-wide figures come
// from the attention watcher; whichever reported last is what the shell shows.

import { useEffect } from "react";
import { compareRevisions } from "../api/revisions";
import { desktopCommands } from "../bridge/desktopBridge";
import { shellMetrics } from "./attention";

export interface ConversationTurn {
  id: string;
  state?: string;
  order?: string;
  role?: string | null;
  instance_id?: string | null;
}

export interface ConversationState {
  status?: string;
  coordinator_process?: { state?: string } | null;
  handoff_pending?: boolean;
  recovery?: unknown;
  recovery_items?: unknown[];
  pending_approvals?: unknown[];
  pending_questions?: Array<{ answer?: unknown; closed_reason?: string | null }>;
}

export type ShellFigures = ReturnType<typeof shellMetrics>;

export const NO_FIGURES: ShellFigures = { activeAgents: 0, attentionCount: 0, attentionUrgent: false, attentionFailures: 0 };

const RUNNING_TURN = new Set(["planned", "writing", "accepted", "running"]);
const WORKING_PROCESS = new Set(["starting", "running"]);

const byOrder = (a: ConversationTurn, b: ConversationTurn) =>
  compareRevisions(String(a.order ?? "0"), String(b.order ?? "0")) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Recovery waits when the record lists items, or carries a recovery that is not marked as not needed. */
function recoveries(record: ConversationState): number {
  const items = Array.isArray(record.recovery_items) ? record.recovery_items.length : 0;
  if (items > 0) return items;
  const recovery = record.recovery;
  return recovery && typeof recovery === "object" && (recovery as { needed?: unknown }).needed !== false ? 1 : 0;
}

/**
 * Active agents: the executors' running turns, plus one while the coordinator
 * works. Count: what waits for the user (approvals, open questions,
 * recoveries, a hand-off). Failures: the executors whose latest run failed,
 * plus one when the coordinator's latest turn or its process failed. Urgent
 * when something is counted and approvals, recoveries, a hand-off or failures
 * are among what waits.
 */
export function conversationFigures(record: ConversationState | null, turns: readonly ConversationTurn[]): ShellFigures {
  if (!record) return NO_FIGURES;
  const sorted = [...turns].sort(byOrder);
  const latest = new Map<string, ConversationTurn>();
  for (const turn of sorted) {
    if (turn.role === "executor") latest.set(turn.instance_id ?? turn.id, turn);
  }
  const coordinatorTurns = sorted.filter((t) => t.role !== "executor");
  const lastCoordinator = coordinatorTurns[coordinatorTurns.length - 1];

  const runningExecutors = sorted.filter((t) => t.role === "executor" && RUNNING_TURN.has(t.state ?? "")).length;
  const coordinatorWorks =
    record.status === "running" || WORKING_PROCESS.has(record.coordinator_process?.state ?? "") || RUNNING_TURN.has(lastCoordinator?.state ?? "");

  const approvals = Array.isArray(record.pending_approvals) ? record.pending_approvals.length : 0;
  const questions = Array.isArray(record.pending_questions)
    ? record.pending_questions.filter((q) => q && q.answer == null && !q.closed_reason).length
    : 0;
  const recovering = recoveries(record);
  const handoff = record.handoff_pending === true ? 1 : 0;

  const failedRuns = [...latest.values()].filter((t) => t.state === "failed").length;
  const coordinatorFailed = lastCoordinator?.state === "failed" || record.coordinator_process?.state === "failed" ? 1 : 0;
  const failures = failedRuns + coordinatorFailed;

  const count = approvals + questions + recovering + handoff;
  return shellMetrics({
    activeAgents: runningExecutors + (coordinatorWorks ? 1 : 0),
    attentionCount: count,
    urgent: count > 0 && approvals + recovering + handoff + failures > 0,
    attentionFailures: failures,
    pending: count,
  });
}

/** Reports the open conversation's figures while it is shown, and zeros when it is left. */
export function useConversationShellMetrics(record: ConversationState | null, turns: readonly ConversationTurn[], shown: boolean): void {
  const figures = shown ? conversationFigures(record, turns) : null;
  const key = figures ? [figures.activeAgents, figures.attentionCount, figures.attentionUrgent ? 1 : 0, figures.attentionFailures].join("|") : "";
  useEffect(() => {
    if (!key) return;
    const [activeAgents, attentionCount, urgent, attentionFailures] = key.split("|").map(Number);
    desktopCommands.setShellMetrics({ activeAgents, attentionCount, attentionUrgent: urgent === 1, attentionFailures });
  }, [key]);
  useEffect(() => {
    if (!shown) return;
    return () => desktopCommands.setShellMetrics(NO_FIGURES);
  }, [shown]);
}
