import { describe, expect, it } from "vitest";
import {
  authMethodLabel,
  badgeOf,
  buildRows,
  filterRows,
  installGuides,
  rolesOf,
  modeLabel,
  safeSignInUrl,
  splitPrerequisites,
  summaryLine,
  updateResultText,
  updatesSummary,
  type CatalogueAgent,
  type RuntimeRecord,
} from "./agentList";

const agent = (id: string, integration_status = "integrated", extra: Partial<CatalogueAgent> = {}): CatalogueAgent => ({
  id,
  display_name: id.toUpperCase(),
  integration_status,
  ...extra,
});
const found = (runtime: string): RuntimeRecord => ({ runtime, detection: { status: "found" } });

describe("badges", () => {
  it.each([
    ["not_integrated", true, "logged_in", "暂不支持"],
    ["not_integrated", false, undefined, "暂不支持"],
    ["integrated", true, "logged_out", "需登录"],
    ["integrated", false, "logged_out", "未检测到"],
    ["experimental", true, "unknown", "已就绪"],
    ["integrated", false, undefined, "未检测到"],
  ] as const)("%s found=%s login=%s → %s", (integration, isFound, login, badge) => {
    expect(badgeOf(integration, isFound, login)).toBe(badge);
  });

  it("takes found from the runtime record when there is one, else from the scan", () => {
    const rows = buildRows(
      [agent("claude"), agent("codex"), agent("kimi")],
      [found("claude"), { runtime: "codex", detection: { status: "missing" } }],
      [{ agent_id: "codex", status: "executable_found" }, { agent_id: "kimi", status: "executable_found" }],
      { kimi: "logged_out" },
    );
    expect(rows.map((r) => [r.id, r.badge])).toEqual([
      ["claude", "已就绪"],
      ["kimi", "需登录"],
      ["codex", "未检测到"],
    ]);
  });
});

describe("sorting and filters", () => {
  const rows = buildRows(
    [agent("devin", "not_integrated"), agent("zeta"), agent("gemini"), agent("codex"), agent("claude"), agent("alpha")],
    [found("devin"), found("gemini"), found("zeta"), found("alpha")],
    [],
    {},
  );
  it("puts supported found agents first, then missing, then unsupported; catalogue order, then name", () => {
    expect(rows.map((r) => r.id)).toEqual(["gemini", "alpha", "zeta", "claude", "codex", "devin"]);
  });
  it.each([
    ["available", "", ["gemini", "alpha", "zeta"]],
    ["missing", "", ["claude", "codex"]],
    ["all", "cod", ["codex"]],
    ["all", "DEV", ["devin"]],
  ] as const)("filter %s search %s", (filter, search, ids) => {
    expect(filterRows(rows, filter, search).map((r) => r.id)).toEqual(ids);
  });
  it("searches executable names", () => {
    const withExe = buildRows([agent("claude", "integrated", { executable_names: ["claude-code"] })], [], [], {});
    expect(filterRows(withExe, "all", "claude-code")).toHaveLength(1);
  });
});

describe("roles and mode", () => {
  const cap = (coordinator?: string, worker?: string, extra: Record<string, string> = {}) => ({
    ...(coordinator ? { coordinator: { status: coordinator } } : {}),
    ...(worker ? { worker: { status: worker } } : {}),
    ...Object.fromEntries(Object.entries(extra).map(([k, v]) => [k, { status: v }])),
  });
  it.each([
    ["supported capabilities", agent("a", "integrated", { capabilities: cap("supported", "supported") }), [], ["主控", "执行者"]],
    ["runtime roles when neither is supported", agent("a", "integrated", { capabilities: cap("unknown") }), ["executor"], ["执行者"]],
    ["an unsupported coordinator is never taken from the runtime", agent("a", "integrated", { capabilities: cap("unsupported") }), ["coordinator", "executor"], ["执行者"]],
    ["experimental gets every role not unsupported", agent("a", "experimental", { capabilities: cap(undefined, "unsupported") }), [], ["主控"]],
    ["driver pending has none", agent("a", "driver_pending", { capabilities: cap("supported") }), ["coordinator"], []],
  ])("%s", (_, a, roles, expected) => {
    expect(rolesOf(a, { runtime: "a", roles: roles as string[] })).toEqual(expected);
  });
  it.each([
    [agent("a", "integrated", { automatic_only: true }), "仅自动模式"],
    [agent("a", "experimental", { capabilities: cap(undefined, undefined, { pre_execution_approval: "supported" }) }), "自动 / 精细"],
    [agent("a", "integrated"), "自动模式"],
    [agent("a", "not_integrated"), null],
  ])("mode label %#", (a, label) => {
    expect(modeLabel(a)).toBe(label);
  });
});

describe("summary and updates", () => {
  it.each([
    [{ scanning: true, rescan: false }, "正在检测本机 Agent…"],
    [{ scanning: true, rescan: true }, "正在重新检测本机 Agent…"],
    [{ state: "outcome_unknown" }, "上次检测结果未知"],
    [{ state: "failed" }, "检测未完成"],
    [{ detected: false }, "目录共 5 个 Agent"],
    [{ detected: true }, "本机可用 2 / 5"],
    [{ detected: true, updates: 1 }, "本机可用 2 / 5 · 1 个可更新"],
  ] as const)("%j → %s", (input, line) => {
    expect(summaryLine({ scanning: false, rescan: false, state: null, detected: true, found: 2, total: 5, updates: 0, ...input })).toBe(line);
  });

  it("counts updates only for supported agents found after a detection", () => {
    const rows = buildRows([agent("claude"), agent("codex"), agent("devin", "not_integrated")], [found("claude"), found("devin")], [], {});
    const items = [
      { agent_id: "claude", update_available: true, latest_version: "2.0.0" },
      { agent_id: "codex", update_available: true, latest_version: "1.0.0", installed_version: "0.9.0" },
      { agent_id: "devin", update_available: true, latest_version: "1.0.0" },
    ];
    expect(updatesSummary(items, rows, true)).toEqual({ count: 1, names: ["CLAUDE"] });
    expect(updatesSummary(items, rows, false)).toEqual({ count: 1, names: ["CODEX"] });
  });
});

describe("install guides", () => {
  it("splits prerequisites into required parts and notes", () => {
    expect(splitPrerequisites("Node.js 18+；Git（官方未写最低版本）；CLI 其它前置条件官方未写明")).toEqual({
      required: ["Node.js 18+", "Git"],
      notes: ["Git（官方未写最低版本）", "CLI 其它前置条件官方未写明"],
    });
  });
  it("shows commands only for verified official guides of the platform", () => {
    const guides = [
      { platform: "linux", method: "npm", command: "npm i -g x", status: "verified", executes_remote_script: true },
      { platform: "any", method: "bridge", command: "x", status: "verified", source_kind: "community" },
      { platform: "windows", method: "ps", command: "iwr", status: "verified" },
      { platform: "linux", method: "script", command: "curl", status: "pending", administrator: "required" },
    ];
    expect(installGuides(guides, "linux").map((g) => [g.method, g.command, g.notice, g.facts])).toEqual([
      ["npm", "npm i -g x", null, ["会下载并执行远程脚本，运行前请先阅读官方说明。"]],
      ["bridge", null, "请按桥接项目说明自行安装。", []],
      ["script", null, "此方式尚未核实，不提供命令；请参考官方说明。", ["需要管理员权限"]],
    ]);
  });
});

describe("sign-in links", () => {
  it.each([
    ["https://accounts.google.com/o/oauth2/auth?x=1", true],
    ["http://accounts.google.com/", false],
    ["https://user:pw@accounts.google.com/", false],
    ["https://accounts.google.com/a b", false],
    ["javascript:alert(1)", false],
    ["", false],
  ])("%s opens: %s", (url, ok) => {
    expect(safeSignInUrl(url) !== null).toBe(ok);
  });
});

describe("update results", () => {
  it.each([
    [{ ok: true, installed_version: "v2.2.0" }, true, ["已更新到 v2.2.0"]],
    [{ ok: true }, true, ["已更新到最新版本"]],
    [{ ok: false, exit_code: 1, error: null }, false, ["更新命令执行失败，请查看输出或复制命令手动更新。", "退出码 1"]],
    [{ ok: false, error: "没有写入权限" }, false, ["没有写入权限"]],
  ])("%j", (result, ok, lines) => {
    expect(updateResultText(result)).toEqual({ ok, lines });
  });
});

describe("authMethodLabel", () => {
  it.each([
    ["subscription", "官方订阅登录"],
    ["api_key", "API Key"],
    ["device_code", "device_code"],
  ])("names %s as %s", (method, label) => expect(authMethodLabel(method)).toBe(label));
});
