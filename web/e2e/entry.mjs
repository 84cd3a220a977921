// The project entry against the stand-in, under the exact content policy:
// the first-run screen, a folder name with a separator sends nothing, a typed
// folder name kept through a focus, and a creation answered "needs
// confirmation" is reconciled once and never created twice, double clicks
// included; a relocation answered with another token is a mismatch, not
// a lost connection, and one whose reply is lost is read back by its command;
// screenshots.

import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, policyContext, screenshot, setFaults, shows } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("entry");
const standin = await startStandin({ faults: { fixtures: { workbench: { projects: [] } } } });
const browser = await launchBrowser();

try {
  for (const colorScheme of ["light", "dark"]) {
    const context = await policyContext(browser, standin, { colorScheme });
    const page = await context.newPage();
    await page.goto(`${standin.origin}/#token=${standin.token}`);
    check.ok(await shows(page.getByText("开始你的第一个本地工作区"), 20000), `${colorScheme}: an empty list shows the first-run entry`);
    await screenshot(page, `project-entry-${colorScheme}`);
    await context.close();
  }

  const context = await policyContext(browser, standin);
  const page = await context.newPage();
  await page.goto(`${standin.origin}/#token=${standin.token}`);
  await shows(page.getByText("开始你的第一个本地工作区"), 20000);
  await page.getByRole("button", { name: "新建项目" }).last().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("上级目录").fill("/home/researcher/projects");
  await dialog.getByLabel("新目录名称").fill("a/b");
  await dialog.getByRole("button", { name: "创建并打开" }).click();
  check.ok(await shows(dialog.getByText("新目录名称只能是一层名称，不能包含路径分隔符或使用 .、..。")), "a name with a separator is refused");
  const creates = () => standin.requests().filter((r) => r.method === "POST" && r.path === "/api/v1/projects/create");
  check.ok(creates().length === 0, "nothing was sent");

  await setFaults(standin, { projects_needs_confirmation: true });
  await typedTextSurvives(check, dialog.getByLabel("新目录名称"), "experiment-1", () => pushes.focus(page), "a focus");
  await writesOnce(check, "creating a project", dialog.getByRole("button", { name: "创建并打开" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path === "/api/v1/projects/create"),
    settled: () => shows(dialog.getByText("目录已存在，创建结果待核对")),
    gestures: ["double-click"],
  });
  check.ok(await shows(dialog.getByText("目录已存在，创建结果待核对")), "the unconfirmed creation is shown");
  const confirm = dialog.getByRole("button", { name: "确认采用此目录" });
  check.ok(await confirm.isDisabled(), "confirming needs the tick");
  await screenshot(page, "project-entry-confirm");
  await dialog.getByLabel("我已核对该目录，同意将它用于这个项目").check();
  await writesOnce(check, "confirming the folder", confirm, {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/reconcile")),
    settled: () => shows(page.getByRole("navigation", { name: "主导航" }).getByText("experiment-1"), 15000),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByRole("navigation", { name: "主导航" }).getByText("experiment-1"), 15000), "the confirmed project is listed and opened");
  const reconciles = standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/reconcile"));
  check.ok(creates().length === 1 && reconciles.length === 1, "one creation, one reconcile", `${creates().length} creates, ${reconciles.length} reconciles`);
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}

// A closed project relocated, the reply carrying another token.
{
  const standin = await startStandin({ faults: { projects_relocation_token: "another-token" } });
  const browser = await launchBrowser();
  try {
    const context = await policyContext(browser, standin);
    const page = await context.newPage();
    await page.goto(`${standin.origin}/#token=${standin.token}`);
    const nav = page.getByRole("navigation", { name: "主导航" });
    await nav.waitFor({ timeout: 20000 });
    await nav.getByRole("button", { name: "打开或新建项目" }).click();
    await page.getByRole("button", { name: "荧光成像流程 的更多操作" }).or(page.getByRole("button", { name: "更多操作" })).first().click();
    await page.getByRole("menuitem", { name: "重新定位项目目录" }).click();
    const dialog = page.getByRole("dialog", { name: "重新定位项目目录" });
    await dialog.getByLabel("项目现在所在的目录").fill("/srv/moved/lumen");
    await dialog.getByRole("button", { name: "预览目录更改" }).click();
    await dialog.getByRole("button", { name: "确认重新定位" }).click();
    check.ok(
      await shows(dialog.getByText("返回的目录记录与本次项目或原命令不一致，请重新读取。")),
      "a relocation reply with another token is shown as a mismatch",
      await dialog.textContent(),
    );
    await screenshot(page, "project-entry-relocation-mismatch");
    check.ok(!(await dialog.getByRole("button", { name: "重试原请求" }).isVisible()), "the mismatch is not offered as a retry of the same request");
    check.ok(
      (await page.getByText("本地服务连接中断；恢复连接后再提交决定。").count()) === 0 && (await page.getByText(/无法连接本地服务/).count()) === 0,
      "the workbench stays connected",
    );

    // The relocation's replies are lost (the browser itself may resend a request whose
    // connection closed without a reply): the outcome is read back by its command.
    await dialog.getByRole("button", { name: "取消" }).click();
    await page.getByRole("button", { name: "荧光成像流程 的更多操作" }).or(page.getByRole("button", { name: "更多操作" })).first().click();
    await page.getByRole("menuitem", { name: "重新定位项目目录" }).click();
    await dialog.getByLabel("项目现在所在的目录").fill("/srv/moved/lumen");
    await dialog.getByRole("button", { name: "预览目录更改" }).click();
    await dialog.getByRole("button", { name: "确认重新定位" }).waitFor();
    await setFaults(standin, { paths: { "/api/v1/projects/demo-lumen/relocation": { drop: true } } });
    await dialog.getByRole("button", { name: "确认重新定位" }).click();
    check.ok(await shows(dialog.getByText("连接恢复后可继续原目录操作，当前路径与请求保留。")), "a lost reply says the path and request are kept for when the connection is back", await dialog.textContent());
    await setFaults(standin, { paths: {} });
    await dialog.getByRole("button", { name: "读取目录操作状态" }).click();
    check.ok(
      await shows(dialog.getByText("没有读取到原目录命令的结果。已保留原请求，请重试或重新核对。")),
      "reading the state finds no record of the command and keeps the request",
      await dialog.textContent(),
    );
    const relocation = standin.requests().filter((r) => r.method === "POST" && r.path === "/api/v1/projects/demo-lumen/relocation").at(-1);
    const reads = standin.requests().filter((r) => r.method === "GET" && r.path === "/api/v1/projects/demo-lumen/relocation");
    check.ok(
      relocation && reads.some((r) => JSON.stringify(r.query).includes(bodyOf(relocation).command_id)),
      "the state is read for the relocation's own command",
      JSON.stringify(reads.map((r) => r.query)),
    );
    await screenshot(page, "project-entry-relocation-unknown");
  } finally {
    await closeAll(browser, standin);
  }
}
check.finish();
