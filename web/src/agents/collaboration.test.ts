import { describe, expect, it } from "vitest";
import {
  NewestSave,
  allInstalled,
  isMember,
  modelIds,
  noneSelected,
  preferencesInput,
  readPreferences,
  setMemberField,
  switchMember,
  teamAgents,
  type TeamPreferences,
} from "./collaboration";

const member = (enabled: boolean) => ({ enabled, defaultModel: "", roleDescription: "" });
const installed = ["claude", "codex", "gemini"];

describe("members", () => {
  it("turning one agent off under all_installed keeps every other installed agent on", () => {
    const prefs: TeamPreferences = { mode: "all_installed", members: { codex: { enabled: true, defaultModel: "gpt-5", roleDescription: "" } } };
    const next = switchMember(prefs, "gemini", false, installed);
    expect(next.mode).toBe("selected");
    expect(Object.fromEntries(Object.entries(next.members).map(([id, m]) => [id, m.enabled]))).toEqual({ claude: true, codex: true, gemini: false });
    expect(next.members.codex.defaultModel).toBe("gpt-5");
  });
  it("turning one on under selected only touches that one", () => {
    const next = switchMember({ mode: "selected", members: {} }, "codex", true, installed);
    expect(next).toEqual({ mode: "selected", members: { codex: member(true) } });
  });
  it.each([
    [{ mode: "all_installed", members: {} }, "claude", true, true],
    [{ mode: "all_installed", members: {} }, "claude", false, false],
    [{ mode: "all_installed", members: { claude: member(false) } }, "claude", true, false],
    [{ mode: "selected", members: {} }, "claude", true, false],
    [{ mode: "selected", members: { claude: member(true) } }, "claude", true, true],
  ] as const)("member %#", (prefs, id, isInstalled, expected) => {
    expect(isMember(prefs as TeamPreferences, id, isInstalled)).toBe(expected);
  });
  it("全部接入 and 全部取消", () => {
    const all = allInstalled({ mode: "selected", members: { claude: member(false) } }, installed);
    expect(all.mode).toBe("all_installed");
    expect(Object.values(all.members).every((m) => m.enabled)).toBe(true);
    const none = noneSelected(all, ["kimi"]);
    expect(none.mode).toBe("selected");
    expect(Object.keys(none.members).sort()).toEqual(["claude", "codex", "gemini", "kimi"]);
    expect(Object.values(none.members).some((m) => m.enabled)).toBe(false);
  });
});

describe("the wire form", () => {
  it("saves a role of 501 characters with 500 and trims models to text or null", () => {
    let prefs: TeamPreferences = { mode: "selected", members: { codex: member(true) } };
    prefs = setMemberField(prefs, "codex", "roleDescription", `  ${"审".repeat(501)}  `);
    prefs = setMemberField(prefs, "codex", "defaultModel", "   ");
    const sent = preferencesInput(prefs).members.codex;
    expect(Array.from(sent.role_description ?? "")).toHaveLength(500);
    expect(sent.default_model).toBeNull();
  });
  it.each([
    [{}, "selected"],
    [{ mode: "all_installed" }, "all_installed"],
    [{ preferences: { mode: "all_installed" } }, "all_installed"],
    [{ mode: "bogus" }, "selected"],
  ])("reads %j as %s", (reply, mode) => {
    expect(readPreferences(reply).mode).toBe(mode);
  });
});

describe("the agent list", () => {
  it("lists catalogue agents and unknown runtimes, installed first, then by integration", () => {
    const agents = teamAgents(
      [
        { id: "devin", display_name: "Devin", integration_status: "not_integrated" },
        { id: "kimi", display_name: "Kimi", integration_status: "experimental" },
        { id: "claude", display_name: "Claude", integration_status: "integrated" },
      ],
      [{ runtime: "aider", display_name: "Aider", integration_status: "integrated", detection: { status: "found" } }],
      [{ agent_id: "devin", status: "executable_found" }, { agent_id: "kimi", status: "executable_found" }],
    );
    expect(agents.map((a) => a.id)).toEqual(["aider", "kimi", "devin", "claude"]);
  });
});

describe("model lists", () => {
  it.each([
    [{ models: ["a", { id: "b" }, { name: "no id" }, "a"] }, ["a", "b"]],
    [{ items: [{ id: "c" }] }, ["c"]],
    [["d"], ["d"]],
    [null, []],
  ])("%j → %j", (reply, ids) => expect(modelIds(reply)).toEqual(ids));
});

describe("newest save", () => {
  it("counts only the latest reply", () => {
    const saves = new NewestSave();
    const first = saves.start();
    const second = saves.start();
    expect([saves.counts(first), saves.counts(second)]).toEqual([false, true]);
  });
});
