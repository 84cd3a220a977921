// Automations: the form, its templates, the request body, runs and texts.
import type { AutomationForm as WireForm, ScheduleKind } from "../api/sideClients/automations";
import {
  defaultScheduleForm,
  scheduleExpression,
  scheduleFormFrom,
  scheduleProblem,
  type ScheduleForm,
} from "./schedule";

export type SessionMode = "new_conversation" | "reuse_conversation";
export type ControlMode = "automatic" | "fine";

export interface AutomationFormState {
  name: string;
  description: string;
  prompt: string;
  /** Empty: an independent conversation in the scratch project. */
  projectId: string;
  sessionMode: SessionMode;
  teamPresetId: string;
  coordinatorRuntime: string;
  coordinatorModel: string;
  controlMode: ControlMode;
  schedule: ScheduleForm;
  enabled: boolean;
}

export const SESSION_MODES: ReadonlyArray<{ value: SessionMode; label: string }> = [
  { value: "new_conversation", label: "每次新建对话" },
  { value: "reuse_conversation", label: "复用同一对话" },
];

export const CONTROL_MODES: ReadonlyArray<{ value: ControlMode; label: string }> = [
  { value: "automatic", label: "自动模式" },
  { value: "fine", label: "精细模式" },
];

export const FINE_MODE_NOTE =
  "精细模式下，计划时间到达时不会直接自动执行改动或外部命令，Tess 会生成待批准提醒，等你确认后再继续推进。";
export const DELETE_NOTE =
  "删除后将停止该任务的定时调度并移除任务定义；已生成的协作对话与工作区文件不会受到影响。";
export const OFFLINE_SAVE = "本地服务未连接，连接恢复后即可保存自动化任务。";
export const NO_RUNS_NOTE = "尚未产生运行记录。可点击「立即运行」进行首次验证。";

export const RUN_STATUS_LABELS: Record<string, string> = {
  queued: "排队中",
  started: "已启动",
  running: "运行中",
  succeeded: "已完成",
  completed: "已完成",
  failed: "失败",
  skipped: "已跳过",
  missed: "已错过",
  awaiting_approval: "待批准",
  cancelled: "已取消",
};

export function emptyAutomationForm(now: Date = new Date()): AutomationFormState {
  return {
    name: "",
    description: "",
    prompt: "",
    projectId: "",
    sessionMode: "new_conversation",
    teamPresetId: "",
    coordinatorRuntime: "",
    coordinatorModel: "",
    controlMode: "automatic",
    schedule: defaultScheduleForm("daily", now),
    enabled: true,
  };
}

interface Template {
  id: string;
  name: string;
  description: string;
  prompt: string;
  kind: ScheduleKind;
  expression: string;
  sessionMode: SessionMode;
  controlMode: ControlMode;
}

export const AUTOMATION_TEMPLATES: readonly Template[] = [
  {
    id: "daily-project-inspect",
    name: "每日项目巡检",
    description: "汇总最近提交、未完成任务、阻塞问题与关键指标，输出简明晨报。",
    prompt:
      "请对当前项目进行每日例行巡检：1）检查最近 24 小时内的代码改动与未提交文件；2）梳理待处理任务和阻塞点；3）用要点列出今天最值得优先推进的 3 件事及潜在风险。",
    kind: "daily",
    expression: "09:00",
    sessionMode: "new_conversation",
    controlMode: "automatic",
  },
  {
    id: "weekly-progress-summary",
    name: "每周进度与成果汇总",
    description: "整理本周完成项、实验结果变化与下周优先级建议，便于同步复盘。",
    prompt:
      "请汇总本周项目进展与阶段性成果：1）列出已完成的核心改动、验证记录和产出文件；2）总结实验或指标的关键对比结论；3）列出尚未闭环的遗留问题与下周建议排期。",
    kind: "weekly",
    expression: "5@17:30",
    sessionMode: "new_conversation",
    controlMode: "automatic",
  },
  {
    id: "regression-test-monitor",
    name: "回归测试监控",
    description: "工作日定时检查核心测试与类型健康度，发现异常即定位首个回归点。",
    prompt:
      "请执行项目的核心回归测试与静态检查：若全部通过，仅回复一行通过摘要；若出现失败，请定位最先触发失败的改动范围、复现命令与最小修复建议，等待确认后再改动代码。",
    kind: "weekdays",
    expression: "08:30",
    sessionMode: "reuse_conversation",
    controlMode: "fine",
  },
  {
    id: "literature-watch",
    name: "论文文献跟踪",
    description: "每周检索研究主题的新论文与基准动态，提炼方法差异与可复用思路。",
    prompt:
      "请围绕当前项目的研究主题整理过去一周值得关注的新论文、开源实现与基准更新：每篇给出核心假设、方法亮点、与现有方案的对比以及是否建议纳入项目参考资料。",
    kind: "weekly",
    expression: "1@10:00",
    sessionMode: "new_conversation",
    controlMode: "automatic",
  },
];

/** A template prefills the form; the automation stays enabled. */
export function formFromTemplate(template: Template, base: AutomationFormState, now: Date = new Date()): AutomationFormState {
  return {
    ...base,
    name: template.name,
    description: template.description,
    prompt: template.prompt,
    sessionMode: template.sessionMode,
    controlMode: template.controlMode,
    schedule: scheduleFormFrom(template.kind, template.expression, now),
    enabled: true,
  };
}

export interface AutomationRecord {
  id: string;
  title?: string;
  name?: string;
  description?: string | null;
  prompt?: string;
  enabled?: boolean;
  unread?: boolean;
  project_id?: string | null;
  session_mode?: SessionMode;
  control_mode?: ControlMode;
  team_preset_id?: string | null;
  coordinator_runtime?: string | null;
  coordinator_model?: string | null;
  scheduleKind: ScheduleKind;
  scheduleText: string;
  next_run_at?: string | number | null;
  last_run_at?: string | number | null;
  [key: string]: unknown;
}

export interface RunRecord {
  id?: string;
  run_id?: string;
  automation_id?: string;
  status: string;
  started_at?: string | number | null;
  finished_at?: string | number | null;
  created_at?: string | number | null;
  error?: string | null;
  conversation_id?: string | null;
  project_id?: string | null;
  [key: string]: unknown;
}

export function automationName(record: Pick<AutomationRecord, "title" | "name">): string {
  return (record.title ?? record.name ?? "").toString();
}

export function formFromRecord(record: AutomationRecord, now: Date = new Date()): AutomationFormState {
  return {
    name: automationName(record),
    description: record.description ?? "",
    prompt: record.prompt ?? "",
    projectId: record.project_id ?? "",
    sessionMode: record.session_mode === "reuse_conversation" ? "reuse_conversation" : "new_conversation",
    teamPresetId: record.team_preset_id ?? "",
    coordinatorRuntime: record.coordinator_runtime ?? "",
    coordinatorModel: record.coordinator_model ?? "",
    controlMode: record.control_mode === "fine" ? "fine" : "automatic",
    schedule: scheduleFormFrom(record.scheduleKind, record.scheduleText, now),
    enabled: record.enabled !== false,
  };
}

/** Why the form cannot be saved, or null. */
export function formProblem(form: AutomationFormState): string | null {
  if (form.name.trim() === "") return "请填写任务名称。";
  if (form.prompt.trim() === "") return "请填写发送给主控的提示词。";
  return scheduleProblem(form.schedule);
}

const orNull = (value: string): string | null => (value.trim() === "" ? null : value.trim());

/** What the automation client sends for the form. */
export function wireForm(form: AutomationFormState): WireForm & { description: string | null } {
  return {
    name: form.name.trim(),
    description: orNull(form.description),
    prompt: form.prompt.trim(),
    project_id: orNull(form.projectId),
    session_mode: form.sessionMode,
    control_mode: form.controlMode,
    scheduleKind: form.schedule.kind,
    scheduleText: scheduleExpression(form.schedule) ?? "",
    enabled: form.enabled,
    team_preset_id: orNull(form.teamPresetId),
    coordinator_runtime: orNull(form.coordinatorRuntime),
    coordinator_model: orNull(form.coordinatorModel),
  };
}

function runTime(run: RunRecord): number {
  const value = run.started_at ?? run.created_at;
  if (value === null || value === undefined) return 0;
  const at = typeof value === "number" ? value : Date.parse(value);
  return Number.isFinite(at) ? at : 0;
}

/** Runs grouped by automation, newest first by start (else creation) time. */
export function groupRuns(runs: readonly RunRecord[]): Map<string, RunRecord[]> {
  const groups = new Map<string, RunRecord[]>();
  for (const run of runs) {
    const key = String(run.automation_id ?? "");
    const list = groups.get(key) ?? [];
    list.push(run);
    groups.set(key, list);
  }
  for (const list of groups.values()) list.sort((a, b) => runTime(b) - runTime(a));
  return groups;
}

export function unreadCount(items: readonly Pick<AutomationRecord, "unread">[]): number {
  return items.filter((item) => item.unread === true).length;
}

export function runStatusLabel(status: string): string {
  return RUN_STATUS_LABELS[status] ?? status;
}

export function runNowMessage(name: string, controlMode: ControlMode | undefined): string {
  return controlMode === "fine" ? `已触发「${name}」，精细模式将等待批准` : `已触发「${name}」立即运行`;
}
