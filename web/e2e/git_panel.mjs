// The changes panel and the snapshots timeline against the stand-in, under
// the exact content policy: staging sends the trimmed paths, a commit refused
// with 409 shows its text and closes the confirmation, a commit sends the
// expected head, a restore sends the preview's revision and fingerprint and a
// stale preview is refused; typed messages and notes survive a focus, and a
// double click on a commit, a push or a snapshot writes once; screenshots in
// both schemes.

import { createHash } from "node:crypto";
import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openWorkbench, policyContext, requestLayout, screenshot, setFaults, shows } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("git_panel", {
  allow: [
    {
      rule: "storm",
      match: "/git-status",
      reason: "the check stages, commits (twice, one of them lost) and pushes within seconds, and every Git command re-reads the status",
    },
  ],
});
const standin = await startStandin();
const browser = await launchBrowser();

const HEAD = "4f2c9a1e7b3d5f60a8c2e4b6d8f0a1c3e5b7d9f2";
const fingerprint = (revision) => "fp-" + createHash("sha1").update(String(revision)).digest("hex").slice(0, 16);

const posts = (suffix) => standin.requests().filter((r) => r.method === "POST" && r.path.endsWith(suffix));
const bodies = (suffix) => posts(suffix).map((r) => JSON.parse(r.body));

async function openPanel(page, layout, tab) {
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  const area = page.getByRole("complementary", { name: "右侧工作区" });
  await requestLayout(page, layout);
  await area.getByRole("tablist", { name: "工作区面板" }).getByRole("tab", { name: tab, exact: true, selected: true }).waitFor({ timeout: 10000 });
  return area.getByRole("tabpanel", { name: tab, exact: true });
}

try {
  // The demo state in both schemes, before anything changes it.
  await inBothSchemes(browser, standin, check, "git-panel", async (page, scheme) => {
    const timeline = await openPanel(page, "snapshots", "快照");
    await timeline.getByRole("list", { name: "快照列表" }).waitFor({ timeout: 10000 });
    await screenshot(page, `snapshots-${scheme}`);
    const panel = await openPanel(page, "git", "变更");
    await panel.getByText("未跟踪").first().waitFor({ timeout: 10000 });
    await panel.getByRole("button", { name: /^src\/features\.py/ }).first().click();
    await page.waitForLoadState("networkidle").catch(() => {});
  });

  const context = await policyContext(browser, standin, { viewport: { width: 1500, height: 900 } });
  const page = await openWorkbench(context, standin);
  const panel = await openPanel(page, "git", "变更");
  check.ok(await shows(panel.getByText("领先 2，落后 0")), "the header shows the branch's distance");
  check.ok(await shows(panel.getByRole("region", { name: "已暂存" }).getByText("src/features.py")), "staged files are grouped");

  // A file's difference, and a binary one.
  await panel.getByRole("button", { name: /^src\/features\.py/ }).click();
  check.ok(await shows(panel.getByRole("region", { name: "src/features.py 的差异" }).getByText("面积为零的样本")), "a file's difference shows");
  await panel.getByRole("button", { name: /^figures\/loss\.png/ }).click();
  check.ok(await shows(panel.getByText("二进制文件，无法显示差异。")), "a binary file says so");

  // A changed file opens in the reader, which the area then shows.
  await panel.getByRole("button", { name: "打开 src/features.py" }).click();
  const area = page.getByRole("complementary", { name: "右侧工作区" });
  await area.getByRole("tablist", { name: "工作区面板" }).getByRole("tab", { name: "阅读", exact: true, selected: true }).waitFor({ timeout: 10000 });
  const reader = area.getByRole("region", { name: "文件阅读" });
  check.ok(
    await shows(reader.getByRole("tablist", { name: "打开的文件" }).getByRole("tab", { name: /features\.py/, selected: true })),
    "opening a changed file shows it in the reader",
  );
  await screenshot(page, "git-open-file");
  await openPanel(page, "git", "变更");

  // Staging one file sends its path.
  await panel.getByRole("button", { name: "暂存 notebooks/eda.ipynb" }).click();
  check.ok(await shows(panel.getByRole("region", { name: "已暂存" }).getByText("notebooks/eda.ipynb")), "the staged file moves after the status is read again");
  const staged = bodies("/git/stage").at(-1);
  check.ok(staged?.action === "stage" && JSON.stringify(staged.paths) === '["notebooks/eda.ipynb"]', "staging sends the action and the path", JSON.stringify(staged));

  // A commit refused because the head moved.
  const message = panel.getByRole("textbox", { name: "提交说明" });
  await message.fill("  特征：剔除面积为零的样本  ");
  await setFaults(standin, { git_commit_error: "git_head_changed" });
  await panel.getByRole("button", { name: "提交…" }).click();
  const confirm = page.getByRole("alertdialog", { name: "确认提交" });
  check.ok(await shows(confirm.getByText(/（基线 4f2c9a1）/)), "the confirmation names the baseline");
  await screenshot(page, "git-commit-confirm");
  await confirm.getByRole("button", { name: "确认提交" }).click();
  check.ok(await shows(panel.getByText("Git 状态已变化，请刷新后重试。")), "a moved head shows its text");
  check.ok(await confirm.isHidden(), "and closes the confirmation");
  check.ok((await message.inputValue()).includes("剔除面积为零的样本"), "the typed message is kept");

  // An unresolved conflict has its own text.
  await setFaults(standin, { git_commit_error: "git_conflict" });
  await panel.getByRole("button", { name: "提交…" }).click();
  await confirm.getByRole("button", { name: "确认提交" }).click();
  check.ok(await shows(panel.getByText("仓库有未解决的冲突，请先处理。")), "a conflict code shows the conflict text");
  check.ok(await confirm.isHidden(), "and closes the confirmation too");

  // A commit whose connection drops after it went through: its resend (the
  // browser's own on a reused connection, or the user's retry) carries no
  // command id, so the service does not replay it but meets the moved head.
  // The page reads the status and history first and reports the commit as made.
  await setFaults(standin, { git_commit_error: "", git_drop_commit: true });
  await panel.getByRole("button", { name: "提交…" }).click();
  await confirm.getByRole("button", { name: "确认提交" }).click();
  const uncertain = confirm.getByText("尚未确认请求结果");
  const made = panel.getByText(/^已创建提交 [0-9a-f]{7} · 特征：剔除面积为零的样本/);
  check.ok(await shows(uncertain.or(made)), "a dropped commit leaves the outcome uncertain or is found made");
  await setFaults(standin, { git_drop_commit: false });
  if (await uncertain.isVisible()) {
    const recheck = confirm.getByRole("button", { name: "重新检查连接" });
    if (await shows(recheck, 5000)) await recheck.click();
    const retry = confirm.getByRole("button", { name: "重试原请求" });
    await page.waitForFunction(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "重试原请求");
      return button && !button.disabled;
    }, null, { timeout: 15000 });
    const beforeRetry = posts("/git/commit").length;
    await retry.click();
    check.ok(await shows(made), "the retry finds the commit made");
    check.ok(posts("/git/commit").length === beforeRetry, "the commit that was made is not sent again", `${posts("/git/commit").length - beforeRetry} more posts`);
  }
  check.ok(await shows(made), "the lost commit is reported as made");
  check.ok((await panel.getByText("Git 状态已变化，请刷新后重试。").count()) === 0, "not as a moved head");
  const sent = bodies("/git/commit").at(-1);
  check.ok(
    sent?.expected_head === HEAD && sent.confirm === true && sent.message === "特征：剔除面积为零的样本",
    "the commit sends the expected head, the trimmed message and the confirmation",
    JSON.stringify(sent),
  );
  const history = await fetch(`${standin.origin}/api/v1/projects/demo-atlas/git-log`, { headers: { authorization: `Bearer ${standin.token}` } }).then((r) => r.json());
  check.ok(history.commits.filter((c) => c.subject === "特征：剔除面积为零的样本").length === 1, "the commit was made once");
  check.ok((await message.inputValue()) === "", "the message is cleared");
  check.ok(await confirm.isHidden(), "the confirmation closes");

  // Staging reads the status again, so the next commit starts from the new head.
  await panel.getByRole("button", { name: "暂存 results/baseline.csv" }).click();
  check.ok(await shows(panel.getByRole("region", { name: "已暂存" }).getByText("results/baseline.csv")), "another file is staged");
  await typedTextSurvives(check, message, "结果：基线表", () => pushes.focus(page), "a focus");
  await panel.getByRole("button", { name: "提交…" }).click();
  await writesOnce(check, "committing", confirm.getByRole("button", { name: "确认提交" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/git/commit")),
    settled: () => shows(panel.getByText(/^已创建提交 [0-9a-f]{7} · 结果：基线表/)),
    gestures: ["double-click"],
  });
  check.ok(await shows(panel.getByText(/^已创建提交 [0-9a-f]{7} · 结果：基线表/)), "a commit reports the new head");
  check.ok(bodies("/git/commit").at(-1)?.expected_head !== HEAD, "it is made on the moved head");
  check.ok((await message.inputValue()) === "", "the message is cleared");

  // A push behind its confirmation.
  await panel.getByRole("button", { name: "推送…" }).click();
  const pushing = page.getByRole("alertdialog", { name: "确认推送" });
  check.ok(await shows(pushing.getByText("推送会更新远端的共享分支")), "the push confirmation warns about the shared branch");
  await writesOnce(check, "pushing", pushing.getByRole("button", { name: "确认推送" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/git/push")),
    settled: () => shows(panel.getByText(/^已推送到 origin\/main（[0-9a-f]{7}）$/)),
    gestures: ["double-click"],
  });
  check.ok(await shows(panel.getByText(/^已推送到 origin\/main（[0-9a-f]{7}）$/)), "a push names the remote branch and head");
  const pushed = bodies("/git/push").at(-1);
  check.ok(pushed?.confirm === true && /^[0-9a-f]{40}$/.test(pushed.expected_head) && pushed.expected_head !== HEAD, "the push sends the new head", JSON.stringify(pushed));
  await panel.getByRole("tab", { name: "提交历史" }).click();
  check.ok(await shows(panel.getByRole("list", { name: "提交历史" }).getByText("特征：剔除面积为零的样本")), "the history shows the new commit");
  await screenshot(page, "git-history");

  // The snapshots timeline: a stale preview is refused, a fresh one restores.
  const snapshots = await openPanel(page, "snapshots", "快照");
  await snapshots.getByRole("button", { name: "预览差异 r12" }).click();
  const preview = page.getByRole("dialog", { name: "恢复到 r12" });
  check.ok(await shows(preview.getByText("覆盖 2")), "the preview counts the files to overwrite");
  check.ok(await shows(preview.getByText("有 1 个其他对话正在运行，恢复可能覆盖它们正在写入的文件。")), "running conversations are named");
  await screenshot(page, "snapshot-preview");
  await setFaults(standin, { time_travel_changed: true });
  await preview.getByRole("button", { name: "关闭", exact: true }).click();
  await snapshots.getByRole("button", { name: "预览差异 r12" }).click();
  await preview.getByText("覆盖 2").waitFor({ timeout: 10000 });
  await setFaults(standin, { time_travel_changed: false });
  const restoreButton = preview.getByRole("button", { name: "确认恢复" });
  check.ok(await restoreButton.isDisabled(), "restoring waits for the acknowledgement");
  await preview.getByLabel("我已知晓，仍要恢复").check();
  await restoreButton.click();
  check.ok(await shows(preview.getByText("工作区已变化，请重新预览。")), "a workspace changed since the preview is refused");

  await preview.getByRole("button", { name: "取消" }).click();
  await snapshots.getByRole("button", { name: "预览差异 r12" }).click();
  await preview.getByText("覆盖 2").waitFor({ timeout: 10000 });
  await preview.getByLabel("同时删除新增文件").check();
  check.ok(await shows(preview.getByText("删除 1")), "deleting the extra files changes the count");
  await preview.getByLabel("我已知晓，仍要恢复").check();
  await restoreButton.click();
  check.ok(await shows(snapshots.getByText("已恢复到 r12")), "the restore reports its result");
  check.ok(await shows(snapshots.getByText("覆盖 2 · 补回 1 · 删除 1")), "with the counts");
  const restored = bodies("/time-travel/restore").at(-1);
  check.ok(
    restored?.target_snapshot_id === "snap-atlas-12" &&
      restored.expected_revision === 15 &&
      restored.expected_workspace_fingerprint === fingerprint(15) &&
      restored.delete_extra_files === true &&
      restored.allow_with_active_conversations === true &&
      JSON.stringify(restored.active_other_conversations) === '["atlas-baseline"]',
    "the restore sends the preview's revision and fingerprint",
    JSON.stringify(restored),
  );
  check.ok(await shows(snapshots.getByText("恢复前备份", { exact: true })), "the pre-restore backup joins the list");

  // A preview without differences offers no confirmation.
  await snapshots.getByRole("button", { name: "预览差异 r13" }).click();
  const same = page.getByRole("dialog", { name: "恢复到 r13" });
  check.ok(await shows(same.getByText("工作区与快照一致，无需恢复。")), "an identical workspace needs no restore");
  check.ok((await same.getByRole("button", { name: "确认恢复" }).count()) === 0, "and offers no confirmation");
  await same.getByRole("button", { name: "关闭", exact: true }).last().click();

  // A manual snapshot.
  await typedTextSurvives(check, snapshots.getByRole("textbox", { name: "快照备注" }), "提交之后", () => pushes.focus(page), "a focus");
  await writesOnce(check, "taking a snapshot", snapshots.getByRole("button", { name: "创建快照" }), {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/time-travel/snapshot")),
    settled: () => shows(snapshots.getByText(/^已创建快照 r\d+ · 提交之后$/)),
    gestures: ["double-click"],
  });
  check.ok(await shows(snapshots.getByText(/^已创建快照 r\d+ · 提交之后$/)), "a manual snapshot is reported");
  const captured = bodies("/time-travel/snapshot").at(-1);
  check.ok(captured?.label === "提交之后" && typeof captured.conversation_id === "string", "the snapshot carries its note and the conversation", JSON.stringify(captured));
  await screenshot(page, "snapshots-timeline");

  await noViolations(check, page);
  await context.close();

} finally {
  await closeAll(browser, standin);
}
check.finish();
