// Browser check of the conversation workspace against the stand-in's demo
// conversation, under the application's exact content security policy:
// Enter sends the message body; a message typed while a turn runs is queued
// and released when the turn ends; a version conflict is re-read and resent
// once with a new command id; a dropped connection shows the uncertain notice
// and the retry resends the identical command; "/btw" with only spaces sends
// nothing; Enter on an approval too soon after it appears is ignored; an
// allow whose configuration changed meanwhile is repeated with the new one;
// stopping the whole project asks first and then stops on the project scope;
// a stop is sent while a pause's outcome is unknown; a decision whose reply was
// lost is retried with its command and applied once; typed text survives a
// push; a send whose connection was lost keeps one command across leaving,
// re-entering and a reload, and one found in the feed after a reload counts
// as sent.
// The page is built as the shell embeds it and opened in browser mode; the
// workbench opens the demo project's conversation. Screenshots go to
// artifacts/screens/.

import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { bodyOf, checker, closeAll, launchBrowser, repoRoot, startStandin } from "./lib/standin.mjs";
import { openFromNavigation, shows, until } from "./lib/policy.mjs";
import { oneIntentOneEffect, pageWrites, typedTextSurvives } from "./lib/user.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, "..");
const check = checker("conversation", {
  allow: [
    {
      rule: "storm",
      match: "/api/v1/projects/demo-atlas/conversations/atlas-clean read",
      reason: "the check presses pause, stop, two retries, resume and sends within a few seconds; the record is read again after each",
    },
  ],
});
const screens = path.join(repoRoot, "artifacts", "screens");
mkdirSync(screens, { recursive: true });

function appPolicy() {
  const source = readFileSync(path.join(repoRoot, "config", "app_config.cpp"), "utf8");
  const start = source.indexOf("std::string content_security_policy(");
  const end = source.indexOf("return policy;", start);
  return [...source.slice(start, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}
const policy = appPolicy();

const outDir = mkdtempSync(path.join(tmpdir(), "tessoric-conversation-page-"));
// The page itself, as the shell embeds it; the workbench opens the demo project's conversation.
await build({
  root: webRoot,
  configFile: path.join(webRoot, "vite.config.ts"),
  logLevel: "warn",
  build: { outDir, emptyOutDir: true },
});

const BASE = "/api/v1/projects/demo-atlas/conversations/atlas-clean";
const standin = await startStandin({ webDir: outDir, faults: { conversation_turn_ms: 5000 } });
const browser = await launchBrowser();

const posts = (suffix) => standin.requests().filter((r) => r.method === "POST" && r.path.startsWith(BASE) && r.path.endsWith(suffix));
async function service(method, pathName, body) {
  const response = await fetch(`${standin.origin}${pathName}`, {
    method,
    headers: { Authorization: `Bearer ${standin.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  return response.json();
}
const faults = (change) => service("PUT", "/api/v1/_standin/faults", change);

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript(() => {
    // The page's own message sends (the network stack may repeat a request on a dropped connection by itself).
    window.__sends = [];
    const original = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const url = typeof input === "string" ? input : input.url;
      if (init?.method === "POST" && url.endsWith("/messages")) window.__sends.push(init.body);
      return original(input, init);
    };
    window.__cspViolations = [];
    document.addEventListener("securitypolicyviolation", (event) => window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  await context.route(`${standin.origin}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
  });
  const page = await context.newPage();
  await page.goto(`${standin.origin}/#token=${standin.token}`);
  const composer = page.getByRole("textbox", { name: "消息" });
  // Idle as the page itself sees it: no running badge, and the composer offers to send rather
  // than to queue (its record and feed may lag the badge; Enter would then queue the message).
  const idle = () =>
    until(
      async () => !(await page.getByText("运行中").first().isVisible()) && ((await composer.getAttribute("placeholder")) ?? "").startsWith("输入消息"),
      15000,
    );
  const pending = page.getByRole("region", { name: "待处理请求" });
  await page.getByText("已派发任务「清洗星表并补齐缺失的测光数据」").waitFor({ timeout: 15000 });
  check.ok(true, "the demo conversation's transcript shows");
  check.ok(await pending.getByText("高危执行").isVisible(), "the pending approval shows its risk tier");

  // An allow whose configuration changed meanwhile: re-read, then repeated with the new configuration.
  await faults({ conversation_config_change_once: true });
  await page.waitForTimeout(400);
  await pending.getByRole("button", { name: "批准" }).click();
  const allowed = await until(() => posts("/approvals/approval-1").length === 2);
  const allows = posts("/approvals/approval-1").map(bodyOf);
  check.ok(
    allowed &&
      allows[0].expected_configuration?.revision === "1" &&
      allows[1].expected_configuration?.revision === "2" &&
      allows[0].command_id !== allows[1].command_id,
    "an allow after a configuration change is sent again with the new configuration",
    JSON.stringify(allows),
  );
  await page.getByRole("button", { name: "提交所选" }).waitFor({ timeout: 10000 });

  // The question: choose an option and send it.
  await pending.getByLabel("按邻近源插补").check();
  await pending.getByRole("button", { name: "提交所选" }).click();
  check.ok(await until(() => posts("/questions/question-1/answer").length === 1), "the question is answered inline");
  check.ok(bodyOf(posts("/questions/question-1/answer")[0]).text === "按邻近源插补", "the answer is the chosen option's label");

  // Enter sends the message body.
  await composer.click();
  await composer.fill("请先按 1.5 角秒半径去重。");
  await composer.press("Enter");
  check.ok(await until(() => posts("/messages").length === 1), "Enter sends the message");
  const first = bodyOf(posts("/messages")[0]);
  check.ok(
    Object.keys(first).sort().join(",") === "command_id,expected_version,text" &&
      first.text === "请先按 1.5 角秒半径去重。" &&
      /^command-[0-9a-f-]{36}$/.test(first.command_id),
    "the body is command_id, expected_version and the trimmed text",
    JSON.stringify(first),
  );
  check.ok(await until(async () => (await composer.inputValue()) === ""), "the composer is cleared after the send");

  // While the turn runs, Enter queues; a new approval waits above the composer.
  await page.getByText("运行中").first().waitFor({ timeout: 5000 });
  await composer.fill("然后生成颜色指数特征。");
  await composer.press("Enter");
  const queue = page.getByRole("region", { name: "待发送队列" });
  await queue.waitFor({ timeout: 5000 });
  check.ok(await queue.getByText("然后生成颜色指数特征。").isVisible(), "a message typed while the turn runs is queued");
  await service("POST", "/api/v1/_standin/conversation/approval", {
    id: "approval-2",
    kind: "dispatch",
    high_risk: false,
    risk_warnings: [],
    summary: "派发任务：生成颜色指数特征（Codex 执行者）",
  });
  const approve = pending.getByRole("button", { name: "批准" });
  // Focus the approve button the moment the new approval appears, then press Enter at once.
  const appeared = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const find = () => [...document.querySelectorAll("button")].find((b) => b.textContent === "批准" && document.body.textContent.includes("生成颜色指数特征（Codex"));
        const done = (button) => {
          button.focus();
          resolve(performance.now());
        };
        const found = find();
        if (found) return done(found);
        const observer = new MutationObserver(() => {
          const button = find();
          if (button) {
            observer.disconnect();
            done(button);
          }
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      }),
  );
  await page.keyboard.press("Enter");
  const pressedAfter = (await page.evaluate(() => performance.now())) - appeared;
  check.ok(
    await pending.getByText("按键已忽略，请核对后再批准。").isVisible(),
    "Enter right after the approval appears is ignored",
    `${pressedAfter.toFixed(0)} ms after it appeared`,
  );
  await page.waitForTimeout(300);
  check.ok(posts("/approvals/approval-2").length === 0, "the early Enter sent no decision");
  await page.screenshot({ path: path.join(screens, "conversation-queue-approval.png") });
  await pending.getByRole("button", { name: "查看详情" }).click();
  await page.getByRole("dialog").waitFor({ timeout: 5000 });
  await page.screenshot({ path: path.join(screens, "conversation-approval-dialog.png") });
  await page.keyboard.press("Escape");
  await page.waitForTimeout(400);
  await approve.focus();
  await page.keyboard.press("Enter");
  check.ok(await until(() => posts("/approvals/approval-2").length === 1), "Enter after the guard time approves");

  // The turn ends and the queued message goes out by itself.
  check.ok(await until(() => posts("/messages").length === 2, 15000), "the queued message is released when the turn ends");
  check.ok(bodyOf(posts("/messages")[1]).text === "然后生成颜色指数特征。", "the released message is the queued text");
  await until(async () => !(await queue.isVisible()), 5000);

  // A decision carried out whose reply was lost, retried while the page's record still shows it
  // waiting (its re-reads lag behind): the retry repeats the command, the service answers it as
  // it answered the first, and the approval is applied once.
  await idle();
  const lateSummary = "派发任务：核对星等零点（Codex 执行者）";
  await service("POST", "/api/v1/_standin/conversation/approval", { id: "approval-3", kind: "dispatch", high_risk: false, risk_warnings: [], summary: lateSummary });
  await pending.getByText(lateSummary).waitFor({ timeout: 10000 });
  const waitingRecord = await (await fetch(`${standin.origin}${BASE}`, { headers: { Authorization: `Bearer ${standin.token}` } })).json();
  // Until the retry goes out, the page's reads of the record answer the record as it was.
  const decisionPath = `${BASE}/approvals/approval-3`;
  let lagging = true;
  let acted = false;
  const replies = [];
  const onRequest = (request) => {
    if (acted && request.method() === "POST" && new URL(request.url()).pathname === decisionPath) lagging = false;
  };
  const onResponse = (response) => {
    if (new URL(response.url()).pathname === decisionPath) replies.push(response.status());
  };
  page.on("request", onRequest);
  page.on("response", onResponse);
  const recordRead = (url) => new URL(url).pathname === BASE;
  await page.route(recordRead, (route) => (route.request().method() === "GET" && lagging ? route.fulfill({ json: waitingRecord }) : route.continue()));
  await oneIntentOneEffect(check, "a decision", {
    writes: pageWrites((r) => r.method === "POST" && r.path === decisionPath),
    act: async () => {
      await faults({ conversation_drop_decide: true });
      await page.waitForTimeout(400);
      await pending.getByRole("button", { name: "批准" }).click();
      await page.getByText("尚未确认请求结果").first().waitFor({ timeout: 15000 });
      await faults({ conversation_drop_decide: false });
      const recheckNow = page.getByRole("button", { name: "重新检查" });
      if (await recheckNow.isVisible()) await recheckNow.click();
    },
    detours: {
      "leave and re-enter": async () => {
        await openFromNavigation(page, "设置", "设置");
        await page.getByRole("button", { name: "返回", exact: true }).click();
        await composer.waitFor({ timeout: 10000 });
      },
    },
    retry: async () => {
      const again = page.getByRole("button", { name: "重试原请求" }).first();
      await until(() => again.isEnabled(), 15000);
      acted = true;
      await again.click();
      await until(async () => !(await page.getByText("尚未确认请求结果").first().isVisible()), 15000);
    },
  });
  await page.unroute(recordRead);
  page.off("request", onRequest);
  page.off("response", onResponse);
  check.ok(replies.length >= 1 && replies.every((status) => status === 200), "the repeated decision is answered as the first, not refused", replies.join(" "));
  check.ok(await until(async () => !(await pending.getByText(lateSummary).isVisible())), "the decided approval leaves the panel");
  const statusLines = (await (await fetch(`${standin.origin}${BASE}/feed?scope=main`, { headers: { Authorization: `Bearer ${standin.token}` } })).json()).messages.map((m) => m.text);
  check.ok(statusLines.filter((t) => t === `已批准：${lateSummary}`).length === 1, "the service applied the decision once");

  // "/btw" with only spaces opens the side panel and sends nothing.
  await idle();
  await composer.fill("/btw    ");
  await composer.press("Enter");
  await page.getByRole("dialog", { name: "旁路提问" }).waitFor({ timeout: 5000 });
  check.ok(posts("/side-questions").length === 0, "/btw with only spaces sends nothing");
  await page.keyboard.press("Escape");
  await composer.fill("");

  // A version conflict: re-read, then sent once more with a new id and the new version.
  await faults({ conversation_conflict_once: true });
  const before = posts("/messages").length;
  await composer.fill("补充：星等统一用 AB 星等。");
  await composer.press("Enter");
  check.ok(await until(() => posts("/messages").length === before + 2), "a version conflict is resent");
  await page.waitForTimeout(500);
  const [conflicted, resent] = posts("/messages").slice(before).map(bodyOf);
  check.ok(
    posts("/messages").length === before + 2 &&
      conflicted.command_id !== resent.command_id &&
      Number(resent.expected_version) > Number(conflicted.expected_version) &&
      conflicted.text === resent.text,
    "the resend has a new command id and the re-read version, exactly once",
    JSON.stringify([conflicted, resent]),
  );
  await idle();

  // A destroyed connection: the uncertain notice, the text kept, and the retry resends the same command.
  await faults({ conversation_drop_send: true });
  const beforeDrop = posts("/messages").length;
  await composer.fill("请把去重前后的数量写进 README。");
  await composer.press("Enter");
  await page.getByText("尚未确认请求结果").waitFor({ timeout: 15000 });
  check.ok(true, "a dropped send shows the uncertain notice");
  check.ok((await composer.inputValue()) === "请把去重前后的数量写进 README。", "the typed text is kept");
  await page.screenshot({ path: path.join(screens, "conversation-uncertain.png") });
  await faults({ conversation_drop_send: false });
  const pageSends = () => page.evaluate(() => window.__sends);
  const sendsBefore = (await pageSends()).length;
  // The workbench shows the lost connection; checking again brings it back and enables the retry.
  const recheck = page.getByRole("button", { name: "重新检查" });
  if (await recheck.isVisible()) await recheck.click();
  const retry = page.getByRole("button", { name: "重试原请求" });
  await until(() => retry.isEnabled(), 15000);
  await retry.click();
  check.ok(await until(async () => (await pageSends()).length === sendsBefore + 1), "the retry is sent");
  const sends = await pageSends();
  const [dropped, retried] = sends.slice(sendsBefore - 1);
  check.ok(dropped === retried, "the retry repeats the identical command", JSON.stringify([dropped, retried]));
  const seen = posts("/messages").slice(beforeDrop).map((r) => r.body);
  check.ok(seen.length >= 2 && seen.every((body) => body === retried), "every copy the service saw carries the same command", `${seen.length} copies`);
  check.ok(await until(async () => (await composer.inputValue()) === ""), "the composer is cleared once the retry succeeds");
  const feed = await (await fetch(`${standin.origin}${BASE}/feed?scope=main`, { headers: { Authorization: `Bearer ${standin.token}` } })).json();
  check.ok(feed.messages.filter((m) => m.text === "请把去重前后的数量写进 README。").length === 1, "the service holds the message once");

  // "停止整个项目" is its own control: nothing is sent until its confirmation, then a stop on the project scope.
  await idle();
  await faults({ conversation_turn_ms: 30000 });
  await composer.fill("再核对一次交叉匹配半径。");
  await composer.press("Enter");
  await page.getByRole("button", { name: "停止本轮" }).waitFor({ timeout: 10000 });
  const controlsBefore = posts("/control").length;
  await page.getByRole("button", { name: "停止整个项目" }).click();
  const stopDialog = page.getByRole("alertdialog");
  await stopDialog.getByText("本项目的主控和执行者都会停止，已改动的文件不会回滚。").waitFor({ timeout: 5000 });
  check.ok(posts("/control").length === controlsBefore, "opening the whole-project stop sends nothing yet");
  await page.screenshot({ path: path.join(screens, "conversation-stop-project.png") });
  await stopDialog.getByRole("button", { name: "停止整个项目" }).click();
  check.ok(await until(() => posts("/control").length === controlsBefore + 1), "confirming stops the project");
  const stopBody = bodyOf(posts("/control").at(-1));
  check.ok(stopBody.action === "stop" && stopBody.scope?.kind === "project", "the stop covers the whole project", JSON.stringify(stopBody));
  check.ok(await until(async () => !(await page.getByRole("button", { name: "停止本轮" }).isVisible())), "the running turn ends");
  await faults({ conversation_turn_ms: 5000 });

  // A stop is sent while a pause's outcome is unknown, and the pause's own retry repeats the pause.
  await idle();
  await faults({ conversation_turn_ms: 30000 });
  await composer.fill("按新的半径重新交叉匹配。");
  await composer.press("Enter");
  const stopTurn = page.getByRole("button", { name: "停止本轮" });
  await stopTurn.waitFor({ timeout: 10000 });
  await faults({ conversation_drop_control: ["pause"] });
  const controls = pageWrites((r) => r.method === "POST" && r.path === `${BASE}/control`);
  const controlsBefore2 = controls().length;
  await page.getByRole("button", { name: "暂停推进" }).click();
  await page.getByText("尚未确认请求结果").first().waitFor({ timeout: 15000 });
  await faults({ conversation_drop_control: [] });
  if (await recheck.isVisible()) await recheck.click();
  await until(() => stopTurn.isEnabled(), 15000);
  check.ok((await stopTurn.textContent()) === "停止本轮", "a pause whose outcome is unknown leaves the stop button as it was", await stopTurn.textContent());
  await stopTurn.click();
  check.ok(
    await until(() => controls().slice(controlsBefore2).some((r) => JSON.parse(r.body).action === "stop")),
    "停止本轮 is sent while the pause is uncertain",
    controls().slice(controlsBefore2).map((r) => r.body).join(" "),
  );
  const pauseRetry = page.getByRole("button", { name: "重试原请求" }).first();
  await until(() => pauseRetry.isEnabled(), 15000);
  await pauseRetry.click();
  check.ok(await until(async () => !(await page.getByText("尚未确认请求结果").first().isVisible())), "the pause's retry settles it");
  // (A version conflict may have sent the pause once more with a new id before its reply was lost.)
  const pauses = controls().slice(controlsBefore2).filter((r) => JSON.parse(r.body).action === "pause");
  check.ok(pauses.length >= 2 && pauses.at(-1).body === pauses.at(-2).body, "the pause's retry repeats the last pause sent", pauses.map((r) => r.body).join(" "));
  await page.getByRole("button", { name: "恢复推进" }).click();
  await until(async () => !(await page.getByText("已暂停").first().isVisible()));
  await faults({ conversation_turn_ms: 5000 });
  await idle();

  // Typed text survives a push from the service (the conversation renamed elsewhere).
  const heading = page.getByRole("heading", { name: "数据清洗与特征工程", exact: true });
  await typedTextSurvives(check, composer, "未发送的草稿：核对星等零点", async () => {
    await service("POST", `/api/v1/projects/demo-atlas/conversations/atlas-clean/rename`, { name: "清洗与特征" });
    await page.getByRole("heading", { name: "清洗与特征", exact: true }).first().waitFor({ timeout: 10000 });
    await service("POST", `/api/v1/projects/demo-atlas/conversations/atlas-clean/rename`, { name: "数据清洗与特征工程" });
    await heading.first().waitFor({ timeout: 10000 });
  }, "a rename pushed by the service");
  await composer.fill("");

  // One intent, one effect: a send whose connection is lost, then leaving and re-entering the
  // conversation and reloading the page, then the retry: one command id, one body, one message.
  const lostText = "把去重阈值写进 config/dedup.yaml。";
  await oneIntentOneEffect(check, "a composer send", {
    writes: pageWrites((r) => r.method === "POST" && r.path === `${BASE}/messages`),
    act: async () => {
      await faults({ conversation_drop_send: "before" });
      await composer.fill(lostText);
      await composer.press("Enter");
      await page.getByText("尚未确认请求结果").first().waitFor({ timeout: 15000 });
      await faults({ conversation_drop_send: false });
      if (await recheck.isVisible()) await recheck.click();
    },
    detours: {
      "leave and re-enter": async () => {
        await openFromNavigation(page, "设置", "设置");
        await page.getByRole("button", { name: "返回", exact: true }).click();
        await composer.waitFor({ timeout: 10000 });
        check.ok(await shows(page.getByText("尚未确认请求结果"), 10000), "the uncertain send is still offered after leaving and re-entering");
      },
      reload: async () => {
        await page.reload();
        await composer.waitFor({ timeout: 20000 });
        check.ok(await shows(page.getByText("重新载入前发出的消息尚未确认结果。"), 15000), "after a reload the send still waits for its retry");
        check.ok(await until(async () => (await composer.inputValue()) === lostText), "after a reload the typed text is back");
        await composer.press("Enter");
      },
    },
    retry: async () => {
      const again = page.getByRole("button", { name: "重试原请求" }).first();
      await until(() => again.isEnabled(), 15000);
      await again.click();
      await until(async () => (await composer.inputValue()) === "", 15000);
    },
  });
  const feedTexts = async () =>
    (await (await fetch(`${standin.origin}${BASE}/feed?scope=main`, { headers: { Authorization: `Bearer ${standin.token}` } })).json()).messages.map((m) => m.text);
  check.ok((await feedTexts()).filter((t) => t === lostText).length === 1, "the service holds the lost send's message once");
  await idle();

  // A send carried out whose reply was lost: after a reload the page finds it in the feed and
  // settles it, without sending it again.
  const appliedText = "顺便记录每个波段的零点。";
  const sendsBeforeApplied = pageWrites((r) => r.method === "POST" && r.path === `${BASE}/messages`)().length;
  await faults({ conversation_drop_send: true });
  await composer.fill(appliedText);
  await composer.press("Enter");
  await page.getByText("尚未确认请求结果").first().waitFor({ timeout: 15000 });
  await faults({ conversation_drop_send: false });
  await page.reload();
  await composer.waitFor({ timeout: 20000 });
  check.ok(await until(async () => (await composer.inputValue()) === "", 15000), "after a reload a send found in the feed counts as sent");
  check.ok(
    pageWrites((r) => r.method === "POST" && r.path === `${BASE}/messages`)().length === sendsBeforeApplied + 1 &&
      (await feedTexts()).filter((t) => t === appliedText).length === 1,
    "it was sent once and the service holds it once",
  );
  await idle();

  // The agent setup dialogs, for the screenshots.
  await page.getByRole("button", { name: "用量设置" }).click();
  await page.getByRole("dialog", { name: "用量设置" }).waitFor({ timeout: 5000 });
  await page.screenshot({ path: path.join(screens, "conversation-usage.png") });
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: /^主控：/ }).click();
  const coordinator = page.getByRole("dialog", { name: "选择主控" });
  await coordinator.getByText("Codex 执行者").waitFor({ timeout: 5000 });
  await coordinator.getByText("Codex 执行者").click();
  await coordinator.getByRole("region", { name: "主控交接预览" }).waitFor({ timeout: 5000 });
  check.ok(true, "choosing another coordinator shows the hand-off preview");
  await coordinator.getByRole("button", { name: "启用 aider" }).click();
  check.ok(await shows(coordinator.getByRole("radio", { name: /Aider/ }), 10000), "enabling a runtime found on the machine adds it to the choices");
  await page.screenshot({ path: path.join(screens, "conversation-coordinator.png") });
  await page.keyboard.press("Escape");

  const violations = await page.evaluate(() => window.__cspViolations);
  check.ok(violations.length === 0, "no content policy violation", violations.join("; "));
} catch (error) {
  check.ok(false, "the check ran to the end", String(error?.stack ?? error));
} finally {
  await closeAll(browser, standin);
  rmSync(outDir, { recursive: true, force: true });
}
check.finish();
