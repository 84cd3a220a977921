// Plans and templates: the lists; the template editor (new, next version,
// copy); and the two-stage plan editor (steps and requirements, then agents
// and dispatch rules for the steps) that materialises a plan into tasks.
import { Copy, Pencil, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { sendKept } from "../api/unsettledCommands";
import { ROW_ACTIONS_CLEAR } from "../notifications/toastPlacement";
import { Badge, Button, Callout, Checkbox, Dialog, EmptyState, Field, Input, LoadingState, Panel, Select } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { DefinitionForm, focusProblem } from "./DefinitionForm";
import { blankDefinition, definitionProblems, newPlanId, newTemplateId, trimDefinition, type Definition } from "./planDefinition";
import {
  TEMPLATE_UPDATE_HINT,
  copyName,
  copyNameProblem,
  copyTemplateBody,
  createTemplateBody,
  materializeBody,
  mergeTemplates,
  readRules,
  readTemplate,
  ruleProblem,
  savedMessage,
  stepOutline,
  stepsWithoutRule,
  templateSummary,
  updateTemplateBody,
  type RuleOption,
  type RuleRef,
  type Template,
} from "./templates";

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
type TemplateEditing = { template: Template | null; definition: Definition };

const doubtful = (status: number) => status === 0 || status >= 500 || status === 401;

export function PlansView({ client, projectId, onTasksCreated }: { client: ApiClient; projectId: string; onTasksCreated(): void }) {
  const { onFailure, project } = useWorkbench();
  const [templates, setTemplates] = useState<Template[]>([]);
  const [plans, setPlans] = useState<Plan[]>([]);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [requireRules, setRequireRules] = useState(false);
  const [state, setState] = useState<"loading" | "failed" | "ready">("loading");
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<"all" | "draft" | "materialized">("all");
  const [editing, setEditing] = useState<Editing | null>(null);
  const [templateEditing, setTemplateEditing] = useState<TemplateEditing | null>(null);
  const [copying, setCopying] = useState<Template | null>(null);

  const read = useCallback(async () => {
    try {
      const [t, p, i, record] = await Promise.all([client.templates(), client.plans(projectId), client.instances(projectId), client.project(projectId)]);
      setTemplates((current) => mergeTemplates(current, ((t.items as unknown[] | undefined) ?? []).map(readTemplate).filter((x): x is Template => x !== null)));
      setPlans((p.items as Plan[] | undefined) ?? []);
      setInstances(((i.items as Array<Record<string, unknown>> | undefined) ?? []).map((x) => ({ id: String(x.id ?? x.instance_id), label: String(x.label ?? x.id) })));
      setRequireRules(record.require_dispatch_rule === true);
      setState("ready");
    } catch (failure) {
      if (doubtful(toApiError(failure).status)) onFailure(failure);
      setState((current) => (current === "ready" ? current : "failed"));
    }
  }, [client, projectId, onFailure]);

  useEffect(() => {
    void read();
  }, [read]);

  const matches = (d: Definition) => {
    const needle = search.trim().toLowerCase();
    return needle === "" || [d.name, d.description, ...d.steps.map((s) => s.title)].some((t) => t.toLowerCase().includes(needle));
  };
  const useLabel = project?.conversationId ? "在此对话使用" : "在此项目使用";
  const templateSaved = (saved: Template) => setTemplates((current) => mergeTemplates(current, [saved]));

  if (state === "loading") return <LoadingState />;
  if (state === "failed") return <EmptyState title="读取失败，请刷新重试。" actions={<Button onClick={() => void read()}>刷新</Button>} />;

  const shownPlans = plans.filter((p) => (filter === "all" || p.state === filter) && matches(p.definition));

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
        <Button variant="secondary" icon={<Plus />} onClick={() => setTemplateEditing({ template: null, definition: blankDefinition() })}>
          新建模板
        </Button>
        <Button variant="primary" icon={<Plus />} onClick={() => setEditing({ plan: null, definition: blankDefinition(), templateRef: null })}>
          新建计划
        </Button>
      </div>
      <section aria-label="计划" className="flex flex-col gap-2">
        <h3 className="text-xs font-medium text-fg-muted">计划</h3>
        {shownPlans.length === 0 && <p className="text-sm text-fg-subtle">还没有计划</p>}
        {shownPlans.map((plan) => (
          <Panel key={plan.plan_id} className="flex items-center gap-3 p-3">
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium text-fg">{plan.definition.name}</p>
              <p className="text-xs text-fg-muted">{`${plan.template_ref ? `模板 v${plan.template_ref.version}` : "自定义安排"} · 计划 v${plan.version}`}</p>
            </div>
            <Badge tone={plan.state === "materialized" ? "success" : "neutral"}>{plan.state === "materialized" ? "已生成任务" : "草稿"}</Badge>
            <div className="flex items-center gap-3" {...ROW_ACTIONS_CLEAR}>
              {plan.state === "draft" ? (
                <Button size="sm" variant="secondary" onClick={() => setEditing({ plan, definition: plan.definition, templateRef: plan.template_ref })}>
                  继续编辑
                </Button>
              ) : (
                <Button size="sm" variant="ghost" onClick={onTasksCreated}>
                  查看任务进展
                </Button>
              )}
            </div>
          </Panel>
        ))}
      </section>
      <section aria-label="模板" className="flex flex-col gap-2">
        <h3 className="text-xs font-medium text-fg-muted">模板</h3>
        {templates
          .filter((t) => matches(t.definition))
          .map((template) => (
            <Panel key={template.template_id} className="flex items-center gap-3 p-3">
              <div className="min-w-0 flex-1">
                <p className="text-sm font-medium text-fg">{template.definition.name}</p>
                <p className="text-xs text-fg-muted">{templateSummary(template)}</p>
                <p className="truncate text-xs text-fg-subtle">{stepOutline(template.definition)}</p>
              </div>
              <div className="flex items-center gap-3" {...ROW_ACTIONS_CLEAR}>
                {!template.builtin && (
                  <Button
                    size="sm"
                    variant="ghost"
                    icon={<Pencil />}
                    aria-label={`编辑模板 ${template.definition.name}`}
                    onClick={() => setTemplateEditing({ template, definition: structuredClone(template.definition) })}
                  >
                    编辑模板
                  </Button>
                )}
                <Button size="sm" variant="ghost" icon={<Copy />} aria-label={`复制模板 ${template.definition.name}`} onClick={() => setCopying(template)}>
                  复制模板
                </Button>
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={() =>
                    setEditing({ plan: null, definition: structuredClone(template.definition), templateRef: { template_id: template.template_id, version: template.version } })
                  }
                >
                  {useLabel}
                </Button>
              </div>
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
          requireRules={requireRules}
          onClose={() => setEditing(null)}
          onSaved={() => void read()}
          onSaveAsTemplate={(definition) => setTemplateEditing({ template: null, definition: structuredClone(definition) })}
          onMaterialized={() => {
            setEditing(null);
            void read();
            onTasksCreated();
          }}
        />
      )}
      {templateEditing && (
        <TemplateEditor
          key={templateEditing.template?.template_id ?? "new"}
          editing={templateEditing}
          client={client}
          onClose={() => setTemplateEditing(null)}
          onSaved={(saved) => {
            templateSaved(saved);
            setTemplateEditing(null);
          }}
        />
      )}
      {copying && (
        <CopyTemplateDialog
          template={copying}
          client={client}
          onClose={() => setCopying(null)}
          onSaved={(saved) => {
            templateSaved(saved);
            setCopying(null);
          }}
        />
      )}
    </div>
  );
}

function TemplateEditor({ editing, client, onClose, onSaved }: { editing: TemplateEditing; client: ApiClient; onClose(): void; onSaved(template: Template): void }) {
  const announce = useAnnounceSaved(onSaved);
  const [definition, setDefinition] = useState<Definition>(editing.definition);
  const [base, setBase] = useState<string | null>(editing.template?.version ?? null);
  const [templateId] = useState(() => editing.template?.template_id ?? newTemplateId());
  const [problem, setProblem] = useState<string | null>(null);
  const [latest, setLatest] = useState<Template | null>(null);
  const { controller, state } = useSubmission();
  useTrackWork(editing.template ? "编辑模板" : "新建模板", "dialog", true);

  // After a version conflict the latest template is read and shown beside the form.
  useEffect(() => {
    if (!state.conflict || !editing.template) return;
    let live = true;
    client.template(templateId).then(
      (reply) => live && setLatest(readTemplate(reply)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [state.conflict, client, templateId, editing.template]);

  const save = () => {
    const problems = definitionProblems(definition);
    if (problems.length > 0) {
      setProblem(problems[0].message);
      focusProblem(problems[0]);
      return;
    }
    setProblem(null);
    // The body is built once per submission: a retry sends it again unchanged.
    let sent: Record<string, unknown> | null = null;
    void controller.execute(
      (ids) => {
        if (base === null) {
          sent ??= createTemplateBody(ids.command("command", "template"), templateId, definition);
          return client.createTemplate(sent);
        }
        sent ??= updateTemplateBody(ids.command("command", "template"), base, definition);
        return client.updateTemplate(templateId, sent);
      },
      (reply) => announce(readTemplate(reply) ?? { template_id: templateId, version: base ? String(BigInt(base) + 1n) : "1", definition: trimDefinition(definition) }),
    );
  };

  return (
    <Dialog
      open
      size="lg"
      title={editing.template ? "编辑模板" : "新建模板"}
      description={editing.template ? TEMPLATE_UPDATE_HINT : "模板保存定义，不绑定项目；在项目中使用时再分配助手。"}
      dismissable={!state.locked}
      onClose={onClose}
      footer={<TemplateDialogFooter state={state} onClose={onClose} onConfirm={save} confirm="保存模板" />}
    >
      <div className="flex flex-col gap-3">
        {problem && (
          <p role="alert" className="text-sm text-danger">
            {problem}
          </p>
        )}
        {state.conflict && latest && (
          <Callout
            tone="warning"
            actions={
              <Button
                size="sm"
                onClick={() => {
                  setBase(latest.version);
                  setLatest(null);
                  controller.clear();
                }}
              >
                保留当前编辑
              </Button>
            }
          >
            {`最新模板 v${latest.version} · ${latest.definition.name}`}
          </Callout>
        )}
        <fieldset disabled={state.locked} className="contents">
          <DefinitionForm definition={definition} onChange={setDefinition} />
        </fieldset>
        <SubmissionNotice controller={controller} state={state} />
      </div>
    </Dialog>
  );
}

/** Tells the user a template version was saved, then hands it on. */
function useAnnounceSaved(onSaved: (template: Template) => void) {
  const { toast } = useWorkbench();
  return (saved: Template) => {
    toast({ message: savedMessage(saved.definition.name, saved.version), tone: "success", durationMs: 5000 });
    onSaved(saved);
  };
}

function TemplateDialogFooter({ state, onClose, onConfirm, confirm }: { state: { locked: boolean; busy: boolean }; onClose(): void; onConfirm(): void; confirm: string }) {
  return (
    <>
      <Button variant="secondary" disabled={state.locked} onClick={onClose}>
        取消
      </Button>
      <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={onConfirm}>
        {confirm}
      </Button>
    </>
  );
}

function CopyTemplateDialog({ template, client, onClose, onSaved }: { template: Template; client: ApiClient; onClose(): void; onSaved(template: Template): void }) {
  const announce = useAnnounceSaved(onSaved);
  const [name, setName] = useState(() => copyName(template.definition.name));
  const [newId] = useState(newTemplateId);
  const [problem, setProblem] = useState<string | null>(null);
  const { controller, state } = useSubmission();
  useTrackWork("复制模板", "dialog", true);

  const submit = () => {
    const found = copyNameProblem(name);
    setProblem(found);
    if (found) return;
    // A copy whose outcome is unknown is kept for the page's session: asked for again with the same
    // name, after leaving the task centre or a reload, it goes out as it was sent.
    const key = `${template.template_id}\n${template.version}\n${name.trim()}`;
    let sent: { new_template_id: string } | null = null;
    void controller.execute(
      (ids) =>
        sendKept("template-copy", key, () => copyTemplateBody(ids.command("command", "template-copy"), template.version, newId, name), (body) => {
          sent = body;
          return client.copyTemplate(template.template_id, body);
        }),
      (reply) => announce(readTemplate(reply) ?? { template_id: sent?.new_template_id ?? newId, version: "1", definition: { ...template.definition, name: name.trim() } }),
    );
  };

  return (
    <Dialog
      open
      title="复制模板"
      description={`从“${template.definition.name}” v${template.version} 复制一份个人模板。`}
      dismissable={!state.locked}
      onClose={onClose}
      footer={<TemplateDialogFooter state={state} onClose={onClose} onConfirm={submit} confirm="复制" />}
    >
      <div className="flex flex-col gap-3">
        <Field label="副本名称" error={problem ?? undefined}>
          {(ids) => <Input {...ids} value={name} disabled={state.locked} onChange={(e) => setName(e.target.value)} />}
        </Field>
        <SubmissionNotice controller={controller} state={state} />
      </div>
    </Dialog>
  );
}

interface EditorProps {
  editing: Editing;
  client: ApiClient;
  projectId: string;
  instances: Instance[];
  requireRules: boolean;
  onClose(): void;
  onSaved(): void;
  onSaveAsTemplate(definition: Definition): void;
  onMaterialized(): void;
}

function PlanEditor({ editing, client, projectId, instances, requireRules, onClose, onSaved, onSaveAsTemplate, onMaterialized }: EditorProps) {
  const { toast } = useWorkbench();
  const [definition, setDefinition] = useState<Definition>(editing.definition);
  const [stage, setStage] = useState<1 | 2>(1);
  const [bindings, setBindings] = useState<Record<string, string>>(editing.plan?.role_bindings ?? {});
  const [problem, setProblem] = useState<string | null>(null);
  const [plan, setPlan] = useState<Plan | null>(editing.plan);
  // A new plan keeps one id, so a retried write sends the same body.
  const [planId] = useState(() => editing.plan?.plan_id ?? newPlanId());
  const [rules, setRules] = useState<RuleOption[]>([]);
  const [refs, setRefs] = useState<Record<string, RuleRef | undefined>>({});
  const [exception, setException] = useState(false);
  const { controller, state } = useSubmission();
  useTrackWork("计划编辑", "dialog", true);

  const problems = useMemo(() => definitionProblems(definition), [definition]);

  useEffect(() => {
    if (stage !== 2) return;
    let live = true;
    client.dispatchRules(projectId).then(
      (reply) => live && setRules(readRules(reply)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [stage, client, projectId]);

  const boundRoles = () => Object.fromEntries(Object.entries(bindings).filter(([, instance]) => instance));

  /**
   * The plan write as it stands now, built once per click: a new plan, or the
   * next version of the draft this editor last wrote. A retry sends it again
   * under the same command id, whatever the fields show meanwhile.
   */
  const planWrite = () => {
    const base = plan;
    const body = { definition: trimDefinition(definition), role_bindings: boundRoles() };
    return async (commandId: string): Promise<Plan> => {
      const written = base
        ? await client.updatePlan(projectId, base.plan_id, { command_id: commandId, expected_version: base.version, ...body })
        : await client.createPlan(projectId, { command_id: commandId, plan_id: planId, template_ref: editing.templateRef, ...body });
      // Later attempts build on the plan written here, never create it again.
      setPlan(written as unknown as Plan);
      return written as unknown as Plan;
    };
  };

  const saveDraft = () => {
    const write = planWrite();
    let written: Plan | null = null;
    void controller.execute(
      async (ids) => (written ??= await write(ids.command("command", "plan-write"))),
      () => {
        toast({ message: "计划草稿已保存", tone: "success", durationMs: 5000 });
        onSaved();
      },
    );
  };

  const materialize = () => {
    const ruleMissing = ruleProblem(requireRules, definition, refs, exception);
    if (ruleMissing) {
      setProblem(ruleMissing);
      return;
    }
    const unmapped = definition.roles.find((r) => !bindings[r.role_id]);
    if (unmapped) {
      setProblem("请为每个角色选择实例。");
      document.getElementById(`binding-${unmapped.role_id}`)?.focus();
      return;
    }
    setProblem(null);
    // The plan is written once even when the submission is retried; both steps keep their ids.
    const write = planWrite();
    const chosen = { definition, refs, exception };
    let written: Plan | null = null;
    let sent: Record<string, unknown> | null = null;
    void controller.execute(
      async (ids) => {
        const writeId = ids.command("command", "plan-write");
        const materializeId = ids.command("command", "materialize");
        written ??= await write(writeId);
        sent ??= materializeBody(materializeId, written.version, chosen.definition, chosen.refs, requireRules, chosen.exception);
        return client.materializePlan(projectId, written.plan_id ?? planId, sent);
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
      focusProblem(problems[0]);
      return;
    }
    setProblem(null);
    setStage(2);
  };

  const unruled = stepsWithoutRule(definition, refs);
  const ruleValue = (stepId: string) => {
    const ref = refs[stepId];
    return ref ? `${ref.rule_id}\n${ref.version}` : "";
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
            <Button
              variant="ghost"
              onClick={() => {
                if (problems.length > 0) {
                  setProblem(problems[0].message);
                  focusProblem(problems[0]);
                  return;
                }
                onSaveAsTemplate(trimDefinition(definition));
              }}
            >
              存为模板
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
          <DefinitionForm definition={definition} onChange={setDefinition} />
        ) : (
          <>
            {/* What an unsettled write sent stays on screen: the choices are frozen until it is settled. */}
            <fieldset disabled={state.locked} className="contents">
              {instances.length === 0 && <Callout tone="info">当前项目还没有实例，可先保存草稿。</Callout>}
              {definition.roles.map((role) => {
                const bound = bindings[role.role_id];
                const missing = bound && !instances.some((i) => i.id === bound);
                return (
                  <Field key={role.role_id} label={role.label || "未命名角色"} error={missing ? "原实例已不在当前目录，请重新选择" : undefined}>
                    {() => (
                      <>
                        <Select
                          id={`binding-${role.role_id}`}
                          aria-label={`${role.label} 的实例`}
                          value={missing ? "" : (bound ?? "")}
                          onChange={(e) => setBindings({ ...bindings, [role.role_id]: e.target.value })}
                          options={[{ value: "", label: "选择实例" }, ...instances.map((i) => ({ value: i.id, label: i.label }))]}
                        />
                        {bound && !missing && <InstanceProfile key={bound} client={client} projectId={projectId} instanceId={bound} />}
                      </>
                    )}
                  </Field>
                );
              })}
              <fieldset className="flex flex-col gap-2 rounded-card border border-line p-3">
                <legend className="px-1 text-xs font-medium text-fg-muted">派工规则</legend>
                {definition.steps.map((step) => {
                  const ref = refs[step.step_id];
                  const listed = ref && rules.some((r) => r.rule_id === ref.rule_id && r.version === ref.version);
                  return (
                    <div key={step.step_id} className="flex items-center gap-2">
                      <span className="w-40 truncate text-sm text-fg">{step.title}</span>
                      <Select
                        aria-label={`${step.title} 的派工规则`}
                        value={ruleValue(step.step_id)}
                        onChange={(e) => {
                          const [ruleId, version] = e.target.value.split("\n");
                          setRefs({ ...refs, [step.step_id]: ruleId ? { rule_id: ruleId, version } : undefined });
                        }}
                        options={[
                          { value: "", label: requireRules ? "选择规则或确认例外" : "普通派工 · 不引用规则" },
                          ...(ref && !listed ? [{ value: ruleValue(step.step_id), label: `已选规则 · v${ref.version}` }] : []),
                          ...rules.map((r) => ({ value: `${r.rule_id}\n${r.version}`, label: `${r.name} · v${r.version}` })),
                        ]}
                        className="flex-1"
                      />
                    </div>
                  );
                })}
                {requireRules && unruled.length > 0 && (
                  <Checkbox
                    checked={exception}
                    onCheckedChange={setException}
                    label={`我确认这些步骤作为本计划的规则外例外：${unruled.map((s) => s.title).join("、")}`}
                  />
                )}
              </fieldset>
            </fieldset>
            <SubmissionNotice controller={controller} state={state} />
          </>
        )}
      </div>
    </Dialog>
  );
}

/** The native model and configuration source of an instance a role is bound to. */
function InstanceProfile({ client, projectId, instanceId }: { client: ApiClient; projectId: string; instanceId: string }) {
  const { onFailure } = useWorkbench();
  const [profile, setProfile] = useState<Record<string, unknown> | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const read = useCallback(() => {
    setFailed(null);
    client.nativeProfile(projectId, instanceId).then(setProfile, (failure: unknown) => {
      const api = toApiError(failure);
      if (doubtful(api.status)) onFailure(failure);
      setFailed(api.message);
    });
  }, [client, projectId, instanceId, onFailure]);
  useEffect(() => read(), [read]);

  if (failed) {
    return (
      <p className="flex items-center gap-2 text-xs text-danger">
        {`能力未能读取：${failed}`}
        <Button size="sm" variant="ghost" onClick={read}>
          重试读取能力
        </Button>
      </p>
    );
  }
  if (!profile) return <p className="text-xs text-fg-subtle">正在读取实例能力…</p>;
  const selection = (profile.selection ?? {}) as { model?: unknown };
  const model = typeof selection.model === "string" && selection.model !== "" ? selection.model : typeof profile.model === "string" && profile.model !== "" ? profile.model : null;
  return (
    <p className="text-xs text-fg-muted">
      {[model ? `实例模型：${model}` : "实例模型：沿用默认模型，最终模型未知", profile.configured === true ? "已登记原生配置来源" : "未登记原生配置来源"].join(" · ")}
    </p>
  );
}
