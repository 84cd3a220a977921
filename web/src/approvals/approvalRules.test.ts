import { describe, expect, it } from "vitest";
import type { Approval } from "../conversation/types";
import {
  REASON_NOT_ONE_PARAGRAPH,
  REASON_TOO_LONG,
  decisionBody,
  denyReasonProblem,
  detailRequired,
  guardKey,
  repeatDecision,
  riskTier,
} from "./approvalRules";

const approval = (extra: Partial<Approval> = {}): Approval => ({ id: "ap", kind: "file_write", summary: "写文件", allow_available: true, deny_available: true, ...extra });

describe("risk tiers", () => {
  it.each<[string, Partial<Approval>, string]>([
    ["routine", {}, "routine"],
    ["high_risk flag", { high_risk: true }, "high"],
    ["a risk warning", { risk_warnings: ["删除文件"] }, "high"],
    ["blank warnings do not count", { risk_warnings: [" "] }, "routine"],
    ["shell", { kind: "shell" }, "high"],
    ["network", { kind: "network" }, "high"],
    ["allow unavailable without explanation", { allow_available: false }, "high"],
    ["allow unavailable for a plan", { kind: "plan", allow_available: false }, "routine"],
    ["allow unavailable with an execution preview", { allow_available: false, execution_preview: { available: false } }, "review"],
    ["allow unavailable but already decided", { allow_available: false, recorded_decision: "deny" }, "routine"],
    ["dispatch", { kind: "dispatch" }, "review"],
    ["mcp call", { kind: "mcp_call" }, "review"],
    ["scope paths", { dispatch_scope_paths: ["src/"] }, "review"],
    ["empty overlaps do not count", { dispatch_overlaps: [] }, "routine"],
    ["requirements", { requirements: {} }, "review"],
    ["proposed configuration", { proposed_configuration: { model: "x" } }, "review"],
  ])("%s", (_name, extra, tier) => {
    expect(riskTier(approval(extra))).toBe(tier);
  });
});

describe("when the detail view is needed", () => {
  it.each<[string, Partial<Approval>, string | null]>([
    ["inline", {}, null],
    ["allow unavailable", { allow_available: false }, "不能直接批准，请在详情中处理"],
    ["execution blocked", { execution_preview: { available: true, blockers: [{ message: "缺少凭据" }] } }, "前置检查未通过：缺少凭据"],
    ["execution unavailable", { execution_preview: { available: false } }, "执行条件未满足，请在详情中核对"],
    ["an available preview decides inline", { execution_preview: { available: true, blockers: [] } }, null],
    ["dispatch blocked", { dispatch_preview: { status: "blocked", blockers: [{ code: "x", message: "范围重叠" }] } }, "派发检查未通过：范围重叠"],
    ["a work plan", { kind: "plan", proposed_plan: { tasks: [] } }, "请在详情中确认计划"],
    ["fine domains", { fine_domains: ["example.org"] }, "请在详情中确认工具规则"],
    ["task-approved fine rules", { requirements: { fine_rules: { mode: "task_approved" } } }, "请在详情中确认工具规则"],
    ["all-ask fine rules", { requirements: { fine_rules: { mode: "all_ask" } } }, null],
  ])("%s", (_name, extra, reason) => {
    expect(detailRequired(approval(extra))).toBe(reason);
  });
});

describe("deny reasons", () => {
  it.each([
    ["理".repeat(2000), null],
    ["理".repeat(2001), REASON_TOO_LONG],
    ["第一行\n第二行", REASON_NOT_ONE_PARAGRAPH],
    ["制表\t符", REASON_NOT_ONE_PARAGRAPH],
    ["一段理由，含标点。", null],
  ])("%#", (reason, problem) => {
    expect(denyReasonProblem(reason)).toBe(problem);
  });
});

describe("decision bodies", () => {
  it.each<[string, Partial<Approval>, Parameters<typeof decisionBody>[1], Record<string, unknown>]>([
    ["deny with a trimmed reason", {}, { decision: "deny", reason: "  不需要 " }, { decision: "deny", reason: "不需要" }],
    ["deny without a reason", {}, { decision: "deny", reason: "  " }, { decision: "deny" }],
    [
      "allow with the expected configuration and selection",
      { execution_preview: { available: true, expected_configuration: { rev: 3 } }, dispatch_preview: { selection: { instance: "e" } } },
      { decision: "allow" },
      { decision: "allow", expected_configuration: { rev: 3 }, expected_selection: { instance: "e" } },
    ],
    ["allow a plan keeping the context", { kind: "plan", proposed_plan: {} }, { decision: "allow" }, { decision: "allow", context_action: "keep_context" }],
    [
      "allow with pre-approved domains",
      { fine_preapproval: true },
      { decision: "allow", fineDomains: ["a.org"] },
      { decision: "allow", fine_domains: ["a.org"] },
    ],
    [
      "no domains once the authorization is committed",
      { fine_preapproval: true, execution_state: "authorization_committed" },
      { decision: "allow", fineDomains: ["a.org"] },
      { decision: "allow" },
    ],
  ])("%s", (_name, extra, choice, expected) => {
    expect(decisionBody(approval(extra), choice, "command-1")).toEqual({ command_id: "command-1", ...expected });
  });
});

describe("repeating a decision after the configuration moved", () => {
  const before = approval({ execution_preview: { available: true, expected_configuration: 1 } });
  it.each<[string, "allow" | "deny", Approval | undefined, boolean]>([
    ["allow, content unchanged", "allow", { ...before, execution_preview: { available: true, expected_configuration: 2 } }, true],
    ["allow, summary changed", "allow", { ...before, summary: "写别的文件" }, false],
    ["allow, now unavailable", "allow", { ...before, allow_available: false }, false],
    ["approval gone", "allow", undefined, false],
    ["deny, still available", "deny", { ...before, summary: "变了" }, true],
    ["deny, no longer available", "deny", { ...before, deny_available: false }, false],
  ])("%s", (_name, decision, fresh, expected) => {
    expect(repeatDecision(decision, before, fresh)).toBe(expected);
  });
});

describe("the key guard", () => {
  it.each([
    ["Enter 200 ms after it appeared", { key: "Enter" }, 200, "ignored"],
    ["Space 349 ms after", { key: " " }, 349, "ignored"],
    ["Enter 350 ms after", { key: "Enter" }, 350, "confirm"],
    ["an auto-repeated Enter later", { key: "Enter", repeat: true }, 2000, "ignored"],
    ["another key early", { key: "a" }, 10, "pass"],
    ["a held Tab early", { key: "Tab", repeat: true }, 100, "ignored"],
    ["a held Tab later", { key: "Tab", repeat: true }, 2000, "pass"],
    ["Enter in a text field", { key: "Enter", inTextField: true }, 2000, "pass"],
    ["Ctrl+Enter in a chord field, early", { key: "Enter", ctrlKey: true, inTextField: true, chordField: true }, 100, "ignored"],
    ["Ctrl+Enter in a chord field, later", { key: "Enter", ctrlKey: true, inTextField: true, chordField: true }, 500, "confirm"],
    ["Ctrl+Enter in a plain text field", { key: "Enter", ctrlKey: true, inTextField: true }, 500, "pass"],
  ])("%s", (_name, event, after, verdict) => {
    expect(guardKey(event, 1000, 1000 + after)).toBe(verdict);
  });
});
