// The definition of a plan or a template: name, logical roles and steps with
// their requirements, acceptance dependencies, review point and turn limit.
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { resourcesOf, type ResourceRecord } from "../resources/libraryRules";
import { Button, Checkbox, Field, IconButton, Input, Select, Textarea } from "../ui";
import { useWorkbench } from "../workbench/context";
import {
  canAddDependency,
  canDeleteRole,
  canDeleteStep,
  dependencySound,
  moveStep,
  newRoleId,
  newStep,
  MAX_PINNED,
  pinnedChoices,
  problemKey,
  removeBrokenDependencies,
  togglePinned,
  type Definition,
  type DefinitionProblem,
  type Step,
} from "./planDefinition";

const lines = (items: string[]) => items.join("\n");

/**
 * The saved resource library, for pinning resources to a step; null until read,
 * and while it cannot be read (pinning is then not offered).
 */
function useResourceLibrary(): ResourceRecord[] | null {
  const { serviceClient } = useWorkbench();
  const [library, setLibrary] = useState<ResourceRecord[] | null>(null);
  useEffect(() => {
    let live = true;
    serviceClient.resources().then(
      (reply) => {
        if (live) setLibrary(resourcesOf(reply));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [serviceClient]);
  return library;
}

export function DefinitionForm({ definition, onChange }: { definition: Definition; onChange(definition: Definition): void }) {
  const { toast } = useWorkbench();
  const library = useResourceLibrary();
  const setStep = (stepId: string, patch: Partial<Step>) =>
    onChange({ ...definition, steps: definition.steps.map((s) => (s.step_id === stepId ? { ...s, ...patch } : s)) });
  const setRequirements = (stepId: string, patch: Partial<Step["requirements"]>) =>
    onChange({ ...definition, steps: definition.steps.map((s) => (s.step_id === stepId ? { ...s, requirements: { ...s.requirements, ...patch } } : s)) });
  const move = (stepId: string, delta: -1 | 1) => {
    const moved = moveStep(definition, stepId, delta);
    if (moved) {
      onChange(moved.definition);
      toast({ message: moved.message, tone: "info" });
    }
  };
  const broken = definition.steps.some((s) => s.depends_on.some((d) => !dependencySound(definition.steps, s.step_id, d)));

  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-2 gap-3">
        <Field label="名称">{(ids) => <Input {...ids} data-problem="name" value={definition.name} onChange={(e) => onChange({ ...definition, name: e.target.value })} />}</Field>
        <Field label="用途说明">{(ids) => <Input {...ids} value={definition.description} onChange={(e) => onChange({ ...definition, description: e.target.value })} />}</Field>
      </div>
      <fieldset className="flex flex-col gap-2 rounded-card border border-line p-3">
        <legend className="px-1 text-xs font-medium text-fg-muted">逻辑角色</legend>
        {definition.roles.map((role) => (
          <div key={role.role_id} className="flex items-center gap-2">
            <Input
              aria-label="角色名称"
              data-problem={`role:${role.role_id}`}
              value={role.label}
              onChange={(e) => onChange({ ...definition, roles: definition.roles.map((r) => (r.role_id === role.role_id ? { ...r, label: e.target.value } : r)) })}
              className="w-40"
            />
            <Input
              aria-label="角色说明"
              placeholder="角色说明（可选）"
              value={role.instructions}
              onChange={(e) => onChange({ ...definition, roles: definition.roles.map((r) => (r.role_id === role.role_id ? { ...r, instructions: e.target.value } : r)) })}
              className="flex-1"
            />
            <IconButton
              label={canDeleteRole(definition, role.role_id) ? "删除角色" : "被步骤使用的角色须先从步骤中换下，才能删除。"}
              disabled={!canDeleteRole(definition, role.role_id)}
              onClick={() => onChange({ ...definition, roles: definition.roles.filter((r) => r.role_id !== role.role_id) })}
            >
              <Trash2 />
            </IconButton>
          </div>
        ))}
        <div>
          <Button size="sm" variant="ghost" icon={<Plus />} onClick={() => onChange({ ...definition, roles: [...definition.roles, { role_id: newRoleId(), label: "", instructions: "" }] })}>
            添加角色
          </Button>
        </div>
      </fieldset>
      <div className="flex items-center gap-2">
        <p className="flex-1 text-xs text-fg-subtle">顺序用于整理，真正的执行前提由验收依赖决定。</p>
        {broken && (
          <Button size="sm" variant="ghost" onClick={() => onChange(removeBrokenDependencies(definition))}>
            移除失效或自身依赖
          </Button>
        )}
      </div>
      {definition.steps.map((step, index) => (
        <fieldset key={step.step_id} className="flex flex-col gap-2 rounded-card border border-line p-3">
          <legend className="px-1 text-xs font-medium text-fg-muted">{`步骤 ${index + 1}`}</legend>
          <div className="flex items-center gap-2">
            <Input aria-label="步骤标题" data-problem={`${step.step_id}:title`} value={step.title} onChange={(e) => setStep(step.step_id, { title: e.target.value })} className="flex-1" />
            <Select
              aria-label="步骤角色"
              data-problem={`${step.step_id}:role`}
              value={step.role_id}
              onChange={(e) => setStep(step.step_id, { role_id: e.target.value })}
              options={definition.roles.map((r) => ({ value: r.role_id, label: r.label || "未命名角色" }))}
              className="w-36"
            />
            <IconButton label="上移" disabled={index === 0} onClick={() => move(step.step_id, -1)}>
              <ArrowUp />
            </IconButton>
            <IconButton label="下移" disabled={index === definition.steps.length - 1} onClick={() => move(step.step_id, 1)}>
              <ArrowDown />
            </IconButton>
            <IconButton
              label={canDeleteStep(definition, step.step_id) ? "删除步骤" : "先移除其他步骤对此步骤的依赖"}
              disabled={!canDeleteStep(definition, step.step_id) || definition.steps.length === 1}
              onClick={() => onChange({ ...definition, steps: definition.steps.filter((s) => s.step_id !== step.step_id) })}
            >
              <Trash2 />
            </IconButton>
          </div>
          <RequirementField step={step} field="goal" label="目标" onChange={(patch) => setRequirements(step.step_id, patch)} />
          <RequirementField step={step} field="work_scope" label="工作范围" onChange={(patch) => setRequirements(step.step_id, patch)} />
          <div className="grid grid-cols-2 gap-2">
            <RequirementField step={step} field="deliverables" label="交付内容" onChange={(patch) => setRequirements(step.step_id, patch)} />
            <RequirementField step={step} field="acceptance_criteria" label="完成标准" onChange={(patch) => setRequirements(step.step_id, patch)} />
          </div>
          <div className="grid grid-cols-2 gap-2">
            <label className="flex flex-col gap-1">
              <span className="text-xs font-medium text-fg-muted">验收方式</span>
              <Select
                aria-label={`${step.title} 的验收方式`}
                value={step.review_policy}
                onChange={(e) => setStep(step.step_id, { review_policy: e.target.value as Step["review_policy"] })}
                options={[
                  { value: "coordinator_or_user", label: "主控或用户验收" },
                  { value: "user_required", label: "用户验收" },
                ]}
              />
            </label>
            <label className="flex flex-col gap-1">
              <span className="text-xs font-medium text-fg-muted">单次 Run 轮次上限（可留空）</span>
              <Input
                aria-label={`${step.title} 的单次 Run 轮次上限`}
                data-problem={`${step.step_id}:turns`}
                inputMode="numeric"
                value={step.execution.per_run_max_turns === null ? "" : String(step.execution.per_run_max_turns)}
                onChange={(e) =>
                  setStep(step.step_id, {
                    execution: { ...step.execution, per_run_max_turns: e.target.value.trim() === "" ? null : Number(e.target.value.trim()) },
                  })
                }
              />
            </label>
          </div>
          <ExecutionFields step={step} library={library} onChange={(execution) => setStep(step.step_id, { execution })} />
          {step.review_policy === "user_required" && <p className="text-xs text-fg-subtle">此步骤必须由用户验收：主控不能代替用户通过此审核点。</p>}
          {definition.steps.length > 1 && (
            <div role="group" aria-label={`${step.title} 的验收依赖`} tabIndex={-1} data-problem={`${step.step_id}:depends_on`} className="flex flex-wrap gap-3 text-xs">
              <span className="text-fg-muted">验收依赖：</span>
              {definition.steps
                .filter((other) => other.step_id !== step.step_id)
                .map((other) => {
                  const on = step.depends_on.includes(other.step_id);
                  const allowed = on || canAddDependency(definition, step.step_id, other.step_id);
                  return (
                    <label key={other.step_id} className="flex items-center gap-1" title={allowed ? undefined : "该步骤已依赖当前步骤，不能互相等待"}>
                      <Checkbox
                        checked={on}
                        disabled={!allowed}
                        onCheckedChange={(checked) =>
                          setStep(step.step_id, { depends_on: checked ? [...step.depends_on, other.step_id] : step.depends_on.filter((d) => d !== other.step_id) })
                        }
                      />
                      {other.title || "未命名步骤"}
                    </label>
                  );
                })}
            </div>
          )}
        </fieldset>
      ))}
      <div>
        <Button
          size="sm"
          variant="ghost"
          icon={<Plus />}
          onClick={() => onChange({ ...definition, steps: [...definition.steps, newStep(definition.steps.length + 1, definition.roles[0]?.role_id ?? "")] })}
        >
          添加步骤
        </Button>
      </div>
    </div>
  );
}

/** One requirement of a step: a text, or a list entered one item per line. */
function RequirementField({
  step,
  field,
  label,
  onChange,
}: {
  step: Step;
  field: keyof Step["requirements"];
  label: string;
  onChange(patch: Partial<Step["requirements"]>): void;
}) {
  const value = step.requirements[field];
  const list = Array.isArray(value);
  // The label stays visible above the field once it is filled.
  return (
    <label className="flex flex-col gap-1">
      <span className="text-xs font-medium text-fg-muted">{list ? `${label}（每行一项）` : label}</span>
      <Textarea
        aria-label={`${step.title} 的${label}`}
        data-problem={`${step.step_id}:${field}`}
        rows={list ? 2 : 1}
        className={list ? "min-h-14" : "min-h-10"}
        value={list ? lines(value) : value}
        onChange={(e) => onChange({ [field]: list ? e.target.value.split("\n") : e.target.value })}
      />
    </label>
  );
}

const BUILTIN_TOOLS = ["Read", "Edit", "Bash", "PowerShell"];

/** The model and tools a step's runs use. */
function ExecutionFields({ step, library, onChange }: { step: Step; library: ResourceRecord[] | null; onChange(execution: Step["execution"]): void }) {
  const { model, tools } = step.execution;
  const unsupported = tools.kind === "selected" ? [...tools.mcp_servers, ...tools.skills] : [];
  return (
    <div className="flex flex-col gap-2">
      <div className="grid grid-cols-2 gap-2">
        <Select
          aria-label={`${step.title} 的模型`}
          data-problem={`${step.step_id}:model`}
          value={model.kind}
          onChange={(e) => onChange({ ...step.execution, model: e.target.value === "explicit" ? { kind: "explicit", id: "" } : { kind: "inherit" } })}
          options={[
            { value: "inherit", label: "沿用实例与原生选择" },
            { value: "explicit", label: "指定原生模型名称" },
          ]}
        />
        <Select
          aria-label={`${step.title} 的工具`}
          data-problem={`${step.step_id}:tools`}
          value={tools.kind}
          onChange={(e) =>
            onChange({
              ...step.execution,
              tools:
                e.target.value === "selected"
                  ? { kind: "selected", builtin_tools: [...BUILTIN_TOOLS], mcp_servers: [], skills: [] }
                  : e.target.value === "inherit_plus_pinned"
                    ? { kind: "inherit_plus_pinned", resources: [] }
                    : { kind: "inherit" },
            })
          }
          options={[
            { value: "inherit", label: "沿用当前模式的工具策略" },
            { value: "selected", label: "选择受限内置工具" },
            // Offered once the resource library has been read (and always to keep a choice already made).
            ...(library || tools.kind === "inherit_plus_pinned" ? [{ value: "inherit_plus_pinned", label: "沿用原生＋附加手选资源" }] : []),
          ]}
        />
      </div>
      {model.kind === "explicit" && (
        <label className="flex flex-col gap-1">
          <span className="text-xs font-medium text-fg-muted">原生模型名称</span>
          <Input
            aria-label={`${step.title} 的指定模型名称`}
            value={model.id}
            onChange={(e) => onChange({ ...step.execution, model: { kind: "explicit", id: e.target.value } })}
          />
        </label>
      )}
      {tools.kind === "selected" && (
        <div role="group" aria-label={`${step.title} 的内置工具`} className="flex flex-wrap items-center gap-3 text-xs">
          {BUILTIN_TOOLS.map((tool) => (
            <Checkbox
              key={tool}
              label={tool}
              checked={tools.builtin_tools.includes(tool)}
              onCheckedChange={(on) =>
                onChange({
                  ...step.execution,
                  tools: { ...tools, builtin_tools: on ? BUILTIN_TOOLS.filter((t) => t === tool || tools.builtin_tools.includes(t)) : tools.builtin_tools.filter((t) => t !== tool) },
                })
              }
            />
          ))}
        </div>
      )}
      {tools.kind === "inherit_plus_pinned" && (
        <PinnedPicker title={step.title} library={library} chosen={tools.resources} onChange={(resources) => onChange({ ...step.execution, tools: { kind: "inherit_plus_pinned", resources } })} />
      )}
      {unsupported.length > 0 && tools.kind === "selected" && (
        <div className="flex flex-wrap items-center gap-2 text-xs text-warning">
          {`此定义选择了尚不支持映射的外部 MCP/Skills：${unsupported.join("、")}。派发会被阻断。`}
          <Button size="sm" variant="ghost" onClick={() => onChange({ ...step.execution, tools: { ...tools, mcp_servers: [], skills: [] } })}>
            移除这些不受支持的选择
          </Button>
        </div>
      )}
    </div>
  );
}

/** Resources of the library pinned to a step's runs on top of the native configuration. */
function PinnedPicker({ title, library, chosen, onChange }: { title: string; library: ResourceRecord[] | null; chosen: string[]; onChange(resources: string[]): void }) {
  const rows = pinnedChoices(library ?? [], chosen);
  const full = chosen.length >= MAX_PINNED;
  return (
    <div role="group" aria-label={`${title} 的附加资源`} className="flex flex-col gap-1 text-xs">
      <span className="text-fg-muted">{`附加资源：已选 ${chosen.length} / ${MAX_PINNED} 项`}</span>
      {library === null && <span className="text-fg-subtle">资源库未读取，暂时只能保留或移除已选资源。</span>}
      {library !== null && rows.length === 0 && <span className="text-fg-subtle">资源库中还没有资源。</span>}
      <div className="flex max-h-40 flex-col gap-1 overflow-auto">
        {rows.map((row) => (
          <Checkbox
            key={row.id}
            label={row.missing ? `${row.label}（已不在资源库）` : row.kind ? `${row.label} · ${row.kind}` : row.label}
            checked={row.chosen}
            disabled={!row.chosen && full}
            onCheckedChange={(on) => onChange(togglePinned(chosen, row.id, on))}
          />
        ))}
      </div>
    </div>
  );
}

/** Focuses the field a problem points at (after the form has drawn it). */
export function focusProblem(problem: DefinitionProblem | undefined): void {
  if (!problem) return;
  const key = problemKey(problem);
  requestAnimationFrame(() => {
    const target = [...document.querySelectorAll<HTMLElement>("[data-problem]")].find((el) => el.dataset.problem === key);
    target?.focus();
  });
}
