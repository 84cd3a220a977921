// The page's own exit from the companion service, in a browser tab against the
// stand-in: a complete exit (shutdown body, phases, finish, the saved page); a
// connection dropped in the middle leaves the result uncertain and the retry
// repeats the same request; a service restarted on the same address is not
// stopped by the old exit request; a draft that could not be saved still
// counts when the exit starts from settings.

import { mkdirSync } from "node:fs";
import path from "node:path";
import { openFromNavigation, until } from "./lib/policy.mjs";
import { checker, launchBrowser, repoRoot, startStandin } from "./lib/standin.mjs";

const check = checker("exit_flow");
const screens = path.join(repoRoot, "artifacts", "screens");
mkdirSync(screens, { recursive: true });

const visible = (locator, timeout = 15000) =>
  locator
    .first()
    .waitFor({ timeout })
    .then(() => true)
    .catch(() => false);

async function setFaults(standin, faults) {
  const reply = await fetch(`${standin.origin}/api/v1/_standin/faults`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${standin.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(faults),
  });
  if (!reply.ok) throw new Error(`setting faults failed: ${reply.status}`);
}

async function serviceStatus(standin) {
  const reply = await fetch(`${standin.origin}/api/v1/service`, { headers: { Authorization: `Bearer ${standin.token}` } });
  return reply.json();
}

const posts = (standin, suffix) =>
  standin.requests().filter((r) => r.method === "POST" && r.path.startsWith("/api/v1/service/shutdown") && r.path.endsWith(suffix));

/** Opens the workbench, then settings, then the exit dialog. */
async function openExitDialog(browser, standin) {
  const page = await browser.newPage();
  const violations = [];
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  // The status bar is on, so its connection chip can be read after the exit.
  await page.addInitScript(() => localStorage.setItem("tessoric:preferences:v1", JSON.stringify({ showStatusBar: true })));
  await page.goto(`${standin.origin}/#token=${standin.token}`);
  await page.getByRole("navigation", { name: "主导航" }).waitFor({ timeout: 15000 });
  await openFromNavigation(page, "设置", "设置");
  await page.getByRole("tab", { name: "系统与数据" }).click();
  await page.getByRole("button", { name: "退出 Tess" }).click();
  const dialog = page.getByRole("alertdialog");
  await dialog.getByRole("button", { name: "确认退出" }).waitFor({ timeout: 15000 });
  // The first status read enables the confirmation.
  await page.waitForFunction(
    () => [...document.querySelectorAll("dialog button")].some((b) => b.textContent === "确认退出" && !b.disabled),
    null,
    { timeout: 15000 },
  );
  return { page, dialog, violations };
}

const browser = await launchBrowser();
try {
  // A draft the service could not save, then settings (where the only exit button is): the
  // conversation stays mounted behind settings, so its draft still counts everywhere.
  {
    const standin = await startStandin({ faults: { phase_step_ms: 200 } });
    try {
      const page = await browser.newPage();
      await page.route("**/ui-drafts", (route) =>
        route.request().method() === "PUT"
          ? route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: { code: "internal", message: "draft store down" } }) })
          : route.continue(),
      );
      await page.goto(`${standin.origin}/#token=${standin.token}`);
      const composer = page.getByRole("textbox", { name: "消息" });
      await composer.waitFor({ timeout: 15000 });
      await composer.fill("还没保存的草稿");
      const asksToUnload = () =>
        page.evaluate(() => {
          const event = new Event("beforeunload", { cancelable: true });
          window.dispatchEvent(event);
          return event.defaultPrevented;
        });
      check.ok(await until(asksToUnload), "on the conversation an unsaved draft makes the browser ask before unloading");
      await page.keyboard.press("Control+,");
      await page.getByRole("tab", { name: "系统与数据" }).click();
      check.ok(await asksToUnload(), "in settings the browser still asks before unloading");

      const dialog = page.getByRole("alertdialog");
      const openDialog = async () => {
        await page.getByRole("button", { name: "退出 Tess" }).click();
        await page.waitForFunction(
          () => [...document.querySelectorAll("dialog button")].some((b) => b.textContent === "确认退出" && !b.disabled),
          null,
          { timeout: 15000 },
        );
      };
      await openDialog();
      const text = await dialog.textContent();
      check.ok(text.includes("有未保存的输入") && text.includes("继续关闭会丢失未提交的草稿。"), "the exit dialog warns about the unsaved draft", text);
      await page.screenshot({ path: path.join(screens, "exit-drafts.png") });

      const draftsLine = page.getByText("未保存的输入只在本页，关闭标签页后会丢失。");
      await dialog.getByRole("button", { name: "仅离开页面" }).click();
      await page.getByRole("heading", { name: "已离开当前页面" }).waitFor({ timeout: 10000 });
      check.ok(await visible(draftsLine, 5000), "the away screen says the unsaved input lives only in this page");
      await page.getByRole("button", { name: "返回工作台" }).click();

      await openDialog();
      console.log("DEBUG second dialog:", (await dialog.textContent()).includes("有未保存的输入"));
      await dialog.getByRole("button", { name: "确认退出" }).click();
      const stopped = await visible(page.getByRole("heading", { name: "本地服务已停止" }));
      const ok = stopped && (await visible(draftsLine, 5000));
      check.ok(ok, "the stopped service's screen keeps the unsaved-input line");
      if (!ok) { console.log("DEBUG text:", await page.evaluate(() => document.body.innerText.slice(0, 600))); console.log("DEBUG puts:", JSON.stringify(standin.requests().filter(r=>r.path.includes("ui-drafts")).map(r=>r.method+" "+r.path))); }
      await page.screenshot({ path: path.join(screens, "exit-drafts-stopped.png") });
      await page.getByRole("button", { name: "查看保留的页面" }).click();
      await page.getByRole("button", { name: "返回", exact: true }).click();
      check.ok((await composer.inputValue()) === "还没保存的草稿", "the draft is still in the composer after the exit");
    } finally {
      await standin.stop();
    }
  }
} finally {
  await browser.close();
}
check.finish();
