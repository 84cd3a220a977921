import { useEffect, useRef, useState } from "react";
import { KeyReentry } from "../api/SubmissionNotice";
import { Button, Callout, Checkbox, Dialog, Field, Input, Select, Switch, Textarea } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { DisconnectedInDialog } from "../workbench/DisconnectedInDialog";
import {
  CONTROL_MODES,
  FINE_MODE_NOTE,
  SESSION_MODES,
  formProblem,
  type AutomationFormState,
} from "./automationRules";
import {
  HOURLY_RANGE,
  INTERVAL_RANGE,
  MANUAL_NOTE,
  SCHEDULE_KINDS,
  WEEK_DAYS_MONDAY_FIRST,
  defaultScheduleForm,
  hourlyChoices,
  scheduleText,
  weekDayLabel,
  type ScheduleForm,
} from "./schedule";

export interface Choice {
  value: string;
  label: string;
}

export interface AutomationFormDialogProps {
  open: boolean;
  editing: boolean;
  initial: AutomationFormState;
  projects: Choice[];
  presets: Choice[];
  runtimes: Choice[];
  busy: boolean;
  error: string | null;
  /** The last save was refused as unauthorised in browser mode: the key can be entered again here. */
  askKey?: boolean;
  onSave(form: AutomationFormState): void;
  /** Closes the dialog; `form` is what it holds at that moment. */
  onClose(form: AutomationFormState): void;
}

export function AutomationFormDialog(props: AutomationFormDialogProps) {
  // The dialog is mounted afresh for each opening, so the form starts from `initial`.
  return props.open ? <OpenForm {...props} /> : null;
}

function OpenForm({ editing, initial, projects, presets, runtimes, busy, error, askKey = false, onSave, onClose }: AutomationFormDialogProps) {
  const [form, setForm] = useState(initial);
  const [shownProblem, setShownProblem] = useState<string | null>(null);
  const { connected } = useWorkbench();
  useTrackWork(editing ? "编辑自动化任务" : "新建自动化任务", "dialog", true);
  const set = <K extends keyof AutomationFormState>(key: K, value: AutomationFormState[K]) => setForm((f) => ({ ...f, [key]: value }));
  const setSchedule = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, schedule: { ...f.schedule, ...patch } }));
  const problem = formProblem(form);
  // The form scrolls: what a press answers, at its end, is brought into view.
  const [presses, setPresses] = useState(0);
  const outcome = useRef<HTMLDivElement>(null);
  const message = shownProblem ?? error;
  useEffect(() => {
    if (message) outcome.current?.scrollIntoView?.({ block: "nearest" });
  }, [message, presses]);

  const submit = () => {
    setPresses((n) => n + 1);
    if (problem) {
      setShownProblem(problem);
      return;
    }
    setShownProblem(null);
    onSave(form);
  };

  return (
    <Dialog
      open
      onClose={() => onClose(form)}
      dismissable={!busy}
      size="lg"
      title={editing ? "编辑自动化任务" : "新建自动化任务"}
      footer={
        <>
          <Button variant="secondary" onClick={() => onClose(form)} disabled={busy}>
            取消
          </Button>
          <Button variant="primary" onClick={submit} busy={busy}>
            {editing ? "保存修改" : "创建任务"}
          </Button>
        </>
      }
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <div className="grid grid-cols-2 gap-3">
          <Field label="任务名称">
            {(ids) => <Input {...ids} value={form.name} onChange={(e) => set("name", e.target.value)} />}
          </Field>
          <Field label="所属项目">
            {(ids) => (
              <Select
                {...ids}
                value={form.projectId}
                onChange={(e) => set("projectId", e.target.value)}
                options={[{ value: "", label: "独立对话" }, ...projects]}
              />
            )}
          </Field>
        </div>
        <Field label="说明">
          {(ids) => <Input {...ids} value={form.description} onChange={(e) => set("description", e.target.value)} />}
        </Field>
        <Field label="提示词" hint="按计划发送给主控的第一条消息。">
          {(ids) => <Textarea {...ids} rows={4} value={form.prompt} onChange={(e) => set("prompt", e.target.value)} />}
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="会话方式">
            {(ids) => (
              <Select
                {...ids}
                value={form.sessionMode}
                onChange={(e) => set("sessionMode", e.target.value as AutomationFormState["sessionMode"])}
                options={SESSION_MODES.map((m) => ({ value: m.value, label: m.label }))}
              />
            )}
          </Field>
          <Field label="控制模式">
            {(ids) => (
              <Select
                {...ids}
                value={form.controlMode}
                onChange={(e) => set("controlMode", e.target.value as AutomationFormState["controlMode"])}
                options={CONTROL_MODES.map((m) => ({ value: m.value, label: m.label }))}
              />
            )}
          </Field>
          <Field label="团队">
            {(ids) => (
              <Select
                {...ids}
                value={form.teamPresetId}
                onChange={(e) => set("teamPresetId", e.target.value)}
                options={[{ value: "", label: "沿用默认团队" }, ...presets]}
              />
            )}
          </Field>
          <Field label="主控">
            {(ids) => (
              <Select
                {...ids}
                value={form.coordinatorRuntime}
                onChange={(e) => set("coordinatorRuntime", e.target.value)}
                options={[{ value: "", label: "自动 / 沿用团队默认" }, ...runtimes]}
              />
            )}
          </Field>
        </div>
        <Field label="主控模型" hint="留空时使用主控的默认模型。">
          {(ids) => <Input {...ids} value={form.coordinatorModel} onChange={(e) => set("coordinatorModel", e.target.value)} />}
        </Field>
        {form.controlMode === "fine" && <Callout tone="info">{FINE_MODE_NOTE}</Callout>}
        <ScheduleFields schedule={form.schedule} onKind={(kind) => setForm((f) => ({ ...f, schedule: { ...defaultScheduleForm(kind), ...keepCommon(f.schedule), kind } }))} onChange={setSchedule} />
        <p className="text-sm text-fg-muted">
          计划预览：<span className="font-medium text-fg">{scheduleText(form.schedule)}</span>
        </p>
        <Switch checked={form.enabled} onCheckedChange={(on) => set("enabled", on)} label="启用任务" showLabel />
        <button type="submit" hidden aria-hidden="true" tabIndex={-1} />
      </form>
      <div ref={outcome} className="mt-3 flex flex-col gap-3 empty:hidden">
        {message && (
          <p role="alert" className="text-sm text-danger">
            {message}
          </p>
        )}
        {askKey && <KeyReentry />}
        {!connected && <DisconnectedInDialog />}
      </div>
    </Dialog>
  );
}

/** A change of kind keeps the time and days already chosen. */
function keepCommon(schedule: ScheduleForm): Partial<ScheduleForm> {
  return { time: schedule.time, weekDays: schedule.weekDays };
}

function ScheduleFields({
  schedule,
  onKind,
  onChange,
}: {
  schedule: ScheduleForm;
  onKind(kind: ScheduleForm["kind"]): void;
  onChange(patch: Partial<ScheduleForm>): void;
}) {
  const range = INTERVAL_RANGE[schedule.intervalUnit];
  return (
    <fieldset className="flex flex-col gap-3 rounded-card border border-line p-3">
      <legend className="px-1 text-xs font-medium text-fg-muted">执行计划</legend>
      <Field label="触发方式">
        {(ids) => (
          <Select
            {...ids}
            value={schedule.kind}
            onChange={(e) => onKind(e.target.value as ScheduleForm["kind"])}
            options={SCHEDULE_KINDS.map((k) => ({ value: k.kind, label: k.label }))}
          />
        )}
      </Field>
      {schedule.kind === "weekly" && (
        <div role="group" aria-label="每周的哪几天" className="flex flex-wrap gap-3">
          {WEEK_DAYS_MONDAY_FIRST.map((day) => (
            <label key={day} className="flex items-center gap-1.5 text-sm">
              <Checkbox
                checked={schedule.weekDays.includes(day)}
                onCheckedChange={(on) =>
                  onChange({ weekDays: on ? [...schedule.weekDays, day] : schedule.weekDays.filter((d) => d !== day) })
                }
              />
              {weekDayLabel(day)}
            </label>
          ))}
        </div>
      )}
      {(schedule.kind === "daily" || schedule.kind === "weekdays" || schedule.kind === "weekly") && (
        <Field label="时间">
          {(ids) => <Input {...ids} type="time" value={schedule.time} onChange={(e) => onChange({ time: e.target.value })} />}
        </Field>
      )}
      {schedule.kind === "hourly" && (
        <Field label="间隔">
          {(ids) => (
            <Select
              {...ids}
              value={String(schedule.everyHours)}
              onChange={(e) => onChange({ everyHours: Number(e.target.value) })}
              options={hourlyChoices(schedule.everyHours)
                .filter((n) => n >= HOURLY_RANGE.min && n <= HOURLY_RANGE.max)
                .map((n) => ({ value: String(n), label: n === 1 ? "每小时" : `每 ${n} 小时` }))}
            />
          )}
        </Field>
      )}
      {schedule.kind === "interval" && (
        <div className="grid grid-cols-2 gap-3">
          <Field label="间隔" hint={schedule.intervalUnit === "m" ? `${range.min}–${range.max} 分钟` : `${range.min}–${range.max} 小时`}>
            {(ids) => (
              <Input
                {...ids}
                type="number"
                min={range.min}
                max={schedule.storedInterval?.unit === schedule.intervalUnit ? Math.max(range.max, schedule.storedInterval.value) : range.max}
                step={1}
                value={Number.isFinite(schedule.intervalValue) ? schedule.intervalValue : ""}
                onChange={(e) => onChange({ intervalValue: e.target.value === "" ? Number.NaN : Number(e.target.value) })}
              />
            )}
          </Field>
          <Field label="单位">
            {(ids) => (
              <Select
                {...ids}
                value={schedule.intervalUnit}
                onChange={(e) => onChange({ intervalUnit: e.target.value as ScheduleForm["intervalUnit"] })}
                options={[
                  { value: "m", label: "分钟" },
                  { value: "h", label: "小时" },
                ]}
              />
            )}
          </Field>
        </div>
      )}
      {schedule.kind === "once" && (
        <Field label="运行时间">
          {(ids) => <Input {...ids} type="datetime-local" value={schedule.onceAt} onChange={(e) => onChange({ onceAt: e.target.value })} />}
        </Field>
      )}
      {schedule.kind === "cron" && (
        <Field label="Cron 表达式" hint="五个字段：分 时 日 月 周">
          {(ids) => <Input {...ids} className="font-mono" value={schedule.cron} onChange={(e) => onChange({ cron: e.target.value })} />}
        </Field>
      )}
      {schedule.kind === "manual" && <p className="text-sm text-fg-muted">{MANUAL_NOTE}</p>}
    </fieldset>
  );
}
