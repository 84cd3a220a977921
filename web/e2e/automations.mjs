// The automations screen against the stand-in, under the exact content
// policy: the demo list, a weekly automation on Sunday and Monday sent with
// the Monday-first day list (its typed prompt kept through a focus, a double
// click creating it once), a create whose reply was lost then saved changed
// making one automation, a toggle the service refuses rolled back, a
// double-clicked "立即运行" that starts one run, and screenshots in light and dark.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { pageWrites, pushes, scrollToToastCorner, toastsOverAtWidths, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("automations");
const standin = await startStandin();
const browser = await launchBrowser();

async function openAutomations(page) {
  await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: /^自动化/ }).first().click();
  return shows(page.getByRole("heading", { name: "自动化工作台" }), 15000);
}

try {
  await inBothSchemes(browser, standin, check, "automations", async (page, colorScheme) => {
    check.ok(await openAutomations(page), `${colorScheme}: the automations route opens`);
    check.ok(await shows(page.getByText("每日项目巡检")), `${colorScheme}: the demo automations are listed`);
    await page.getByRole("button", { name: "运行记录（2）" }).click();
    await shows(page.getByText("主控未能启动：没有可用的额度。"));
  });

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openAutomations(page);

  // A weekly automation on Sunday and Monday.
  await page.getByRole("button", { name: "新建自动化" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("任务名称").fill("周末复盘");
  await dialog.getByLabel("触发方式").selectOption("weekly");
  await dialog.getByLabel("周日").check();
  await typedTextSurvives(check, dialog.getByLabel("提示词"), "汇总本周进展。", () => pushes.focus(page), "a focus");
  check.ok(await shows(dialog.getByText("每周一、日 09:00")), "the preview shows Monday and Sunday");
  await screenshot(page, "automations-form");
  await writesOnce(check, "creating an automation", dialog.getByRole("button", { name: "创建任务" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path === "/api/v1/automations"),
    settled: () => shows(page.getByText("已创建自动化任务「周末复盘」")),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByText("已创建自动化任务「周末复盘」")), "creation is confirmed");
  check.ok(
    await shows(page.getByRole("listitem").filter({ hasText: "周末复盘" }).getByText("每周一、日 09:00")),
    "the new card shows the schedule it was created with",
  );
  const created = standin.requests().find((r) => r.method === "POST" && r.path === "/api/v1/automations");
  const schedule = created?.body ? JSON.parse(created.body).schedule : null;
  check.ok(
    JSON.stringify(schedule) === JSON.stringify({ kind: "weekly", days: [1, 0], time: "09:00" }),
    "the schedule is sent with the days 1,0",
    JSON.stringify(schedule),
  );

  // Enter pressed twice in the form while the create is on its way creates one automation.
  await setFaults(standin, { automations_write_ms: 600 });
  await page.getByRole("button", { name: "新建自动化" }).click();
  await dialog.getByLabel("任务名称").fill("回车两次");
  await dialog.getByLabel("提示词").fill("只建一次。");
  const creates = pageWrites((r) => r.method === "POST" && r.path === "/api/v1/automations");
  const createsBefore = creates().length;
  await dialog.getByLabel("任务名称").press("Enter");
  await dialog.getByLabel("任务名称").press("Enter").catch(() => undefined);
  check.ok(await shows(page.getByText("已创建自动化任务「回车两次」")), "the create by Enter is confirmed");
  check.ok(creates().length - createsBefore === 1, "Enter twice creates once", `${creates().length - createsBefore} creates`);
  await setFaults(standin, { automations_write_ms: 0 });

  // A create the service carried out but whose reply was lost, then the form changed and saved: the
  // first create is sent again as it was, and the change goes onto the automation it made.
  await setFaults(standin, { automations_drop_create: true });
  await page.getByRole("button", { name: "新建自动化" }).click();
  await dialog.getByLabel("任务名称").fill("断线后改写");
  await dialog.getByLabel("提示词").fill("第一版。");
  const rewrites = pageWrites((r) => (r.method === "POST" && r.path === "/api/v1/automations") || r.method === "PUT");
  const rewritesBefore = rewrites().length;
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(dialog.getByText(/无法连接本地服务/)), "a create whose reply was lost keeps the form with the failure");
  await setFaults(standin, { automations_drop_create: false });
  // The lost reply marked the workbench disconnected, and its banner lies under the dialog: saving
  // sends nothing until the dialog's own check brings the connection back.
  await dialog.getByLabel("提示词").fill("第二版。");
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(dialog.getByText("本地服务未连接，连接恢复后即可保存自动化任务。")), "a save while disconnected is refused in the dialog");
  check.ok(rewrites().length - rewritesBefore === 1, "nothing is sent while disconnected", String(rewrites().length - rewritesBefore));
  await screenshot(page, "automations-form-disconnected");
  await dialog.getByRole("button", { name: "重新检查连接" }).click();
  check.ok(await until(async () => (await dialog.getByText("连接已中断，输入已保留。").count()) === 0), "the dialog's check brings the connection back");
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(page.getByText("已创建自动化任务「断线后改写」", { exact: true })), "the changed form is confirmed as created");
  const rewritten = rewrites().slice(rewritesBefore);
  const posts = rewritten.filter((r) => r.method === "POST");
  const detail = rewritten.map((r) => `${r.method} ${r.path} ${r.command}`).join(", ");
  check.ok(posts.length === 2 && posts[1].command === posts[0].command && posts[1].body === posts[0].body, "the lost create is sent again with its command id and body", detail);
  check.ok(rewritten.length === 3 && rewritten[2].method === "PUT" && JSON.parse(rewritten[2].body).prompt === "第二版。", "the change goes onto the automation it made", detail);
  // The lost reply marked the workbench disconnected: checking again brings it back and reads the list anew.
  const banner = page.getByText("本地服务连接中断；恢复连接后再提交决定。");
  if (await shows(banner, 3000)) await page.getByRole("button", { name: "重新检查", exact: true }).first().click();
  check.ok(await until(async () => !(await banner.isVisible())), "after the lost reply, the workbench is connected again");
  const listed = page.getByRole("list", { name: "自动化任务" }).getByRole("listitem").filter({ hasText: "断线后改写" });
  check.ok(await shows(listed.first()), "the automation is listed");
  check.ok((await listed.count()) === 1, "one automation is listed for it", String(await listed.count()));

  // The same with the dialog closed after the lost reply and opened again once connected: the typed form
  // comes back, and saving it changed still makes one automation. The create sent again is answered
  // without its automation, which the list read again shows.
  await setFaults(standin, { automations_drop_create: true });
  const reopenWritesBefore = rewrites().length;
  await page.getByRole("button", { name: "新建自动化" }).click();
  await dialog.getByLabel("任务名称").fill("关闭后再开");
  await dialog.getByLabel("提示词").fill("第一版。");
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(dialog.getByText(/无法连接本地服务/)), "a create whose reply was lost, before the dialog is closed");
  await setFaults(standin, { automations_drop_create: false, automations_bare_repeat: true });
  await dialog.getByLabel("提示词").fill("第二版。");
  await dialog.getByRole("button", { name: "取消" }).click();
  if (await shows(banner, 3000)) await page.getByRole("button", { name: "重新检查", exact: true }).first().click();
  const openAgain = page.getByRole("button", { name: "新建自动化" });
  check.ok(await until(async () => await openAgain.isEnabled()), "connected again after closing the dialog");
  await openAgain.click();
  check.ok((await dialog.getByLabel("提示词").inputValue()) === "第二版。", "the dialog opened again holds the typed form", await dialog.getByLabel("提示词").inputValue());
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(page.getByText("已创建自动化任务「关闭后再开」", { exact: true })), "the form opened again is confirmed as created");
  const reopened = page.getByRole("list", { name: "自动化任务" }).getByRole("listitem").filter({ hasText: "关闭后再开" });
  check.ok(await shows(reopened.first()), "the automation is listed");
  check.ok((await reopened.count()) === 1, "one automation is listed for the form closed and opened again", String(await reopened.count()));
  const reopenWrites = rewrites().slice(reopenWritesBefore);
  check.ok(
    reopenWrites.length === 3 && reopenWrites[2].method === "PUT" && /^\/api\/v1\/automations\/auto-/.test(reopenWrites[2].path) && JSON.parse(reopenWrites[2].body).prompt === "第二版。",
    "the change goes onto the automation the list read again shows",
    reopenWrites.map((r) => `${r.method} ${r.path}`).join(", "),
  );
  await setFaults(standin, { automations_bare_repeat: false });

  // A toggle the service refuses goes back.
  await setFaults(standin, { automations_fail_toggle: true });
  const toggle = page.getByRole("switch", { name: "启用「每日项目巡检」" });
  const before = await toggle.getAttribute("aria-checked");
  await toggle.click();
  check.ok(await shows(page.getByText("调度器暂时不可用，请稍后再试。")), "the refusal is shown");
  check.ok((await toggle.getAttribute("aria-checked")) === before, "the toggle is rolled back");
  await setFaults(standin, { automations_fail_toggle: false });
  // A switch pressed twice while its change is on its way sends one change.
  await setFaults(standin, { automations_write_ms: 600 });
  await writesOnce(check, "switching an automation", toggle, {
    writes: pageWrites((r) => r.path.endsWith("/toggle")),
    settled: () => until(async () => (await toggle.isEnabled()) && (await page.getByText(/^已(启用|暂停)「每日项目巡检」$/).count()) > 0),
    gestures: ["double-click"],
  });
  await setFaults(standin, { automations_write_ms: 0 });

  // "立即运行" pressed twice while the first run is being started starts one run.
  await setFaults(standin, { automations_run_ms: 600 });
  const card = page.getByRole("listitem").filter({ hasText: "每日项目巡检" }).first();
  const runNow = card.getByRole("button", { name: "立即运行" });
  await writesOnce(check, "running now", runNow, {
    writes: pageWrites((r) => r.path.endsWith("/run")),
    settled: () => until(async () => (await runNow.isEnabled()) && (await page.getByText("已触发「每日项目巡检」立即运行").count()) > 0),
  });
  await setFaults(standin, { automations_run_ms: 0 });

  // Toasts leave the cards' switches and buttons in reach, in a wide window and in narrow ones.
  // The card's last row of buttons is scrolled to where the toast shows.
  const clear = await toastsOverAtWidths(page, [1280, 900, 700], 'ul[aria-label="自动化任务"] button, nav[aria-label="主导航"] button', async () => {
    await scrollToToastCorner(card.getByRole("button", { name: /^运行记录/ }));
    await toggle.click();
    await until(() => toggle.isEnabled());
  }, (width) => screenshot(page, `automations-toast-${width}`));
  check.ok(clear.every((w) => w.toasts > 0 && w.covered === 0), "no toast lies over a card's controls or the sidebar's entries", JSON.stringify(clear));

  // Zoomed to 150 % (a browser tab scales the page's root), the toast lies whole in the window, and keeps clear
  // where the window leaves room in its lower half (at 390 px a card's controls fill it).
  for (let i = 0; i < 5; i++) await page.keyboard.press("Control+=");
  await until(() => page.evaluate(() => document.documentElement.style.zoom === "1.5"));
  const whole = [];
  const zoomed = await toastsOverAtWidths(page, [1280, 390], 'ul[aria-label="自动化任务"] button, nav[aria-label="主导航"] button', async () => {
    await scrollToToastCorner(card.getByRole("button", { name: /^运行记录/ }));
    await toggle.click();
    await until(() => toggle.isEnabled());
  }, async (width) => {
    whole.push(await page.evaluate(() => [...document.querySelectorAll("[data-toast-id]")].every((toast) => {
      const box = toast.getBoundingClientRect();
      return box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight;
    })));
    await screenshot(page, `automations-toast-zoomed-${width}`);
  });
  check.ok(
    zoomed.every((w) => w.toasts > 0 && (w.width < 700 || w.covered === 0)) && whole.every(Boolean),
    "zoomed to 150 %, no toast lies out of the window, nor over a card's controls in a wide one",
    JSON.stringify({ zoomed, whole }),
  );
  await page.keyboard.press("Control+0");
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
