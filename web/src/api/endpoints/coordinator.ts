// Coordinator, messages and decisions family: the conversation's main line.

import type { ApiCore } from "../core";
import { commandIdFor } from "../commandId";
import { type Json, enc, page, projectPath, query, withCommand } from "./helpers";

const EVIDENCE_TIMEOUT_MS = 140_000;

/** The answer's text with uploaded attachment paths appended after a blank line. */
export function answerText(text: string, attachmentPaths: string[] = []): string {
  if (attachmentPaths.length === 0) return text;
  return `${text}\n\n附件路径：\n${attachmentPaths.map((path) => `- ${path}`).join("\n")}`;
}

const WAKEUP_PREFIX: Record<string, string> = { set_mode: "wakeup-mode", send: "wakeup-send", dismiss: "wakeup-dismiss" };

export interface FeedQuery {
  scope?: "main" | "run";
  task?: string;
  run?: string;
  since?: string;
  before?: string;
  limit?: number;
  signal?: AbortSignal;
}

export const coordinatorEndpoints = {
  selectCoordinator(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/coordinator`, withCommand(body));
  },
  previewCoordinator(this: ApiCore, projectId: string, selection: Json) {
    return this.request<Json>(`${projectPath(projectId)}/coordinator/preview`, selection);
  },
  authorize(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/authorize`, withCommand(body));
  },
  controlProject(this: ApiCore, projectId: string, body: Json) {
    return this.request<Json>(`${projectPath(projectId)}/control`, withCommand(body));
  },
  coordinatorWakeup(this: ApiCore, projectId: string, body: Json & { action: string }) {
    return this.request<Json>(
      `${projectPath(projectId)}/coordinator-wakeup`,
      withCommand(body, WAKEUP_PREFIX[body.action] ?? "command"),
    );
  },
  recoverProject(this: ApiCore, projectId: string, body: { expected_version: string; session_id: string; command_id?: string }) {
    return this.request<Json>(
      `${projectPath(projectId)}/recovery`,
      withCommand({ ...body, confirm_process_stopped: true, acknowledge_uncertain_effects: true }),
    );
  },
  recoverSession(
    this: ApiCore,
    projectId: string,
    body: { expected_version: string; session_id: string; action: string; notify_coordinator?: boolean; command_id?: string },
  ) {
    return this.request<Json>(
      `${projectPath(projectId)}/session-recovery`,
      withCommand({ ...body, process_stopped: true, effects_checked: true, reason: "继续会话" }),
    );
  },
  messages(this: ApiCore, projectId: string, after?: string, signal?: AbortSignal) {
    return this.request<Json>(`${projectPath(projectId)}/messages${page(after)}`, undefined, "GET", { signal });
  },
  sendMessage(this: ApiCore, projectId: string, body: Json & { expected_version: string; text: string }) {
    const evidence = Array.isArray(body.evidence_refs) && body.evidence_refs.length > 0;
    return this.request<Json>(`${projectPath(projectId)}/messages`, withCommand(body), "POST", {
      timeoutMs: evidence ? EVIDENCE_TIMEOUT_MS : undefined,
    });
  },
  queueCurrentMessageNext(this: ApiCore, projectId: string, messageId: string, expectedVersion: string, commandId?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/messages/${enc(messageId)}/next`,
      withCommand({ command_id: commandId, expected_version: expectedVersion }),
    );
  },
  redeliverTurn(this: ApiCore, projectId: string, turnId: string, expectedVersion: string, commandId?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/turns/${enc(turnId)}/redeliver`,
      withCommand({ command_id: commandId, expected_version: expectedVersion }),
    );
  },
  answer(
    this: ApiCore,
    projectId: string,
    questionId: string,
    reply: { text?: string; attachmentPaths?: string[]; cancel?: boolean; command_id?: string },
  ) {
    const body = reply.cancel
      ? { command_id: reply.command_id || commandIdFor(), cancel: true }
      : { command_id: reply.command_id || commandIdFor(), text: answerText(reply.text ?? "", reply.attachmentPaths) };
    return this.request<Json>(`${projectPath(projectId)}/questions/${enc(questionId)}/answer`, body);
  },
  decide(this: ApiCore, projectId: string, approvalId: string, body: Json & { decision: "allow" | "deny" }) {
    return this.request<Json>(`${projectPath(projectId)}/approvals/${enc(approvalId)}`, withCommand(body));
  },
  askSideQuestion(this: ApiCore, projectId: string, question: string, commandId?: string) {
    return this.request<Json>(
      `${projectPath(projectId)}/side-questions`,
      withCommand({ command_id: commandId, question }, "btw"),
    );
  },
  feed(this: ApiCore, projectId: string, options: FeedQuery = {}) {
    const scope: Array<[string, unknown]> =
      options.scope === "run"
        ? [
            ["scope", "run"],
            ["task", options.task],
            ["run", options.run],
          ]
        : [["scope", "main"]];
    const position: Array<[string, unknown]> =
      options.since !== undefined ? [["since", options.since]] : [["before", options.before]];
    return this.request<Json>(
      `${projectPath(projectId)}/feed${query([...scope, ...position, ["limit", options.limit]])}`,
      undefined,
      "GET",
      { signal: options.signal },
    );
  },
  activity(this: ApiCore, projectId: string, activityId: string) {
    return this.request<Json>(`${projectPath(projectId)}/activities/${enc(activityId)}`);
  },
  activityDetail(this: ApiCore, projectId: string, activityId: string, detailId: string) {
    return this.request<Json>(`${projectPath(projectId)}/activities/${enc(activityId)}/details/${enc(detailId)}`);
  },
  coordinatorProcessResources(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/process-resources`);
  },
  coordinatorNativeBackground(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/native-background`);
  },
  coordinatorNativeQuota(this: ApiCore, projectId: string) {
    return this.request<Json>(`${projectPath(projectId)}/native-quota`);
  },
};
