// The conversation's right-hand work area against the stand-in: a layout
// request opens a panel and is marked handled, the pane modes change how the
// area shares the window, the chosen mode survives a reload, and "focus"
// hides the area again.

import { checker, launchBrowser, startStandin } from "./lib/standin.mjs";
import { openWorkbench, policyContext, screenshot, shows, violations } from "./lib/policy.mjs";

const check = checker("work_area");
const standin = await startStandin();
const browser = await launchBrowser();

const request = (page, layout) =>
  page.evaluate((layout) => {
    const event = new CustomEvent("tessoric:workspace-layout", { detail: layout, cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  }, layout);

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  const area = page.getByRole("complementary", { name: "右侧工作区" });

  check.ok(await request(page, "browser"), "a panel request is marked handled");
  check.ok(await shows(area), "the work area opens");
  check.ok(await shows(area.getByRole("tab", { name: "浏览器", selected: true })), "on the requested panel");
  check.ok(!(await request(page, "summary")), "a request the area does not know is left to others");

  await area.getByRole("button", { name: "左右分屏" }).click();
  check.ok((await area.getAttribute("data-pane-mode")) === "split", "the split mode is taken");
  await screenshot(page, "work-area-split");
  await page.reload();
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  await request(page, "browser");
  check.ok((await area.getAttribute("data-pane-mode")) === "split", "the mode survives a reload");

  await request(page, "focus");
  check.ok(await area.isHidden(), "focus hides the area");
  await page.evaluate(() => window.dispatchEvent(new Event("tessoric:toggle-context-panel")));
  check.ok(await shows(area), "the toggle shows it again");

  await request(page, "tasks");
  check.ok(await shows(area.getByRole("list", { name: "任务列表" }), 15000), "the tasks panel lists the project's tasks");
  await area.getByRole("list", { name: "任务列表" }).getByRole("button").first().click();
  check.ok(await shows(area.getByRole("button", { name: /关闭|返回/ }).first()), "an opened task takes the list's place");
  await screenshot(page, "work-area-tasks");

  const seen = await violations(page);
  check.ok(seen.length === 0, "no policy violation", seen.join("; "));
} finally {
  await browser.close();
  await standin.stop();
}
check.finish();
