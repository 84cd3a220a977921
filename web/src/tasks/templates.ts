// Reusable templates: the request bodies of saving, updating and copying one,
// the copy's name, and how a template is summed up in the list.

import { compareVersions } from "../api/revisions";
import { trimDefinition, type Definition } from "./planDefinition";

export interface Template {
  template_id: string;
  version: string;
  builtin?: boolean;
  definition: Definition;
}

export const TEMPLATE_UPDATE_HINT = "保存后新增版本，已有计划与运行不变";

export function createTemplateBody(commandId: string, templateId: string, definition: Definition) {
  return { command_id: commandId, template_id: templateId, definition: trimDefinition(definition), copied_from: null };
}

export function updateTemplateBody(commandId: string, expectedVersion: string, definition: Definition) {
  return { command_id: commandId, expected_version: expectedVersion, definition: trimDefinition(definition) };
}

export const copyName = (name: string) => `${name} · 副本`;

/** The copy's name is required once trimmed. */
export function copyNameProblem(name: string): string | null {
  return name.trim() === "" ? "请填写副本名称。" : null;
}

export function copyTemplateBody(commandId: string, expectedVersion: string, newTemplateId: string, name: string) {
  return { command_id: commandId, expected_version: expectedVersion, new_template_id: newTemplateId, name: name.trim() };
}

export const savedMessage = (name: string, version: string) => `模板“${name}” v${version} 已保存`;

export function templateSummary(template: Template): string {
  const reviews = template.definition.steps.filter((s) => s.review_policy === "user_required").length;
  return `${template.builtin ? "内置起点" : "个人模板"} v${template.version} · ${template.definition.roles.length} 个角色 · ${reviews} 个人工审核点`;
}

export function stepOutline(definition: Definition): string {
  return definition.steps.map((s) => `${s.title}（${s.depends_on.length > 0 ? `依赖 ${s.depends_on.length} 项` : "独立安排"}）`).join(" → ");
}

/** A template read from the service, or null when it carries no definition. */
export function readTemplate(value: unknown): Template | null {
  if (!value || typeof value !== "object") return null;
  const t = value as Partial<Template> & { template?: unknown };
  if (t.template && typeof t.template === "object") return readTemplate(t.template);
  if (typeof t.template_id !== "string" || !t.definition || !Array.isArray(t.definition.steps) || !Array.isArray(t.definition.roles)) return null;
  return { template_id: t.template_id, version: String(t.version ?? "1"), builtin: t.builtin === true, definition: t.definition };
}

/** Lists merged by id, the higher version winning. */
export function mergeTemplates(current: readonly Template[], incoming: readonly Template[]): Template[] {
  const byId = new Map(current.map((t) => [t.template_id, t]));
  for (const template of incoming) {
    const known = byId.get(template.template_id);
    if (!known || compareVersions(template.version, known.version) >= 0) byId.set(template.template_id, template);
  }
  return [...byId.values()];
}

// ---------------------------------------------------------------- dispatch rules of a plan's steps

export interface RuleRef {
  rule_id: string;
  version: string;
}

export interface RuleOption extends RuleRef {
  name: string;
}

export function readRules(reply: unknown): RuleOption[] {
  const items = reply && typeof reply === "object" && Array.isArray((reply as { items?: unknown }).items) ? ((reply as { items: unknown[] }).items) : [];
  return (items as Array<Record<string, unknown>>)
    .filter((r) => r && typeof r.rule_id === "string")
    .map((r) => ({
      rule_id: r.rule_id as string,
      version: String(r.version ?? "1"),
      name: String((r.definition as { name?: unknown } | undefined)?.name ?? r.rule_id),
    }));
}

/** The steps that reference no rule. */
export function stepsWithoutRule(definition: Definition, refs: Readonly<Record<string, RuleRef | undefined>>) {
  return definition.steps.filter((s) => !refs[s.step_id]);
}

export const RULE_MISSING = "请为每个步骤选择派工规则，或勾选规则外例外。";

export function ruleProblem(required: boolean, definition: Definition, refs: Readonly<Record<string, RuleRef | undefined>>, exception: boolean): string | null {
  if (!required || exception) return null;
  return stepsWithoutRule(definition, refs).length > 0 ? RULE_MISSING : null;
}

/** `rule_refs` only when any step has one; `rule_exception` only when ticked and needed. */
export function materializeBody(
  commandId: string,
  expectedVersion: string,
  definition: Definition,
  refs: Readonly<Record<string, RuleRef | undefined>>,
  required: boolean,
  exception: boolean,
) {
  const body: Record<string, unknown> = { command_id: commandId, expected_version: expectedVersion };
  const chosen = Object.fromEntries(
    definition.steps.flatMap((s) => {
      const ref = refs[s.step_id];
      return ref ? [[s.step_id, { rule_id: ref.rule_id, version: ref.version }]] : [];
    }),
  );
  if (Object.keys(chosen).length > 0) body.rule_refs = chosen;
  if (required && exception && stepsWithoutRule(definition, refs).length > 0) body.rule_exception = true;
  return body;
}
