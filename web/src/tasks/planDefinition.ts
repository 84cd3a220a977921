// Plan and template definitions: defaults, validation (with dependency
// cycles), editing rules, and the activity starters that prefill a task.

export interface StepRequirements {
  goal: string;
  work_scope: string;
  deliverables: string[];
  acceptance_criteria: string[];
}

export type ModelChoice = { kind: "inherit" } | { kind: "explicit"; id: string };
export type ToolChoice =
  | { kind: "inherit" }
  | { kind: "selected"; builtin_tools: string[]; mcp_servers: string[]; skills: string[] }
  | { kind: "inherit_plus_pinned"; resources: string[] };

export interface Step {
  step_id: string;
  title: string;
  role_id: string;
  requirements: StepRequirements;
  depends_on: string[];
  review_policy: "coordinator_or_user" | "user_required";
  execution: { model: ModelChoice; tools: ToolChoice; per_run_max_turns: number | null };
}

export interface Role {
  role_id: string;
  label: string;
  instructions: string;
}

export interface Definition {
  name: string;
  description: string;
  roles: Role[];
  steps: Step[];
}

export const newRoleId = () => `role-${crypto.randomUUID()}`;
export const newStepId = () => `step-${crypto.randomUUID()}`;
export const newPlanId = () => `plan-${crypto.randomUUID()}`;
export const newTemplateId = () => `template-${crypto.randomUUID()}`;

export function newStep(position: number, roleId: string): Step {
  return {
    step_id: newStepId(),
    title: `步骤 ${position}`,
    role_id: roleId,
    requirements: { goal: "", work_scope: "", deliverables: [], acceptance_criteria: [] },
    depends_on: [],
    review_policy: "coordinator_or_user",
    execution: { model: { kind: "inherit" }, tools: { kind: "inherit" }, per_run_max_turns: null },
  };
}

export function blankDefinition(): Definition {
  const role: Role = { role_id: newRoleId(), label: "协作助手", instructions: "" };
  return { name: "", description: "", roles: [role], steps: [newStep(1, role.role_id)] };
}

const clean = (items: readonly string[]) => items.map((i) => i.trim()).filter((i) => i !== "");

export function trimDefinition(d: Definition): Definition {
  return {
    name: d.name.trim(),
    description: d.description.trim(),
    roles: d.roles.map((r) => ({ ...r, label: r.label.trim(), instructions: r.instructions.trim() })),
    steps: d.steps.map((s) => ({
      ...s,
      title: s.title.trim(),
      requirements: {
        goal: s.requirements.goal.trim(),
        work_scope: s.requirements.work_scope.trim(),
        deliverables: clean(s.requirements.deliverables),
        acceptance_criteria: clean(s.requirements.acceptance_criteria),
      },
    })),
  };
}

/** A dependency is sound when both ends exist and it never leads back to the step. */
export function dependencySound(steps: readonly Step[], stepId: string, dependency: string): boolean {
  const byId = new Map(steps.map((s) => [s.step_id, s]));
  if (!byId.has(stepId) || !byId.has(dependency) || dependency === stepId) return false;
  const seen = new Set<string>();
  const queue = [dependency];
  while (queue.length > 0) {
    const current = queue.pop()!;
    if (current === stepId) return false;
    if (seen.has(current)) continue;
    seen.add(current);
    for (const next of byId.get(current)?.depends_on ?? []) queue.push(next);
  }
  return true;
}

export interface DefinitionProblem {
  message: string;
  stepId?: string;
  roleId?: string;
  field?: string;
}

const STEP_FIELDS: Array<[keyof StepRequirements | "title", string]> = [
  ["title", "标题"],
  ["goal", "目标"],
  ["work_scope", "工作范围"],
  ["deliverables", "交付内容"],
  ["acceptance_criteria", "完成标准"],
];

/** Every problem of the trimmed definition, in order; the first is shown. */
export function definitionProblems(definition: Definition): DefinitionProblem[] {
  const d = trimDefinition(definition);
  const problems: DefinitionProblem[] = [];
  if (d.name === "") problems.push({ message: "请填写名称。", field: "name" });
  if (d.roles.length === 0) problems.push({ message: "请至少添加一个逻辑角色。", field: "roles" });
  for (const role of d.roles) if (role.label === "") problems.push({ message: "请为每个逻辑角色填写名称。", roleId: role.role_id });
  if (d.steps.length === 0) problems.push({ message: "请至少保留一个步骤。", field: "steps" });
  const roleIds = new Set(d.roles.map((r) => r.role_id));
  for (const step of d.steps) {
    const title = step.title || "未命名步骤";
    const missing = STEP_FIELDS.find(([field]) => {
      const value = field === "title" ? step.title : step.requirements[field];
      return Array.isArray(value) ? value.length === 0 : value === "";
    });
    if (missing) problems.push({ message: `请补全“${title}”的${missing[1]}。`, stepId: step.step_id, field: missing[0] });
    if (!roleIds.has(step.role_id)) problems.push({ message: `请为“${title}”选择角色。`, stepId: step.step_id, field: "role" });
    if (step.execution.model.kind === "explicit" && step.execution.model.id.trim() === "") {
      problems.push({ message: `请填写“${title}”的指定模型名称，或改为沿用原生选择。`, stepId: step.step_id, field: "model" });
    }
    const tools = step.execution.tools;
    if (tools.kind === "inherit_plus_pinned" && (tools.resources.length < 1 || tools.resources.length > MAX_PINNED)) {
      problems.push({ message: "附加资源请选择 1–32 项，或切回沿用原生配置。", stepId: step.step_id, field: "tools" });
    }
    const turns = step.execution.per_run_max_turns;
    if (turns !== null && !(Number.isInteger(turns) && turns >= 1 && turns <= 10000)) {
      problems.push({ message: `“${title}”的单次 Run 轮次上限须为 1–10000，或留空。`, stepId: step.step_id, field: "turns" });
    }
    if (step.depends_on.some((dep) => !dependencySound(d.steps, step.step_id, dep))) {
      problems.push({ message: `“${title}”的步骤依赖包含循环或已不存在的步骤。请调整依赖后再保存。`, stepId: step.step_id, field: "depends_on" });
    }
  }
  return problems;
}

/** Where a problem points in the form: the field to focus. */
export function problemKey(problem: DefinitionProblem): string {
  if (problem.roleId) return `role:${problem.roleId}`;
  if (problem.stepId) return `${problem.stepId}:${problem.field ?? "title"}`;
  return problem.field ?? "name";
}

export function moveStep(definition: Definition, stepId: string, delta: -1 | 1): { definition: Definition; message: string } | null {
  const index = definition.steps.findIndex((s) => s.step_id === stepId);
  const target = index + delta;
  if (index < 0 || target < 0 || target >= definition.steps.length) return null;
  const steps = [...definition.steps];
  [steps[index], steps[target]] = [steps[target], steps[index]];
  return { definition: { ...definition, steps }, message: `“${steps[target].title}”已移到第 ${target + 1} 项；依赖不变。` };
}

export function canDeleteStep(definition: Definition, stepId: string): boolean {
  return !definition.steps.some((s) => s.step_id !== stepId && s.depends_on.includes(stepId));
}

export function canDeleteRole(definition: Definition, roleId: string): boolean {
  return !definition.steps.some((s) => s.role_id === roleId);
}

/** A step cannot wait on a step that already waits on it. */
export function canAddDependency(definition: Definition, stepId: string, dependency: string): boolean {
  return dependencySound(definition.steps, stepId, dependency);
}

export function removeBrokenDependencies(definition: Definition): Definition {
  return {
    ...definition,
    steps: definition.steps.map((s) => ({ ...s, depends_on: s.depends_on.filter((d) => dependencySound(definition.steps, s.step_id, d)) })),
  };
}

// ---------------------------------------------------------------- starters

export interface Starter {
  id: string;
  name: string;
  purpose: string;
  inputs?: string;
  work_scope: string;
  deliverables: [string, string];
  acceptance_criteria: [string, string];
}

export const ACTIVITY_STARTERS: readonly Starter[] = [
  { id: "explore", name: "调研与问题澄清", purpose: "找清值得解决的问题和关键未知项", inputs: "目标、已有材料与资源限制", work_scope: "围绕当前问题调研和核对已有依据，记录尚未解决的关键问题；不自动开展实验或扩大范围。", deliverables: ["问题边界与已有证据", "可追溯的来源和下一步判断"], acceptance_criteria: ["关键判断有可核对来源", "区分已有事实、推断与待验证假设"] },
  { id: "methods", name: "路线与方法比较", purpose: "比较候选方案，选定验证方向", inputs: "候选路线、基线与实际约束", work_scope: "在明确的资源和评价条件下比较技术路线或研究方法，提出推荐及最小验证方案。", deliverables: ["候选方案比较及推荐", "验证条件、指标与资源要求"], acceptance_criteria: ["比较条件一致，说明推荐与淘汰的依据", "推荐方案具有可执行的验证路径"] },
  { id: "code", name: "原型与代码", purpose: "实现一个能检查、能使用的变化", inputs: "接口或方法约定、代码与环境版本", work_scope: "按约定实现代码或原型，保留无关改动，完成受影响的调用与必要错误处理。", deliverables: ["可用代码与必要使用说明", "对应版本的测试和检查记录"], acceptance_criteria: ["约定入口与关键行为可用", "覆盖受影响的正常路径和错误条件"] },
  { id: "experiment", name: "实验与验证", purpose: "用对照和实际结果检验假设", inputs: "指定代码与数据版本、指标、条件和预算", work_scope: "在已授权条件和预算内执行指定验证，保留配置、原始结果、失败和未完成项。", deliverables: ["实验条件与原始结果", "指标、对照和局限"], acceptance_criteria: ["配置与输入版本可追溯", "比较条件、单位和计算口径明确"] },
  { id: "figures", name: "分析与图表", purpose: "把结果变成可检查的解释", inputs: "结果版本、计算口径与拟回答的问题", work_scope: "基于指定结果进行分析和制图，保留计算及生成方法，不用缺失数据补造结论。", deliverables: ["分析与图表", "生成方法及输入版本"], acceptance_criteria: ["数值和图表能追到原始输入", "单位、比较条件、图注与结论一致"] },
  { id: "writing", name: "写作与修订", purpose: "组织论证，完成稿件或修改", inputs: "稿件、证据、图表版本与修改要求", work_scope: "围绕指定内容撰写或修订，维护论断与证据对应，发现实验缺口时提出具体补充任务。", deliverables: ["稿件新版本", "重要修改与剩余证据缺口"], acceptance_criteria: ["关键论断有对应依据", "正文、图表与引用版本一致"] },
  { id: "review", name: "审查与补证据", purpose: "核对交付，找到具体问题", inputs: "要求修订、交付版本与已有检查", work_scope: "独立核对指定交付是否满足要求，指出反例、证据缺口及受影响的结论。", deliverables: ["逐项判断及其依据", "需要返工或补证据的具体工作"], acceptance_criteria: ["每项问题指向材料或可执行检查", "文件存在、运行成功与结论成立分别判断"] },
  { id: "maintain", name: "发布与维护", purpose: "交付可用版本，处理使用反馈", inputs: "候选版本、使用条件、变更影响与恢复办法", work_scope: "在明确授权的目标范围内准备交付或处理反馈，涉及发布、安装或额外资源时先核对授权。", deliverables: ["交付或修复内容与使用说明", "检查记录、已知限制与恢复办法"], acceptance_criteria: ["实际使用入口可用", "交付后的状态和恢复路径有据可查"] },
];

export const QUICK_STARTERS: readonly Starter[] = [
  { id: "idea", name: "从一个想法开始", purpose: "明确问题，整理思路与验证路径", work_scope: "梳理研究问题、已有证据与可行的验证方法；本任务不执行实验。", deliverables: ["问题与现有方法的梳理", "可检验的假设与验证方案"], acceptance_criteria: ["关键判断有来源或明确依据", "方案说明所需数据、资源与判断标准"] },
  { id: "existing", name: "推进已有项目", purpose: "限定范围，完成一个具体改进", work_scope: "围绕现有项目中的一个具体问题开展工作，保留无关改动。", deliverables: ["问题分析与改进方案", "与改动对应的检查记录"], acceptance_criteria: ["解决约定的问题且不扩大工作范围", "记录验证结果及仍未解决的问题"] },
];

/** A starter fills a new task's requirements, leaving the goal empty. */
export function requirementsFromStarter(starter: Starter): StepRequirements {
  return { goal: "", work_scope: starter.work_scope, deliverables: [...starter.deliverables], acceptance_criteria: [...starter.acceptance_criteria] };
}

export interface StarterFields {
  workScope: string;
  deliverables: string;
  criteria: string;
}

/** What a starter writes into the task form; the blank task writes nothing. */
export function starterFields(starter: Starter | null): StarterFields {
  if (!starter) return { workScope: "", deliverables: "", criteria: "" };
  return { workScope: starter.work_scope, deliverables: starter.deliverables.join("\n"), criteria: starter.acceptance_criteria.join("\n") };
}

/**
 * A starter may replace the fields only while they hold what the last starter
 * (or the blank form) put there: what the user typed is never overwritten.
 */
export function starterMayApply(current: StarterFields, lastApplied: Starter | null): boolean {
  const expected = starterFields(lastApplied);
  return current.workScope === expected.workScope && current.deliverables === expected.deliverables && current.criteria === expected.criteria;
}

export const STARTERS: readonly Starter[] = [...QUICK_STARTERS, ...ACTIVITY_STARTERS];

/** The most resources a step may pin on top of the native configuration. */
export const MAX_PINNED = 32;

export interface PinnedChoice {
  id: string;
  label: string;
  kind: string;
  chosen: boolean;
  /** Chosen earlier but no longer in the resource library. */
  missing: boolean;
}

const KIND_LABELS: Record<string, string> = { skill: "Skill", mcp: "MCP", prompt: "提示词" };

/** The picker's rows: the library in order, then chosen ids the library no longer holds. */
export function pinnedChoices(library: readonly { resource_id: string; definition: { kind?: unknown; name?: unknown } }[], chosen: readonly string[]): PinnedChoice[] {
  const rows = library.map((r) => {
    const kind = String(r.definition.kind ?? "");
    const name = typeof r.definition.name === "string" && r.definition.name.trim() !== "" ? r.definition.name : r.resource_id;
    return { id: r.resource_id, label: name, kind: KIND_LABELS[kind] ?? kind, chosen: chosen.includes(r.resource_id), missing: false };
  });
  const known = new Set(rows.map((r) => r.id));
  const gone = [...new Set(chosen)].filter((id) => !known.has(id)).map((id) => ({ id, label: id, kind: "", chosen: true, missing: true }));
  return [...rows, ...gone];
}

/** Adds or removes one pinned resource; adding stops at the limit and never repeats an id. */
export function togglePinned(chosen: readonly string[], id: string, on: boolean): string[] {
  if (!on) return chosen.filter((c) => c !== id);
  if (chosen.includes(id) || chosen.length >= MAX_PINNED) return [...chosen];
  return [...chosen, id];
}
