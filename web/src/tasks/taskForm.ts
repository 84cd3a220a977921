// The task form and the acceptance dialog: requirements, fine rules, the
// request bodies (built once and kept for a retry), validation and texts.

export interface TestCommand {
  directory: string;
  command: string;
}

export type FineRules =
  | { mode: "all_ask" }
  | { mode: "task_approved"; edit_roots: string[]; test_commands: TestCommand[] };

export interface Requirements {
  goal: string;
  work_scope: string;
  deliverables: string[];
  acceptance_criteria: string[];
  fine_rules: FineRules;
}

export type TaskAction = "revise" | "pause" | "resume" | "cancel" | "reopen";
export type ReopenDestination = "rework" | "review";

export const NEW_TASK_RULES: FineRules = { mode: "task_approved", edit_roots: ["."], test_commands: [] };

export const ACTION_HELP: Record<Exclude<TaskAction, "revise">, { label: string; help: string }> = {
  pause: { label: "暂停任务", help: "暂停后续推进，已有要求与运行记录保留。" },
  resume: { label: "恢复任务", help: "恢复任务控制，不会启动 Agent。" },
  cancel: { label: "取消任务", help: "取消后任务只读，要求、修订与结果保留。" },
  reopen: { label: "重新打开任务", help: "保留已完成记录，重新开启验收或返工。" },
};

export const REOPEN_DESTINATIONS: ReadonlyArray<{ value: ReopenDestination; label: string }> = [
  { value: "rework", label: "返工 · 继续完善要求或结果" },
  { value: "review", label: "验收 · 重新审查已有结果" },
];

export const TEXT_LIMIT = 16000;
export const PATH_LIMIT_BYTES = 2048;
export const COMMAND_LIMIT_BYTES = 4096;
export const LIST_LIMIT = 100;
export const EVIDENCE_LIMIT_BYTES = 16384;

const bytes = (text: string) => new TextEncoder().encode(text).length;
const CONTROL = /[\u0000-\u001f\u007f]/;

/** A list field: one item per line, trimmed, without empty lines. */
export function listFromLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

export function fineRulesSummary(rules: FineRules): string {
  if (rules.mode === "all_ask") return "全部工具逐项确认";
  const roots = rules.edit_roots;
  let edit: string;
  if (roots.includes(".")) edit = "整个工作区";
  else if (roots.length === 0) edit = "逐项确认";
  else if (roots.length <= 2 && roots.join("").length <= 48) edit = roots.join("、");
  else edit = `${roots.length} 个指定路径`;
  const tests = rules.test_commands.length > 0 ? `测试 ${rules.test_commands.length} 条` : "测试逐项确认";
  return `按任务规则批准 · 编辑：${edit} · ${tests}`;
}

/** "." or a relative path whose segments are neither empty, "." nor "..". */
export function isWorkspacePath(path: string): boolean {
  if (path === ".") return true;
  if (path === "" || bytes(path) > PATH_LIMIT_BYTES || CONTROL.test(path) || /[:\\]/.test(path)) return false;
  return path.split("/").every((segment) => segment !== "" && segment !== "." && segment !== "..");
}

export type TaskField = "goal" | "work_scope" | "deliverables" | "acceptance_criteria" | "reason" | "edit_roots" | "test_commands" | "rule";

export interface FieldProblem {
  field: TaskField;
  message: string;
  /** For a problem in one of the list's entries. */
  index?: number;
}

export function fineRulesProblem(rules: FineRules): FieldProblem | null {
  if (rules.mode === "all_ask") return null;
  if (rules.edit_roots.length > LIST_LIMIT) return { field: "edit_roots", message: "最多填写 100 个编辑路径。" };
  for (const [index, root] of rules.edit_roots.entries()) {
    if (!isWorkspacePath(root)) {
      return {
        field: "edit_roots",
        index,
        message: "请填写工作区内的相对路径，如 src 或 reports/figures；用 / 分隔，不含 ..。整个工作区填写 .，每项最多 2048 字节。",
      };
    }
  }
  if (rules.test_commands.length > LIST_LIMIT) return { field: "test_commands", message: "最多预批准 100 条测试命令，请移除多余项。" };
  for (const [index, test] of rules.test_commands.entries()) {
    if (!isWorkspacePath(test.directory)) {
      return { field: "test_commands", index, message: "请填写测试目录的相对路径；工作区根目录填 .，用 / 分隔，不含 ..，最多 2048 字节。" };
    }
    if (test.command.trim() === "") return { field: "test_commands", index, message: "请填写这条测试命令，或移除不需要的测试项。" };
    if (CONTROL.test(test.command) || bytes(test.command) > COMMAND_LIMIT_BYTES) {
      return { field: "test_commands", index, message: "测试命令须为一行，不含控制字符，最多 4096 字节。" };
    }
  }
  return null;
}

/**
 * The fine rules as the form holds them while the user types: the edit paths
 * as one text, each test command's directory and command as typed. They are
 * read into rules only when the form is checked or sent.
 */
export interface FineRulesDraft {
  mode: FineRules["mode"];
  editRoots: string;
  tests: TestCommand[];
}

export function fineRulesDraft(rules: FineRules): FineRulesDraft {
  if (rules.mode === "all_ask") return { mode: "all_ask", editRoots: ".", tests: [] };
  return { mode: "task_approved", editRoots: rules.edit_roots.join("\n"), tests: rules.test_commands.map((t) => ({ ...t })) };
}

/** Paths one per line, trimmed, without empty lines; every test row is kept, so a blank one is named, not dropped. */
export function fineRulesFrom(draft: FineRulesDraft): FineRules {
  if (draft.mode === "all_ask") return { mode: "all_ask" };
  return {
    mode: "task_approved",
    edit_roots: listFromLines(draft.editRoots),
    test_commands: draft.tests.map((t) => ({ directory: t.directory.trim(), command: t.command.trim() })),
  };
}

export interface RequirementsInput {
  goal: string;
  workScope: string;
  deliverables: string;
  criteria: string;
  fineRules: FineRulesDraft;
}

const TOO_LONG = "此项最多填写 16000 个字符。";

export function requirementsProblem(input: RequirementsInput): FieldProblem | null {
  const checks: Array<[TaskField, string, boolean, string]> = [
    ["goal", input.goal, input.goal.trim() === "", "请填写任务目标。"],
    ["work_scope", input.workScope, input.workScope.trim() === "", "请说明工作范围与边界。"],
    ["deliverables", input.deliverables, listFromLines(input.deliverables).length === 0, "请填写至少一项交付内容，每行一项。"],
    ["acceptance_criteria", input.criteria, listFromLines(input.criteria).length === 0, "请填写至少一项可检查的完成标准，每行一项。"],
  ];
  for (const [field, text, empty, message] of checks) {
    if (empty) return { field, message };
    if (text.length > TEXT_LIMIT) return { field, message: TOO_LONG };
  }
  return fineRulesProblem(fineRulesFrom(input.fineRules));
}

export function reasonProblem(action: TaskAction, reason: string): FieldProblem | null {
  if (action === "resume") return null;
  if (reason.trim() === "") return { field: "reason", message: "请说明这次变更的原因。" };
  if (reason.length > TEXT_LIMIT) return { field: "reason", message: TOO_LONG };
  return null;
}

export function requirementsFrom(input: RequirementsInput): Requirements {
  return {
    goal: input.goal.trim(),
    work_scope: input.workScope.trim(),
    deliverables: listFromLines(input.deliverables),
    acceptance_criteria: listFromLines(input.criteria),
    fine_rules: fineRulesFrom(input.fineRules),
  };
}

export interface RuleChoice {
  enforced: boolean;
  ruleRef: string | null;
  exceptionConfirmed: boolean;
}

export function ruleProblem(choice: RuleChoice): FieldProblem | null {
  if (choice.enforced && !choice.ruleRef && !choice.exceptionConfirmed) {
    return { field: "rule", message: "请选择派工规则，或明确确认这一项规则外任务。" };
  }
  return null;
}

export interface RuleRef {
  rule_id: string;
  version: string;
}

export function createBody(
  commandId: string,
  taskId: string,
  requirements: Requirements,
  rule: { ruleRef: RuleRef | null; exceptionConfirmed: boolean },
): Record<string, unknown> {
  const body: Record<string, unknown> = { command_id: commandId, task_id: taskId, requirements };
  if (rule.ruleRef) body.rule_ref = rule.ruleRef;
  else if (rule.exceptionConfirmed) body.rule_exception = true;
  return body;
}

export function newTaskId(): string {
  return `task-${crypto.randomUUID()}`;
}

export type CommandAction =
  | { type: "revise"; expected_revision: number; reason: string; requirements: Requirements }
  | { type: "resume" }
  | { type: "reopen"; destination: ReopenDestination; reason: string }
  | { type: "pause" | "cancel"; reason: string };

export function commandBody(commandId: string, expectedVersion: string, action: CommandAction): Record<string, unknown> {
  return { command_id: commandId, expected_version: expectedVersion, action };
}

/** The form while the service is exiting: nothing can be sent, the input stays. */
export const EXITING_TEXT = "后台正在退出，表单不能提交，当前输入已保留。";
/** The form closed because the workbench moved to another workspace; its draft stays. */
export const OTHER_WORKSPACE_TEXT = "服务已切换到另一个工作区；草稿仍保留。";

const ERROR_TEXTS: Record<string, string> = {
  authentication_required: "连接密钥已失效。请使用本次服务启动时的密钥重新连接，输入的内容会保留。",
  version_conflict: "任务已在其他页面发生变化。请载入最新版本，核对后再提交。",
  idempotency_conflict: "此请求编号已用于不同内容。请核对任务记录后重新操作。",
  invalid_transition: "当前任务状态不再允许此操作。请刷新并核对最新状态。",
  busy: "数据库暂时繁忙。请稍后重试原请求。",
  // The service refuses work while a shutdown is under way.
  service_stopping: EXITING_TEXT,
};

export function taskErrorText(code: string, fallback: string): string {
  return ERROR_TEXTS[code] ?? fallback;
}

/** The acceptance dialog's texts for a refused verdict: a changed record keeps the judgement typed. */
const REVIEW_TEXTS: Record<string, string> = {
  version_conflict: "任务记录已变化，先核对当前提交；你的判断与说明保持。",
  invalid_transition: "待验收提交或任务状态已改变，请返回任务重新打开验收。",
};

export function reviewErrorText(code: string, fallback: string): string {
  return REVIEW_TEXTS[code] ?? taskErrorText(code, fallback);
}

export function successText(kind: "create" | "revise" | "control", revision?: number): string {
  if (kind === "create") return "任务已创建";
  if (kind === "revise") return `新修订 r${revision} 已保存`;
  return "任务控制已保存";
}

// ---------------------------------------------------------------- acceptance

export type Outcome = "accepted" | "needs_evidence" | "rework";
export type Verdict = "uncertain" | "satisfied" | "not_satisfied";
export type EvidenceSource = "user_confirmation" | "executor_report" | "tess_observation";

export const OUTCOMES: ReadonlyArray<{ value: Outcome; label: string; help: string }> = [
  { value: "accepted", label: "验收通过", help: "逐项确认已满足并填写依据，保存后完成本任务。" },
  { value: "needs_evidence", label: "需要补充证据", help: "说明缺少的证据，保存后保持待验收。" },
  { value: "rework", label: "退回返工", help: "说明待改进内容，保存后回到待批准，后续执行仍需授权。" },
];

export const VERDICTS: ReadonlyArray<{ value: Verdict; label: string }> = [
  { value: "uncertain", label: "尚不确定" },
  { value: "satisfied", label: "已满足" },
  { value: "not_satisfied", label: "未满足" },
];

export const EVIDENCE_SOURCES: ReadonlyArray<{ value: EvidenceSource; label: string }> = [
  { value: "user_confirmation", label: "用户核实" },
  { value: "executor_report", label: "执行者报告" },
  { value: "tess_observation", label: "Tess 观察记录" },
];

export interface Evidence {
  source: EvidenceSource;
  detail: string;
}

export interface Assessment {
  criterion_index: number;
  verdict: Verdict;
  evidence: Evidence[];
}

export function initialAssessments(criteria: readonly string[]): Assessment[] {
  return criteria.map((_, index) => ({ criterion_index: index, verdict: "uncertain", evidence: [{ source: "user_confirmation", detail: "" }] }));
}

export interface AcceptanceProblem {
  criterion?: number;
  field: "verdict" | "evidence" | "rationale";
  message: string;
}

export function acceptanceProblem(outcome: Outcome, assessments: readonly Assessment[], rationale: string): AcceptanceProblem | null {
  for (const assessment of assessments) {
    const criterion = assessment.criterion_index;
    if (outcome === "accepted" && assessment.verdict !== "satisfied") {
      return { criterion, field: "verdict", message: "通过验收前须确认此项已满足。" };
    }
    const details = assessment.evidence.map((e) => e.detail.trim()).filter((d) => d !== "");
    if ((outcome === "accepted" || assessment.verdict !== "uncertain") && details.length === 0) {
      return { criterion, field: "evidence", message: "请填写此项依据。" };
    }
    if (details.some((d) => bytes(d) > EVIDENCE_LIMIT_BYTES)) {
      return { criterion, field: "evidence", message: "单项依据最多 16384 字节，请缩短。" };
    }
  }
  if (rationale.trim() === "") return { field: "rationale", message: "请填写验收说明。" };
  if (bytes(rationale.trim()) > EVIDENCE_LIMIT_BYTES) return { field: "rationale", message: "验收说明最多 16384 字节，请缩短后提交。" };
  return null;
}

/** Assessments as sent: trimmed evidence, and nothing for a criterion left open without evidence. */
export function assessmentsToSend(assessments: readonly Assessment[]): Assessment[] {
  return assessments
    .map((a) => ({ ...a, evidence: a.evidence.map((e) => ({ ...e, detail: e.detail.trim() })).filter((e) => e.detail !== "") }))
    .filter((a) => !(a.verdict === "uncertain" && a.evidence.length === 0));
}

export function reviewBody(
  commandId: string,
  task: { version: string; revision: number; submissionId: string },
  outcome: Outcome,
  rationale: string,
  assessments: readonly Assessment[],
): Record<string, unknown> {
  return {
    command_id: commandId,
    expected_version: task.version,
    revision: task.revision,
    submission_id: task.submissionId,
    outcome,
    rationale: rationale.trim(),
    assessments: assessmentsToSend(assessments),
  };
}

export function acceptanceSummary(outcome: Outcome, assessments: readonly Assessment[]): string {
  const supported = assessments.filter((a) => a.verdict === "satisfied" && a.evidence.some((e) => e.detail.trim() !== "")).length;
  if (outcome === "accepted") return `已满足且有依据 ${supported} / ${assessments.length} 项`;
  return `保留 ${assessmentsToSend(assessments).length} 项判断`;
}

export interface ReviewSubject {
  id: string;
  version: string;
  available_actions?: readonly string[];
  review_candidate?: { submission_id: string; revision: number } | null;
}

/**
 * Whether the acceptance dialog opened on `base` may still send, against the
 * latest known state of the task: "changed" when the review candidate, its
 * revision or the offer to review is gone (the dialog must be reopened),
 * "newer" when only the record's version moved on (the user looks at the latest
 * version first), else "current".
 */
export function reviewStanding(base: ReviewSubject, latest: ReviewSubject | null): "current" | "newer" | "changed" {
  const was = base.review_candidate;
  const now = latest?.review_candidate;
  if (!latest || latest.id !== base.id || !was || !now) return "changed";
  if (now.submission_id !== was.submission_id || now.revision !== was.revision) return "changed";
  if (!(latest.available_actions ?? []).includes("review")) return "changed";
  return compareVersions(latest.version, base.version) > 0 ? "newer" : "current";
}

function compareVersions(a: string, b: string): number {
  try {
    const x = BigInt(a);
    const y = BigInt(b);
    return x === y ? 0 : x > y ? 1 : -1;
  } catch {
    return a === b ? 0 : 1;
  }
}
