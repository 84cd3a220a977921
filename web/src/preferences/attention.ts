// The attention watcher's rules: from each team overview, what waits for the
// user (asks, failures, finished work), which of it is new since the last
// overview, the notices to show while the user is away, and the figures the
// shell shows in its tray and dock. Pure; the hook brings time and the DOM.

import type { NoticeCategory, NotificationPrefs } from "./preferences";
import type { OverviewItem } from "./teamOverviewPoller";

export interface ConversationMemo {
  asks: number;
  askIds: Set<string>;
  taskStatus: Map<string, string>;
  statusCounts: Record<string, number>;
  running: boolean;
  needsAttention: boolean;
}

export interface AttentionMemory {
  conversations: Map<string, ConversationMemo>;
  /** Notices since the page was last visible and focused. */
  notices: number;
  failureNotices: number;
  completionNotices: number;
}

export interface BuiltNotice {
  conversationId: string;
  body: string;
  category: NoticeCategory;
  taskId?: string;
}

export interface Sums {
  countedAsks: number;
  asks: number;
  running: number;
  attention: number;
}

export interface AttentionMetrics {
  attentionCount: number;
  urgent: boolean;
  attentionFailures: number;
  pending: number;
  activeAgents: number;
}

export const NOTICE_TEXTS = {
  asks: (n: number) => `有 ${n} 项问题或审批待处理`,
  failures: "有工作需要核对，请查看具体状态",
  review: "有任务已提交，等待验收",
  completed: "有任务已完成",
  turnEnded: "这一轮已结束",
} as const;

export function emptyMemory(): AttentionMemory {
  return { conversations: new Map(), notices: 0, failureNotices: 0, completionNotices: 0 };
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

/** A count given as a number or as a list; the list's ids when it is one. */
function countAndIds(value: unknown, prefix: string): { count: number; ids: string[] | null } {
  if (Array.isArray(value)) {
    const ids = value
      .map((item) => (typeof item === "string" ? item : item && typeof item === "object" ? (item as { id?: unknown }).id : null))
      .filter((id): id is string => typeof id === "string")
      .map((id) => prefix + id);
    return { count: value.length, ids };
  }
  return { count: num(value), ids: null };
}

interface Reading {
  id: string;
  name: string;
  asks: number;
  askIds: string[] | null;
  running: number;
  attention: number;
  conversationRunning: boolean;
  conversationNeedsAttention: boolean;
  statusCounts: Record<string, number>;
  tasks: { id: string; status: string }[];
}

function readItem(item: OverviewItem): Reading | null {
  const id = item.conversation_id;
  if (typeof id !== "string" || !id) return null;
  const detail = item.detail ?? null;
  const attention = detail?.attention ?? null;
  const questions = countAndIds(attention?.questions, "question:");
  const approvals = countAndIds(attention?.approvals, "approval:");
  const counts = detail?.task_counts ?? {};
  const statusCounts: Record<string, number> = {};
  for (const [key, value] of Object.entries(counts)) statusCounts[key] = num(value);
  const running = item.status === "running";
  const needsAttention = item.status === "needs_attention";
  const work = Array.isArray((detail as { work?: unknown } | null)?.work) ? ((detail as { work: unknown[] }).work as unknown[]) : [];
  const tasks = work
    .map((w) => (w && typeof w === "object" ? (w as { task_id?: unknown; status?: unknown }) : {}))
    .filter((w): w is { task_id: string; status: string } => typeof w.task_id === "string" && typeof w.status === "string")
    .map((w) => ({ id: w.task_id, status: w.status }));
  return {
    id,
    name: typeof item.name === "string" ? item.name : "",
    asks: attention ? questions.count + approvals.count : 0,
    askIds: attention && (questions.ids || approvals.ids) ? [...(questions.ids ?? []), ...(approvals.ids ?? [])] : null,
    running: Math.max(statusCounts.running ?? 0, running ? 1 : 0),
    attention: Math.max((statusCounts.needs_attention ?? 0) + num(attention?.recoveries), needsAttention ? 1 : 0),
    conversationRunning: running || (statusCounts.running ?? 0) > 0,
    conversationNeedsAttention: needsAttention,
    statusCounts,
    tasks,
  };
}

/** The task that newly reached `status`, or true when only the count grew; false when none did. */
function newlyIn(memo: ConversationMemo, reading: Reading, status: string): string | true | false {
  for (const task of reading.tasks) {
    const before = memo.taskStatus.get(task.id);
    if (task.status === status && before !== undefined && before !== status) return task.id;
  }
  return (reading.statusCounts[status] ?? 0) > (memo.statusCounts[status] ?? 0) ? true : false;
}

export interface StepResult {
  notices: BuiltNotice[];
  sums: Sums;
  metrics: AttentionMetrics;
}

/**
 * Takes one overview. `away` is whether the page is hidden or unfocused;
 * notices are built only then, and only for conversations seen before.
 */
export function attentionStep(
  memory: AttentionMemory,
  items: OverviewItem[],
  categories: NotificationPrefs,
  away: boolean,
): StepResult {
  const sums: Sums = { countedAsks: 0, asks: 0, running: 0, attention: 0 };
  const notices: BuiltNotice[] = [];
  for (const item of items) {
    const reading = readItem(item);
    if (!reading) continue;
    sums.asks += reading.asks;
    if (categories.attention) sums.countedAsks += reading.asks;
    sums.running += reading.running;
    sums.attention += reading.attention;

    const memo = memory.conversations.get(reading.id);
    if (memo && away) {
      const texts: { category: NoticeCategory; text: string; taskId?: string }[] = [];
      const newAsk = reading.askIds ? reading.askIds.some((id) => !memo.askIds.has(id)) : reading.asks > memo.asks;
      if (categories.attention && newAsk && reading.asks > 0) {
        texts.push({ category: "attention", text: NOTICE_TEXTS.asks(reading.asks) });
      }
      const failed = newlyIn(memo, reading, "needs_attention");
      if (categories.failures && (failed !== false || (reading.conversationNeedsAttention && !memo.needsAttention))) {
        texts.push({ category: "failures", text: NOTICE_TEXTS.failures, taskId: typeof failed === "string" ? failed : undefined });
      }
      if (categories.completion) {
        const review = newlyIn(memo, reading, "awaiting_review");
        const completed = newlyIn(memo, reading, "completed");
        if (review !== false) {
          texts.push({ category: "completion", text: NOTICE_TEXTS.review, taskId: typeof review === "string" ? review : undefined });
        } else if (completed !== false) {
          texts.push({ category: "completion", text: NOTICE_TEXTS.completed, taskId: typeof completed === "string" ? completed : undefined });
        } else if (memo.running && !reading.conversationRunning) {
          texts.push({ category: "completion", text: NOTICE_TEXTS.turnEnded });
        }
      }
      if (texts.length > 0) {
        const first = texts[0];
        const notice: BuiltNotice = {
          conversationId: reading.id,
          body: `“${reading.name}”${texts.map((t) => t.text).join("；")}`,
          category: first.category,
        };
        const taskId = texts.find((t) => t.taskId)?.taskId;
        if (taskId) notice.taskId = taskId;
        notices.push(notice);
        memory.notices += 1;
        memory.failureNotices += texts.filter((t) => t.category === "failures").length;
        memory.completionNotices += texts.filter((t) => t.category === "completion").length;
      }
    }

    const askIds = new Set(memo?.askIds ?? []);
    for (const id of reading.askIds ?? []) askIds.add(id);
    memory.conversations.set(reading.id, {
      asks: reading.asks,
      askIds,
      taskStatus: new Map(reading.tasks.map((t) => [t.id, t.status])),
      statusCounts: reading.statusCounts,
      running: reading.conversationRunning,
      needsAttention: reading.conversationNeedsAttention,
    });
  }
  return { notices, sums, metrics: metricsOf(memory, sums) };
}

export function metricsOf(memory: AttentionMemory, sums: Sums): AttentionMetrics {
  const failures = Math.max(sums.attention, memory.failureNotices);
  return {
    attentionCount: Math.max(sums.countedAsks + memory.failureNotices + memory.completionNotices, memory.notices),
    urgent: sums.countedAsks > 0 || failures > 0,
    attentionFailures: failures,
    pending: sums.asks,
    activeAgents: sums.running,
  };
}

/** The page is back in front of the user: the counters start again. */
export function resetNoticeCounters(memory: AttentionMemory): void {
  memory.notices = 0;
  memory.failureNotices = 0;
  memory.completionNotices = 0;
}

/** The shell's four figures; urgent only with something to count. The count is an unsigned 32-bit number. */
export function shellMetrics(metrics: AttentionMetrics): {
  activeAgents: number;
  attentionCount: number;
  attentionUrgent: boolean;
  attentionFailures: number;
} {
  const u32 = (value: number) => Math.min(0xffffffff, Math.max(0, Math.floor(Number.isFinite(value) ? value : 0)));
  const attentionCount = u32(metrics.attentionCount);
  return {
    activeAgents: u32(metrics.activeAgents),
    attentionCount,
    attentionUrgent: attentionCount > 0 && metrics.urgent,
    attentionFailures: u32(metrics.attentionFailures),
  };
}

/** The document title's prefix for n notices since the page was last visible. */
export function titleWithCount(title: string, n: number): string {
  const bare = title.replace(/^\(\d+\) /, "");
  return n > 0 ? `(${n}) ${bare}` : bare;
}

/** The favicon badge's text: the count, "99+" above 99, none at 0. */
export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? "99+" : String(count);
}
