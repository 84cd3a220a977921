// Rules of the pending-requests panel and of answers to agents' questions.

import type { Approval, ProjectRecord, Question, QuestionOption } from "../conversation/types";

export type PendingItem =
  | { kind: "approval"; id: string; approval: Approval; agent: string; goal: string | null; live: boolean }
  | { kind: "question"; id: string; question: Question; agent: string; goal: string | null; live: boolean };

export const DEAD_APPROVAL = "执行进程已结束，无法直接审批。";
export const DEAD_QUESTION = "执行进程已结束，无法直接答复。";
export const EMPTY_ANSWER = "请输入答复内容后再发送。";

export function isOpenQuestion(question: Question): boolean {
  return (question.answer === null || question.answer === undefined) && !question.closed_reason && !question.native?.cancelled;
}

function coordinatorAlive(record: ProjectRecord): boolean {
  const process = record.coordinator_process;
  if (!process) return false;
  if (typeof process.alive === "boolean") return process.alive;
  return process.state === "running" || process.state === "starting";
}

/** Every pending approval, then every open question, each with its agent, goal and liveness. */
export function pendingItems(record: ProjectRecord | null): PendingItem[] {
  if (!record) return [];
  const tasks = new Map((record.tasks ?? []).map((task) => [task.id, task]));
  const about = (taskId: string | null | undefined, live: boolean | undefined) => {
    const task = taskId ? tasks.get(taskId) : undefined;
    return {
      agent: taskId ? (task?.executor_label ?? "执行者") : "主控",
      goal: task?.goal ?? null,
      live: live === true || (live === undefined && (task ? task.worker_alive === true : !taskId && coordinatorAlive(record))),
    };
  };
  const approvals: PendingItem[] = (record.pending_approvals ?? []).map((approval) => ({
    kind: "approval",
    id: approval.id,
    approval,
    ...about(approval.task_id, approval.live),
  }));
  const questions: PendingItem[] = (record.pending_questions ?? []).filter(isOpenQuestion).map((question) => ({
    kind: "question",
    id: question.id,
    question,
    ...about(question.task_id, question.live),
  }));
  return [...approvals, ...questions];
}

/** The answer text for chosen options: grouped options as the JSON text of group → chosen answers, else the labels. */
export function choiceAnswer(options: QuestionOption[], chosen: string[]): string {
  const picked = options.filter((option, index) => chosen.includes(option.key ?? String(index)));
  if (picked.length > 0 && picked.every((option) => typeof option.group === "string" && option.group)) {
    const grouped: Record<string, string[]> = {};
    for (const option of picked) (grouped[option.group as string] ??= []).push(option.label ?? option.key ?? "");
    return JSON.stringify(grouped);
  }
  return picked.map((option) => option.label ?? option.key ?? "").join("\n");
}

export function answerProblem(text: string): string | null {
  return text.trim() ? null : EMPTY_ANSWER;
}
