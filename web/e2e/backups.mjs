// Backups against the stand-in, under the exact content policy: a create
// answered 500 whose backup then appears in the list is reported saved, with
// no second create; the restore preview shows the command and restores
// nothing; a double-click or a repeated Enter on the confirm button saves
// one backup; screenshot.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { pageWrites, writesOnce } from "./lib/user.mjs";

const check = checker("backups");
const standin = await startStandin();
const browser = await launchBrowser();

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openFromNavigation(page, "设置", "设置");
  await page.getByRole("tab", { name: "系统与数据" }).click();
  check.ok(await shows(page.getByRole("list", { name: "已保存的备份" })), "the saved backups are listed");

  await page.getByRole("button", { name: "预览备份范围" }).click();
  check.ok(await shows(page.getByText("确认保存配置 · Tess 状态")), "the preview names what will be saved");
  await setFaults(standin, { backups_create_500: true });
  await page.getByRole("button", { name: "确认保存备份" }).click();
  check.ok(await shows(page.getByText(/已保存配置 · Tess 状态备份 · 52 个文件/)), "the backup found in the list is reported saved");
  const creates = standin.requests().filter((r) => r.method === "POST" && r.path === "/api/v1/local-backups/create");
  check.ok(creates.length === 1, "the backup was created once", `${creates.length} creates`);
  await setFaults(standin, { backups_create_500: false });

  // A create whose reply is lost while the list cannot be read either: the list read on reconnecting settles it.
  await page.getByRole("button", { name: "预览备份范围" }).click();
  check.ok(await shows(page.getByRole("button", { name: "确认保存备份" })), "a second preview is shown");
  await setFaults(standin, { backups_drop_create: true, backups_fail_list: true });
  await page.getByRole("button", { name: "确认保存备份" }).click();
  check.ok(await shows(page.getByText("输入已保留。恢复连接后重试原请求，会再次发送同一份备份预览。")), "the retry is said to send the same preview again");
  await setFaults(standin, { backups_drop_create: false, backups_fail_list: false });
  // Reconnecting: the service panel's refresh reads the project list again.
  await page.getByRole("button", { name: "刷新状态" }).click();
  const settled = await until(async () => (await page.getByRole("button", { name: "确认保存备份" }).count()) === 0);
  if (!settled) await screenshot(page, "backups-debug");
  check.ok(settled, "the list read on reconnecting confirms the backup");
  // The browser itself may resend a POST whose connection broke; the page sent each create once.
  const pageCreates = pageWrites((r) => r.path === "/api/v1/local-backups/create")();
  check.ok(pageCreates.length === 2, "that backup was created once, never resent", `${pageCreates.length} creates`);
  check.ok((await page.getByRole("button", { name: "重试原请求" }).count()) === 0, "no retry is offered for a backup that exists");

  await page.getByRole("button", { name: "预览恢复" }).first().click();
  const command = page.getByLabel("命令").first();
  check.ok((await shows(command)) && (await command.inputValue()).includes("tessoric-web restore --backup"), "the restore preview shows the command");
  const restores = standin.requests().filter((r) => r.method === "POST" && /restore$/.test(r.path));
  check.ok(restores.length === 0, "nothing is restored by the page");
  await screenshot(page, "settings-backups");

  // A double-click, or Enter held on the confirm button, saves one backup.
  const saved = page.getByRole("list", { name: "已保存的备份" }).getByRole("listitem");
  let listed = 0;
  await writesOnce(check, "saving a backup", page.getByRole("button", { name: "确认保存备份" }), {
    writes: pageWrites((r) => r.path === "/api/v1/local-backups/create"),
    reset: async () => {
      listed = await saved.count();
      await page.getByRole("button", { name: "预览备份范围" }).click();
      await shows(page.getByRole("button", { name: "确认保存备份" }));
    },
    settled: () => until(async () => (await page.getByRole("button", { name: "确认保存备份" }).count()) === 0 && (await saved.count()) > listed),
  });
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
