import { describe, expect, it } from "vitest";
import { buildSchedule, readSchedule } from "../api/sideClients/automations";
import {
  defaultScheduleForm,
  hourlyChoices,
  scheduleExpression,
  scheduleFormFrom,
  scheduleProblem,
  scheduleText,
  type ScheduleForm,
} from "./schedule";

const now = new Date(2026, 11, 17, 10, 25);
const form = (patch: Partial<ScheduleForm>): ScheduleForm => ({ ...defaultScheduleForm(patch.kind, now), ...patch });

describe("the schedule codec", () => {
  it.each([
    [form({ kind: "daily", time: "07:05" }), "07:05", { kind: "daily", time: "07:05" }, "每天 07:05"],
    [form({ kind: "weekdays" }), "09:00", { kind: "weekdays", time: "09:00" }, "工作日 09:00"],
    [form({ kind: "weekly", weekDays: [0, 1], time: "17:30" }), "1,0@17:30", { kind: "weekly", days: [1, 0], time: "17:30" }, "每周一、日 17:30"],
    [form({ kind: "hourly", everyHours: 6 }), "6h", { kind: "hourly", every_hours: 6 }, "每 6 小时"],
    [form({ kind: "hourly", everyHours: 1 }), "1h", { kind: "hourly", every_hours: 1 }, "每小时"],
    [form({ kind: "hourly", everyHours: 5 }), "5h", { kind: "hourly", every_hours: 5 }, "每 5 小时"],
    [form({ kind: "interval", intervalValue: 90, intervalUnit: "m" }), "90m", { kind: "interval", every_minutes: 90 }, "每隔 90 分钟"],
    [form({ kind: "interval", intervalValue: 3, intervalUnit: "h" }), "3h", { kind: "interval", every_minutes: 180 }, "每隔 3 小时"],
    [form({ kind: "cron", cron: " */5 * * * * " }), "*/5 * * * *", { kind: "cron", expression: "*/5 * * * *" }, "Cron · */5 * * * *"],
    [form({ kind: "manual" }), null, { kind: "manual" }, "仅手动触发"],
  ])("%j", (input, expression, wire, text) => {
    expect(scheduleExpression(input)).toBe(expression);
    expect(buildSchedule(input.kind, expression ?? "")).toEqual(wire);
    expect(scheduleText(input)).toBe(text);
    // Read back from the service, the form shows what was saved.
    const back = readSchedule(wire);
    expect(scheduleText(scheduleFormFrom(back.kind, back.text, now))).toBe(text);
  });

  it("sends a one-off run at the local time and reads an ISO time back as local", () => {
    const once = form({ kind: "once" });
    expect(once.onceAt).toBe("2026-12-17T11:00");
    const wire = buildSchedule("once", scheduleExpression(once)!);
    expect(wire).toEqual({ kind: "once", run_at_ms: new Date(2026, 11, 17, 11, 0).getTime() });
    const back = readSchedule(wire);
    expect(scheduleFormFrom(back.kind, back.text, now).onceAt).toBe("2026-12-17T11:00");
    expect(scheduleText(once)).toBe("单次 · 12-17 11:00");
  });

  it.each([
    ["mon,Sun,fri@08:30", [1, 5, 0], "08:30"],
    ["7,x@25:00", [1], "09:00"],
  ])("reads week days from %s", (text, days, time) => {
    const read = scheduleFormFrom("weekly", text, now);
    expect([read.weekDays, read.time]).toEqual([days, time]);
  });

  it.each([
    [form({ kind: "weekly", weekDays: [] }), "请至少选择一天。"],
    [form({ kind: "interval", intervalValue: 1, intervalUnit: "m" }), "间隔须在 5–720 分钟之间。"],
    [form({ kind: "interval", intervalValue: 720, intervalUnit: "h" }), "间隔须在 1–168 小时之间。"],
    [form({ kind: "interval", intervalValue: 720, intervalUnit: "m" }), null],
    [form({ kind: "cron", cron: "  " }), "请填写 Cron 表达式。"],
    [form({ kind: "hourly", everyHours: 25 }), "请选择间隔小时数。"],
  ])("validates %j", (input, problem) => {
    expect(scheduleProblem(input)).toBe(problem);
  });

  it("accepts only intervals the client sends unchanged", () => {
    for (const unit of ["m", "h"] as const) {
      for (let value = 1; value <= 800; value += 1) {
        const input = form({ kind: "interval", intervalValue: value, intervalUnit: unit });
        if (scheduleProblem(input) !== null) continue;
        const sent = buildSchedule("interval", scheduleExpression(input)!).every_minutes;
        expect(sent).toBe(value * (unit === "h" ? 60 : 1));
      }
    }
  });

  it("keeps a stored hourly value outside the usual steps", () => {
    expect(hourlyChoices(5)).toEqual([1, 2, 3, 4, 5, 6, 8, 12]);
    expect(hourlyChoices(30)).toEqual([1, 2, 3, 4, 6, 8, 12]);
    const stored = readSchedule({ kind: "hourly", every_hours: 24 });
    const edited = scheduleFormFrom(stored.kind, stored.text, now);
    expect(buildSchedule("hourly", scheduleExpression(edited)!)).toEqual({ kind: "hourly", every_hours: 24 });
  });

  it.each([
    [{ kind: "interval", every_minutes: 1000 }, "每隔 1000 分钟", { kind: "interval", every_minutes: 1000 }],
    [{ kind: "interval", every_minutes: 9999 }, "每隔 9999 分钟", { kind: "interval", every_minutes: 9999 }],
  ])("keeps a stored interval %j the form would not offer", (stored, shown, sent) => {
    const read = readSchedule(stored);
    const edited = scheduleFormFrom(read.kind, read.text, now);
    expect(scheduleProblem(edited)).toBeNull();
    expect(scheduleText(edited)).toBe(shown);
    expect(buildSchedule("interval", scheduleExpression(edited)!)).toEqual(sent);
    expect(scheduleProblem({ ...edited, intervalValue: 721 })).toBe("间隔须在 5–720 分钟之间。");
  });

  it("shows an empty interval without a number", () => {
    expect(scheduleText(form({ kind: "interval", intervalValue: Number.NaN, intervalUnit: "m" }))).toBe("每隔 — 分钟");
  });
});
