// What the exit dialog and the away screens say, decided from the flow's
// state: titles, body, warnings, the error callout, the unconfirmed list and
// the buttons in their order. Pure, so each case is a row of a table.

import type { ApiError } from "../api/errors";
import {
  blocked,
  exitRecordFailed,
  type ExitFlowState,
  hasUnsavedInput,
  submissionOpen,
} from "./exitFlow";
import type { ServiceStatus } from "./exitTypes";

export const ERROR_SUMMARIES: Readonly<Record<string, string>> = Object.freeze({
  service_scope_changed: "项目状态有更新，请重新检查后再关闭。",
  service_mismatch: "本地服务已重新启动，旧退出请求不会停止新服务。",
  service_stopping: "另一项关闭流程已在进行中，正在同步最终状态。",
  shutdown_not_ready: "后台仍在收尾，尚不能完成退出。",
  unconfirmed_shutdown: "仍有运行未确认结束，可重试或强制退出。",
  readiness_shutdown_unconfirmed: "临时检测仍待关闭，请重试关闭或强制退出。",
  authentication_required: "启动密钥已失效，请更新连接密钥后重试。",
});

export type ExitButton =
  | "cancel"
  | "closeWindow"
  | "retryShutdown"
  | "forceFinish"
  | "retryFailed"
  | "inProgress"
  | "closeWindowOnly"
  | "leavePage"
  | "confirm";

export const BUTTON_LABELS: Readonly<Record<ExitButton, string>> = Object.freeze({
  cancel: "取消",
  closeWindow: "关闭窗口",
  retryShutdown: "重试关闭",
  forceFinish: "强制退出",
  retryFailed: "重试停止",
  inProgress: "正在安全关闭…",
  closeWindowOnly: "仅关闭窗口",
  leavePage: "仅离开页面",
  confirm: "确认退出",
});

export interface Warning {
  title: string;
  text: string;
}

export interface ErrorCallout {
  title: string;
  summary: string;
  details: { label: string; value: string }[];
  recheck: boolean;
  reconnect: boolean;
}

export interface DialogModel {
  title: string;
  body: string;
  sharedNote: string | null;
  unconfirmed: string[];
  warnings: Warning[];
  error: ErrorCallout | null;
  buttons: { id: ExitButton; label: string; disabled: boolean }[];
}

/** The unconfirmed list: confirmed conversations, open helper commands, and each unconfirmed project. */
export function unconfirmedList(status: ServiceStatus | null): string[] {
  const shutdown = status?.shutdown;
  if (!shutdown) return [];
  const projects = shutdown.projects ?? [];
  const lines: string[] = [];
  const confirmed = projects.filter((p) => p.closure === "confirmed" && p.readiness_closed !== false).length;
  if (confirmed > 0) lines.push(`已安全停止 ${confirmed} 个对话`);
  if (shutdown.native_helpers_closed === false) lines.push("仍有辅助命令未返回结束回执。");
  for (const project of projects) {
    if (project.closure === "confirmed" && project.readiness_closed !== false) continue;
    const name = status?.projects?.find((p) => p.project_id === project.project_id)?.name || project.project_id || "";
    const conversation = project.conversation_name ? ` · ${project.conversation_name}` : "";
    const what = project.readiness_closed === false ? "临时检测尚未确认退出" : "运行关闭尚未确认";
    lines.push(`${name}${conversation}：${what}`);
  }
  return lines;
}

/** Whether a project's closure is not confirmed or its readiness is not closed. */
export function hasUnconfirmed(status: ServiceStatus | null): boolean {
  const shutdown = status?.shutdown;
  if (!shutdown) return false;
  if (shutdown.native_helpers_closed === false) return true;
  return (shutdown.projects ?? []).some((p) => p.closure !== "confirmed" || p.readiness_closed === false);
}

function workBody(status: ServiceStatus | null): string {
  let turns = 0;
  let pending = 0;
  for (const project of status?.projects ?? []) {
    turns += count(project.active_turns);
    pending += count(project.pending_tasks) + count(project.pending_inputs);
  }
  const parts: string[] = [];
  if (turns > 0) parts.push(`${turns} 个进行中轮次`);
  if (pending > 0) parts.push(`${pending} 项待处理任务`);
  if (parts.length === 0) return "确认后将停止本地协作服务，工作区文件修改与会话记录保留。";
  return `当前仍有${parts.join("和")}，停止服务会暂停这些运行并保存现有成果。`;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

function errorCallout(state: ExitFlowState, canReconnect: boolean): ErrorCallout | null {
  const error: ApiError | null = state.actionError ?? state.statusError;
  if (!error) return null;
  const known = ERROR_SUMMARIES[error.code];
  const actionUncertain = state.actionError !== null && state.uncertain;
  const summary = known ?? (actionUncertain ? "原请求编号保留，可安全重试。" : "请查看详情后重试。");
  const details = known
    ? []
    : [
        { label: "错误", value: error.message },
        { label: "错误码", value: error.code },
      ];
  const inProgress = state.sending || state.reading || state.pending !== null;
  return {
    title: state.uncertain ? "连接中断，退出结果未知" : "操作未能完成",
    summary,
    details,
    recheck: !inProgress && (state.statusError !== null || error.code === "service_scope_changed"),
    reconnect: canReconnect && (error.status === 401 || error.status === 403),
  };
}

export function dialogModel(state: ExitFlowState, options: { canReconnect: boolean }): DialogModel {
  const host = state.hostRequest;
  const phase = state.status?.phase;
  const ended = state.serviceEnded || host?.serviceEnded === true;
  const needsAttention = !ended && phase === "needs_attention";
  const inProgress = !ended && !needsAttention && state.exitStarted;
  const open = submissionOpen(state);

  let title: string;
  let body: string;
  let unconfirmed: string[] = [];
  if (ended) {
    title = "后台已结束";
    body = "本地服务已结束，可直接关闭窗口；工作区修改与本地配置均已保留。";
  } else if (needsAttention) {
    title = "关闭仍未确认";
    body = "部分运行或辅助检查尚未确认结束；可重试关闭，或强制退出并保留待核对记录。";
    unconfirmed = unconfirmedList(state.status);
  } else if (inProgress) {
    title = host ? "正在安全关闭…" : "正在安全退出…";
    body = state.uncertain ? "连接已中断，正在核对退出状态，可安全重试。" : "正在保存会话并停止本地服务…";
  } else {
    title = host ? "关闭 Tessoric？" : "退出 Tessoric？";
    body = workBody(state.status);
  }
  const sharedNote = host?.ownership === "attached" ? "本地服务由多个窗口共享，停止后会同时断开其他关联窗口。" : null;

  const warnings: Warning[] = [];
  if (open) {
    warnings.push({
      title: "仍有提交正在处理或结果未确认",
      text: `请先返回原入口核对提交结果，再${ended ? "关闭窗口" : "停止服务"}。`,
    });
  }
  if (hasUnsavedInput(state) && !host) warnings.push({ title: "有未保存的输入", text: "继续关闭会丢失未提交的草稿。" });
  if (host && exitRecordFailed(state)) {
    warnings.push({ title: "退出记录保存尚未确认", text: "请保留当前页面核对状态，窗口不会自动关闭。" });
  }

  const error = errorCallout(state, options.canReconnect);
  const buttons: DialogModel["buttons"] = [{ id: "cancel", label: BUTTON_LABELS.cancel, disabled: false }];
  const add = (id: ExitButton, disabled = false, label = BUTTON_LABELS[id]) => buttons.push({ id, label, disabled });
  if (ended) {
    add("closeWindow", blocked(state));
  } else if (needsAttention) {
    add("retryShutdown", state.sending);
    add("forceFinish", state.sending);
  } else if (state.failedAction && !state.sending) {
    add("retryFailed");
  } else if (inProgress) {
    add("inProgress", true);
  } else {
    if (host?.ownership === "attached") add("closeWindowOnly", blocked(state));
    else if (!host) add("leavePage");
    const status = state.status;
    const confirmDisabled =
      open ||
      error !== null ||
      state.sending ||
      (status !== null && (status.phase !== "running" || (host !== null && status.service_id !== host.serviceId)));
    add("confirm", confirmDisabled, host ? "确认关闭" : "确认退出");
  }
  return { title, body, sharedNote, unconfirmed, warnings, error, buttons };
}
