// Plans against the stand-in, under the exact content policy: a two-step
// plan is written once and materialised; a materialise whose connection
// drops is resent with the same command ids and creates its tasks once.

import { checker, launchBrowser, startStandin } from "./lib/standin.mjs";
import { openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, violations } from "./lib/policy.mjs";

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
  await screenshot(page, "plan-editor");
  await dialog.getByRole("button", { name: "下一步：分配助手" }).click();
  await dialog.getByLabel("协作助手 的实例").selectOption({ index: 1 });

  await setFaults(standin, { plans_drop_materialize: true });
  await dialog.getByRole("button", { name: "创建 2 项任务" }).click();
  check.ok(await shows(dialog.getByText("尚未确认请求结果")), "a dropped materialise leaves the outcome uncertain");
  await setFaults(standin, { plans_drop_materialize: false });
  await dialog.getByRole("button", { name: "重试原请求" }).click();
  check.ok(await shows(page.getByText("已创建 2 项任务，尚未派发")), "the retry is answered");
  const writes = posts(/\/projects\/[^/]+\/plans$/);
  const materialises = posts(/\/plans\/[^/]+\/materialize$/);
  check.ok(writes.length === 1, "the plan was written once", `${writes.length} writes`);
  check.ok(materialises.length >= 2 && materialises.every((m) => m.body === materialises[0].body), "the materialise was resent as it was", `${materialises.length}`);
  check.ok(await shows(page.getByText("整理数据")), "the new tasks are listed");
  const seen = await violations(page);
  check.ok(seen.length === 0, "no policy violation", seen.join("; "));
} finally {
  await browser.close();
  await standin.stop();
}
check.finish();
