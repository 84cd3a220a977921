// Deciding an approval: validate and save a deny reason first, send the
// decision, and after the service reports that the approval moved on, read
// the project again and repeat the decision when it still fits.

import { ActionIds } from "../api/commandId";
import { ApiError } from "../api/errors";
import type { Approval, ProjectRecord } from "../conversation/types";
import { RETRY_CODES, decisionBody, denyReasonProblem, repeatDecision, type DecisionChoice } from "./approvalRules";

type Json = Record<string, unknown>;

export interface DecideEnv {
  decide(approvalId: string, body: Json): Promise<Json>;
  reload(): Promise<ProjectRecord>;
  /** Saves the deny reason draft to the service; answers the reason as saved. */
  flushReason?(): Promise<string>;
}

export const REASON_DRAFT_CHANGED = "理由草稿已变化，请核对当前内容后再拒绝。";

/** Sends the decision; answers the project record the service returned (or the one read again). */
export async function decideApproval(env: DecideEnv, approval: Approval, choice: DecisionChoice, ids: ActionIds): Promise<ProjectRecord | Json> {
  const reason = choice.decision === "deny" ? (choice.reason ?? "").trim() : "";
  if (reason) {
    const problem = denyReasonProblem(reason);
    if (problem) throw new ApiError("invalid_reason", problem, 400);
    if (env.flushReason) {
      const saved = (await env.flushReason()).trim();
      if (saved !== reason) throw new ApiError("approval_reason_draft_changed", REASON_DRAFT_CHANGED, 409);
    }
  }
  const again = ids.lastSent<{ approvalId: string; body: Json }>("decide-again");
  if (again) return env.decide(again.approvalId, again.body);
  try {
    return await env.decide(approval.id, decisionBody(approval, choice, ids.command("command", "decide")));
  } catch (error) {
    if (!(error instanceof ApiError) || !RETRY_CODES.has(error.code)) throw error;
    let fresh: ProjectRecord;
    try {
      fresh = await env.reload();
    } catch {
      throw error;
    }
    const freshApproval = (fresh.pending_approvals ?? []).find((a) => a.id === approval.id);
    if (!repeatDecision(choice.decision, approval, freshApproval)) throw error;
    const savedDeny = choice.decision === "deny" && reason && freshApproval?.deny_reason && freshApproval.deny_reason_command;
    const commandId = savedDeny ? String(freshApproval.deny_reason_command) : ids.command("command", "decide-again");
    const body = decisionBody(freshApproval as Approval, choice, commandId);
    ids.remember("decide-again", { approvalId: approval.id, body });
    return env.decide(approval.id, body);
  }
}

export const DECIDE_FAILED = { allow: "批准失败，请重试。", deny: "拒绝失败，请重试。" } as const;
export const ANSWER_FAILED = "答复发送失败，请重试。";
