// The automation schedule between the form's fields, the expression text the
// client turns into the wire's object, and the card's text.
import type { ScheduleKind } from "../api/sideClients/automations";

export type IntervalUnit = "m" | "h";

export interface ScheduleForm {
  kind: ScheduleKind;
  /** "HH:MM" for daily, weekdays and weekly. */
  time: string;
  /** 0 Sunday … 6 Saturday. */
  weekDays: number[];
  everyHours: number;
  intervalValue: number;
  intervalUnit: IntervalUnit;
  /** The interval the service has stored, kept valid even outside what the form offers. */
  storedInterval?: { value: number; unit: IntervalUnit } | null;
  /** Local "YYYY-MM-DDTHH:MM". */
  onceAt: string;
  cron: string;
}

export const SCHEDULE_KINDS: ReadonlyArray<{ kind: ScheduleKind; label: string }> = [
  { kind: "daily", label: "每天" },
  { kind: "weekdays", label: "工作日" },
  { kind: "weekly", label: "每周" },
  { kind: "hourly", label: "每小时" },
  { kind: "interval", label: "自定义间隔" },
  { kind: "once", label: "单次定时" },
  { kind: "cron", label: "Cron 表达式" },
  { kind: "manual", label: "仅手动" },
];

export const MANUAL_NOTE = "不会按时间自动触发，仅在你点击「立即运行」时启动。";

export const HOURLY_CHOICES = [1, 2, 3, 4, 6, 8, 12] as const;
/** What the service keeps for an hourly schedule; a stored value outside the choices stays. */
export const HOURLY_RANGE = { min: 1, max: 24 } as const;

/**
 * What an interval can be: exactly what the client will send (it keeps 5 to
 * 10080 minutes), so the preview never shows one thing and saves another.
 */
export const INTERVAL_RANGE: Record<IntervalUnit, { min: number; max: number }> = {
  m: { min: 5, max: 720 },
  h: { min: 1, max: 168 },
};

/** What the service keeps for an interval, in minutes. */
const SERVICE_INTERVAL_MINUTES = { min: 5, max: 10080 } as const;

/** Whether the form's interval is the one the service stored (which stays, whatever the form offers). */
export function isStoredInterval(form: Pick<ScheduleForm, "intervalValue" | "intervalUnit" | "storedInterval">): boolean {
  return !!form.storedInterval && form.storedInterval.value === form.intervalValue && form.storedInterval.unit === form.intervalUnit;
}

const WEEK_DAY_SHORT = ["日", "一", "二", "三", "四", "五", "六"];
export const WEEK_DAYS_MONDAY_FIRST = [1, 2, 3, 4, 5, 6, 0] as const;

export function weekDayLabel(day: number): string {
  return `周${WEEK_DAY_SHORT[day]}`;
}

const TIME = /^([01][0-9]|2[0-3]):([0-5][0-9])$/;
const ENGLISH_DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

function two(n: number): string {
  return String(n).padStart(2, "0");
}

export function localDateTime(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function defaultScheduleForm(kind: ScheduleKind = "daily", now: Date = new Date()): ScheduleForm {
  const inAnHour = new Date(now.getTime() + 3_600_000);
  inAnHour.setMinutes(0, 0, 0);
  return {
    kind,
    time: "09:00",
    weekDays: [1],
    everyHours: 1,
    intervalValue: 30,
    intervalUnit: "m",
    onceAt: localDateTime(inAnHour),
    cron: "0 9 * * 1-5",
  };
}

function mondayFirst(days: readonly number[]): number[] {
  return WEEK_DAYS_MONDAY_FIRST.filter((d) => days.includes(d));
}

/** The expression text the client sends; null for a manual automation. */
export function scheduleExpression(form: ScheduleForm): string | null {
  switch (form.kind) {
    case "daily":
    case "weekdays":
      return form.time;
    case "weekly":
      return `${mondayFirst(form.weekDays).join(",")}@${form.time}`;
    case "hourly":
      return `${form.everyHours}h`;
    case "interval":
      return `${form.intervalValue}${form.intervalUnit}`;
    case "once":
      return form.onceAt.slice(0, 16);
    case "cron":
      return form.cron.trim();
    case "manual":
      return null;
  }
}

/** Why the schedule cannot be saved, or null. */
export function scheduleProblem(form: ScheduleForm): string | null {
  switch (form.kind) {
    case "daily":
    case "weekdays":
      return TIME.test(form.time) ? null : "请填写有效的时间。";
    case "weekly":
      if (form.weekDays.length === 0) return "请至少选择一天。";
      return TIME.test(form.time) ? null : "请填写有效的时间。";
    case "hourly":
      return Number.isInteger(form.everyHours) && form.everyHours >= HOURLY_RANGE.min && form.everyHours <= HOURLY_RANGE.max
        ? null
        : "请选择间隔小时数。";
    case "interval": {
      const range = INTERVAL_RANGE[form.intervalUnit];
      if (isStoredInterval(form)) return null;
      if (Number.isInteger(form.intervalValue) && form.intervalValue >= range.min && form.intervalValue <= range.max) return null;
      return form.intervalUnit === "m"
        ? `间隔须在 ${range.min}–${range.max} 分钟之间。`
        : `间隔须在 ${range.min}–${range.max} 小时之间。`;
    }
    case "once":
      return /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(form.onceAt.slice(0, 16)) ? null : "请选择运行时间。";
    case "cron":
      return form.cron.trim() === "" ? "请填写 Cron 表达式。" : null;
    case "manual":
      return null;
  }
}

/** The hourly choices the form offers: the standard ones plus a stored value the service accepts. */
export function hourlyChoices(current: number): number[] {
  const choices: number[] = [...HOURLY_CHOICES];
  if (Number.isInteger(current) && current >= HOURLY_RANGE.min && current <= HOURLY_RANGE.max && !choices.includes(current)) {
    choices.push(current);
    choices.sort((a, b) => a - b);
  }
  return choices;
}

function parseDays(text: string): number[] {
  const days = new Set<number>();
  for (const part of text.split(",")) {
    const token = part.trim().toLowerCase();
    if (/^[0-6]$/.test(token)) days.add(Number(token));
    else if (ENGLISH_DAYS.includes(token.slice(0, 3)) && token.length >= 3) days.add(ENGLISH_DAYS.indexOf(token.slice(0, 3)));
  }
  return mondayFirst([...days]);
}

/** The form's fields from a kind and expression read back from the service. */
export function scheduleFormFrom(kind: ScheduleKind, text: string, now: Date = new Date()): ScheduleForm {
  const form = defaultScheduleForm(kind, now);
  const trimmed = text.trim();
  switch (kind) {
    case "daily":
    case "weekdays":
      if (TIME.test(trimmed)) form.time = trimmed;
      break;
    case "weekly": {
      const at = trimmed.indexOf("@");
      const days = parseDays(at >= 0 ? trimmed.slice(0, at) : trimmed);
      if (days.length > 0) form.weekDays = days;
      const time = at >= 0 ? trimmed.slice(at + 1).trim() : "";
      if (TIME.test(time)) form.time = time;
      break;
    }
    case "hourly": {
      const n = Number(/^(\d+)\s*h?$/i.exec(trimmed)?.[1]);
      if (Number.isInteger(n) && n >= HOURLY_RANGE.min && n <= HOURLY_RANGE.max) form.everyHours = n;
      break;
    }
    case "interval": {
      const match = /^(\d+)\s*([mh]?)$/i.exec(trimmed);
      if (match) {
        form.intervalValue = Number(match[1]);
        form.intervalUnit = match[2].toLowerCase() === "h" ? "h" : "m";
        const minutes = form.intervalValue * (form.intervalUnit === "h" ? 60 : 1);
        if (minutes >= SERVICE_INTERVAL_MINUTES.min && minutes <= SERVICE_INTERVAL_MINUTES.max) {
          form.storedInterval = { value: form.intervalValue, unit: form.intervalUnit };
        }
      }
      break;
    }
    case "once": {
      if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(trimmed) && !/(Z|[+-]\d{2}:?\d{2})$/.test(trimmed)) {
        form.onceAt = trimmed.slice(0, 16);
      } else {
        const at = /^\d+$/.test(trimmed) ? Number(trimmed) : Date.parse(trimmed);
        if (Number.isFinite(at)) form.onceAt = localDateTime(new Date(at));
      }
      break;
    }
    case "cron":
      form.cron = trimmed;
      break;
    case "manual":
      break;
  }
  return form;
}

/** The schedule as a card and the form's preview show it. */
export function scheduleText(form: ScheduleForm): string {
  switch (form.kind) {
    case "manual":
      return "仅手动触发";
    case "daily":
      return `每天 ${form.time}`;
    case "weekdays":
      return `工作日 ${form.time}`;
    case "weekly": {
      const days = mondayFirst(form.weekDays).map((d) => WEEK_DAY_SHORT[d]);
      return `每周${days.length > 0 ? days.join("、") : "一"} ${form.time}`;
    }
    case "hourly":
      return form.everyHours === 1 ? "每小时" : `每 ${form.everyHours} 小时`;
    case "interval":
    {
      const every = Number.isFinite(form.intervalValue) ? String(form.intervalValue) : "—";
      return form.intervalUnit === "h" ? `每隔 ${every} 小时` : `每隔 ${every} 分钟`;
    }
    case "once":
      return `单次 · ${shortLocalTime(form.onceAt)}`;
    case "cron":
      return `Cron · ${form.cron.trim() || "未设置"}`;
  }
}

/** Month-day hours:minutes of a local or ISO time, "—" when absent. */
export function shortLocalTime(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === "") return "—";
  if (typeof value === "string" && /^\d{4}-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.test(value.slice(0, 16)) && !/(Z|[+-]\d{2}:?\d{2})$/.test(value)) {
    return `${value.slice(5, 10)} ${value.slice(11, 16)}`;
  }
  const at = typeof value === "number" ? value : Date.parse(value);
  if (!Number.isFinite(at)) return "—";
  const date = new Date(at);
  return `${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
