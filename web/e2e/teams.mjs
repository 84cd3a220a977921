// Team presets against the stand-in, under the exact content policy: the demo
// presets, a stored parallel limit above the maximum saved as the maximum, a
// typed description kept through a focus, a double-clicked save and a
// double-clicked copy that each write once, a create whose reply was lost then
// saved changed making one preset, and screenshots in light and dark.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("teams");
const standin = await startStandin();
const browser = await launchBrowser();

async function openTeams(page) {
  await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: /^团队/ }).first().click();
  return shows(page.getByRole("heading", { name: "团队", exact: true }), 15000);
}

try {
  await inBothSchemes(browser, standin, check, "teams", async (page, colorScheme) => {
    check.ok(await openTeams(page), `${colorScheme}: the teams route opens`);
    check.ok(await shows(page.getByText("论文复现小组")), `${colorScheme}: the demo presets are listed`);
  });

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openTeams(page);
  check.ok(await shows(page.getByText("并行上限 32")), "a stored limit of 40 shows as 32");
  const card = page.getByRole("listitem").filter({ hasText: "全员评审" });
  await card.getByRole("button", { name: "编辑" }).click();
  const dialog = page.getByRole("dialog");
  await shows(dialog.getByText("实时编队预览"));
  await screenshot(page, "teams-editor");
  await typedTextSurvives(check, dialog.getByLabel("说明（可选）"), "每位成员独立评审后汇总", () => pushes.focus(page), "a focus");
  await writesOnce(check, "saving a preset", dialog.getByRole("button", { name: "保存预设" }), {
    writes: pageWrites((r) => r.method === "PUT" && r.path === "/api/v1/agent-config/team-presets/preset-wide"),
    settled: () => shows(page.getByText("已更新预设「全员评审」")),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByText("已更新预设「全员评审」")), "the save is confirmed");
  const put = standin.requests().find((r) => r.method === "PUT" && r.path === "/api/v1/agent-config/team-presets/preset-wide");
  const limit = put?.body ? JSON.parse(put.body).parallel_limit : null;
  check.ok(limit === 32, "the limit is saved as the maximum", String(limit));

  // Copying, pressed twice while the copy is being made, makes one copy.
  await setFaults(standin, { teams_write_ms: 600 });
  const copy = page.getByRole("list", { name: "团队预设" }).getByRole("listitem").filter({ hasText: "全员评审" }).first().getByRole("button", { name: "复制" });
  const copies = pageWrites((r) => r.method === "POST" && r.path === "/api/v1/agent-config/team-presets");
  await writesOnce(check, "copying a preset", copy, {
    writes: copies,
    settled: () => until(async () => (await copy.isEnabled()) && (await page.getByText("已复制为「全员评审（副本）」").count()) > 0),
  });
  await setFaults(standin, { teams_write_ms: 0 });

  // A create the service carried out but whose reply was lost, then the form changed and saved: the
  // first create is sent again as it was, and the change goes onto the preset it made.
  await setFaults(standin, { teams_drop_create: true });
  await page.getByRole("button", { name: "新建团队预设" }).first().click();
  await dialog.getByLabel("名称").fill("评审一组");
  const rewrites = pageWrites((r) => (r.method === "POST" && r.path === "/api/v1/agent-config/team-presets") || (r.method === "PUT" && r.path.startsWith("/api/v1/agent-config/team-presets/preset-")));
  const rewritesBefore = rewrites().length;
  await dialog.getByRole("button", { name: "保存预设" }).click();
  check.ok(await shows(dialog.getByText(/无法连接本地服务/)), "a create whose reply was lost keeps the form with the failure");
  await setFaults(standin, { teams_drop_create: false });
  // The workbench's banner lies under the dialog: the dialog offers the check itself.
  await dialog.getByRole("button", { name: "重新检查连接" }).click();
  check.ok(await until(async () => (await dialog.getByText("连接已中断，输入已保留。").count()) === 0), "the dialog's check brings the connection back");
  await dialog.getByLabel("名称").fill("评审二组");
  await dialog.getByRole("button", { name: "保存预设" }).click();
  check.ok(await shows(page.getByText("已创建团队预设「评审二组」")), "the changed form is confirmed as created");
  const rewritten = rewrites().slice(rewritesBefore);
  const detail = rewritten.map((r) => `${r.method} ${r.path} ${r.command}`).join(", ");
  const posts = rewritten.filter((r) => r.method === "POST");
  check.ok(posts.length === 2 && posts[1].command === posts[0].command && posts[1].body === posts[0].body, "the lost create is sent again with its command id and body", detail);
  check.ok(rewritten.length === 3 && rewritten[2].method === "PUT" && JSON.parse(rewritten[2].body).name === "评审二组", "the change goes onto the preset it made", detail);
  const presets = page.getByRole("list", { name: "团队预设" });
  check.ok(await shows(presets.getByText("评审二组")), "the preset is listed under its new name");
  check.ok((await presets.getByText("评审一组").count()) === 0, "no second preset is made");
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
