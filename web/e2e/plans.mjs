// Plans and templates against the stand-in, under the exact content policy:
// a two-step plan is written once and materialised; a materialise whose
// connection drops is resent with the same command ids and creates its tasks
// once; a template is created, meets a version conflict on update and is
// saved on the latest version, its typed name kept through a focus and a
// double-clicked save written once; a copy whose connection drops is resent
// as it was; toasts leave the rows' buttons in reach.

import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("plans");
const standin = await startStandin();
const browser = await launchBrowser();

const posts = (pattern) => standin.requests().filter((r) => r.method === "POST" && pattern.test(r.path));

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  check.ok(await openFromNavigation(page, /^任务中心/, "任务中心"), "the task centre opens");
  await page.getByRole("tab", { name: "计划与模板" }).click();
  check.ok(await shows(page.getByText("论文复现")), "the built-in template is listed");

  await page.getByRole("button", { name: "新建计划" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("名称", { exact: true }).fill("两步计划");
  await dialog.getByRole("button", { name: "添加步骤" }).click();
  for (const [title, goal] of [["步骤 1", "整理数据"], ["步骤 2", "训练模型"]]) {
    await dialog.getByLabel(`${title} 的目标`).fill(goal);
    await dialog.getByLabel(`${title} 的工作范围`).fill("data/");
    await dialog.getByLabel(`${title} 的交付内容`).fill("结果");
    await dialog.getByLabel(`${title} 的完成标准`).fill("可复查");
  }
  await dialog.getByRole("group", { name: "步骤 2 的验收依赖" }).getByLabel("步骤 1").check();
  await dialog.getByLabel("步骤 1 的模型").selectOption("explicit");
  await dialog.getByRole("button", { name: "下一步：分配助手" }).click();
  check.ok(await shows(dialog.getByText("请填写“步骤 1”的指定模型名称，或改为沿用原生选择。")), "an explicit model needs its name");
  await dialog.getByLabel("步骤 1 的指定模型名称").fill("claude-opus-4");
  await screenshot(page, "plan-editor");
  await dialog.getByRole("button", { name: "下一步：分配助手" }).click();
  await dialog.getByLabel("协作助手 的实例").selectOption({ index: 1 });
  check.ok(await shows(dialog.getByText(/^实例模型：/)), "the bound instance's native model is read");

  await setFaults(standin, { plans_drop_materialize: true });
  await dialog.getByRole("button", { name: "创建 2 项任务" }).click();
  check.ok(await shows(dialog.getByText("尚未确认请求结果")), "a dropped materialise leaves the outcome uncertain");
  await setFaults(standin, { plans_drop_materialize: false });
  await dialog.getByRole("button", { name: "重试原请求" }).click();
  check.ok(await shows(page.getByText("已创建 2 项任务，尚未派发")), "the retry is answered");
  const writes = posts(/\/projects\/[^/]+\/plans$/);
  const materialises = posts(/\/plans\/[^/]+\/materialize$/);
  const written = writes.length > 0 ? JSON.parse(writes[0].body) : null;
  check.ok(written?.definition.steps[0].execution.model.id === "claude-opus-4", "the explicit model is written with the plan");
  check.ok(writes.length === 1, "the plan was written once", `${writes.length} writes`);
  check.ok(materialises.length >= 2 && materialises.every((m) => m.body === materialises[0].body), "the materialise was resent as it was", `${materialises.length}`);
  check.ok(await shows(page.getByText("整理数据")), "the new tasks are listed");

  // The dropped connection marked the service unreachable; checking again brings it back.
  const recheck = page.getByRole("button", { name: "重新检查", exact: true });
  if (await shows(recheck, 3000)) await recheck.click();

  // A materialise refused after the plan was written: the next attempt writes the same plan's next version, never a second plan.
  await page.getByRole("tab", { name: "计划与模板" }).click();
  await page.getByRole("button", { name: "新建计划" }).click();
  const second = page.getByRole("dialog");
  await second.getByLabel("名称", { exact: true }).fill("一步计划");
  for (const [field, value] of [["目标", "核对图表"], ["工作范围", "figures/"], ["交付内容", "核对记录"], ["完成标准", "无遗漏"]]) await second.getByLabel(`步骤 1 的${field}`).fill(value);
  await second.getByRole("button", { name: "下一步：分配助手" }).click();
  await second.getByLabel("协作助手 的实例").selectOption({ index: 1 });
  const planWrites = () => standin.requests().filter((r) => (r.method === "POST" && /\/projects\/[^/]+\/plans$/.test(r.path)) || (r.method === "PUT" && /\/plans\/[^/]+$/.test(r.path)));
  const writesBefore = planWrites().length;
  await setFaults(standin, { plans_refuse_materialize: true });
  await second.getByRole("button", { name: "创建 1 项任务" }).click();
  check.ok(await shows(second.getByText("计划当前不能生成任务。")), "a refused materialise is told in the editor");
  await setFaults(standin, { plans_refuse_materialize: false });
  await second.getByRole("button", { name: "创建 1 项任务" }).click();
  check.ok(await shows(page.getByText("已创建 1 项任务，尚未派发")), "the second attempt creates the task");
  const secondWrites = planWrites().slice(writesBefore);
  const createdPlan = secondWrites[0] ? bodyOf(secondWrites[0]).plan_id : null;
  check.ok(
    secondWrites.length === 2 && secondWrites[0].method === "POST" && secondWrites[1].method === "PUT" && secondWrites[1].path.endsWith(`/plans/${createdPlan}`),
    "the plan is created once, then its next version is written",
    secondWrites.map((r) => `${r.method} ${r.path}`).join(", "),
  );

  // A new template.
  await page.getByRole("tab", { name: "计划与模板" }).click();
  await page.getByRole("button", { name: "新建模板" }).click();
  const editor = page.getByRole("dialog");
  await typedTextSurvives(check, editor.getByLabel("名称", { exact: true }), "清洗模板", () => pushes.focus(page), "a focus");
  await editor.getByRole("button", { name: "保存模板" }).click();
  check.ok(await shows(editor.getByText("请补全“步骤 1”的目标。")), "an incomplete template names its first gap");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "步骤 1 的目标", null, { timeout: 5000 }).catch(() => null);
  check.ok((await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "步骤 1 的目标", "the field of the first gap is focused");
  await editor.getByLabel("步骤 1 的目标").fill("清洗数据");
  await editor.getByLabel("步骤 1 的工作范围").fill("data/");
  await editor.getByLabel("步骤 1 的交付内容").fill("清洗脚本\n\n  ");
  await editor.getByLabel("步骤 1 的完成标准").fill("缺失值有记录");
  await writesOnce(check, "saving a template", editor.getByRole("button", { name: "保存模板" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/templates")),
    settled: () => shows(page.getByText("模板“清洗模板” v1 已保存")),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByText("模板“清洗模板” v1 已保存")), "the template is saved");
  const created = posts(/\/templates$/).map((r) => JSON.parse(r.body));
  check.ok(
    created.length === 1 && /^template-[0-9a-f-]{36}$/.test(created[0].template_id) && created[0].copied_from === null && created[0].definition.steps[0].requirements.deliverables.length === 1,
    "the new template carries its own id, no source and trimmed lists",
    JSON.stringify(created[0] ?? null).slice(0, 200),
  );
  const templateId = created[0]?.template_id;

  // Another page saves a version first: the update meets a conflict, shows the latest and keeps the form.
  await page.getByRole("button", { name: "编辑模板 清洗模板" }).click();
  await editor.getByLabel("用途说明").fill("每周数据清洗");
  const touched = await fetch(`${standin.origin}/api/v1/_standin/templates/${templateId}/touch`, { method: "POST", headers: { authorization: `Bearer ${standin.token}` } });
  check.ok(touched.ok, "the stand-in saved a version elsewhere", String(touched.status));
  await editor.getByRole("button", { name: "保存模板" }).click();
  check.ok(await shows(editor.getByText("最新模板 v2 · 清洗模板")), "a version conflict shows the latest template");
  await screenshot(page, "template-conflict");
  await editor.getByRole("button", { name: "保留当前编辑" }).click();
  check.ok((await editor.getByLabel("用途说明").inputValue()) === "每周数据清洗", "the form is kept");
  await editor.getByRole("button", { name: "保存模板" }).click();
  check.ok(await shows(page.getByText("模板“清洗模板” v3 已保存")), "the update is saved on the latest version");
  const updates = standin.requests().filter((r) => r.method === "PUT" && r.path.endsWith(`/templates/${templateId}`)).map((r) => JSON.parse(r.body));
  check.ok(updates.length === 2 && updates[0].expected_version === "1" && updates[1].expected_version === "2" && updates[0].command_id !== updates[1].command_id, "the second update expects the latest version", JSON.stringify(updates.map((u) => u.expected_version)));

  // Copying the built-in starting point: the name is required; a dropped copy is resent unchanged.
  await page.getByRole("button", { name: "复制模板 论文复现" }).click();
  const copyDialog = page.getByRole("dialog");
  check.ok((await copyDialog.getByLabel("副本名称").inputValue()) === "论文复现 · 副本", "the copy is named after its source");
  await copyDialog.getByLabel("副本名称").fill("   ");
  await copyDialog.getByRole("button", { name: "复制", exact: true }).click();
  check.ok(await shows(copyDialog.getByText("请填写副本名称。")), "an empty name is refused");
  await copyDialog.getByLabel("副本名称").fill("我的复现");
  await setFaults(standin, { plans_drop_template_copy: true });
  await copyDialog.getByRole("button", { name: "复制", exact: true }).click();
  check.ok(await shows(copyDialog.getByText("尚未确认请求结果")), "a dropped copy leaves the outcome uncertain");
  await setFaults(standin, { plans_drop_template_copy: false });
  await copyDialog.getByRole("button", { name: "重试原请求" }).click();
  check.ok(await shows(page.getByText("模板“我的复现” v1 已保存")), "the retried copy is answered");
  const copies = posts(/\/templates\/template-builtin-repro\/copy$/);
  const firstCopy = copies.length > 0 ? JSON.parse(copies[0].body) : {};
  check.ok(copies.length >= 2 && copies.every((c) => c.body === copies[0].body) && firstCopy.name === "我的复现" && firstCopy.expected_version === "1" && /^template-/.test(firstCopy.new_template_id), "the copy was resent as it was", `${copies.length}`);
  check.ok(await shows(page.getByRole("button", { name: "编辑模板 我的复现" })), "the copy is listed as a personal template");
  check.ok(await page.getByRole("button", { name: "编辑模板 论文复现" }).count() === 0, "the built-in starting point cannot be edited");
  // The saved-copy toast leaves the rows' buttons in reach, the new row's among them.
  const rowsClear = await page.evaluate(() => {
    const boxes = (selector) => [...document.querySelectorAll(selector)].map((e) => e.getBoundingClientRect()).filter((b) => b.width > 0 && b.height > 0);
    const buttons = boxes('section[aria-label="计划"] button, section[aria-label="模板"] button').filter((b) => b.top < window.innerHeight && b.bottom > 0);
    const toasts = boxes("[data-toast-id]");
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const under = (b) => toasts.some((t) => b.top < t.bottom && t.top < b.bottom);
    return { toasts: toasts.length, rowsUnder: buttons.filter(under).length, covered: buttons.filter((b) => toasts.some((t) => meet(b, t))).length };
  });
  check.ok(rowsClear.toasts > 0 && rowsClear.rowsUnder > 0 && rowsClear.covered === 0, "no toast lies over the buttons of the rows beside it", JSON.stringify(rowsClear));
  await screenshot(page, "templates");

  // A copy whose connection drops, with the page reloaded and the same copy asked for again, goes
  // out as it was sent: one template is made.
  await setFaults(standin, { plans_drop_template_copy: true });
  await page.getByRole("button", { name: "复制模板 论文复现" }).click();
  await copyDialog.getByLabel("副本名称").fill("组会复现");
  await copyDialog.getByRole("button", { name: "复制", exact: true }).click();
  check.ok(await shows(copyDialog.getByText("尚未确认请求结果")), "a second dropped copy is uncertain");
  await setFaults(standin, { plans_drop_template_copy: false });
  await page.reload();
  check.ok(await openFromNavigation(page, /^任务中心/, "任务中心"), "the task centre opens after the reload");
  await page.getByRole("tab", { name: "计划与模板" }).click();
  await page.getByRole("button", { name: "复制模板 论文复现" }).click();
  await copyDialog.getByLabel("副本名称").fill("组会复现");
  await copyDialog.getByRole("button", { name: "复制", exact: true }).click();
  check.ok(await shows(page.getByText("模板“组会复现” v1 已保存")), "the copy asked for again is answered");
  const again = posts(/\/templates\/template-builtin-repro\/copy$/).map((c) => JSON.parse(c.body)).filter((c) => c.name === "组会复现");
  check.ok(again.length >= 2 && again.every((c) => c.command_id === again[0].command_id && c.new_template_id === again[0].new_template_id), "after the reload the copy keeps its command id and template id", `${again.length}`);
  check.ok((await page.getByRole("button", { name: "编辑模板 组会复现" }).count()) === 1, "one copy is listed");

  // Another tab and back: the search is where it was left.
  await page.getByRole("textbox", { name: "搜索计划与模板" }).fill("复现");
  await page.getByRole("tab", { name: "全部任务与运行" }).click();
  check.ok(await shows(page.getByRole("textbox", { name: "搜索任务" })), "the task list is shown");
  await page.getByRole("tab", { name: "计划与模板" }).click();
  check.ok((await page.getByRole("textbox", { name: "搜索计划与模板" }).inputValue()) === "复现", "the plans tab keeps its search across tabs");
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
