import { describe, expect, it } from "vitest";
import {
  clampParallelLimit,
  coordinatorCandidates,
  emptyPresetForm,
  formFromPreset,
  presetInput,
  setMemberEnabled,
  toggleRoleTag,
} from "./teamRules";

describe("team preset rules", () => {
  it.each([
    [40, 32],
    [undefined, 3],
    [null, 3],
    [0, 1],
    ["5", 5],
    [2.6, 3],
  ])("a stored parallel limit of %j is %s", (stored, shown) => {
    expect(clampParallelLimit(stored)).toBe(shown);
  });

  it("reads and writes a preset within the limits", () => {
    const form = formFromPreset({
      id: "p",
      name: "研究组",
      description: "",
      coordinator_runtime: null,
      coordinator_model: null,
      parallel_limit: 40,
      members: { codex: { enabled: true, role_description: "x".repeat(600), default_model: "" } },
    });
    expect(form.parallelLimit).toBe(32);
    expect(form.members.codex.roleDescription).toHaveLength(500);
    expect(presetInput(form)).toMatchObject({
      parallel_limit: 32,
      description: null,
      mode: "selected",
      members: { codex: { enabled: true, default_model: null, role_description: "x".repeat(500) } },
    });
  });

  it.each([
    ["", "代码审查", "代码审查"],
    ["后端开发", "代码审查", "后端开发、代码审查"],
    ["后端开发、代码审查", "后端开发", "代码审查"],
    ["y".repeat(499), "实验分析", "y".repeat(499) + "、"],
  ])("role %j with tag %s", (role, tag, next) => {
    expect(toggleRoleTag(role, tag)).toBe(next);
  });

  it("turning one member off under all installed selects every installed agent but that one", () => {
    const form = { ...emptyPresetForm(), mode: "all_installed" as const };
    const next = setMemberEnabled(form, "codex", false, ["claude", "codex", "kimi"]);
    expect(next.mode).toBe("selected");
    expect(Object.fromEntries(Object.entries(next.members).map(([id, m]) => [id, m.enabled]))).toEqual({
      claude: true,
      codex: false,
      kimi: true,
    });
    expect(setMemberEnabled(form, "kimi", true, ["kimi"]).mode).toBe("all_installed");
  });

  it("orders coordinators and lists the unready apart", () => {
    const agent = (id: string, installed = true, supported = true) => ({ id, name: id, installed, supported, coordinator: true });
    const { ready, more } = coordinatorCandidates([agent("gemini"), agent("zzz"), agent("codex"), agent("claude", false), agent("kimi", true, false)]);
    expect(ready.map((a) => a.id)).toEqual(["codex", "gemini", "zzz"]);
    expect(more.map((a) => a.id)).toEqual(["claude", "kimi"]);
  });
});
