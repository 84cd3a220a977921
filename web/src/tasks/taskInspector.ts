// What the task inspector derives from a task record: texts, labels and the
// state of each run.

export const STATUS_TEXTS: Record<string, string> = {
  awaiting_authorization: "核对目标与完成标准后批准。",
  pending_execution: "派发后会创建新的运行。",
  running: "如需调整要求，请修订。",
  awaiting_review: "核对产物与检查后验收。",
  completed: "后续工作可重新打开或另建任务。",
  needs_attention: "请核对运行状态与已有产物。",
  paused: "恢复后不会自动启动 Agent。",
  cancelled: "历史运行与提交仍可查看。",
};

export const ACTION_LABELS: Record<string, string> = {
  revise: "修订要求",
  pause: "暂停",
  resume: "恢复",
  cancel: "取消任务",
  reopen: "重新打开",
};

const OPERATION_LABELS: Record<string, string> = {
  create: "创建任务",
  revise: "修订要求",
  pause: "暂停任务",
  resume: "恢复任务",
  cancel: "取消任务",
  reopen: "重新打开任务",
  authorize: "批准执行",
  dispatch: "派发运行",
  fact: "登记事实",
  accept: "验收通过",
  reject: "要求返工",
};

export function operationLabel(operation: string): string {
  return OPERATION_LABELS[operation.toLowerCase()] ?? operation;
}

export const EXIT_LABELS: Record<string, string> = {
  succeeded: "正常退出",
  failed: "失败退出",
  interrupted: "执行中断",
};

export type RunTone = "amber" | "red" | "neutral" | "teal" | "muted";

export interface RunRecord {
  id: string;
  instance_id?: string | null;
  dispatched_revision?: number | null;
  delivered?: boolean;
  started?: boolean;
  exit?: "succeeded" | "failed" | "interrupted" | null;
  withdrawal?: unknown;
  review_closed?: boolean;
  startup_failure?: { category?: string | null } | null;
  [key: string]: unknown;
}

/** The first state that applies. */
export function runState(run: RunRecord): { label: string; tone: RunTone } {
  if (run.withdrawal) return { label: "已撤回", tone: "amber" };
  if (run.startup_failure) return { label: "启动失败", tone: "red" };
  if (run.exit === "failed") return { label: "运行失败", tone: "red" };
  if (run.exit === "interrupted") return { label: "已中断", tone: "amber" };
  if (run.exit === "succeeded") return { label: "已结束", tone: "neutral" };
  if (run.started) return { label: "执行中", tone: "teal" };
  if (run.delivered) return { label: "待开工", tone: "neutral" };
  return { label: "待送达", tone: "muted" };
}

/** The latest run's line in the overview. */
export function latestRunLine(run: RunRecord): string {
  const prefix = `派发 r${run.dispatched_revision ?? "?"} · `;
  if (run.withdrawal) return `${prefix}派发已撤回`;
  if (run.startup_failure) {
    const category = run.startup_failure.category;
    return `${prefix}启动失败${category ? ` · ${category}` : ""}`;
  }
  if (run.exit) return prefix + EXIT_LABELS[run.exit];
  if (run.started) return `${prefix}已开始`;
  if (run.delivered) return `${prefix}已送达，开工未确认`;
  return `${prefix}送达未确认`;
}

export function runFacts(run: RunRecord): Array<[string, string]> {
  return [
    ["输入送达", run.delivered ? "已确认" : "未确认"],
    ["原生开始", run.started ? "已确认" : "未确认"],
    ["原生退出", run.exit ? EXIT_LABELS[run.exit] : "未确认退出"],
    ["本轮审查", run.review_closed ? "已关闭" : "尚未关闭"],
  ];
}

/** The control strip: every allowed action but revise, each disabled while offline. */
export function controlActions(available: readonly string[], connected: boolean): Array<{ action: string; label: string; disabled: boolean; tone: "danger" | "secondary" | "default" }> {
  return available
    .filter((a) => a !== "revise" && a in ACTION_LABELS)
    .map((action) => ({
      action,
      label: ACTION_LABELS[action],
      disabled: !connected,
      tone: action === "cancel" ? "danger" : action === "resume" || action === "reopen" ? "secondary" : "default",
    }));
}

export const TABS = [
  { id: "overview", label: "任务" },
  { id: "runs", label: "运行" },
  { id: "deliveries", label: "交付" },
  { id: "history", label: "历史" },
] as const;

export type TabId = (typeof TABS)[number]["id"];

/** Arrow keys move between tabs and wrap; Home and End go to the ends. */
export function nextTab(current: TabId, key: string): TabId {
  const index = TABS.findIndex((t) => t.id === current);
  const last = TABS.length - 1;
  switch (key) {
    case "ArrowRight":
      return TABS[index === last ? 0 : index + 1].id;
    case "ArrowLeft":
      return TABS[index === 0 ? last : index - 1].id;
    case "Home":
      return TABS[0].id;
    case "End":
      return TABS[last].id;
    default:
      return current;
  }
}

export const STATUS_LABELS: Record<string, string> = {
  awaiting_authorization: "待批准",
  pending_execution: "待派发",
  running: "执行中",
  awaiting_review: "待验收",
  completed: "已完成",
  needs_attention: "待关注",
  paused: "已暂停",
  cancelled: "已取消",
};

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

export interface SubmissionRecord {
  submission_id: string;
  revision?: number;
  summary?: string;
  outcome?: string;
  artifact_refs?: unknown[];
  checks?: unknown[];
  open_items?: string[];
}

/** The lines of a submission awaiting review, below its "提交 r{n}". */
export function submissionFacts(submission: SubmissionRecord): { marks: string[]; counts: string; openItems: string | null } {
  const marks = [submission.outcome === "blocked" && "受阻", submission.outcome === "no_change" && "无需改动"].filter((m): m is string => !!m);
  const counts = `${submission.artifact_refs?.length ?? 0} 项产物引用 · ${submission.checks?.length ?? 0} 项报告检查`;
  const open = (submission.open_items ?? []).map((item) => item.trim()).filter((item) => item !== "");
  return { marks, counts, openItems: open.length > 0 ? `报告的未完成项：${open.join("；")}` : null };
}

export interface ReviewRecord {
  outcome?: string;
  revision?: number;
  submission_id?: string;
  rationale?: string;
}

/** The latest accepted review: the basis the task was accepted on. */
export function acceptedBasis(reviews: readonly ReviewRecord[] | undefined): ReviewRecord | null {
  return [...(reviews ?? [])].reverse().find((r) => r.outcome === "accepted") ?? null;
}

/** A run's usage and price as the service reported them. */
export function runUsageText(run: RunRecord): string {
  const usage = (run.usage_price ?? null) as { input_tokens?: number; output_tokens?: number; total_tokens?: number; cost_usd?: number | null } | null;
  if (!usage) return "用量未报告";
  const tokens = usage.total_tokens ?? (usage.input_tokens ?? 0) + (usage.output_tokens ?? 0);
  const parts = [`${tokens.toLocaleString("en-US")} token`];
  if (usage.input_tokens !== undefined && usage.output_tokens !== undefined) {
    parts.push(`输入 ${usage.input_tokens.toLocaleString("en-US")} · 输出 ${usage.output_tokens.toLocaleString("en-US")}`);
  }
  parts.push(typeof usage.cost_usd === "number" ? `$${usage.cost_usd.toFixed(usage.cost_usd < 0.01 ? 4 : 2)}` : "价格未知");
  return parts.join(" · ");
}

export interface AuditEntry {
  sequence?: number | string;
  version?: string | number;
  operation?: string;
  command_id?: string | null;
}

export function auditLine(entry: AuditEntry): { label: string; order: string; command: string | null } {
  return {
    label: operationLabel(String(entry.operation ?? "")),
    order: `顺序 ${entry.sequence ?? "?"} · 版本 ${entry.version ?? "?"}`,
    command: entry.command_id ? String(entry.command_id) : null,
  };
}
