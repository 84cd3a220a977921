import { CalendarClock, ChevronDown, ChevronRight, Play, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createFromForm, holdCreate, isUnsettled, takeHeldCreate } from "../api/unsettledCommands";
import { toApiError } from "../api";
import { readAutomation } from "../api/sideClients/automations";
import { runtimeName } from "../channels/channelRules";
import { readProjectList } from "../workbench/projects";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps } from "../workbench/routes";
import {
  Badge,
  Button,
  ConfirmDialog,
  EmptyState,
  ErrorState,
  LoadingState,
  Menu,
  MenuItem,
  Panel,
  ScreenHeader,
  Switch,
} from "../ui";
import { AutomationFormDialog, type Choice } from "./AutomationFormDialog";
import {
  AUTOMATION_TEMPLATES,
  CONTROL_MODES,
  DELETE_NOTE,
  NO_RUNS_NOTE,
  OFFLINE_SAVE,
  SESSION_MODES,
  automationName,
  emptyAutomationForm,
  formFromRecord,
  formFromTemplate,
  groupRuns,
  runNowMessage,
  runStatusLabel,
  unreadCount,
  wireForm,
  type AutomationFormState,
  type AutomationRecord,
  type RunRecord,
} from "./automationRules";
import { scheduleFormFrom, scheduleText, shortLocalTime } from "./schedule";
import { useInFlight } from "../workbench/useInFlight";
import { ROW_ACTIONS_CLEAR } from "../notifications/toastPlacement";

type Load = { state: "loading" } | { state: "failed" } | { state: "ready" };

interface Editing {
  id: string | null;
  initial: AutomationFormState;
  /** What a create from this dialog sent without learning whether it landed. */
  unsettled?: ReturnType<typeof wireForm> | null;
}

const CREATE = "automation-create";

/** A delete answered as not carried out. */
const NOT_DELETED = "删除失败，请重试";

function recordOf(raw: unknown): AutomationRecord | null {
  if (!raw || typeof raw !== "object") return null;
  const value = raw as Record<string, unknown>;
  const inner = value.automation && typeof value.automation === "object" ? (value.automation as Record<string, unknown>) : value;
  return typeof inner.id === "string" ? (inner as AutomationRecord) : null;
}

/** A changed form whose earlier create was answered without saying which automation it made. */
function unplacedChange(name: string): string {
  return `已创建自动化任务「${name}」，但没有找到它的记录，修改尚未保存。请关闭后在列表中编辑它。`;
}

function errorMessage(error: unknown): string {
  return toApiError(error).message;
}

export default function AutomationWorkspace(_props: ScreenProps) {
  const { automationClient, teamPresetClient, serviceClient, connected, desktop, onFailure, toast, navigation } = useWorkbench();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [items, setItems] = useState<AutomationRecord[]>([]);
  const [runs, setRuns] = useState<RunRecord[]>([]);
  const [projects, setProjects] = useState<Choice[]>([]);
  const [presets, setPresets] = useState<Choice[]>([]);
  const [runtimes, setRuntimes] = useState<Choice[]>([]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);
  // A save already on its way: a repeated Enter or click must not send the form again.
  const savingNow = useRef(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saveUnauthorised, setSaveUnauthorised] = useState(false);
  const [deleting, setDeleting] = useState<AutomationRecord | null>(null);
  const inFlight = useInFlight();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [showTemplates, setShowTemplates] = useState(false);
  const generation = useRef(0);
  // Changes the screen made from writes' replies: a list read while one was answered may not show it.
  const wrote = useRef(0);

  const report = useCallback(
    (error: unknown) => {
      const api = toApiError(error);
      if (api.status === 401 || api.status === 0) onFailure(error);
      return api;
    },
    [onFailure],
  );

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    let writes = wrote.current;
    setLoad((current) => (current.state === "ready" ? current : { state: "loading" }));
    let [list, presetList, runtimeList, projectList] = await Promise.allSettled([
      automationClient.list(),
      teamPresetClient.list(),
      serviceClient.agentRuntimes(),
      serviceClient.projects(),
    ]);
    // The other reads can take long: a write answered meanwhile is read again with the list.
    while (mine === generation.current && list.status === "fulfilled" && wrote.current !== writes) {
      writes = wrote.current;
      [list] = await Promise.allSettled([automationClient.list()]);
    }
    if (mine !== generation.current) return;
    if (list.status === "rejected") {
      report(list.reason);
      setLoad({ state: "failed" });
      return;
    }
    setItems(list.value.items as AutomationRecord[]);
    setRuns(list.value.runs as RunRecord[]);
    setPresets(
      presetList.status === "fulfilled"
        ? presetList.value.items.map((p) => ({ value: String(p.id), label: String(p.name ?? p.id) }))
        : [],
    );
    const runtimeItems =
      runtimeList.status === "fulfilled" && Array.isArray((runtimeList.value as { items?: unknown }).items)
        ? ((runtimeList.value as { items: Array<Record<string, unknown>> }).items)
        : [];
    setRuntimes(
      runtimeItems
        .filter((r) => !Array.isArray(r.roles) || (r.roles as unknown[]).includes("coordinator"))
        .map((r) => ({ value: String(r.runtime), label: String(r.display_name ?? r.runtime) })),
    );
    if (projectList.status === "fulfilled") {
      setProjects(readProjectList(projectList.value).map((p) => ({ value: p.project_id, label: p.name || p.project_id })));
    }
    setLoad({ state: "ready" });
  }, [automationClient, teamPresetClient, serviceClient, report]);

  useEffect(() => {
    if (connected) void reload();
  }, [connected, reload]);

  const runsById = useMemo(() => groupRuns(runs), [runs]);
  const unread = unreadCount(items);
  const projectName = (id: string | null | undefined) =>
    id ? (projects.find((p) => p.value === id)?.label ?? id) : "独立对话";
  const presetName = (id: string | null | undefined) => (id ? (presets.find((p) => p.value === id)?.label ?? id) : null);

  const replace = (record: AutomationRecord) => {
    wrote.current++;
    setItems((list) => list.map((item) => (item.id === record.id ? record : item)));
  };

  // One switch change at a time per automation: a second click while the first is on its way sends nothing.
  const toggle = (item: AutomationRecord, enabled: boolean) => inFlight.run(`toggle:${item.id}`, async () => {
    const previous = item;
    replace({ ...item, enabled });
    try {
      const reply = recordOf(await automationClient.toggle(item.id, enabled));
      if (reply) replace(normalise(reply, previous));
      const name = automationName(previous);
      toast({ message: enabled ? `已启用「${name}」` : `已暂停「${name}」`, tone: "success", durationMs: 2200 });
    } catch (error) {
      replace(previous);
      report(error);
      toast({ message: errorMessage(error), tone: "error", durationMs: 3600 });
    }
  });

  const runNow = (item: AutomationRecord) => inFlight.run(`run:${item.id}`, async () => {
    try {
      const run = (await automationClient.runNow(item.id)) as RunRecord;
      wrote.current++;
      setRuns((list) => [{ ...run, automation_id: run.automation_id ?? item.id }, ...list]);
      setExpanded((set) => new Set(set).add(item.id));
      toast({ message: runNowMessage(automationName(item), item.control_mode), tone: "success", durationMs: 2800 });
    } catch (error) {
      report(error);
      toast({ message: errorMessage(error), tone: "error", durationMs: 3600 });
    }
  });

  const expand = (item: AutomationRecord) => {
    const open = !expanded.has(item.id);
    setExpanded((set) => {
      const next = new Set(set);
      if (open) next.add(item.id);
      else next.delete(item.id);
      return next;
    });
    if (open && item.unread) {
      replace({ ...item, unread: false });
      automationClient.markRead(item.id).then(
        (reply) => {
          const record = recordOf(reply);
          if (record) replace(normalise(record, item));
        },
        () => undefined,
      );
    }
  };

  const save = async (form: AutomationFormState) => {
    if (!editing || savingNow.current) return;
    // Nothing goes out while the service is away: the dialog keeps the form and offers the check.
    if (!connected) {
      setSaveError(OFFLINE_SAVE);
      setSaveUnauthorised(false);
      return;
    }
    savingNow.current = true;
    setSaving(true);
    setSaveError(null);
    setSaveUnauthorised(false);
    const body = wireForm(form);
    const earlier = editing.unsettled ?? null;
    try {
      if (editing.id) {
        const record = recordOf(await automationClient.update(editing.id, body));
        const current = items.find((item) => item.id === editing.id);
        if (record && current) replace(normalise(record, current));
        toast({ message: `已更新「${body.name}」`, tone: "success" });
      } else {
        // Sending the same form again, also after leaving the screen or a reload, reuses the command id of a
        // create whose outcome is unknown; a form changed since settles that create first and updates its record.
        const { reply, made } = await createFromForm(CREATE, body, earlier, (sent, commandId) => automationClient.create(sent, commandId));
        // A reply without its record (a repeated command may get one) is looked for in the list read again.
        const created = recordOf(reply) ?? (await readMade(made));
        wrote.current++;
        if (created) setItems((list) => [normalise(created), ...list.filter((item) => item.id !== created.id)]);
        if (made !== body && !created) {
          // The create sent again made the earlier form, and which automation that is stays unknown: the
          // change cannot go onto it, and the form stays open with it.
          setEditing((current) => current && { ...current, unsettled: null });
          setSaveError(unplacedChange(made.name));
          return;
        }
        if (made !== body && created) {
          // From here on the dialog edits the automation that create made.
          setEditing((current) => current && { ...current, id: created.id, unsettled: null });
          const updated = recordOf(await automationClient.update(created.id, body));
          if (updated) replace(normalise(updated, normalise(created)));
        }
        toast({ message: `已创建自动化任务「${body.name}」`, tone: "success" });
      }
      setEditing(null);
      if (!editing.id) setShowTemplates(false);
    } catch (error) {
      report(error);
      setSaveError(errorMessage(error));
      setSaveUnauthorised(toApiError(error).status === 401);
      if (!editing.id) {
        const unsettled = [earlier, body].find((sent) => sent !== null && isUnsettled(CREATE, sent)) ?? null;
        setEditing((current) => (current && current.id === null ? { ...current, unsettled } : current));
      }
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  /**
   * The automation `made` made, from the list read again: the one automation of its name, prompt and
   * description (the list may have read it already, so it is not told apart as new).
   */
  const readMade = async (made: ReturnType<typeof wireForm>): Promise<AutomationRecord | null> => {
    try {
      // Not a reload: one still out goes on (it reads the list again, as a write was answered meanwhile).
      const list = await automationClient.list();
      const fresh = list.items as AutomationRecord[];
      setItems(fresh);
      setRuns(list.runs as RunRecord[]);
      const found = fresh.filter(
        (item) =>
          automationName(item) === made.name &&
          (item.prompt === undefined || item.prompt === made.prompt) &&
          (item.description === undefined || (item.description || null) === made.description),
      );
      return found.length === 1 ? found[0] : null;
    } catch {
      return null;
    }
  };

  const remove = (item: AutomationRecord) => inFlight.run(`remove:${item.id}`, async () => {
    try {
      const reply = await automationClient.remove(item.id);
      if (!reply.deleted) {
        toast({ message: NOT_DELETED, tone: "error", durationMs: 3600 });
        return;
      }
    } catch (error) {
      // Not found: it is gone already, also when an earlier delete's reply was lost.
      if (toApiError(error).status !== 404) {
        report(error);
        toast({ message: errorMessage(error), tone: "error", durationMs: 3600 });
        return;
      }
    }
    wrote.current++;
    setItems((list) => list.filter((entry) => entry.id !== item.id));
    setRuns((list) => list.filter((run) => run.automation_id !== item.id));
    setDeleting(null);
  });

  const openNew = (initial?: AutomationFormState) => {
    setSaveError(null);
    // A new dialog opened plainly brings back one closed while its create was unknown, as it was typed.
    const held = initial ? null : takeHeldCreate<Editing>(CREATE);
    setEditing(held ? { ...held, id: null } : { id: null, initial: initial ?? emptyAutomationForm() });
  };

  const header = (
    <ScreenHeader
      title="自动化工作台"
      description={unread > 0 ? `${unread} 项未读` : "按计划把提示词交给主控，在新对话或同一对话里推进项目。"}
      actions={
        <>
          <Menu
            trigger={
              <Button variant="secondary" icon={<CalendarClock />}>
                常用模板
              </Button>
            }
            label="常用模板"
          >
            {AUTOMATION_TEMPLATES.map((template) => (
              <MenuItem key={template.id} onSelect={() => openNew(formFromTemplate(template, emptyAutomationForm()))}>
                {template.name}
              </MenuItem>
            ))}
          </Menu>
          <Button variant="primary" icon={<Plus />} onClick={() => openNew()} disabled={!connected}>
            新建自动化
          </Button>
        </>
      }
    />
  );

  let body;
  if (!connected) {
    body = <EmptyState title="本地服务未连接" description="连接恢复后即可查看、启用或触发自动化任务。" />;
  } else if (load.state === "loading") {
    body = <LoadingState />;
  } else if (load.state === "failed") {
    body = (
      <ErrorState
        title="自动化任务没有载入"
        message="本地服务暂时没有返回定时任务列表，请确认服务仍在运行后重试。"
        onRetry={() => void reload()}
      />
    );
  } else if (items.length === 0) {
    body = (
      <EmptyState
        title="还没有自动化任务"
        description="从常用模板开始，或新建一个按计划运行的任务。"
        actions={
          <Button variant="secondary" onClick={() => setShowTemplates(true)}>
            查看常用模板
          </Button>
        }
      />
    );
  } else {
    body = (
      <ul className="flex flex-col gap-3" aria-label="自动化任务">
        {items.map((item) => (
          <AutomationCard
            key={item.id}
            item={item}
            runs={runsById.get(item.id) ?? []}
            expanded={expanded.has(item.id)}
            projectName={projectName(item.project_id)}
            presetName={presetName(item.team_preset_id)}
            onToggle={(on) => void toggle(item, on)}
            toggling={inFlight.has(`toggle:${item.id}`)}
            running={inFlight.has(`run:${item.id}`)}
            onRunNow={() => void runNow(item)}
            onEdit={() => {
              setSaveError(null);
              setEditing({ id: item.id, initial: formFromRecord(item) });
            }}
            onDelete={() => setDeleting(item)}
            onExpand={() => expand(item)}
            onOpenRun={(run) => {
              const project = run.project_id ?? item.project_id;
              if (project && run.conversation_id) void navigation.openConversation(project, run.conversation_id);
            }}
          />
        ))}
      </ul>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      {header}
      <div className="min-h-0 flex-1 overflow-auto px-6 py-4">
        {showTemplates && <TemplateList onPick={(t) => openNew(formFromTemplate(t, emptyAutomationForm()))} />}
        {body}
      </div>
      <AutomationFormDialog
        open={editing !== null}
        editing={editing?.id != null}
        initial={editing?.initial ?? emptyAutomationForm()}
        projects={projects}
        presets={presets}
        runtimes={runtimes}
        busy={saving}
        error={saveError}
        askKey={!desktop && saveUnauthorised && saveError !== null}
        onSave={(form) => void save(form)}
        onClose={(form) => {
          if (saving) return;
          if (editing && editing.id === null && editing.unsettled) holdCreate<Editing>(CREATE, { ...editing, initial: form });
          setEditing(null);
        }}
      />
      <ConfirmDialog
        open={deleting !== null}
        title={deleting ? `删除「${automationName(deleting)}」？` : ""}
        description={DELETE_NOTE}
        confirmLabel="删除"
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}

/** A write's reply is the service's record: its schedule is read into the form's fields; without one the old ones stay. */
function normalise(record: AutomationRecord, previous?: AutomationRecord): AutomationRecord {
  if (record.scheduleKind) return record;
  const raw = record as unknown as Record<string, unknown>;
  if (raw.schedule && typeof raw.schedule === "object") return { ...previous, ...(readAutomation(raw) as unknown as AutomationRecord) };
  return { ...previous, ...record, scheduleKind: previous?.scheduleKind ?? "manual", scheduleText: previous?.scheduleText ?? "" };
}

function TemplateList({ onPick }: { onPick(template: (typeof AUTOMATION_TEMPLATES)[number]): void }) {
  return (
    <section aria-label="常用模板" className="mb-4 grid grid-cols-2 gap-3">
      {AUTOMATION_TEMPLATES.map((template) => (
        <Panel key={template.id} className="flex flex-col gap-2 p-4">
          <p className="text-sm font-medium text-fg">{template.name}</p>
          <p className="text-[13px] leading-relaxed text-fg-muted">{template.description}</p>
          <p className="text-xs text-fg-subtle">{scheduleText(scheduleFormFrom(template.kind, template.expression))}</p>
          <div>
            <Button size="sm" variant="secondary" onClick={() => onPick(template)}>
              使用模板
            </Button>
          </div>
        </Panel>
      ))}
    </section>
  );
}

interface CardProps {
  item: AutomationRecord;
  runs: RunRecord[];
  expanded: boolean;
  projectName: string;
  presetName: string | null;
  onToggle(on: boolean): void;
  /** A change of the switch is on its way. */
  toggling: boolean;
  /** A run of this automation is being started. */
  running: boolean;
  onRunNow(): void;
  onEdit(): void;
  onDelete(): void;
  onExpand(): void;
  onOpenRun(run: RunRecord): void;
}

function AutomationCard({ item, runs, expanded, projectName, presetName, running, toggling, onToggle, onRunNow, onEdit, onDelete, onExpand, onOpenRun }: CardProps) {
  const name = automationName(item);
  const schedule = scheduleText(scheduleFormFrom(item.scheduleKind, item.scheduleText));
  const session = SESSION_MODES.find((m) => m.value === item.session_mode)?.label;
  const control = CONTROL_MODES.find((m) => m.value === item.control_mode)?.label;
  const runsId = `automation-runs-${item.id}`;
  return (
    <li>
      <Panel className="flex flex-col gap-3 p-4">
        <div className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <div className="flex flex-wrap items-center gap-2">
              <h3 className="truncate text-sm font-semibold text-fg">{name}</h3>
              {item.unread && <Badge tone="accent">新结果</Badge>}
              {item.enabled === false && <Badge tone="warning">已暂停</Badge>}
            </div>
            {typeof item.description === "string" && item.description !== "" && (
              <p className="mt-1 text-[13px] text-fg-muted">{item.description}</p>
            )}
            <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs text-fg-muted sm:grid-cols-[auto_1fr_auto_1fr]">
              <dt>计划</dt>
              <dd className="text-fg">{schedule}</dd>
              <dt>项目</dt>
              <dd className="text-fg">{projectName}</dd>
              {session && (
                <>
                  <dt>会话</dt>
                  <dd>{session}</dd>
                </>
              )}
              {control && (
                <>
                  <dt>控制</dt>
                  <dd>{control}</dd>
                </>
              )}
              {presetName && (
                <>
                  <dt>团队：</dt>
                  <dd>{presetName}</dd>
                </>
              )}
              {item.coordinator_runtime && (
                <>
                  <dt>主控：</dt>
                  <dd>{runtimeName(item.coordinator_runtime)}</dd>
                </>
              )}
              {item.coordinator_model && (
                <>
                  <dt>主控模型：</dt>
                  <dd>{item.coordinator_model}</dd>
                </>
              )}
              <dt>下次运行：</dt>
              <dd>{shortLocalTime(item.next_run_at)}</dd>
              <dt>上次运行：</dt>
              <dd>{shortLocalTime(item.last_run_at)}</dd>
            </dl>
          </div>
          <div className="flex" {...ROW_ACTIONS_CLEAR}>
            <Switch checked={item.enabled !== false} onCheckedChange={onToggle} disabled={toggling} label={`启用「${name}」`} />
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex flex-wrap items-center gap-2" {...ROW_ACTIONS_CLEAR}>
            <Button size="sm" variant="primary" icon={<Play />} busy={running} disabled={running} onClick={onRunNow}>
              立即运行
            </Button>
            <Button size="sm" variant="secondary" onClick={onEdit}>
              编辑
            </Button>
            <Button size="sm" variant="ghost" onClick={onDelete}>
              删除
            </Button>
          </div>
          <Button
            size="sm"
            variant="ghost"
            className="ml-auto"
            {...ROW_ACTIONS_CLEAR}
            aria-expanded={expanded}
            aria-controls={runsId}
            icon={expanded ? <ChevronDown /> : <ChevronRight />}
            onClick={onExpand}
          >
            {`运行记录（${runs.length}）`}
          </Button>
        </div>
        {expanded && (
          <div id={runsId}>
            {runs.length === 0 ? (
              <p className="text-xs text-fg-subtle">{NO_RUNS_NOTE}</p>
            ) : (
              <ul className="flex flex-col divide-y divide-line rounded-control border border-line" aria-label={`${name} 的运行记录`}>
                {runs.map((run, index) => (
                  <li key={String(run.id ?? run.run_id ?? index)} className="flex flex-wrap items-center gap-3 px-3 py-2 text-xs">
                    <Badge tone={run.status === "failed" ? "danger" : run.status === "succeeded" || run.status === "completed" ? "success" : "neutral"}>
                      {runStatusLabel(run.status)}
                    </Badge>
                    <span className="text-fg-muted">开始：{shortLocalTime(run.started_at ?? run.created_at)}</span>
                    <span className="text-fg-muted">结束：{shortLocalTime(run.finished_at)}</span>
                    {run.error && <span className="text-danger">{String(run.error)}</span>}
                    {run.conversation_id && (
                      <Button size="sm" variant="link" className="ml-auto" onClick={() => onOpenRun(run)} {...ROW_ACTIONS_CLEAR}>
                        打开对话
                      </Button>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </Panel>
    </li>
  );
}

