// Settings against the stand-in, under the exact content policy: the search
// finds the desktop settings only in desktop mode and keeps what is typed
// through a focus, a preference change is kept, an update found on the first
// check is announced and a double-clicked download asks once; screenshots.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { crossOriginByDefault, noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("settings");
const standin = await startStandin();
const browser = await launchBrowser();

const openSettings = (page) => openFromNavigation(page, "设置", "设置");

try {
  for (const colorScheme of ["light", "dark"]) {
    const context = await policyContext(browser, standin, { colorScheme });
    const page = await openWorkbench(context, standin);
    check.ok(await openSettings(page), `${colorScheme}: settings open`);
    await page.getByRole("tab", { name: "外观与阅读" }).click();
    await shows(page.getByText("配色预设"));
    await screenshot(page, `settings-${colorScheme}`);
    await context.close();
  }

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openSettings(page);
  await typedTextSurvives(check, page.getByLabel("搜索设置"), "托盘 desktop", () => pushes.focus(page), "a focus");
  // In the shell's arrangement the page runs in desktop mode and finds them.
  if (crossOriginByDefault) check.ok(await shows(page.getByRole("list", { name: "搜索结果" }).getByRole("button", { name: /托盘/ })), "desktop mode finds the desktop settings");
  else check.ok(await shows(page.getByText("没有匹配的设置。")), "browser mode finds no desktop setting");
  await page.getByLabel("搜索设置").fill("深色");
  await page.getByRole("list", { name: "搜索结果" }).getByRole("button", { name: /外观模式/ }).click();
  const theme = page.getByLabel("外观模式");
  check.ok(await shows(theme), "a result opens its setting");
  await theme.selectOption("dark");
  check.ok((await page.evaluate(() => document.documentElement.getAttribute("data-theme"))) === "dark", "the theme follows the setting at once");
  await page.reload();
  await page.getByRole("navigation", { name: "主导航" }).waitFor({ timeout: 20000 });
  check.ok((await page.evaluate(() => document.documentElement.getAttribute("data-theme"))) === "dark", "the setting is kept across a reload");

  await openSettings(page);
  await page.getByRole("tab", { name: "关于与更新" }).click();
  check.ok(await shows(page.getByRole("button", { name: /发现新版本 v0\.3\.0/ }), 10000), "an update found on the first check is announced");
  await page.getByRole("button", { name: /发现新版本/ }).first().click();
  check.ok(await shows(page.getByRole("dialog").getByText("更快的启动")), "the release notes are shown");
  const links = await page.getByRole("dialog").locator("a").evaluateAll((as) => as.map((a) => a.getAttribute("href")));
  check.ok(links.length === 1 && links[0].startsWith("https://"), "only the https link is kept", links.join(", "));
  check.ok(await shows(page.getByRole("list", { name: "更新日志" }).getByText("v0.2.13 · 当前 · 稳定性修复")), "the changelog marks the installed version");
  await screenshot(page, "settings-update");

  // An install whose reply is lost is settled by reading the update state, never launched twice.
  const update = page.getByRole("dialog");
  await writesOnce(check, "downloading the update", update.getByRole("button", { name: "下载更新" }), {
    writes: pageWrites((r) => r.path === "/api/v1/app/update/download"),
    settled: () => shows(update.getByRole("button", { name: "安装更新" }), 15000),
    gestures: ["double-click"],
  });
  check.ok(await shows(update.getByRole("button", { name: "安装更新" }), 15000), "the downloaded update can be installed");
  await setFaults(standin, { settings_drop_install: true });
  await update.getByRole("button", { name: "安装更新" }).click();
  check.ok(await shows(page.getByText("已启动安装程序，请按向导完成升级")), "the update state confirms the installer was launched");
  await setFaults(standin, { settings_drop_install: false });
  const installs = pageWrites((r) => r.path === "/api/v1/app/update/install")();
  check.ok(installs.length === 1, "the page asked for one install", `${installs.length}`);

  // The diagnostics export is the workbench's: its file and its banner's texts, here and back in the workbench.
  await page.keyboard.press("Escape");
  await page.getByRole("tab", { name: "系统与数据" }).click();
  const downloaded = page.waitForEvent("download");
  await page.getByRole("button", { name: "导出脱敏诊断" }).click();
  check.ok(/^tessoric-diagnostics-\d{4}-\d{2}-\d{2}\.json$/.test((await downloaded).suggestedFilename()), "the diagnostics are downloaded under the workbench's file name");
  check.ok(await shows(page.getByText("已交给浏览器下载脱敏诊断。")), "the settings say the export went to the browser");
  await page.keyboard.press("Escape");
  check.ok(await shows(page.getByRole("navigation", { name: "主导航" })) && (await shows(page.getByText("已交给浏览器下载脱敏诊断。"))), "the workbench's banner shows the same export");
  await noViolations(check, page);

  // Desktop mode: the same search finds the desktop settings.
} finally {
  await closeAll(browser, standin);
}
check.finish();
