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
  // A complete exit.
  {
    const standin = await startStandin({ faults: { phase_step_ms: 600, finish_exit_delay_ms: 3000 } });
    try {
      const { page, dialog, violations } = await openExitDialog(browser, standin);
      check.ok((await dialog.getByRole("heading").first().textContent()) === "退出 Tessoric？", "the dialog asks to quit Tessoric");
      await page.screenshot({ path: path.join(screens, "exit-confirm.png") });
      await dialog.getByRole("button", { name: "确认退出" }).click();

      const progress = await visible(dialog.getByRole("button", { name: "正在安全关闭…" }), 5000);
      check.ok(progress, "while the service stops the dialog shows the exit in progress");
      await page.screenshot({ path: path.join(screens, "exit-progress.png") });

      const stopped = await visible(page.getByRole("heading", { name: "本地服务已停止" }));
      check.ok(stopped, "the stopped service shows its away screen");
      await page.screenshot({ path: path.join(screens, "exit-stopped.png") });

      const [shutdown] = posts(standin, "/shutdown");
      const body = shutdown ? JSON.parse(shutdown.body) : {};
      check.ok(
        /^shutdown-[0-9a-f-]{36}$/.test(body.command_id) &&
          body.service_id === standin.serviceId &&
          /^\d+$/.test(body.expected_version) &&
          Array.isArray(body.project_ids) &&
          posts(standin, "/shutdown").length === 1,
        "one shutdown with the command id, service, expected version and project ids",
        JSON.stringify(body),
      );
      const finishes = posts(standin, "/finish");
      const finish = finishes[0] ? JSON.parse(finishes[0].body) : {};
      check.ok(
        finishes.length === 1 &&
          finishes[0].path === `/api/v1/service/shutdown/${body.command_id}/finish` &&
          finish.acknowledge_unconfirmed === false &&
          finish.service_id === standin.serviceId,
        "one finish for that command once the service was ready",
        JSON.stringify(finishes.map((f) => [f.path, f.body])),
      );
      const reads = standin.requests().filter((r) => r.method === "GET" && r.path === "/api/v1/service");
      check.ok(reads.length >= 2, "the status was read while the service stopped", String(reads.length));

      await page.getByRole("button", { name: "查看保留的页面" }).click();
      const banner = await visible(page.getByText("后台退出流程已启动，当前页面仅保留内容，不能继续提交。"));
      check.ok(banner, "the retained page shows that it is read-only");
      await page.screenshot({ path: path.join(screens, "exit-saved-page.png") });
      // Back from settings to the workbench, whose status bar is on.
      await page.getByRole("button", { name: "返回", exact: true }).click();
      const chip = page.getByRole("contentinfo", { name: "工作台状态栏" }).getByRole("status");
      check.ok(
        await visible(chip.filter({ hasText: "后台已结束" }), 10000),
        "the status bar says the service has ended rather than offering a reconnect",
        await chip.textContent().catch(() => "no status chip"),
      );
      check.ok(violations.length === 0, "no policy violation", violations.join(" | "));
    } finally {
      await standin.stop();
    }
  }

  // A connection dropped during the exit.
  {
    const standin = await startStandin({ faults: { phase_step_ms: 800 } });
    try {
      const { page, dialog } = await openExitDialog(browser, standin);
      // Every shutdown is carried out but its reply is lost, and the status
      // reads fail, until the connection comes back.
      await setFaults(standin, { exit_drop_after: { shutdown: 99 }, paths: { "/api/v1/service": { drop: true } } });
      await dialog.getByRole("button", { name: "确认退出" }).click();
      const retry = dialog.getByRole("button", { name: "重试停止" });
      const uncertain = await visible(retry, 5000);
      const text = await dialog.textContent();
      check.ok(
        uncertain && text.includes("连接中断，退出结果未知") && text.includes("连接已中断，正在核对退出状态，可安全重试。"),
        "a dropped reply leaves the result uncertain and offers a retry",
        text,
      );
      await page.screenshot({ path: path.join(screens, "exit-uncertain.png") });
      // The shutdown answers again; the status reads stay broken until the retry is sent.
      await setFaults(standin, { exit_drop_after: {} });
      await retry.click();
      await retry.waitFor({ state: "detached", timeout: 5000 }).catch(() => {});
      await setFaults(standin, { paths: {} });
      const stopped = await visible(page.getByRole("heading", { name: "本地服务已停止" }));
      const bodies = posts(standin, "/shutdown").map((r) => r.body);
      check.ok(bodies.length >= 2 && bodies.every((b) => b === bodies[0]), "the retry repeats the same shutdown request", JSON.stringify(bodies));
      check.ok(stopped, "the exit then completes");
    } finally {
      await standin.stop();
    }
  }

  // A service that restarted on the same address.
  {
    const standin = await startStandin();
    try {
      const { page, dialog } = await openExitDialog(browser, standin);
      await setFaults(standin, { exit_restarted: true });
      await dialog.getByRole("button", { name: "确认退出" }).click();
      const notice = await visible(dialog.getByText("本地服务已重新启动，旧退出请求不会停止新服务。"), 5000);
      check.ok(notice, "the page says the service restarted and the old request will not stop it");
      await page.screenshot({ path: path.join(screens, "exit-restarted.png") });
      const status = await serviceStatus(standin);
      check.ok(
        status.phase === "running" && status.service_id !== standin.serviceId && status.shutdown === null,
        "the new service keeps running",
        JSON.stringify({ phase: status.phase, shutdown: status.shutdown }),
      );
      const confirm = dialog.getByRole("button", { name: "确认退出" });
      check.ok(await confirm.isDisabled(), "the exit cannot be confirmed against the new service");
    } finally {
      await standin.stop();
    }
  }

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
      await dialog.getByRole("button", { name: "确认退出" }).click();
      const stopped = await visible(page.getByRole("heading", { name: "本地服务已停止" }));
      check.ok(stopped, "the exit with an unsaved draft still stops the service");
      check.ok(stopped && (await visible(draftsLine, 5000)), "the stopped service's screen keeps the unsaved-input line");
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
