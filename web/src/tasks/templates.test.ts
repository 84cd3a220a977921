import { describe, expect, it } from "vitest";
import { STARTERS, blankDefinition, newStep, problemKey, starterFields, starterMayApply, type Definition } from "./planDefinition";
import { copyName, copyNameProblem, copyTemplateBody, createTemplateBody, materializeBody, mergeTemplates, readRules, ruleProblem, updateTemplateBody } from "./templates";

function twoSteps(): Definition {
  const d = blankDefinition();
  d.name = "  复现  ";
  d.steps[0].requirements = { goal: " g ", work_scope: "s", deliverables: ["a", " ", ""], acceptance_criteria: ["c"] };
  d.steps.push({ ...newStep(2, d.roles[0].role_id), requirements: d.steps[0].requirements });
  return d;
}

describe("template requests", () => {
  it("a new template carries its id, a trimmed definition and no source; an update its expected version", () => {
    const d = twoSteps();
    const created = createTemplateBody("cmd-1", "template-x", d);
    expect(created).toMatchObject({ command_id: "cmd-1", template_id: "template-x", copied_from: null });
    expect(created.definition.name).toBe("复现");
    expect(created.definition.steps[0].requirements.deliverables).toEqual(["a"]);
    expect(updateTemplateBody("cmd-2", "7", d)).toMatchObject({ command_id: "cmd-2", expected_version: "7" });
  });

  it.each([
    ["", "请填写副本名称。"],
    ["   ", "请填写副本名称。"],
    ["论文复现 · 副本", null],
  ])("a copy named %j: %s", (name, problem) => {
    expect(copyNameProblem(name)).toBe(problem);
  });

  it("a copy is named after its source and sends the trimmed name", () => {
    expect(copyName("论文复现")).toBe("论文复现 · 副本");
    expect(copyTemplateBody("cmd", "3", "template-new", "  我的  ")).toEqual({ command_id: "cmd", expected_version: "3", new_template_id: "template-new", name: "我的" });
  });

  it("keeps the higher version of a template read twice", () => {
    const t = (version: string) => ({ template_id: "t", version, definition: blankDefinition() });
    expect(mergeTemplates([t("10")], [t("9")])[0].version).toBe("10");
    expect(mergeTemplates([t("9")], [t("10")])[0].version).toBe("10");
  });
});

describe("dispatch rules of a plan's steps", () => {
  const d = twoSteps();
  const [a, b] = d.steps.map((s) => s.step_id);
  const rule = { rule_id: "r1", version: "4" };

  it.each([
    ["rules not required", false, {}, false, null],
    ["a step without a rule", true, { [a]: rule }, false, "请为每个步骤选择派工规则，或勾选规则外例外。"],
    ["the exception ticked", true, { [a]: rule }, true, null],
    ["every step with a rule", true, { [a]: rule, [b]: rule }, false, null],
  ])("%s", (_, required, refs, exception, problem) => {
    expect(ruleProblem(required as boolean, d, refs, exception as boolean)).toBe(problem);
  });

  it.each([
    ["nothing chosen", false, {}, false, { command_id: "c", expected_version: "2" }],
    ["one rule, not required", false, { [a]: rule }, true, { command_id: "c", expected_version: "2", rule_refs: { [a]: rule } }],
    ["one rule and the exception", true, { [a]: rule }, true, { command_id: "c", expected_version: "2", rule_refs: { [a]: rule }, rule_exception: true }],
    ["every rule: no exception sent", true, { [a]: rule, [b]: rule }, true, { command_id: "c", expected_version: "2", rule_refs: { [a]: rule, [b]: rule } }],
  ])("materialise body: %s", (_, required, refs, exception, body) => {
    expect(materializeBody("c", "2", d, refs, required as boolean, exception as boolean)).toEqual(body);
  });

  it("reads the rule list", () => {
    expect(readRules({ items: [{ rule_id: "r1", version: 3, definition: { name: "主力" } }, { nope: true }] })).toEqual([{ rule_id: "r1", version: "3", name: "主力" }]);
  });
});

describe("activity starters", () => {
  const code = STARTERS.find((s) => s.id === "code")!;
  const idea = STARTERS.find((s) => s.id === "idea")!;

  it("fill the scope, deliverables and criteria of a task, two of each", () => {
    expect(STARTERS).toHaveLength(10);
    expect(starterFields(code)).toEqual({
      workScope: "按约定实现代码或原型，保留无关改动，完成受影响的调用与必要错误处理。",
      deliverables: "可用代码与必要使用说明\n对应版本的测试和检查记录",
      criteria: "约定入口与关键行为可用\n覆盖受影响的正常路径和错误条件",
    });
    expect(starterFields(null)).toEqual({ workScope: "", deliverables: "", criteria: "" });
  });

  it.each([
    ["a blank form", starterFields(null), null, true],
    ["what the last starter filled", starterFields(code), code, true],
    ["a form the user typed into", { ...starterFields(null), workScope: "只看 data/" }, null, false],
    ["a starter's text the user changed", { ...starterFields(code), criteria: "自己的标准" }, code, false],
    ["another starter's text", starterFields(idea), code, false],
  ])("may replace %s: %s", (_, current, last, may) => {
    expect(starterMayApply(current, last)).toBe(may);
  });
});

describe("where a definition's problem points", () => {
  it.each([
    [{ message: "", field: "name" }, "name"],
    [{ message: "", roleId: "role-1" }, "role:role-1"],
    [{ message: "", stepId: "step-1", field: "goal" }, "step-1:goal"],
    [{ message: "", stepId: "step-1" }, "step-1:title"],
  ])("%j → %s", (problem, key) => {
    expect(problemKey(problem)).toBe(key);
  });
});
