import { useContext, useEffect, useMemo, useState } from "react";
import { ApiError, toApiError, type ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { SubmissionDefaultsContext, useSubmission } from "../api/useSubmission";
import { useExitFlow } from "../exit/ServiceExitFlow";
import { storeToken } from "../connection/connectionStore";
import { draftStore } from "../drafts/draftStore";
import { useDraft } from "../drafts/useDrafts";
import { SecretInput } from "../ui/SecretInput";
import { Button, Callout, Checkbox, Dialog, Field, Input, Select, Textarea } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { DisconnectedInDialog } from "../workbench/DisconnectedInDialog";
import {
  ACTION_HELP,
  EXITING_TEXT,
  NEW_TASK_RULES,
  REOPEN_DESTINATIONS,
  commandBody,
  createBody,
  fineRulesDraft,
  fineRulesFrom,
  fineRulesSummary,
  newTaskId,
  reasonProblem,
  requirementsFrom,
  requirementsProblem,
  ruleProblem,
  successText,
  taskErrorText,
  type CommandAction,
  type FieldProblem,
  type FineRules,
  type FineRulesDraft,
  type ReopenDestination,
  type RequirementsInput,
  type TaskAction,
} from "./taskForm";
import type { TaskDetail } from "./TaskInspector";
import { STARTERS, starterFields, starterMayApply, type Starter } from "./planDefinition";

export type TaskFormMode = { kind: "create" } | { kind: "revise"; task: TaskDetail } | { kind: "control"; task: TaskDetail; action: Exclude<TaskAction, "revise"> };

interface Props {
  open: boolean;
  mode: TaskFormMode;
  client: ApiClient;
  projectId: string;
  onDone(task: Record<string, unknown> | null, message: string): void;
  onClose(): void;
}

function inputFrom(task: TaskDetail | null): RequirementsInput {
  const r = task?.current_revision?.requirements;
  return {
    goal: r?.goal ?? "",
    workScope: r?.work_scope ?? "",
    deliverables: (r?.deliverables ?? []).join("\n"),
    criteria: (r?.acceptance_criteria ?? []).join("\n"),
    fineRules: fineRulesDraft((r?.fine_rules as FineRules | undefined) ?? (task ? { mode: "all_ask" } : NEW_TASK_RULES)),
  };
}

/** What the user typed in one form; kept in the project's drafts until it is sent or given up. */
export interface TaskFormDraft {
  input: RequirementsInput;
  reason: string;
  destination: ReopenDestination;
  ruleRef: string;
  exception: boolean;
  /** The task version and revision a revision was typed against: sending it elsewhere is a conflict, not an overwrite. */
  basedOn?: { version: string; revision: number } | null;
  /** The request on its way or left uncertain: a later page retries exactly it, never a new one. */
  sent?: Record<string, unknown> | null;
}

/** A request sent by an earlier page (before a reload or another workspace) whose outcome it never learned. */
const EARLIER_SEND_TEXT = "此前发出的提交尚未确认结果。";

/** The draft of each form is its own: creating, revising a task, or one control action on a task. */
export function taskFormDraftKey(mode: TaskFormMode): string {
  if (mode.kind === "create") return "create";
  return `${mode.kind === "revise" ? "revise" : mode.action}:${mode.task.id}`;
}

export function TaskFormDialog(props: Props) {
  return props.open ? <OpenTaskForm {...props} /> : null;
}

function OpenTaskForm({ mode, client, projectId, onDone, onClose }: Props) {
  const { connected, desktop } = useWorkbench();
  // Once the service is exiting nothing more is sent; the typed input stays in the drafts.
  const exitFlow = useExitFlow();
  const exiting = exitFlow !== null && !exitFlow.active;
  // The task the form builds on: revising or controlling starts from the task as
  // opened; "保留当前编辑" after a conflict moves it to the latest version.
  const [base, setBase] = useState<TaskDetail | null>(mode.kind === "create" ? null : mode.task);
  const [latest, setLatest] = useState<{ task: TaskDetail } | { failed: true } | null>(null);
  const [key, setKey] = useState("");
  const task = base;
  // Typed input lives in the project's drafts: it survives closing the form, a reload and a
  // restart, and is restored when the same form opens again.
  const [stored, updateStored] = useDraft<TaskFormDraft | null>({ projectId }, "task_form", taskFormDraftKey(mode));
  const [restored] = useState(stored !== null);
  const basisOf = (t: TaskDetail) => ({ version: String(t.version), revision: t.current_revision?.number ?? 0 });
  const [fresh] = useState<TaskFormDraft>(() => ({
    input: inputFrom(task),
    reason: "",
    destination: "rework",
    ruleRef: "",
    exception: false,
    basedOn: mode.kind === "revise" && task ? basisOf(task) : null,
  }));
  const draft = stored ?? fresh;
  const { input, reason, destination, ruleRef, exception } = draft;
  const edit = (change: (old: TaskFormDraft) => Partial<TaskFormDraft>) => updateStored((old) => ({ ...(old ?? fresh), ...change(old ?? fresh) }));
  const setReason = (value: string) => edit(() => ({ reason: value }));
  const setDestination = (value: ReopenDestination) => edit(() => ({ destination: value }));
  const setRuleRef = (value: string) => edit(() => ({ ruleRef: value }));
  const setException = (value: boolean) => edit(() => ({ exception: value }));
  const [problem, setProblem] = useState<FieldProblem | null>(null);
  const [rules, setRules] = useState<{ enforced: boolean; items: Array<{ rule_id: string; version: string; name: string }> }>({ enforced: false, items: [] });
  const [starter, setStarter] = useState<Starter | null>(null);
  const defaults = useContext(SubmissionDefaultsContext);
  const { controller, state } = useSubmission(undefined, (_, kind) =>
    defaults.registerWork?.(kind === "pending" ? "任务表单提交正在处理" : "任务表单提交结果尚未确认", kind) ?? (() => {}),
  );
  useTrackWork(mode.kind === "create" ? "新建任务" : "任务表单", "dialog", true);

  useEffect(() => {
    if (mode.kind !== "create") return;
    let live = true;
    Promise.all([client.ruleEnforcement(projectId), client.dispatchRules(projectId)]).then(
      ([enforcement, list]) => {
        if (!live) return;
        const items = Array.isArray(list.items) ? (list.items as Array<Record<string, unknown>>) : [];
        setRules({
          enforced: enforcement.enabled === true,
          items: items.map((rule) => ({
            rule_id: String(rule.rule_id),
            version: String(rule.version),
            name: String((rule.definition as { name?: string } | undefined)?.name ?? rule.rule_id),
          })),
        });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [mode.kind, client, projectId]);

  const title =
    mode.kind === "create" ? "新建任务" : mode.kind === "revise" ? `修订要求 · r${task?.current_revision?.number ?? "?"}` : ACTION_HELP[mode.action].label;
  const needsRequirements = mode.kind !== "control";
  const action: TaskAction = mode.kind === "control" ? mode.action : "revise";
  const locked = state.locked;

  const draftKey = taskFormDraftKey(mode);
  /** Keeps `body` in the drafts before it goes out and until its outcome is known. */
  const sendKept = async (body: Record<string, unknown>) => {
    edit(() => ({ sent: body }));
    try {
      await draftStore.flush({ projectId }, "task_form", draftKey);
    } catch {
      // Drafts the service cannot keep now still hold it in this page.
    }
    try {
      return await (mode.kind === "create" ? client.create(body) : client.command(mode.task.id, body));
    } catch (thrown) {
      const error = toApiError(thrown);
      const stillUncertain = controller.snapshot().uncertain && (error.status === 401 || error.status === 403);
      if (!error.uncertain && !stillUncertain) edit(() => ({ sent: null }));
      throw thrown;
    }
  };
  const succeeded = (reply: unknown, message: string) => {
    updateStored(() => null);
    onDone((reply as { task?: Record<string, unknown> }).task ?? null, message);
  };
  const doneText = (reply: unknown, fallback: number) => {
    const number = (reply as { task?: TaskDetail }).task?.current_revision?.number;
    return successText(mode.kind === "create" ? "create" : mode.kind === "revise" ? "revise" : "control", typeof number === "number" ? number : fallback);
  };

  // A request an earlier page sent and never learned the outcome of is taken up again, uncertain.
  const earlier = stored?.sent ?? null;
  useEffect(() => {
    if (!earlier || controller.hasAction) return;
    const fallback = (mode.kind === "create" ? 0 : (mode.task.current_revision?.number ?? 0)) + 1;
    controller.adopt(
      () => sendKept(earlier),
      new ApiError("task_form_unconfirmed", EARLIER_SEND_TEXT, 0),
      (reply) => succeeded(reply, doneText(reply, fallback)),
    );
  });

  const submit = () => {
    if (exiting || earlier) return;
    const found =
      (needsRequirements ? requirementsProblem(input) : null) ??
      (mode.kind === "create" ? ruleProblem({ enforced: rules.enforced, ruleRef: ruleRef || null, exceptionConfirmed: exception }) : null) ??
      (mode.kind !== "create" ? reasonProblem(action, reason) : null);
    setProblem(found);
    if (found) return;
    // The body is built once: a retry sends exactly this request again.
    let sent: Record<string, unknown> | null = null;
    if (mode.kind === "create") {
      const taskId = newTaskId();
      const rule = rules.items.find((r) => r.rule_id === ruleRef);
      void controller.execute(
        (ids) => {
          sent ??= createBody(ids.command(), taskId, requirementsFrom(input), {
            ruleRef: rule ? { rule_id: rule.rule_id, version: rule.version } : null,
            exceptionConfirmed: rules.enforced && !rule && exception,
          });
          return sendKept(sent);
        },
        (reply) => succeeded(reply, successText("create")),
      );
      return;
    }
    const current = base ?? mode.task;
    if (latest && "task" in latest) return;
    // A revision restored from the drafts goes to the version it was typed against: a newer task answers with a conflict.
    const basis = (mode.kind === "revise" ? draft.basedOn : null) ?? basisOf(current);
    let body: CommandAction;
    if (mode.kind === "revise") {
      body = { type: "revise", expected_revision: basis.revision, reason: reason.trim(), requirements: requirementsFrom(input) };
    } else if (mode.action === "resume") {
      body = { type: "resume" };
    } else if (mode.action === "reopen") {
      body = { type: "reopen", destination, reason: reason.trim() };
    } else {
      body = { type: mode.action, reason: reason.trim() };
    }
    const revision = basis.revision + 1;
    void controller.execute(
      (ids) => {
        sent ??= commandBody(ids.command(), basis.version, body);
        return sendKept(sent);
      },
      (reply) => succeeded(reply, doneText(reply, revision)),
    );
  };

  const fieldError = (field: FieldProblem["field"]) => (problem?.field === field ? problem.message : undefined);
  const errorText = useMemo(() => (state.error ? taskErrorText(state.error.code, state.error.message) : null), [state.error]);
  const conflicted = mode.kind !== "create" && state.error?.code === "version_conflict" && !state.uncertain;
  const loadLatest = async () => {
    try {
      setLatest({ task: (await client.task(base!.id)) as TaskDetail });
    } catch {
      setLatest({ failed: true });
    }
  };
  const keepEditing = (next: TaskDetail) => {
    setBase(next);
    if (mode.kind === "revise") edit(() => ({ basedOn: basisOf(next) }));
    setLatest(null);
    controller.clear();
  };
  const stillAllowed = (next: TaskDetail) => (next.available_actions ?? []).includes(action);
  const set = (patch: Partial<RequirementsInput>) => edit((old) => ({ input: { ...old.input, ...patch } }));

  return (
    <Dialog
      open
      size="lg"
      title={title}
      description={mode.kind === "control" ? ACTION_HELP[mode.action].help : "创建或修订任务不会启动 Agent：派工是单独授权的一步。"}
      dismissable={!locked}
      onClose={onClose}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={locked}>
            取消
          </Button>
          <Button variant={mode.kind === "control" && mode.action === "cancel" ? "danger" : "primary"} busy={state.busy} disabled={locked || exiting || (latest !== null && "task" in latest)} onClick={submit}>
            {mode.kind === "create" ? "创建任务" : mode.kind === "revise" ? "保存修订" : ACTION_HELP[mode.action].label}
          </Button>
        </>
      }
    >
      <fieldset disabled={locked} className="flex flex-col gap-3">
        {exiting ? <Callout tone="warning">{EXITING_TEXT}</Callout> : !connected && <Callout tone="warning">连接已中断，输入已保留</Callout>}
        {restored && stored !== null && !locked && (
          <Callout tone="info" actions={<Button size="sm" variant="ghost" onClick={() => updateStored(() => null)}>放弃草稿</Button>}>
            已恢复上次未提交的输入。
          </Callout>
        )}
        {mode.kind === "create" && (
          <StarterPicker
            chosen={starter}
            enabled={starterMayApply({ workScope: input.workScope, deliverables: input.deliverables, criteria: input.criteria }, starter)}
            onChoose={(next) => {
              setStarter(next);
              set(starterFields(next));
            }}
          />
        )}
        {needsRequirements && (
          <>
            <Field label="任务目标" error={fieldError("goal")}>
              {(ids) => <Textarea {...ids} rows={2} value={input.goal} onChange={(e) => set({ goal: e.target.value })} />}
            </Field>
            <Field label="工作范围与边界" error={fieldError("work_scope")}>
              {(ids) => <Textarea {...ids} rows={2} value={input.workScope} onChange={(e) => set({ workScope: e.target.value })} />}
            </Field>
            <div className="grid grid-cols-2 gap-3">
              <Field label="交付内容（每行一项）" error={fieldError("deliverables")}>
                {(ids) => <Textarea {...ids} rows={3} value={input.deliverables} onChange={(e) => set({ deliverables: e.target.value })} />}
              </Field>
              <Field label="完成标准（每行一项）" error={fieldError("acceptance_criteria")}>
                {(ids) => <Textarea {...ids} rows={3} value={input.criteria} onChange={(e) => set({ criteria: e.target.value })} />}
              </Field>
            </div>
            <FineRulesEditor rules={input.fineRules} onChange={(fineRules) => set({ fineRules })} problem={problem} />
          </>
        )}
        {mode.kind === "create" && (
          <Field label="派工规则" error={fieldError("rule")}>
            {(ids) => (
              <div className="flex flex-col gap-2">
                <Select
                  {...ids}
                  value={ruleRef}
                  onChange={(e) => setRuleRef(e.target.value)}
                  options={[
                    { value: "", label: rules.enforced ? "选择规则或确认本任务例外" : "普通任务 · 不引用规则" },
                    ...rules.items.map((r) => ({ value: r.rule_id, label: `${r.name} · v${r.version}` })),
                  ]}
                />
                {rules.enforced && !ruleRef && (
                  <label className="flex items-center gap-2 text-sm">
                    <Checkbox checked={exception} onCheckedChange={setException} />
                    我确认创建这一项规则外任务，实际派工仍按原成员、权限和预算
                  </label>
                )}
              </div>
            )}
          </Field>
        )}
        {mode.kind === "control" && mode.action === "reopen" && (
          <Field label="重新打开后">
            {(ids) => (
              <Select {...ids} value={destination} onChange={(e) => setDestination(e.target.value as ReopenDestination)} options={[...REOPEN_DESTINATIONS]} />
            )}
          </Field>
        )}
        {mode.kind !== "create" && !(mode.kind === "control" && mode.action === "resume") && (
          <Field label="变更原因" error={fieldError("reason")}>
            {(ids) => <Textarea {...ids} rows={2} value={reason} onChange={(e) => setReason(e.target.value)} />}
          </Field>
        )}
      </fieldset>
      {conflicted && (
        <Callout
          tone="warning"
          actions={
            latest && "task" in latest ? (
              <Button size="sm" variant="primary" disabled={!stillAllowed(latest.task)} onClick={() => keepEditing(latest.task)}>
                保留当前编辑
              </Button>
            ) : (
              <Button size="sm" onClick={() => void loadLatest()}>
                载入最新版本
              </Button>
            )
          }
        >
          {latest && "task" in latest
            ? stillAllowed(latest.task)
              ? `最新版本 v${latest.task.version} · 修订 r${latest.task.current_revision?.number ?? "?"}：保留当前编辑后，以最新版本为基础提交。`
              : "最新状态不再允许此操作，你的输入仍保留。"
            : latest
              ? "未能读取最新状态，请恢复连接后再次核对。"
              : "任务已在其他页面发生变化。请载入最新版本，核对后再提交。"}
        </Callout>
      )}
      {!connected && !desktop && (
        <form
          className="mt-3 flex items-end gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (key.trim() === "") return;
            storeToken(key.trim());
            setKey("");
          }}
        >
          <Field label="启动密钥" className="flex-1">
            {(ids) => <SecretInput {...ids} placeholder="粘贴本次启动密钥" value={key} onValueChange={setKey} />}
          </Field>
          <Button type="submit" size="sm" disabled={key.trim() === ""}>
            重新连接
          </Button>
        </form>
      )}
      {state.error && !conflicted && (
        <div className="mt-3 flex flex-col gap-2">
          {errorText && errorText !== state.error.message && <p className="text-sm text-danger">{errorText}</p>}
          {state.uncertain && <p className="text-xs text-fg-muted">输入已锁定，重试同一请求不会重复创建或执行。</p>}
          <SubmissionNotice controller={controller} state={state} disconnected={!connected} />
          {!connected && <DisconnectedInDialog>连接已中断，输入已保留。恢复连接后可重试原请求。</DisconnectedInDialog>}
        </div>
      )}
    </Dialog>
  );
}

/** "从活动开始": a starting point fills the scope, deliverables and criteria; the goal stays the user's. */
function StarterPicker({ chosen, enabled, onChoose }: { chosen: Starter | null; enabled: boolean; onChoose(starter: Starter | null): void }) {
  return (
    <fieldset className="flex flex-col gap-2 rounded-card border border-line p-3">
      <legend className="px-1 text-xs font-medium text-fg-muted">从活动开始</legend>
      <p className="text-xs text-fg-subtle">{enabled ? "选一个起点，再改目标、范围、交付与完成标准。" : "已修改起点填入的内容；如需换一个起点，请先清空范围、交付与完成标准。"}</p>
      <div role="group" aria-label="活动起点" className="flex flex-wrap gap-1.5">
        <Button size="sm" variant={chosen === null ? "secondary" : "ghost"} aria-pressed={chosen === null} disabled={!enabled} onClick={() => onChoose(null)}>
          空白任务
        </Button>
        {STARTERS.map((s) => (
          <Button key={s.id} size="sm" variant={chosen?.id === s.id ? "secondary" : "ghost"} aria-pressed={chosen?.id === s.id} disabled={!enabled} title={s.purpose} onClick={() => onChoose(s)}>
            {s.name}
          </Button>
        ))}
      </div>
      {chosen && (
        <p className="text-xs text-fg-muted">
          {chosen.purpose}
          {chosen.inputs && `。准备材料：${chosen.inputs}`}
        </p>
      )}
    </fieldset>
  );
}

/** The fine rules keep exactly what the user types; they are read into rules when the form is sent. */
function FineRulesEditor({ rules, onChange, problem }: { rules: FineRulesDraft; onChange(rules: FineRulesDraft): void; problem: FieldProblem | null }) {
  const approved = rules.mode === "task_approved";
  const setTest = (index: number, patch: Partial<FineRulesDraft["tests"][number]>) =>
    onChange({ ...rules, tests: rules.tests.map((t, i) => (i === index ? { ...t, ...patch } : t)) });
  return (
    <fieldset className="flex flex-col gap-2 rounded-card border border-line p-3">
      <legend className="px-1 text-xs font-medium text-fg-muted">精细模式的工具规则</legend>
      <p className="text-xs text-fg-subtle">{fineRulesSummary(fineRulesFrom(rules))}</p>
      <Select
        aria-label="工具规则"
        value={rules.mode}
        onChange={(e) => onChange({ ...rules, mode: e.target.value === "all_ask" ? "all_ask" : "task_approved" })}
        options={[
          { value: "task_approved", label: "按任务规则批准" },
          { value: "all_ask", label: "全部工具逐项确认" },
        ]}
      />
      {approved && (
        <>
          <Field label="可编辑路径（每行一项，整个工作区填 .）" error={problem?.field === "edit_roots" ? problem.message : undefined}>
            {(ids) => <Textarea {...ids} rows={2} value={rules.editRoots} onChange={(e) => onChange({ ...rules, editRoots: e.target.value })} />}
          </Field>
          <div className="flex flex-col gap-1.5">
            <span className="text-xs font-medium text-fg-muted">预批准测试命令</span>
            {rules.tests.length === 0 && <p className="text-xs text-fg-subtle">测试逐项确认</p>}
            <ul className="flex flex-col gap-1.5" aria-label="预批准测试命令">
              {rules.tests.map((test, index) => (
                <li key={index} className="grid grid-cols-[8rem_1fr_auto] items-center gap-2">
                  <Input aria-label={`第 ${index + 1} 条测试的目录`} value={test.directory} onChange={(e) => setTest(index, { directory: e.target.value })} />
                  <Input aria-label={`第 ${index + 1} 条测试命令`} value={test.command} onChange={(e) => setTest(index, { command: e.target.value })} />
                  <Button size="sm" variant="ghost" onClick={() => onChange({ ...rules, tests: rules.tests.filter((_, i) => i !== index) })}>
                    移除
                  </Button>
                </li>
              ))}
            </ul>
            {problem?.field === "test_commands" && (
              <p role="alert" className="text-xs text-danger">
                {problem.message}
              </p>
            )}
            <div>
              <Button size="sm" variant="secondary" onClick={() => onChange({ ...rules, tests: [...rules.tests, { directory: ".", command: "" }] })}>
                添加测试命令
              </Button>
            </div>
          </div>
        </>
      )}
    </fieldset>
  );
}
