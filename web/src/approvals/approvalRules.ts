// Rules of approvals: the risk tier, when only the detail view may decide,
// the decision body, deny reasons, and whether a decision is repeated after
// the service reports that the approval's configuration moved on.

import type { Approval } from "../conversation/types";

export type RiskTier = "high" | "review" | "routine";

export const RISK_LABEL: Record<RiskTier, string> = { high: "高危执行", review: "需核对范围", routine: "常规操作" };

const REVIEW_KINDS = new Set(["dispatch", "revision", "deliver_revision", "new_task_rule", "mcp_call"]);

const present = (value: unknown) => value !== undefined && value !== null;
const nonEmpty = (value: unknown) => Array.isArray(value) && value.length > 0;

export function riskTier(approval: Approval): RiskTier {
  const warnings = Array.isArray(approval.risk_warnings) && approval.risk_warnings.some((w) => typeof w === "string" && w.trim());
  const unexplainedRefusal =
    approval.allow_available === false &&
    !approval.recorded_decision &&
    approval.kind !== "plan" &&
    !present(approval.execution_preview) &&
    !present(approval.dispatch_preview);
  if (approval.high_risk === true || warnings || approval.kind === "shell" || approval.kind === "network" || unexplainedRefusal) {
    return "high";
  }
  if (
    REVIEW_KINDS.has(approval.kind ?? "") ||
    nonEmpty(approval.dispatch_overlaps) ||
    nonEmpty(approval.dispatch_scope_paths) ||
    present(approval.requirements) ||
    present(approval.execution_preview) ||
    present(approval.proposed_configuration) ||
    present(approval.dispatch_preview) ||
    present(approval.proposed_selection)
  ) {
    return "review";
  }
  return "routine";
}

function firstBlocker(blockers: unknown): string | null {
  if (!Array.isArray(blockers)) return null;
  for (const blocker of blockers) {
    const message = typeof blocker === "string" ? blocker : (blocker as { message?: unknown } | null)?.message;
    if (typeof message === "string" && message.trim()) return message.trim();
  }
  return null;
}

export function carriesToolRules(approval: Approval): boolean {
  return (
    nonEmpty(approval.fine_domains) ||
    (present(approval.fine_domains) && !Array.isArray(approval.fine_domains) && approval.fine_domains !== false) ||
    (present(approval.fine_preapproval) && approval.fine_preapproval !== false) ||
    approval.requirements?.fine_rules?.mode === "task_approved"
  );
}

/** Why this approval can only be decided in the detail view, or null when it can be decided inline. */
export function detailRequired(approval: Approval): string | null {
  if (approval.allow_available === false) return "不能直接批准，请在详情中处理";
  if (present(approval.plan_blocker)) {
    const message = firstBlocker([approval.plan_blocker]);
    return message ? `计划暂不能确认：${message}` : "请在详情中确认计划";
  }
  const execution = approval.execution_preview;
  if (execution && (execution.available === false || nonEmpty(execution.blockers))) {
    const blocker = firstBlocker(execution.blockers);
    return blocker ? `前置检查未通过：${blocker}` : "执行条件未满足，请在详情中核对";
  }
  const dispatch = approval.dispatch_preview;
  if (dispatch && (dispatch.status === "blocked" || nonEmpty(dispatch.blockers))) {
    return `派发检查未通过：${firstBlocker(dispatch.blockers) ?? dispatch.status ?? ""}`;
  }
  if (present(approval.proposed_plan) || approval.kind === "plan") return "请在详情中确认计划";
  if (carriesToolRules(approval)) return "请在详情中确认工具规则";
  return null;
}

export const canDeny = (approval: Approval) => approval.deny_available !== false && approval.execution_state !== "authorization_committed";

// ---- Deny reasons ---------------------------------------------------------------

export const REASON_LIMIT = 2000;
export const REASON_TOO_LONG = "理由最多 2000 个字符，请缩短后再拒绝。";
export const REASON_NOT_ONE_PARAGRAPH = "理由请写成一段，不含换行或其他控制字符。";

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;

/** Why a deny reason cannot be sent, or null. */
export function denyReasonProblem(reason: string): string | null {
  if (reason.length > REASON_LIMIT) return REASON_TOO_LONG;
  if (CONTROL.test(reason)) return REASON_NOT_ONE_PARAGRAPH;
  return null;
}

// ---- The decision body ---------------------------------------------------------

export type ContextAction = "keep_context" | "compact_context";

export interface DecisionChoice {
  decision: "allow" | "deny";
  reason?: string;
  fineDomains?: unknown;
  contextAction?: ContextAction;
}

export function decisionBody(approval: Approval, choice: DecisionChoice, commandId: string): Record<string, unknown> {
  const body: Record<string, unknown> = { command_id: commandId, decision: choice.decision };
  if (choice.decision === "deny") {
    const reason = choice.reason?.trim();
    if (reason) body.reason = reason;
    return body;
  }
  if (present(approval.execution_preview) || present(approval.proposed_configuration)) {
    body.expected_configuration = approval.execution_preview?.expected_configuration ?? approval.proposed_configuration ?? null;
  }
  if (present(approval.dispatch_preview) || present(approval.proposed_selection)) {
    body.expected_selection = approval.dispatch_preview?.selection ?? approval.proposed_selection ?? null;
  }
  const isPlan = approval.kind === "plan" || present(approval.proposed_plan);
  if (!isPlan && present(approval.fine_preapproval) && approval.fine_preapproval !== false && approval.execution_state !== "authorization_committed") {
    body.fine_domains = choice.fineDomains ?? [];
  }
  if (isPlan) body.context_action = choice.contextAction ?? "keep_context";
  return body;
}

// ---- Repeating after the configuration moved on ----------------------------------

export const RETRY_CODES = new Set(["version_conflict", "configuration_changed", "configuration_confirmation_required"]);

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

/** Whether the approval asks for the same thing as before (its configuration may have moved). */
export function sameApprovalContent(before: Approval, after: Approval): boolean {
  return (
    before.kind === after.kind &&
    (before.instance_id ?? null) === (after.instance_id ?? null) &&
    (before.summary ?? "") === (after.summary ?? "") &&
    !!before.high_risk === !!after.high_risk &&
    same(before.risk_warnings ?? [], after.risk_warnings ?? []) &&
    same(before.requirements, after.requirements) &&
    same(before.proposed_plan, after.proposed_plan) &&
    same(before.proposed_selection, after.proposed_selection)
  );
}

/**
 * After a conflict the decision is repeated on the fresh approval: a deny while deny is still
 * available; an allow only while allow is available and the content is unchanged.
 */
export function repeatDecision(decision: "allow" | "deny", before: Approval, fresh: Approval | undefined): boolean {
  if (!fresh) return false;
  if (decision === "deny") return canDeny(fresh);
  return fresh.allow_available !== false && sameApprovalContent(before, fresh);
}

// ---- The key guard -------------------------------------------------------------------

export const GUARD_MS = 350;
export const IGNORED_APPROVE = "按键已忽略，请核对后再批准。";
export const IGNORED_CONFIRM = "按键已忽略，请核对后再确认。";

export interface GuardKey {
  key: string;
  repeat?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  /** The key went to a text field. */
  inTextField?: boolean;
  /** The text field is marked as a confirmation chord field. */
  chordField?: boolean;
}

export type GuardVerdict = "confirm" | "ignored" | "pass";

/**
 * What a key does to a shown approval. Enter and Space (and any repeated key) during the first
 * 350 ms after the approval appeared or changed are swallowed ("ignored"); later Enter and Space
 * confirm unless held down, and other keys pass.
 * Inside a text field only Ctrl or Cmd+Enter in a field marked as a confirmation chord counts.
 */
export function guardKey(event: GuardKey, shownAt: number, now: number): GuardVerdict {
  const chord = event.key === "Enter" && (!!event.ctrlKey || !!event.metaKey);
  const plain = event.key === "Enter" || event.key === " " || event.key === "Spacebar";
  if (event.inTextField && !(chord && event.chordField)) return "pass";
  const early = now - shownAt < GUARD_MS;
  if (early && (plain || event.repeat)) return "ignored";
  // A held Enter or Space never confirms; any other held key goes its way once the guard time passed.
  if (!plain) return "pass";
  return event.repeat ? "ignored" : "confirm";
}
