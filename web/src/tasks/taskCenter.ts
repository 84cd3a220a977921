// Task centre rules: the team overview's scope and attention, task merging by
// version, filters and order, usage totals and the year's activity grid.
import { compareVersions } from "../api/revisions";

export const TASK_CENTER_TABS = [
  { id: "tasks", label: "全部任务与运行" },
  { id: "monitor", label: "监控与用量" },
  { id: "plans", label: "计划与模板" },
  { id: "materials", label: "共享资料与会话" },
] as const;

export const ATTENTION_ORDER = [
  "needs_attention", "awaiting_review", "awaiting_authorization", "running", "pending_execution", "paused", "completed", "cancelled",
];

export const NEXT_STEP_LABELS: Record<string, string> = {
  awaiting_authorization: "批准执行",
  pending_execution: "派发任务",
  running: "查看运行",
  awaiting_review: "验收提交",
  completed: "查看结果",
  needs_attention: "核对运行",
  paused: "恢复任务",
  cancelled: "查看记录",
};

export const MONITOR_LABELS: Record<string, string> = {
  awaiting_authorization: "批准派发",
  pending_execution: "等待开始",
  running: "查看执行",
  awaiting_review: "查看提交",
  needs_attention: "核对问题",
  paused: "查看暂停原因",
  cancelled: "查看结果",
  completed: "查看结果",
};

const SCRATCH_NAMES = new Set(["快速对话", "快捷对话", ""]);

/** The project (or "独立对话" for a scratch one), then the conversation when it is named differently. */
export function centreSubtitle(project: { name: string; conversationName: string | null } | null, scratch: boolean): string {
  if (!project) return "尚未选择项目";
  const name = scratch && SCRATCH_NAMES.has(project.name.trim()) ? "独立对话" : project.name;
  return project.conversationName && project.conversationName !== project.name ? `${name} · ${project.conversationName}` : name;
}

// ---------------------------------------------------------------- monitor

export interface OverviewDetail {
  execution_active?: boolean;
  attention?: { questions?: number; approvals?: number; recoveries?: number };
  task_counts?: Partial<Record<"running" | "pending_execution" | "awaiting_authorization" | "awaiting_review" | "needs_attention" | "completed", number>>;
  total_tasks?: number;
  [key: string]: unknown;
}

export interface OverviewItem {
  project_id: string;
  conversation_id: string;
  name?: string;
  status?: string;
  detail: OverviewDetail | null;
}

export const SCOPE_MISMATCH = "返回的团队概览不属于这个项目，请重新读取。";
export const STATE_MISMATCH = "返回状态不属于所选对话。";

/** A reply that names another project anywhere is refused whole. */
export function overviewInScope(reply: { project_id?: string; items?: OverviewItem[] }, projectId: string): boolean {
  if (reply.project_id !== undefined && reply.project_id !== projectId) return false;
  return (reply.items ?? []).every((item) => item.project_id === projectId);
}

export function needsAttention(item: OverviewItem): boolean {
  if (item.status === "needs_attention") return true;
  const d = item.detail;
  if (!d) return false;
  const a = d.attention ?? {};
  const t = d.task_counts ?? {};
  return (
    (a.questions ?? 0) > 0 ||
    (a.approvals ?? 0) > 0 ||
    (a.recoveries ?? 0) > 0 ||
    (t.awaiting_review ?? 0) > 0 ||
    (t.needs_attention ?? 0) > 0 ||
    (t.awaiting_authorization ?? 0) > 0
  );
}

export function isExecuting(item: OverviewItem): boolean {
  return item.detail?.execution_active === true;
}

/** Needs attention, then executing, then opened conversations, then the rest. */
export function monitorOrder(items: readonly OverviewItem[]): OverviewItem[] {
  const rank = (item: OverviewItem) => (needsAttention(item) ? 0 : isExecuting(item) ? 1 : item.detail ? 2 : 3);
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => rank(a.item) - rank(b.item) || a.index - b.index)
    .map((e) => e.item);
}

export function taskProgress(detail: OverviewDetail): string {
  const done = detail.task_counts?.completed ?? 0;
  const total = detail.total_tasks ?? 0;
  const percent = total === 0 ? 0 : Math.round((done / total) * 100);
  return `任务进度：已完成 ${done} / ${total}（${percent}%）`;
}

interface Agent {
  label?: string | null;
  runtime?: string | null;
  model?: string | null;
}

export interface WorkItem {
  task_id: string;
  title?: string;
  status?: string;
  assignment?: string | null;
}

const includes = (text: unknown, needle: string) => typeof text === "string" && text.toLowerCase().includes(needle);

/**
 * Whether a conversation answers a search: its name or its agents' labels,
 * runtimes and models; else one of its work items; else one of its tasks as
 * read while searching (goal, work scope, id).
 */
export function conversationMatchesSearch(item: OverviewItem, search: string, tasks: readonly TaskRecord[] = []): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  if (includes(item.name, needle)) return true;
  const detail = item.detail;
  if (!detail) return false;
  const agents = [detail.coordinator as Agent | null | undefined, ...((detail.collaborators as Agent[] | undefined) ?? [])];
  if (agents.some((a) => a && (includes(a.label, needle) || includes(a.runtime, needle) || includes(a.model, needle)))) return true;
  const work = (detail.work as WorkItem[] | undefined) ?? [];
  if (work.some((w) => includes(w.title, needle) || includes(w.task_id, needle) || includes(w.assignment, needle))) return true;
  return tasks.some((task) => taskMatchesSearch(task, needle));
}

export type MonitorFilter = "all" | "attention" | "executing";

export function monitorShown(
  items: readonly OverviewItem[],
  options: { filter: MonitorFilter; conversation: string | null; search: string; tasks?: ReadonlyMap<string, readonly TaskRecord[]> },
): OverviewItem[] {
  return monitorOrder(items).filter(
    (item) =>
      (options.filter === "attention" ? needsAttention(item) : options.filter === "executing" ? isExecuting(item) : true) &&
      (options.conversation === null || item.conversation_id === options.conversation) &&
      conversationMatchesSearch(item, options.search, options.tasks?.get(item.conversation_id)),
  );
}

const PROCESS_STATES: Record<string, string> = {
  starting: "正在启动",
  ready: "等待输入",
  running: "执行中",
  restarting: "重新加载中",
  stopping: "停止中",
  needs_attention: "待核对",
  not_started: "尚未启动",
};

const nonEmpty = (value: unknown) => (Array.isArray(value) ? value.length > 0 : value !== null && value !== undefined && value !== false);
const withoutTask = (list: unknown) => Array.isArray(list) && list.some((entry) => !(entry as { task_id?: unknown })?.task_id);

/** What the coordinator of a conversation is doing, from its project state. */
export function coordinatorStateText(state: Record<string, unknown> | null | undefined): string {
  if (!state) return "状态未读取";
  if (state.status === "paused") return "推进已暂停";
  if (withoutTask(state.pending_questions)) return "等待答复";
  if (withoutTask(state.pending_approvals)) return "等待审批";
  if (nonEmpty(state.recovery) || state.handoff_pending === true || state.status === "needs_attention") return "待核对";
  const process = (state.coordinator_process as { state?: unknown } | null | undefined)?.state;
  if (typeof process === "string" && PROCESS_STATES[process]) return PROCESS_STATES[process];
  const coordinator = state.coordinator as { session_id?: unknown } | null | undefined;
  if (coordinator && typeof coordinator.session_id === "string" && coordinator.session_id !== "") return "会话已登记";
  return "尚未启动";
}

// ---------------------------------------------------------------- tasks

export interface TaskRecord {
  id: string;
  version: string;
  status: string;
  current_revision?: { number?: number; requirements?: { goal?: string; work_scope?: string } };
  [key: string]: unknown;
}

/** Merges pages of tasks by id, keeping the higher version; sorted by id. */
export function mergeTasks(current: readonly TaskRecord[], incoming: readonly TaskRecord[]): TaskRecord[] {
  const byId = new Map(current.map((t) => [t.id, t]));
  for (const task of incoming) {
    const known = byId.get(task.id);
    if (!known || compareVersions(task.version, known.version) >= 0) byId.set(task.id, task);
  }
  return [...byId.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export type TaskFilter = "all" | "attention" | "open" | "completed";

const NEEDS_USER = new Set(["needs_attention", "awaiting_review", "awaiting_authorization", "paused"]);

export function taskMatchesFilter(task: TaskRecord, filter: TaskFilter): boolean {
  switch (filter) {
    case "all":
      return true;
    case "attention":
      return NEEDS_USER.has(task.status);
    case "open":
      return task.status !== "completed" && task.status !== "cancelled";
    case "completed":
      return task.status === "completed";
  }
}

export function taskMatchesSearch(task: TaskRecord, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  const r = task.current_revision?.requirements ?? {};
  return [r.goal ?? "", r.work_scope ?? "", task.id].some((text) => text.toLowerCase().includes(needle));
}

const collator = new Intl.Collator("zh-CN", { numeric: true });

export function sortTasks(tasks: readonly TaskRecord[], order: "attention" | "none"): TaskRecord[] {
  const rank = (t: TaskRecord) => {
    const at = ATTENTION_ORDER.indexOf(t.status);
    return at < 0 ? ATTENTION_ORDER.length : at;
  };
  return [...tasks].sort(
    (a, b) =>
      (order === "attention" ? rank(a) - rank(b) : 0) ||
      collator.compare(a.current_revision?.requirements?.goal ?? "", b.current_revision?.requirements?.goal ?? "") ||
      (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
}

// ---------------------------------------------------------------- usage

export interface UsageReport {
  reported_tokens?: string | null;
  reported_cost_usd?: number | null;
  estimated_cost_usd?: number | null;
  estimated_cost_turns?: number | null;
  unknown_token_turns?: number | null;
  unknown_cost_turns?: number | null;
  in_flight_turns?: number | null;
  unrecorded_turns?: number | null;
}

export interface UsageTotals {
  tokens: bigint;
  nativeCost: number;
  estimatedCost: number;
  estimatedTurns: number;
  inFlight: number;
  unknownTokens: number;
  /** Unknown-cost turns that no estimate covers; never below zero. */
  unknownCost: number;
  unrecorded: number;
  withoutReport: number;
}

const count = (n: number | null | undefined) => (typeof n === "number" && Number.isFinite(n) ? n : 0);

function tokens(text: string | null | undefined): bigint {
  if (typeof text !== "string" || !/^\d+$/.test(text.trim())) return 0n;
  return BigInt(text.trim());
}

export function usageTotals(reports: ReadonlyArray<UsageReport | null | undefined>): UsageTotals {
  const totals: UsageTotals = {
    tokens: 0n,
    nativeCost: 0,
    estimatedCost: 0,
    estimatedTurns: 0,
    inFlight: 0,
    unknownTokens: 0,
    unknownCost: 0,
    unrecorded: 0,
    withoutReport: 0,
  };
  for (const report of reports) {
    if (!report) {
      totals.withoutReport += 1;
      continue;
    }
    totals.tokens += tokens(report.reported_tokens);
    totals.nativeCost += count(report.reported_cost_usd);
    totals.estimatedCost += count(report.estimated_cost_usd);
    totals.estimatedTurns += count(report.estimated_cost_turns);
    totals.inFlight += count(report.in_flight_turns);
    totals.unknownTokens += count(report.unknown_token_turns);
    totals.unknownCost += Math.max(0, count(report.unknown_cost_turns) - count(report.estimated_cost_turns));
    totals.unrecorded += count(report.unrecorded_turns);
  }
  return totals;
}

/** Digit grouping for a big integer. */
export function groupDigits(value: bigint): string {
  return value.toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

// ---------------------------------------------------------------- activity

export type ActivityKind = "runs" | "answers" | "materials";

export interface DayCell {
  date: string;
  count: number;
  level: number;
  future: boolean;
  tooltip: string;
}

function dayKey(date: Date): string {
  const m = String(date.getMonth() + 1).padStart(2, "0");
  const d = String(date.getDate()).padStart(2, "0");
  return `${date.getFullYear()}-${m}-${d}`;
}

export function heatLevel(countOfDay: number, busiest: number): number {
  if (countOfDay <= 0) return 0;
  if (busiest <= 4) return Math.min(4, countOfDay);
  return Math.min(4, Math.max(1, Math.ceil((countOfDay / busiest) * 4)));
}

const KIND_LABELS: Record<ActivityKind, string> = { runs: "运行", answers: "答复", materials: "资料" };

/**
 * 52 columns of seven days, Sunday first, ending with the Saturday of the
 * current week; days counted by local date.
 */
export function activityGrid(
  activities: ReadonlyArray<{ atMs: number; kind: ActivityKind }>,
  now: Date,
): { columns: DayCell[][]; months: Array<string | null>; summary: string } {
  const perDay = new Map<string, Record<ActivityKind, number>>();
  for (const activity of activities) {
    const key = dayKey(new Date(activity.atMs));
    const entry = perDay.get(key) ?? { runs: 0, answers: 0, materials: 0 };
    entry[activity.kind] += 1;
    perDay.set(key, entry);
  }
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const saturday = new Date(today);
  saturday.setDate(today.getDate() + (6 - today.getDay()));
  const start = new Date(saturday);
  start.setDate(saturday.getDate() - 52 * 7 + 1);

  const days: Array<{ date: Date; key: string; kinds: Record<ActivityKind, number> | undefined; future: boolean }> = [];
  for (let i = 0; i < 52 * 7; i += 1) {
    const date = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
    const key = dayKey(date);
    days.push({ date, key, kinds: perDay.get(key), future: date > today });
  }
  const total = (k?: Record<ActivityKind, number>) => (k ? k.runs + k.answers + k.materials : 0);
  const busiest = Math.max(0, ...days.filter((d) => !d.future).map((d) => total(d.kinds)));

  let activeDays = 0;
  let sum = 0;
  const cells = days.map((day) => {
    const n = day.future ? 0 : total(day.kinds);
    if (n > 0) {
      activeDays += 1;
      sum += n;
    }
    let tooltip: string;
    if (day.future) tooltip = `${day.key} · 未来日期`;
    else if (n === 0) tooltip = `${day.key} · 无活动`;
    else {
      const parts = (Object.keys(KIND_LABELS) as ActivityKind[])
        .filter((k) => (day.kinds?.[k] ?? 0) > 0)
        .map((k) => `${KIND_LABELS[k]} ${day.kinds![k]}`);
      tooltip = `${day.key} · ${n} 条活动（${parts.join(" · ")}）`;
    }
    return { date: day.key, count: n, level: day.future ? 0 : heatLevel(n, busiest), future: day.future, tooltip };
  });
  const columns: DayCell[][] = [];
  const months: Array<string | null> = [];
  for (let c = 0; c < 52; c += 1) {
    columns.push(cells.slice(c * 7, c * 7 + 7));
    // A column is labelled when its Sunday is one of the first seven days of a month.
    const first = days[c * 7].date;
    months.push(first.getDate() <= 7 ? `${first.getMonth() + 1}月` : null);
  }
  return { columns, months, summary: sum === 0 ? "暂无活动" : `${sum} 条活动 · 活跃 ${activeDays} 天` };
}

// ---------------------------------------------------------------- task rows

export type RowTone = "danger" | "warning" | "info" | "success" | "neutral";

interface RunFacts {
  instance_id?: string | null;
  exit?: string | null;
  startup_failure?: unknown;
  stage?: string | null;
}

export interface TaskRowFacts {
  owner: string;
  failure: string | null;
  question: string | null;
  next: string;
  submission: string | null;
  tone: RowTone;
}

/** What a task's row says beside its goal, and its tone. */
export function taskRowFacts(task: TaskRecord, labels: ReadonlyMap<string, string> | null): TaskRowFacts {
  const runs = Array.isArray(task.runs) ? (task.runs as RunFacts[]) : [];
  const latest = runs.length > 0 ? runs[runs.length - 1] : null;
  const label = (id: string) => labels?.get(id) ?? null;
  let owner = "尚未派发";
  if (latest?.instance_id) owner = label(latest.instance_id) ? `执行者 · ${label(latest.instance_id)}` : "执行者信息未载入";
  else if (typeof task.coordinator_id === "string" && task.coordinator_id) owner = label(task.coordinator_id) ? `主控 · ${label(task.coordinator_id)}` : "执行者信息未载入";
  const failure = latest?.startup_failure ? "启动失败" : latest?.exit === "failed" ? "最近运行失败" : null;
  const open = task.open_question as { text?: unknown } | null | undefined;
  const question = open && typeof open.text === "string" && open.text.trim() ? `待答 · ${open.text.trim()}` : null;
  const next = task.status === "running" && latest?.stage ? `最近运行 · ${latest.stage}` : `下一步 · ${NEXT_STEP_LABELS[task.status] ?? "查看记录"}`;
  const submissions = Array.isArray(task.submissions) ? (task.submissions as Array<{ summary?: unknown; blocked?: unknown; outcome?: unknown }>) : [];
  const last = submissions.length > 0 ? submissions[submissions.length - 1] : null;
  const submission = last && typeof last.summary === "string" && last.summary ? `提交 · ${last.summary}` : null;
  const blocked = last?.blocked === true || last?.outcome === "blocked";
  const tone: RowTone = failure
    ? "danger"
    : question || blocked || task.status === "needs_attention" || task.status === "awaiting_authorization"
      ? "warning"
      : task.status === "awaiting_review" || task.status === "running"
        ? "info"
        : task.status === "completed"
          ? "success"
          : "neutral";
  return { owner, failure, question, next, submission, tone };
}
