// The workbench frame in headless Chromium under the application's exact
// content policy, against the stand-in's demo projects: start-up targets,
// tabs, toasts, the JSON export of a conversation, a rename that keeps its
// typed name and is sent once, clicked notices and dropped
// folders, the failure switches, and screenshots in light and dark.

import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { checker, closeAll, launchBrowser, repoRoot, startStandin } from "./lib/standin.mjs";
import { noViolations, shows, until } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("workbench");
const screens = path.join(repoRoot, "artifacts", "screens");
mkdirSync(screens, { recursive: true });

function appPolicy() {
  const source = readFileSync(path.join(repoRoot, "config", "app_config.cpp"), "utf8");
  const start = source.indexOf("std::string content_security_policy(");
  const end = source.indexOf("return policy;", start);
  return [...source.slice(start, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}
const policy = appPolicy();

const collectViolations = () => {
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
  });
};

const standin = await startStandin();
const browser = await launchBrowser();
const setFaults = (faults) =>
  fetch(`${standin.origin}/api/v1/_standin/faults`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${standin.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(faults),
  });
const opens = () => standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/open")).map((r) => r.path);
const within = (promise) => promise.then(() => true).catch(() => false);

async function newPage({ storage = {}, theme = "light", size = { width: 1360, height: 820 } } = {}) {
  const context = await browser.newContext({ viewport: size, colorScheme: theme });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: standin.origin });
  await context.addInitScript(collectViolations);
  await context.addInitScript((values) => {
    // Sandboxed frames (a previewed HTML page) have no storage to seed.
    try {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
    } catch {
      // nothing to seed here
    }
  }, storage);
  await context.route(`${standin.origin}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
  });
  const page = await context.newPage();
  await page.goto(`${standin.origin}/#token=${standin.token}`);
  return page;
}
const onEntry = (page) => within(page.locator('main[data-route="entry"]').waitFor({ timeout: 10000 }));
const nav = (page) => within(page.getByRole("navigation", { name: "主导航" }).waitFor({ timeout: 15000 }));

try {
  // An empty project list shows the project entry and opens nothing.
  await setFaults({ workbench_empty: true });
  let page = await newPage();
  check.ok(await nav(page), "the workbench shows with an empty project list");
  check.ok(await onEntry(page), "an empty list shows the project entry route");
  check.ok(opens().length === 0, "nothing is opened", JSON.stringify(opens()));
  // A later list with projects (the window regains focus) opens the start-up target beneath the
  // entry while its create form is open: the entry and what was typed there stay.
  await page.getByRole("button", { name: "新建项目", exact: true }).first().click();
  await setFaults({ workbench_empty: false });
  const openedBeneath = page.getByRole("button", { name: "返回对话" });
  await typedTextSurvives(
    check,
    page.getByLabel("新目录名称"),
    "光谱数据整理",
    async () => {
      await pushes.focus(page);
      await within(openedBeneath.waitFor({ timeout: 15000 }));
    },
    "a later list with projects",
  );
  check.ok(await openedBeneath.isVisible(), "the start-up target opens beneath the entry", JSON.stringify(opens()));
  check.ok(await onEntry(page), "the entry stays on show");
  await page.context().close();

  // While the start-up open is held, a conversation clicked in the sidebar is what the user gets;
  // the held answer, when it comes, changes nothing.
  const atlasClean = { "tessoric:last-active-target": JSON.stringify({ projectId: "demo-atlas", conversationId: "atlas-clean" }) };
  await setFaults({ workbench_hold_open: "demo-atlas" });
  page = await newPage({ storage: atlasClean });
  check.ok(await nav(page), "the workbench shows while the start-up open is held");
  check.ok(await shows(page.getByRole("main").getByText("正在打开项目…")), "the main area says what it waits for");
  await page.getByRole("button", { name: "展开荧光成像流程的对话" }).click();
  await page.getByRole("button", { name: "分割流水线调参", exact: true }).click();
  const chosen = page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { name: /分割流水线调参/, selected: true });
  check.ok(await shows(chosen), "the clicked conversation opens while the start-up open is held");
  const heldAnswer = page.waitForResponse((r) => r.url().endsWith("/conversations/atlas-clean/open"), { timeout: 40000 });
  await setFaults({ workbench_hold_open: null });
  await (await heldAnswer).finished();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  check.ok(await chosen.isVisible(), "the late start-up answer does not take the view back");
  const remembered = await page.evaluate(() => localStorage.getItem("tessoric:last-active-target"));
  check.ok(JSON.parse(remembered ?? "{}").conversationId === "lumen-pipeline", "the clicked conversation stays the last one", remembered);
  await page.context().close();

  // A start-up open that loses its connection leaves the workbench disconnected, by the connection
  // rule; checking again opens the start-up conversation with the same command.
  const requestsBefore = standin.requests().length;
  await setFaults({ workbench_drop_open: "demo-atlas" });
  page = await newPage({ storage: atlasClean });
  const lostOpen = page.getByText("本地服务连接中断；恢复连接后再提交决定。");
  check.ok(await shows(lostOpen, 15000), "a lost start-up open shows the connection banner");
  const startOpens = () =>
    standin
      .requests()
      .slice(requestsBefore)
      .filter((r) => r.method === "POST" && r.path === "/api/v1/projects/demo-atlas/conversations/atlas-clean/open");
  // The browser may itself resend a POST whose connection was reset: count what went out before the check.
  const lostOpens = startOpens().length;
  await setFaults({ workbench_drop_open: null });
  await page.getByRole("button", { name: "重新检查" }).click();
  const reopened = page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { name: /数据清洗与特征工程/, selected: true });
  check.ok(await shows(reopened, 15000), "checking again opens the start-up conversation");
  const sent = startOpens();
  check.ok(
    lostOpens > 0 && sent.length > lostOpens && sent.every((r) => r.body === sent[0].body),
    "the start-up open is sent again as the same command",
    `${lostOpens} lost, ${sent.length} sent`,
  );
  await page.context().close();

  // A hidden last conversation opens the first visible one of its project.
  page = await newPage({
    storage: {
      "tessoric:last-active-target": JSON.stringify({ projectId: "demo-atlas", conversationId: "atlas-clean" }),
      "tessoric:hidden-session-tabs": JSON.stringify(["demo-atlas::atlas-clean"]),
    },
  });
  check.ok(await nav(page), "the workbench shows the demo projects");
  await page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { selected: true }).waitFor({ timeout: 10000 }).catch(() => {});
  check.ok(
    opens().at(-1) === "/api/v1/projects/demo-atlas/conversations/atlas-baseline/open",
    "a hidden last conversation opens the first visible one",
    JSON.stringify(opens()),
  );
  await page.context().close();

  // Closing the only tab returns to the entry route.
  page = await newPage({
    storage: {
      "tessoric:last-active-target": JSON.stringify({ projectId: "demo-atlas", conversationId: "atlas-clean" }),
      "tessoric:hidden-session-tabs": JSON.stringify(["demo-atlas::atlas-baseline", "demo-atlas::atlas-figures"]),
    },
  });
  await nav(page);
  const strip = page.getByRole("tablist", { name: "会话标签" });
  const onlyTab = strip.getByRole("tab", { name: /数据清洗/ });
  check.ok(await within(onlyTab.waitFor({ timeout: 10000 })), "the strip has the one visible conversation");
  check.ok((await strip.getByRole("tab").count()) === 1, "and only that one");
  await page.getByRole("button", { name: /关闭标签：数据清洗/ }).click();
  check.ok(await onEntry(page), "closing the only tab returns to the entry route");
  check.ok((await strip.getByRole("tab").count()) === 0, "and the closed tab leaves the strip");

  // The zoom shortcut shows one indicator.
  await page.keyboard.press("Control+=");
  const zoomNotes = page.getByText("界面缩放 110%");
  await zoomNotes.first().waitFor({ timeout: 5000 });
  check.ok((await zoomNotes.count()) === 1, "one zoom indicator", String(await zoomNotes.count()));
  await page.keyboard.press("Control+0");
  await page.context().close();

  // Five toasts show four; the notification list opens above them.
  page = await newPage({ storage: { "tessoric:preferences:v1": JSON.stringify({ showStatusBar: true }) } });
  await nav(page);
  await page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { selected: true }).waitFor({ timeout: 10000 });
  const menuButton = page.getByRole("button", { name: "对话操作：数据清洗与特征工程" });
  for (let i = 0; i < 5; i++) {
    await page.getByRole("button", { name: "数据清洗与特征工程", exact: true }).first().hover();
    await menuButton.click();
    await page.getByRole("menuitem", { name: "复制对话标题" }).click();
  }
  const toastCount = await page.locator("[data-toast-id]").count();
  check.ok(toastCount === 4, "five toasts show four", String(toastCount));
  // Toasts never lie over the composer's controls nor the requests above them.
  const overlaps = await page.evaluate(() => {
    const boxes = (selector) => [...document.querySelectorAll(selector)].map((e) => e.getBoundingClientRect()).filter((b) => b.width > 0 && b.height > 0);
    const controls = [...boxes('[data-toast-clear] button'), ...boxes('[data-toast-clear] textarea')];
    const toasts = boxes("[data-toast-id]");
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return { controls: controls.length, covered: controls.filter((c) => toasts.some((t) => meet(c, t))).length };
  });
  check.ok(overlaps.controls > 0 && overlaps.covered === 0, "no toast lies over the composer or the requests above it", JSON.stringify(overlaps));
  await page.getByRole("button", { name: /^通知记录/ }).click();
  const history = page.locator('[aria-label="通知记录"]').last();
  await history.waitFor({ timeout: 5000 });
  const covered = await history.evaluate((list) => {
    const box = list.getBoundingClientRect();
    const points = [[box.right - 24, box.bottom - 24], [box.right - 24, box.top + box.height / 2], [box.left + 24, box.bottom - 24]];
    return points.filter(([x, y]) => !list.contains(document.elementFromPoint(x, y))).length;
  });
  check.ok(covered === 0, "no toast lies over the notification list", String(covered));
  await page.keyboard.press("Escape");

  // A toast over a modal dialog stays in reach: on top of the dialog's backdrop, and after the
  // dialog's own controls in the Tab order. A toast that closed on its own is shown again.
  let overDialog = null;
  await until(async () => {
    await page.getByRole("button", { name: "数据清洗与特征工程", exact: true }).first().hover();
    await menuButton.click();
    // The toast lasts 4.5 s from this click: an Escape pressed later may find it gone by its time.
    const copyPressed = Date.now();
    await page.getByRole("menuitem", { name: "复制对话标题" }).click();
    await page.getByRole("button", { name: "数据清洗与特征工程", exact: true }).first().hover();
    await menuButton.click();
    await page.getByRole("menuitem", { name: "重命名" }).click();
    const dialog = page.getByRole("dialog", { name: "重命名对话" });
    await dialog.waitFor({ timeout: 5000 });
    const reach = await dialog.evaluate((box) => {
      const closes = [...document.querySelectorAll('[data-toast-id] button[aria-label="关闭提示"]')];
      if (closes.length === 0) return null;
      const hit = closes.filter((button) => {
        const b = button.getBoundingClientRect();
        return button.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
      }).length;
      const controls = [...box.querySelectorAll("button")].filter((b) => !b.closest("[data-toast-id]"));
      controls.at(-1)?.focus();
      return { toasts: closes.length, hit };
    });
    if (reach) {
      await page.keyboard.press("Tab");
      const tabbed = await page.evaluate(() => (document.activeElement?.closest("[data-toast-id]") ? true : document.querySelector("[data-toast-id]") ? false : null));
      if (tabbed === null) {
        // Every toast closed on its own before the Tab: that tells nothing, try again.
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "hidden", timeout: 5000 });
        return false;
      }
      reach.tabbed = tabbed;
      await page.screenshot({ path: path.join(screens, "workbench-toast-over-dialog.png") });
      if (reach.tabbed) {
        // Escape on the focused toast closes it, not the dialog, and the focus goes back to the dialog.
        const focused = await page.evaluate(() => document.activeElement?.closest("[data-toast-id]")?.getAttribute("data-toast-id"));
        await page.keyboard.press("Escape");
        const escapeLate = Date.now() - copyPressed >= 4400;
        await page.locator(`[data-toast-id="${focused}"]`).waitFor({ state: "detached", timeout: 5000 });
        reach.escape = !(await dialog.isVisible()) ? { open: false } : await dialog.evaluate((box) => ({ open: box.open, focusInDialog: box.contains(document.activeElement) && !document.activeElement.closest("[data-toast-id]") }));
        // The toast may have closed by its time just before that Escape, which then closed the dialog: that tells nothing, try again.
        if (!reach.escape.open && escapeLate) return false;
      }
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: 5000 });
    overDialog = reach;
    return reach !== null;
  }, 30000);
  check.ok(overDialog && overDialog.hit === overDialog.toasts && overDialog.tabbed, "toasts over a modal dialog can be clicked and reached by Tab", JSON.stringify(overDialog));
  check.ok(overDialog?.escape?.open && overDialog.escape.focusInDialog, "Escape on a focused toast closes it and gives the focus back to the dialog", JSON.stringify(overDialog));

  // The JSON export of a conversation: schema version, title, project, its turns, named .json.
  await page.getByRole("button", { name: "数据清洗与特征工程", exact: true }).first().hover();
  await menuButton.click();
  const [download] = await Promise.all([
    page.waitForEvent("download", { timeout: 15000 }),
    page.getByRole("menuitem", { name: "导出对话 JSON" }).click(),
  ]);
  const exported = JSON.parse(readFileSync(await download.path(), "utf8"));
  check.ok(/^数据清洗与特征工程-\d{8}-\d{4}\.json$/.test(download.suggestedFilename()), "the JSON export is named .json", download.suggestedFilename());
  check.ok(
    exported.schemaVersion === 1 &&
      exported.title === "数据清洗与特征工程" &&
      exported.projectName === "星图分析" &&
      !Number.isNaN(Date.parse(exported.exportedAt)) &&
      exported.turns.length > 0 &&
      exported.turns[0].speaker === "用户" &&
      Array.isArray(exported.workers),
    "the JSON export carries the conversation's turns and workers",
    JSON.stringify(exported).slice(0, 400),
  );

  // Renaming a conversation: the typed name survives a focus, and Enter pressed twice renames once.
  await page.getByRole("button", { name: "论文图表整理", exact: true }).first().hover();
  await page.getByRole("button", { name: "对话操作：论文图表整理" }).click();
  await page.getByRole("menuitem", { name: "重命名" }).click();
  const renaming = page.getByRole("dialog", { name: "重命名对话" });
  const newName = renaming.getByLabel("对话名称");
  check.ok(await newName.evaluate((field) => field === document.activeElement), "the rename dialog starts in the name field");
  await typedTextSurvives(check, newName, "论文图表整理（终稿）", () => pushes.focus(page), "a focus");
  await writesOnce(check, "renaming a conversation", newName, {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/rename")),
    settled: () => shows(page.getByRole("button", { name: "论文图表整理（终稿）", exact: true }).first()),
    gestures: ["Enter twice"],
  });

  // A rename whose answer is lost before it was carried out: the dialog keeps the name it sent, also
  // when closed and opened again; once the connection is back, "重试原请求" sends the same request.
  await setFaults({ conversation_drop_rename: "before" });
  const renameAgain = async () => {
    await page.getByRole("button", { name: /^论文图表整理（[终定三]稿）$/ }).first().hover();
    await page.getByRole("button", { name: /^对话操作：论文图表整理（[终定三]稿）$/ }).click();
    await page.getByRole("menuitem", { name: "重命名" }).click();
  };
  await renameAgain();
  await newName.fill("论文图表整理（定稿）");
  await newName.press("Enter");
  check.ok(await shows(renaming.getByText("尚未确认请求结果"), 15000), "a rename without an answer keeps the dialog and says so");
  await setFaults({ conversation_drop_rename: false });
  await renaming.getByRole("button", { name: "取消" }).click();
  const lost = page.getByText("本地服务连接中断；恢复连接后再提交决定。");
  if (await shows(lost, 3000)) await page.getByRole("button", { name: "重新检查" }).click();
  check.ok(await until(async () => !(await lost.isVisible())), "after the lost rename, the workbench is connected again");
  await renameAgain();
  check.ok((await newName.inputValue()) === "论文图表整理（定稿）", "opened again, the dialog shows the name it sent", await newName.inputValue());
  await renaming.getByRole("button", { name: "重试原请求" }).click();
  check.ok(await shows(page.getByRole("button", { name: "论文图表整理（定稿）", exact: true }).first()), "the retry renames the conversation");
  const lostRenames = pageWrites((r) => r.method === "POST" && r.path.endsWith("/rename") && JSON.parse(r.body).name === "论文图表整理（定稿）")();
  check.ok(lostRenames.length >= 2 && lostRenames.every((r) => r.body === lostRenames[0].body), "the retry sends the same command", `${lostRenames.length} renames`);

  // Carried out, its answer lost: the list read once the connection is back shows the new name,
  // which settles the rename as done without a retry.
  await setFaults({ conversation_drop_rename: true });
  await renameAgain();
  await newName.fill("论文图表整理（三稿）");
  await newName.press("Enter");
  check.ok(await shows(renaming.getByText("尚未确认请求结果"), 15000), "a rename carried out without an answer says so");
  await setFaults({ conversation_drop_rename: false });
  await renaming.getByRole("button", { name: "取消" }).click();
  if (await shows(lost, 3000)) await page.getByRole("button", { name: "重新检查" }).click();
  check.ok(await shows(page.getByRole("button", { name: "论文图表整理（三稿）", exact: true }).first()), "the list shows the new name");
  await renameAgain();
  check.ok((await renaming.getByText("尚未确认请求结果").count()) === 0 && (await newName.getAttribute("readonly")) === null, "opened again, the dialog holds no unknown rename");
  await renaming.getByRole("button", { name: "取消" }).click();
  const seenRenames = pageWrites((r) => r.method === "POST" && r.path.endsWith("/rename") && JSON.parse(r.body).name === "论文图表整理（三稿）")();
  check.ok(seenRenames.length === 1, "the settled rename is not sent again", `${seenRenames.length} renames`);

  // Opening a project that answers 404 shows the service's message.
  await setFaults({ workbench_missing: "demo-lumen" });
  await page.getByRole("button", { name: "荧光成像流程", exact: true }).click();
  check.ok(await within(page.getByText("项目不存在或已被移除。").first().waitFor({ timeout: 10000 })), "a 404 project shows its error");
  await setFaults({ workbench_missing: null });

  // A dropped connection shows the connection banner; a re-check clears it.
  await setFaults({ workbench_drop: true });
  await page.keyboard.press("Control+K");
  await page.getByRole("combobox", { name: "搜索与快速打开" }).fill(">刷新");
  await page.keyboard.press("Enter");
  const banner = page.getByText("本地服务连接中断；恢复连接后再提交决定。");
  check.ok(await within(banner.waitFor({ timeout: 15000 })), "a dropped connection shows the connection banner");
  await setFaults({ workbench_drop: false });
  await page.getByRole("button", { name: "重新检查" }).click();
  check.ok(await within(banner.waitFor({ state: "detached", timeout: 15000 })), "re-checking clears the banner");
  await noViolations(check, page, "no policy violation (menus, tooltips, dialogs, palette)");
  await page.context().close();

  // Desktop reactions: a notice of another project does nothing, one of the open project opens its
  // conversation; a dropped folder of the open project says so, one of another project opens it.
  page = await newPage({ storage: { "tessoric:last-active-target": JSON.stringify({ projectId: "demo-atlas", conversationId: "atlas-clean" }) } });
  await nav(page);
  await page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { selected: true }).waitFor({ timeout: 10000 });
  // The start-up conversation is on show before the notices come.
  await page.getByRole("textbox", { name: "消息" }).waitFor({ timeout: 15000 });
  const notify = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent("tessoric:open-notification", { detail: d })), detail);
  const opensBefore = opens().length;
  await notify({ projectId: "demo-lumen", conversationId: "lumen-pipeline", category: "completion" });
  await notify({ projectId: "demo-atlas", conversationId: "atlas-baseline", category: "completion" });
  const noticeOpened = await within(
    page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { name: /基线模型对比实验/, selected: true }).waitFor({ timeout: 10000 }),
  );
  const noticeOpens = opens().slice(opensBefore);
  check.ok(
    noticeOpened && noticeOpens.length === 1 && noticeOpens[0] === "/api/v1/projects/demo-atlas/conversations/atlas-baseline/open",
    "a notice opens its conversation of the open project and one of another project is ignored",
    JSON.stringify(noticeOpens),
  );
  // Each demo conversation has its own record and messages.
  check.ok(await within(page.getByText("ResNet-50 复现完成").first().waitFor({ timeout: 10000 })), "the opened conversation shows its own messages");
  await within(page.locator("strong", { hasText: "88.3%" }).first().waitFor({ timeout: 10000 }));
  await page.screenshot({ path: path.join(screens, "conversation-baseline.png") });
  await page.evaluate(() => window.__TESSORIC_DESKTOP_DROP__.dropFolder({ path: "/home/researcher/projects/atlas/" }));
  check.ok(await within(page.getByText("已在当前项目「星图分析」中").first().waitFor({ timeout: 10000 })), "dropping the open project's folder says it is open already");
  // The shell sends files only while the shown composer says it can take them.
  await page.waitForFunction(() => window.__TESSORIC_DESKTOP_DROP_CTX__?.canAttachFiles === true, null, { timeout: 10000 }).catch(() => {});
  await page.evaluate(() =>
    window.__TESSORIC_DESKTOP_DROP__.dropFiles({ workspaceFiles: ["src/features.py"], uploaded: [], errors: [{ name: "huge.bin", message: "超过 25 MiB" }] }),
  );
  check.ok(
    await within(page.getByText("部分文件未能附加：huge.bin（超过 25 MiB）").first().waitFor({ timeout: 10000 })),
    "a drop's refused files are named",
  );
  check.ok(
    await within(page.getByRole("button", { name: "移除附件 features.py" }).waitFor({ timeout: 10000 })),
    "a dropped workspace file joins the open conversation's message",
  );
  await page.evaluate(() => window.__TESSORIC_DESKTOP_DROP__.dropFolder("/home/researcher/projects/lumen"));
  check.ok(
    await until(() => opens().some((p) => p.startsWith("/api/v1/projects/demo-lumen/"))),
    "dropping another project's folder opens that project",
    JSON.stringify(opens().slice(opensBefore)),
  );
  await page.context().close();

  // A 401 asks for the key.
  await setFaults({ workbench_401: true });
  page = await newPage();
  check.ok(await within(page.getByText("缺少或无效的访问凭据。").first().waitFor({ timeout: 15000 })), "a 401 asks for a new key");
  await page.context().close();
  await setFaults({ workbench_401: false });

  // Screenshots with a project open, light and dark.
  for (const theme of ["light", "dark"]) {
    page = await newPage({
      theme,
      storage: {
        "tessoric:appearance": theme,
        "tessoric:preferences:v1": JSON.stringify({ showStatusBar: true }),
        "tessoric:last-active-target": JSON.stringify({ projectId: "demo-atlas", conversationId: "atlas-clean" }),
      },
    });
    await nav(page);
    await page.getByRole("tablist", { name: "会话标签" }).getByRole("tab", { selected: true }).waitFor({ timeout: 10000 });
    await page.getByText("分支 main").waitFor({ timeout: 10000 }).catch(() => {});
    // Let the conversation's screen finish loading before the picture.
    await page
      .waitForFunction(() => !/正在载入/.test(document.querySelector("main")?.textContent ?? ""), null, { timeout: 15000 })
      .catch(() => {});
    await page.waitForLoadState("networkidle").catch(() => {});
    const statusBar = page.getByRole("contentinfo", { name: "工作台状态栏" });
    check.ok(
      await within(statusBar.getByText("1.28M tokens · $3.42").waitFor({ timeout: 10000 })),
      `the status bar shows the conversation's reported tokens and cost (${theme})`,
    );
    await page.mouse.move(1, 400);
    await page.screenshot({ path: path.join(screens, `workbench-${theme}.png`) });
    await page.keyboard.press("Control+K");
    await page.getByRole("combobox", { name: "搜索与快速打开" }).waitFor({ timeout: 5000 });
    await page.screenshot({ path: path.join(screens, `workbench-palette-${theme}.png`) });
    if (theme === "light") {
      // The service's search finds messages, tasks and materials as well as names and paths.
      await page.getByRole("combobox", { name: "搜索与快速打开" }).fill("ResNet");
      const results = page.getByRole("listbox", { name: "结果" });
      for (const [kind, text] of [["消息", "来自「基线模型对比实验」"], ["任务", "复现论文中的 ResNet 基线"], ["资料", "ResNet-50 基线实验记录 v2"]]) {
        await page.getByRole("radiogroup", { name: "结果类型" }).getByRole("radio", { name: kind }).click();
        check.ok(await within(results.getByRole("option", { name: new RegExp(text) }).first().waitFor({ timeout: 10000 })), `palette search lists a ${kind} result`);
      }
      await page.getByRole("radiogroup", { name: "结果类型" }).getByRole("radio", { name: "消息" }).click();
      await page.screenshot({ path: path.join(screens, "workbench-palette-search.png") });
    }
    await noViolations(check, page, `no policy violation in ${theme}`);
    await page.context().close();
  }
  check.ok(true, `screenshots in ${path.relative(repoRoot, screens)}`);
} finally {
  await closeAll(browser, standin);
}
check.finish();
