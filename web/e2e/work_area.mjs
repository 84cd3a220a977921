// The conversation's right-hand work area against the stand-in: a layout
// request opens a panel and is marked handled, the pane modes change how the
// area shares the window, the chosen mode survives a reload, and "focus"
// hides the area again; the open area survives a visit to other screens; at
// its narrowest every panel tab is in view.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openFromNavigation, openWorkbench, policyContext, requestLayout, screenshot, shows } from "./lib/policy.mjs";

const check = checker("work_area");
const standin = await startStandin();
const browser = await launchBrowser();

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  const area = page.getByRole("complementary", { name: "右侧工作区" });

  check.ok(await requestLayout(page, "browser"), "a panel request is marked handled");
  check.ok(await shows(area), "the work area opens");
  check.ok(await shows(area.getByRole("tab", { name: "浏览器", selected: true })), "on the requested panel");
  check.ok(!(await requestLayout(page, "summary")), "a request the area does not know is left to others");

  await area.getByRole("button", { name: "左右分屏" }).click();
  check.ok((await area.getAttribute("data-pane-mode")) === "split", "the split mode is taken");
  await screenshot(page, "work-area-split");
  await page.reload();
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  await requestLayout(page, "browser");
  check.ok((await area.getAttribute("data-pane-mode")) === "split", "the mode survives a reload");

  await requestLayout(page, "focus");
  check.ok(await area.isHidden(), "focus hides the area");
  await page.evaluate(() => window.dispatchEvent(new Event("tessoric:toggle-context-panel")));
  check.ok(await shows(area), "the toggle shows it again");

  // The open area survives a round trip through settings and through another screen.
  await page.keyboard.press("Control+,");
  await page.getByRole("tab", { name: "系统与数据" }).waitFor({ timeout: 10000 });
  await page.getByRole("button", { name: "返回", exact: true }).click();
  check.ok(await shows(area), "the area is still open after settings");
  await openFromNavigation(page, "资源库", "资源库");
  await page.getByRole("button", { name: "返回对话" }).click();
  check.ok(await shows(area), "the area is still open after the resource library");

  await requestLayout(page, "tasks");
  check.ok(await shows(area.getByRole("list", { name: "任务列表" }), 15000), "the tasks panel lists the project's tasks");
  await area.getByRole("list", { name: "任务列表" }).getByRole("button").first().click();
  check.ok(await shows(area.getByRole("button", { name: /关闭|返回/ }).first()), "an opened task takes the list's place");
  await screenshot(page, "work-area-tasks");

  // With nothing pinned, the materials panel offers the project's latest published versions.
  await requestLayout(page, "materials");
  const offered = area.getByRole("region", { name: "可固定的资料版本" });
  check.ok(await shows(offered, 15000), "the materials panel offers published versions to pin");
  await offered.getByRole("button").first().click();
  check.ok(await shows(area.getByRole("region", { name: "固定资料版本" })), "a pressed version is pinned in the panel");
  await screenshot(page, "work-area-materials");

  // At the narrowest width every panel tab is in view, and a click on its
  // middle reaches the tab itself (no tab behind a scrolled edge or a scrollbar).
  await area.getByRole("button", { name: "停靠布局" }).click();
  const separator = page.getByRole("separator", { name: "调整右侧栏宽度" });
  while (Number(await separator.getAttribute("aria-valuenow")) > 280) await separator.press("ArrowRight");
  const strip = area.getByRole("tablist", { name: "工作区面板" });
  const names = await strip.getByRole("tab").allTextContents();
  check.ok(names.length >= 8, "the strip offers every panel", names.join(" "));
  const bounds = await area.boundingBox();
  const unreachable = [];
  for (const name of names) {
    const tab = strip.getByRole("tab", { name, exact: true });
    const box = await tab.boundingBox();
    const hit = await tab.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
    });
    if (!box || box.x < bounds.x || box.x + box.width > bounds.x + bounds.width || !hit) unreachable.push(name);
  }
  check.ok(unreachable.length === 0, "at the narrowest width every tab is in view and takes a click", unreachable.join(" "));
  await strip.getByRole("tab", { name: "阅读", exact: true }).click();
  check.ok(await shows(strip.getByRole("tab", { name: "阅读", selected: true })), "the last tab is chosen by a click");
  await strip.getByRole("tab", { name: "阅读", exact: true }).press("Home");
  check.ok(await shows(strip.getByRole("tab", { name: names[0], selected: true })), "Home goes to the first tab");
  await strip.getByRole("tab", { name: names[0], exact: true }).press("End");
  check.ok(await shows(strip.getByRole("tab", { name: names.at(-1), selected: true })), "End goes to the last tab");
  await screenshot(page, "work-area-narrow");

  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
