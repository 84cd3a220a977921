// Plans and templates: the lists, and the two-stage plan editor (steps and
// requirements, then agents for the roles) that materialises a plan into tasks.
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { Badge, Button, Callout, Checkbox, Dialog, EmptyState, Field, IconButton, Input, LoadingState, Panel, Select, Textarea } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import {
  blankDefinition,
  canDeleteRole,
  canDeleteStep,
  definitionProblems,
  moveStep,
  newPlanId,
  newRoleId,
  newStep,
  trimDefinition,
  type Definition,
  type Step,
} from "./planDefinition";

interface Template {
  template_id: string;
  version: string;
  builtin?: boolean;
  definition: Definition;
}

interface Plan {
  plan_id: string;
  version: string;
  state: "draft" | "materialized";
  template_ref: { template_id: string; version: string } | null;
  definition: Definition;
  role_bindings: Record<string, string>;
  tasks?: string[];
}

interface Instance {
  id: string;
  label: string;
}

type Editing = { plan: Plan | null; definition: Definition; templateRef: Plan["template_ref"] };

export function PlansView({ client, projectId, onTasksCreated }: { client: ApiClient; projectId: string; onTasksCreated(): void }) {
  const { onFailure } = useWorkbench();
  const [templates, setTemplates] = useState<Template[]>([]);
  const [plans, setPlans] = useState<Plan[]>([]);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [state, setState] = useState<"loading" | "failed" | "ready">("loading");
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<"all" | "draft" | "materialized">("all");
  const [editing, setEditing] = useState<Editing | null>(null);

  const read = useCallback(async () => {
    try {
      const [t, p, i] = await Promise.all([client.templates(), client.plans(projectId), client.instances(projectId)]);
      setTemplates(((t.items as Template[] | undefined) ?? []).filter((x) => x.definition));
      setPlans((p.items as Plan[] | undefined) ?? []);
      setInstances(
        ((i.items as Array<Record<string, unknown>> | undefined) ?? []).map((x) => ({ id: String(x.id ?? x.instance_id), label: String(x.label ?? x.id) })),
      );
      setState("ready");
    } catch (failure) {
      const api = toApiError(failure);
      if (api.status === 0 || api.status === 401) onFailure(failure);
      setState("failed");
    }
  }, [client, projectId, onFailure]);

  useEffect(() => {
    void read();
  }, [read]);

  const matches = (d: Definition) => {
    const needle = search.trim().toLowerCase();
    return needle === "" || [d.name, d.description, ...d.steps.map((s) => s.title)].some((t) => t.toLowerCase().includes(needle));
  };

  if (state === "loading") return <LoadingState />;
  if (state === "failed") return <EmptyState title="读取失败，请刷新重试。" actions={<Button onClick={() => void read()}>刷新</Button>} />;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-auto px-6 py-4">
      <div className="flex flex-wrap items-center gap-2">
        <Input aria-label="搜索计划与模板" placeholder="搜索名称、用途或步骤" value={search} onChange={(e) => setSearch(e.target.value)} className="w-64" />
        <Select
          aria-label="筛选计划"
          value={filter}
          onChange={(e) => setFilter(e.target.value as typeof filter)}
          options={[
            { value: "all", label: "全部" },
            { value: "draft", label: "草稿" },
            { value: "materialized", label: "已生成任务" },
          ]}
          className="w-36"
        />
        <span className="flex-1" />
        <Button variant="primary" icon={<Plus />} onClick={() => setEditing({ plan: null, definition: blankDefinition(), templateRef: null })}>
          新建计划
        </Button>
      </div>
      <section aria-label="计划" className="flex flex-col gap-2">
        <h3 className="text-xs font-medium text-fg-muted">计划</h3>
        {plans.filter((p) => (filter === "all" || p.state === filter) && matches(p.definition)).length === 0 && <p className="text-sm text-fg-subtle">还没有计划</p>}
        {plans
          .filter((p) => (filter === "all" || p.state === filter) && matches(p.definition))
          .map((plan) => (
            <Panel key={plan.plan_id} className="flex items-center gap-3 p-3">
              <div className="min-w-0 flex-1">
                <p className="text-sm font-medium text-fg">{plan.definition.name}</p>
                <p className="text-xs text-fg-muted">{`${plan.template_ref ? `模板 v${plan.template_ref.version}` : "自定义安排"} · 计划 v${plan.version}`}</p>
              </div>
              <Badge tone={plan.state === "materialized" ? "success" : "neutral"}>{plan.state === "materialized" ? "已生成任务" : "草稿"}</Badge>
              {plan.state === "draft" ? (
                <Button size="sm" variant="secondary" onClick={() => setEditing({ plan, definition: plan.definition, templateRef: plan.template_ref })}>
                  继续编辑
                </Button>
              ) : (
                <Button size="sm" variant="ghost" onClick={onTasksCreated}>
                  查看任务进展
                </Button>
              )}
            </Panel>
          ))}
      </section>
      <section aria-label="模板" className="flex flex-col gap-2">
        <h3 className="text-xs font-medium text-fg-muted">模板</h3>
        {templates.filter((t) => matches(t.definition)).map((template) => (
          <Panel key={template.template_id} className="flex items-center gap-3 p-3">
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium text-fg">{template.definition.name}</p>
              <p className="text-xs text-fg-muted">
                {`${template.builtin ? "内置起点" : "个人模板"} v${template.version} · ${template.definition.roles.length} 个角色 · ${template.definition.steps.filter((s) => s.review_policy === "user_required").length} 个人工审核点`}
              </p>
              <p className="text-xs text-fg-subtle">
                {template.definition.steps.map((s) => `${s.title}（${s.depends_on.length > 0 ? `依赖 ${s.depends_on.length} 项` : "独立安排"}）`).join(" → ")}
              </p>
            </div>
            <Button
              size="sm"
              variant="secondary"
              onClick={() =>
                setEditing({ plan: null, definition: structuredClone(template.definition), templateRef: { template_id: template.template_id, version: template.version } })
              }
            >
              在此项目使用
            </Button>
          </Panel>
        ))}
      </section>
      {editing && (
        <PlanEditor
          key={editing.plan?.plan_id ?? "new"}
          editing={editing}
          client={client}
          projectId={projectId}
          instances={instances}
          onClose={() => setEditing(null)}
          onSaved={() => void read()}
          onMaterialized={() => {
            setEditing(null);
            void read();
            onTasksCreated();
          }}
        />
      )}
    </div>
  );
}

interface EditorProps {
  editing: Editing;
  client: ApiClient;
  projectId: string;
  instances: Instance[];
  onClose(): void;
  onSaved(): void;
  onMaterialized(): void;
}

function lines(items: string[]): string {
  return items.join("\n");
}

function PlanEditor({ editing, client, projectId, instances, onClose, onSaved, onMaterialized }: EditorProps) {
  const { toast } = useWorkbench();
  const [definition, setDefinition] = useState<Definition>(editing.definition);
  const [stage, setStage] = useState<1 | 2>(1);
  const [bindings, setBindings] = useState<Record<string, string>>(editing.plan?.role_bindings ?? {});
  const [problem, setProblem] = useState<string | null>(null);
  const [plan, setPlan] = useState<Plan | null>(editing.plan);
  const { controller, state } = useSubmission();
  useTrackWork("计划编辑", "dialog", true);

  const problems = useMemo(() => definitionProblems(definition), [definition]);
  const setStep = (stepId: string, patch: Partial<Step>) =>
    setDefinition((d) => ({ ...d, steps: d.steps.map((s) => (s.step_id === stepId ? { ...s, ...patch } : s)) }));
  const setRequirements = (stepId: string, patch: Partial<Step["requirements"]>) =>
    setDefinition((d) => ({ ...d, steps: d.steps.map((s) => (s.step_id === stepId ? { ...s, requirements: { ...s.requirements, ...patch } } : s)) }));

  const boundRoles = () => Object.fromEntries(Object.entries(bindings).filter(([, instance]) => instance));

  /** Writes the plan: a new one, or the next version of the draft. */
  const writePlan = async (commandId: string): Promise<Plan> => {
    const trimmed = trimDefinition(definition);
    if (plan) {
      const reply = (await client.updatePlan(projectId, plan.plan_id, {
        command_id: commandId,
        expected_version: plan.version,
        definition: trimmed,
        role_bindings: boundRoles(),
      })) as unknown as Plan;
      return reply;
    }
    return (await client.createPlan(projectId, {
      command_id: commandId,
      plan_id: newPlanId(),
      template_ref: editing.templateRef,
      definition: trimmed,
      role_bindings: boundRoles(),
    })) as unknown as Plan;
  };

  const saveDraft = () => {
    let written: Plan | null = null;
    void controller.execute(
      async (ids) => (written ??= await writePlan(ids.command("command", "plan-write"))),
      (saved) => {
        setPlan(saved as Plan);
        toast({ message: "计划草稿已保存", tone: "success", durationMs: 5000 });
        onSaved();
      },
    );
  };

  const materialize = () => {
    const unmapped = definition.roles.find((r) => !bindings[r.role_id]);
    if (unmapped) {
      setProblem("请为每个角色选择实例。");
      document.getElementById(`binding-${unmapped.role_id}`)?.focus();
      return;
    }
    setProblem(null);
    // The plan is written once even when the submission is retried; both steps keep their ids.
    let written: Plan | null = null;
    const planId = plan?.plan_id;
    void controller.execute(
      async (ids) => {
        const writeId = ids.command("command", "plan-write");
        const materializeId = ids.command("command", "materialize");
        written ??= await writePlan(writeId);
        return client.materializePlan(projectId, written.plan_id ?? planId ?? "", {
          command_id: materializeId,
          expected_version: written.version,
        });
      },
      () => {
        toast({ message: `已创建 ${definition.steps.length} 项任务，尚未派发`, tone: "success", durationMs: 5000 });
        onMaterialized();
      },
    );
  };

  const next = () => {
    if (problems.length > 0) {
      setProblem(problems[0].message);
      return;
    }
    setProblem(null);
    setStage(2);
  };

  return (
    <Dialog
      open
      size="lg"
      title={stage === 1 ? "1 · 步骤与要求" : "2 · 分配助手"}
      description="生成任务只创建任务，不会授权或启动 Agent。"
      dismissable={!state.locked}
      onClose={onClose}
      footer={
        stage === 1 ? (
          <>
            <Button variant="secondary" onClick={onClose}>
              取消
            </Button>
            <Button variant="primary" onClick={next}>
              下一步：分配助手
            </Button>
          </>
        ) : (
          <>
            <Button variant="secondary" disabled={state.locked} onClick={() => setStage(1)}>
              上一步
            </Button>
            <Button variant="secondary" disabled={state.locked} onClick={saveDraft}>
              保存计划草稿
            </Button>
            <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={materialize}>
              {`创建 ${definition.steps.length} 项任务`}
            </Button>
          </>
        )
      }
    >
      <div className="flex flex-col gap-3">
        {problem && (
          <p role="alert" className="text-sm text-danger">
            {problem}
          </p>
        )}
        {stage === 1 ? (
          <>
            <div className="grid grid-cols-2 gap-3">
              <Field label="名称">{(ids) => <Input {...ids} value={definition.name} onChange={(e) => setDefinition({ ...definition, name: e.target.value })} />}</Field>
              <Field label="用途说明">{(ids) => <Input {...ids} value={definition.description} onChange={(e) => setDefinition({ ...definition, description: e.target.value })} />}</Field>
            </div>
            <fieldset className="flex flex-col gap-2 rounded-card border border-line p-3">
              <legend className="px-1 text-xs font-medium text-fg-muted">逻辑角色</legend>
              {definition.roles.map((role) => (
                <div key={role.role_id} className="flex items-center gap-2">
                  <Input aria-label="角色名称" value={role.label} onChange={(e) => setDefinition({ ...definition, roles: definition.roles.map((r) => (r.role_id === role.role_id ? { ...r, label: e.target.value } : r)) })} className="w-40" />
                  <Input aria-label="角色说明" placeholder="角色说明（可选）" value={role.instructions} onChange={(e) => setDefinition({ ...definition, roles: definition.roles.map((r) => (r.role_id === role.role_id ? { ...r, instructions: e.target.value } : r)) })} className="flex-1" />
                  <IconButton label="删除角色" disabled={!canDeleteRole(definition, role.role_id)} onClick={() => setDefinition({ ...definition, roles: definition.roles.filter((r) => r.role_id !== role.role_id) })}>
                    <Trash2 />
                  </IconButton>
                </div>
              ))}
              <div>
                <Button size="sm" variant="ghost" icon={<Plus />} onClick={() => setDefinition({ ...definition, roles: [...definition.roles, { role_id: newRoleId(), label: "", instructions: "" }] })}>
                  添加角色
                </Button>
              </div>
            </fieldset>
            <p className="text-xs text-fg-subtle">顺序用于整理，真正的执行前提由验收依赖决定。</p>
            {definition.steps.map((step, index) => (
              <fieldset key={step.step_id} className="flex flex-col gap-2 rounded-card border border-line p-3">
                <legend className="px-1 text-xs font-medium text-fg-muted">{`步骤 ${index + 1}`}</legend>
                <div className="flex items-center gap-2">
                  <Input aria-label="步骤标题" value={step.title} onChange={(e) => setStep(step.step_id, { title: e.target.value })} className="flex-1" />
                  <Select aria-label="步骤角色" value={step.role_id} onChange={(e) => setStep(step.step_id, { role_id: e.target.value })} options={definition.roles.map((r) => ({ value: r.role_id, label: r.label || "未命名角色" }))} className="w-36" />
                  <IconButton
                    label="上移"
                    disabled={index === 0}
                    onClick={() => {
                      const moved = moveStep(definition, step.step_id, -1);
                      if (moved) {
                        setDefinition(moved.definition);
                        toast({ message: moved.message, tone: "info" });
                      }
                    }}
                  >
                    <ArrowUp />
                  </IconButton>
                  <IconButton
                    label="下移"
                    disabled={index === definition.steps.length - 1}
                    onClick={() => {
                      const moved = moveStep(definition, step.step_id, 1);
                      if (moved) {
                        setDefinition(moved.definition);
                        toast({ message: moved.message, tone: "info" });
                      }
                    }}
                  >
                    <ArrowDown />
                  </IconButton>
                  <IconButton label={canDeleteStep(definition, step.step_id) ? "删除步骤" : "先移除其他步骤对此步骤的依赖"} disabled={!canDeleteStep(definition, step.step_id) || definition.steps.length === 1} onClick={() => setDefinition({ ...definition, steps: definition.steps.filter((s) => s.step_id !== step.step_id) })}>
                    <Trash2 />
                  </IconButton>
                </div>
                <Textarea aria-label={`${step.title} 的目标`} placeholder="目标" rows={1} value={step.requirements.goal} onChange={(e) => setRequirements(step.step_id, { goal: e.target.value })} />
                <Textarea aria-label={`${step.title} 的工作范围`} placeholder="工作范围" rows={1} value={step.requirements.work_scope} onChange={(e) => setRequirements(step.step_id, { work_scope: e.target.value })} />
                <div className="grid grid-cols-2 gap-2">
                  <Textarea aria-label={`${step.title} 的交付内容`} placeholder="交付内容（每行一项）" rows={2} value={lines(step.requirements.deliverables)} onChange={(e) => setRequirements(step.step_id, { deliverables: e.target.value.split("\n") })} />
                  <Textarea aria-label={`${step.title} 的完成标准`} placeholder="完成标准（每行一项）" rows={2} value={lines(step.requirements.acceptance_criteria)} onChange={(e) => setRequirements(step.step_id, { acceptance_criteria: e.target.value.split("\n") })} />
                </div>
                {definition.steps.length > 1 && (
                  <div role="group" aria-label={`${step.title} 的验收依赖`} className="flex flex-wrap gap-3 text-xs">
                    <span className="text-fg-muted">验收依赖：</span>
                    {definition.steps
                      .filter((other) => other.step_id !== step.step_id)
                      .map((other) => (
                        <label key={other.step_id} className="flex items-center gap-1">
                          <Checkbox
                            checked={step.depends_on.includes(other.step_id)}
                            onCheckedChange={(on) => setStep(step.step_id, { depends_on: on ? [...step.depends_on, other.step_id] : step.depends_on.filter((d) => d !== other.step_id) })}
                          />
                          {other.title || "未命名步骤"}
                        </label>
                      ))}
                  </div>
                )}
              </fieldset>
            ))}
            <div>
              <Button size="sm" variant="ghost" icon={<Plus />} onClick={() => setDefinition({ ...definition, steps: [...definition.steps, newStep(definition.steps.length + 1, definition.roles[0]?.role_id ?? "")] })}>
                添加步骤
              </Button>
            </div>
          </>
        ) : (
          <>
            {instances.length === 0 && <Callout tone="info">当前项目还没有实例，可先保存草稿。</Callout>}
            {definition.roles.map((role) => (
              <Field key={role.role_id} label={role.label || "未命名角色"}>
                {() => (
                  <Select
                    id={`binding-${role.role_id}`}
                    aria-label={`${role.label} 的实例`}
                    value={bindings[role.role_id] ?? ""}
                    onChange={(e) => setBindings({ ...bindings, [role.role_id]: e.target.value })}
                    options={[{ value: "", label: "选择实例" }, ...instances.map((i) => ({ value: i.id, label: i.label }))]}
                  />
                )}
              </Field>
            ))}
            <SubmissionNotice controller={controller} state={state} />
          </>
        )}
      </div>
    </Dialog>
  );
}
