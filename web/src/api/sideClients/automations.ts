// The automation client and the conversion between the form's schedule text and the wire's object.

import { enc } from "../scoping";
import { type SideClientOptions, sideBase, sideRequest } from "./shared";

type Json = Record<string, unknown>;

export type ScheduleKind = "manual" | "daily" | "weekdays" | "weekly" | "hourly" | "interval" | "once" | "cron";

const TIME = /^([01][0-9]|2[0-3]):[0-5][0-9]$/;
const RUN_STATUSES = [
  "queued", "started", "running", "succeeded", "completed", "failed", "cancelled", "skipped", "missed", "awaiting_approval",
];

const timeOf = (text: string) => (TIME.test(text.trim()) ? text.trim() : "09:00");

/** The wire's schedule object from the form's kind and expression text. */
export function buildSchedule(kind: ScheduleKind, text: string, now: () => number = Date.now): Json {
  switch (kind) {
    case "daily":
    case "weekdays":
      return { kind, time: timeOf(text) };
    case "weekly": {
      const at = text.indexOf("@");
      const dayText = at >= 0 ? text.slice(0, at) : text;
      const days = [
        ...new Set(
          dayText
            .split(",")
            .map((part) => part.trim())
            .filter((part) => /^[0-6]$/.test(part))
            .map(Number),
        ),
      ];
      return { kind, days: days.length > 0 ? days : [1], time: timeOf(at >= 0 ? text.slice(at + 1) : "") };
    }
    case "hourly": {
      // The service keeps any whole number of hours from 1 to 24; the form
      // offers the usual steps, and a stored value outside them must survive an edit.
      const first = Number(/[0-9]+/.exec(text)?.[0]);
      return { kind, every_hours: Number.isInteger(first) && first >= 1 && first <= 24 ? first : 1 };
    }
    case "interval": {
      const match = /^\s*([0-9]+(?:\.[0-9]+)?)\s*([mh]?)\s*$/i.exec(text);
      let minutes = 30;
      if (match) minutes = Number(match[1]) * (match[2].toLowerCase() === "h" ? 60 : 1);
      return { kind, every_minutes: Math.min(10080, Math.max(5, Math.round(minutes))) };
    }
    case "once": {
      const trimmed = text.trim();
      let at = /^[0-9]+$/.test(trimmed) ? Number(trimmed) : Date.parse(trimmed);
      if (!Number.isFinite(at)) at = now() + 3_600_000;
      return { kind, run_at_ms: at };
    }
    case "cron":
      return { kind, expression: text.trim() || "0 9 * * 1-5" };
    default:
      return { kind: "manual" };
  }
}

/** The form's kind and text from a schedule read back from the service. */
export function readSchedule(schedule: unknown): { kind: ScheduleKind; text: string } {
  const s = (schedule && typeof schedule === "object" ? schedule : {}) as Json;
  const time = typeof s.time === "string" ? s.time : "09:00";
  switch (s.kind) {
    case "daily":
    case "weekdays":
      return { kind: s.kind, text: time };
    case "weekly":
      return { kind: "weekly", text: `${(Array.isArray(s.days) ? s.days : [1]).join(",")}@${time}` };
    case "hourly":
      return { kind: "hourly", text: `${Number(s.every_hours) || 1}h` };
    case "interval": {
      const minutes = Number(s.every_minutes) || 30;
      return { kind: "interval", text: minutes % 60 === 0 ? `${minutes / 60}h` : `${minutes}m` };
    }
    case "once": {
      const at = Number(s.run_at_ms);
      return { kind: "once", text: Number.isFinite(at) ? new Date(at).toISOString() : "" };
    }
    case "cron":
      return { kind: "cron", text: typeof s.expression === "string" ? s.expression : "" };
    default:
      return { kind: "manual", text: "" };
  }
}

export interface AutomationForm {
  name: string;
  /** Sent (null when empty) only by forms that have a description. */
  description?: string | null;
  enabled?: boolean;
  scheduleKind: ScheduleKind;
  scheduleText: string;
  project_id?: string | null;
  session_mode?: "new_conversation" | "reuse_conversation";
  reuse_conversation_id?: string | null;
  team_preset_id?: string | null;
  coordinator_runtime?: string | null;
  coordinator_model?: string | null;
  control_mode?: "automatic" | "fine";
  prompt: string;
}

export function automationBody(form: AutomationForm, now?: () => number): Json {
  return {
    title: form.name.trim(),
    ...(form.description !== undefined ? { description: form.description?.trim() || null } : {}),
    enabled: form.enabled ?? true,
    schedule: buildSchedule(form.scheduleKind, form.scheduleText, now),
    project_id: form.project_id ?? null,
    session_mode: form.session_mode ?? "new_conversation",
    reuse_conversation_id: form.reuse_conversation_id ?? null,
    team_preset_id: form.team_preset_id ?? null,
    coordinator_runtime: form.coordinator_runtime ?? null,
    coordinator_model: form.coordinator_model ?? null,
    control_mode: form.control_mode ?? "fine",
    prompt: form.prompt,
  };
}

/** An automation as the form reads it, unknown values narrowed to the known ones. */
export function readAutomation(raw: Json) {
  const schedule = readSchedule(raw.schedule);
  return {
    ...raw,
    scheduleKind: schedule.kind,
    scheduleText: schedule.text,
    session_mode: raw.session_mode === "reuse_conversation" ? "reuse_conversation" : "new_conversation",
    control_mode: raw.control_mode === "automatic" ? "automatic" : "fine",
  };
}

export function readRun(raw: Json) {
  return {
    ...raw,
    status: RUN_STATUSES.includes(raw.status as string) ? (raw.status as string) : "started",
    trigger: raw.trigger === "schedule" ? "schedule" : "manual",
  };
}

export class AutomationClient {
  constructor(private readonly options: SideClientOptions) {}

  private call<T = Json>(path: string, method: string, body?: unknown) {
    return sideRequest<T>(this.options, sideBase(this.options, `/automations${path}`), method, body);
  }

  async list() {
    const reply = await this.call<Json>("", "GET");
    return {
      items: (Array.isArray(reply.items) ? (reply.items as Json[]) : []).map(readAutomation),
      runs: (Array.isArray(reply.runs) ? (reply.runs as Json[]) : []).map(readRun),
    };
  }
  /** A retry of a create whose outcome is unknown passes the same command id with the same form. */
  create(form: AutomationForm, commandId: string) {
    return this.call("", "POST", { command_id: commandId, ...automationBody(form) });
  }
  update(automationId: string, form: AutomationForm) {
    return this.call(`/${enc(automationId)}`, "PUT", automationBody(form));
  }
  async remove(automationId: string) {
    const reply = await this.call<Json>(`/${enc(automationId)}`, "DELETE");
    return { id: reply.id, deleted: reply.deleted === true || reply.removed === true };
  }
  toggle(automationId: string, enabled: boolean) {
    return this.call(`/${enc(automationId)}/toggle`, "POST", { enabled });
  }
  async runNow(automationId: string) {
    const reply = await this.call<Json>(`/${enc(automationId)}/run`, "POST", {});
    return readRun((reply.run && typeof reply.run === "object" ? reply.run : reply) as Json);
  }
  markRead(automationId: string) {
    return this.call(`/${enc(automationId)}/mark-read`, "POST", {});
  }
}
