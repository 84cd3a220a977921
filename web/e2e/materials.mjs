// Shared materials against the stand-in, under the exact content policy: the
// published versions are listed, a version over the size limit is refused
// before its content is asked for, two versions are compared field by field,
// an import whose connection drops is resent with the same body (after its
// row was filtered away, the task centre left, the page reloaded), a pinned
// version shows in the conversation's material dock, and lines cited there as
// evidence go out with the next message; screenshots in both schemes.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { oneIntentOneEffect, pageWrites } from "./lib/user.mjs";

const check = checker("materials");
const standin = await startStandin();
const browser = await launchBrowser();

async function openShared(page) {
  if (!(await openFromNavigation(page, /^任务中心/, "任务中心"))) return false;
  await page.getByRole("tab", { name: "共享资料与会话" }).click();
  return shows(page.getByRole("list", { name: "共享资料版本" }), 15000);
}

const list = (page) => page.getByRole("list", { name: "共享资料版本" });
const choose = (page, name) => list(page).getByRole("checkbox", { name: `选择比较：${name}` }).check();
const contentRequests = (id) => standin.requests().filter((r) => r.path.endsWith(`/published-materials/${id}/content`));
const importPosts = () => standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/material-imports"));

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  check.ok(await openShared(page), "the shared materials open in the task centre");
  check.ok(await shows(list(page).getByText("来自「基线模型对比实验」")), "the demo versions are listed with their source");
  check.ok((await list(page).getByRole("listitem").count()) === 6, "every published version is listed");
  check.ok(await shows(list(page).getByText("保存为本对话约定提案，核对后再采用确切版本。")), "a convention is imported as a proposal");
  await screenshot(page, "materials-list-light");

  // A version over 2 MiB is refused before any content request.
  await choose(page, "2024 年原始观测数据（完整） v1");
  await choose(page, "观测数据特征统计 v1");
  await page.getByRole("button", { name: "比较所选版本" }).click();
  const table = page.getByRole("table", { name: "实验比较" });
  check.ok(await shows(table.getByText("此版本超过 2 MiB", { exact: false })), "the large version is refused");
  check.ok(await shows(page.getByRole("table", { name: "指标原文比较" }).getByText("缺失率")), "the table version is read");
  check.ok(contentRequests("pub-raw-2024").length === 0, "no content was requested for the large version");
  check.ok(contentRequests("pub-features").length === 1, "the readable version was requested once");
  await screenshot(page, "materials-refused-light");
  await page.getByRole("button", { name: "返回共享资料" }).click();

  // Two versions of one record, field by field.
  await list(page).getByRole("checkbox", { name: "选择比较：2024 年原始观测数据（完整） v1" }).uncheck();
  await list(page).getByRole("checkbox", { name: "选择比较：观测数据特征统计 v1" }).uncheck();
  await choose(page, "ResNet-50 基线实验记录 v1");
  await choose(page, "ResNet-50 基线实验记录 v2");
  await page.getByRole("button", { name: "比较所选版本" }).click();
  const row = (label) => table.getByRole("row").filter({ has: page.getByRole("rowheader", { name: new RegExp(`^${label}`) }) });
  check.ok(await shows(row("条件与改变的因素").getByText("记录有差异")), "the changed conditions differ");
  check.ok(await shows(row("问题与假设").getByText("记录一致")), "the unchanged question agrees");
  check.ok(await shows(row("结论").getByText("记录有差异")), "the conclusions differ");
  const metrics = page.getByRole("table", { name: "指标原文比较" });
  check.ok(await shows(metrics.getByText("76.3")) && (await metrics.getByText("75.4").count()) === 1, "the metric values stand side by side");
  await screenshot(page, "materials-compare-light");
  await metrics.scrollIntoViewIfNeeded();
  await screenshot(page, "materials-metrics-light");
  await page.getByRole("button", { name: "返回共享资料" }).click();

  // An import whose connection drops is resent unchanged, whatever the user
  // does in between.
  const retry = list(page).getByRole("button", { name: "重试原请求" });
  const search = page.getByRole("textbox", { name: "搜索共享资料" });
  await oneIntentOneEffect(check, "importing a material", {
    writes: pageWrites((r) => r.method === "POST" && r.path.endsWith("/material-imports")),
    act: async () => {
      await setFaults(standin, { materials_drop_import: true });
      await list(page).getByRole("button", { name: "导入到本对话：观测数据特征统计 v1" }).click();
      check.ok(await shows(retry), "a dropped import leaves the outcome uncertain");
      await setFaults(standin, { materials_drop_import: false });
    },
    detours: {
      // Filtering the row away and back keeps the uncertain import and its command ids.
      "filtering the row away and back": async () => {
        await search.fill("ResNet");
        check.ok(
          (await shows(list(page).getByText("ResNet-50 基线实验记录").first())) && (await retry.count()) === 0,
          "the filter hides the imported row",
        );
        await search.fill("");
        check.ok(await shows(retry), "the uncertain import returns with its row");
      },
      "leaving the task centre and coming back": async () => {
        check.ok(await openFromNavigation(page, "设置", "设置"), "the task centre is left");
        await page.getByRole("button", { name: "返回", exact: true }).click();
        check.ok((await openShared(page)) && (await shows(retry)), "the uncertain import is still offered after coming back");
      },
      "reloading the page": async () => {
        await page.reload();
        check.ok((await openShared(page)) && (await shows(retry)), "the uncertain import is still offered after a reload");
        check.ok(await shows(list(page).getByText("无法连接本地服务", { exact: false })), "with what its failure said");
      },
    },
    retry: async () => {
      const recheck = page.getByRole("button", { name: "重新检查连接" });
      if (await shows(recheck, 5000)) await recheck.first().click();
      await retry.click();
      check.ok(await shows(list(page).getByText("此版本已导入")), "the retried import is answered");
    },
  });
  const posts = importPosts();
  check.ok(new Set(posts.map((p) => JSON.parse(p.body).material_id)).size === 1, "one material id for the one import", `${posts.length} posts`);
  check.ok(JSON.parse(posts[0].body).command_id.startsWith("material-import-"), "the import carries its command id");

  // An import still on its way when the task centre is left is not offered again on coming
  // back, and its answer shows there.
  const figure = list(page).getByRole("listitem").filter({ hasText: "论文图 3 定稿" });
  await setFaults(standin, { paths: { [posts[0].path]: { delay_ms: 6000, times: 1 } } });
  await figure.getByRole("button", { name: "导入到本对话：论文图 3 定稿 v1" }).click();
  check.ok(await openFromNavigation(page, "设置", "设置"), "the task centre is left while the import is on its way");
  await page.getByRole("button", { name: "返回", exact: true }).click();
  check.ok(await openShared(page), "the shared materials are opened again");
  const offered = figure.getByRole("button", { name: "导入到本对话：论文图 3 定稿 v1" });
  check.ok((await offered.count()) === 0 || !(await offered.isEnabled()), "the import on its way is not offered again");
  check.ok(await shows(figure.getByText("此版本已导入"), 15000), "its answer shows in the view opened again");
  check.ok(importPosts().length === posts.length + 1, "the version was imported once", `${importPosts().length - posts.length} posts`);
  await setFaults(standin, { paths: {} });

  // Pinning shows the dock beside the conversation.
  await list(page).getByRole("button", { name: "固定到资料栏：ResNet-50 基线实验记录 v1" }).click();
  const dock = page.getByRole("region", { name: "固定资料版本" });
  check.ok(await shows(dock.getByText("首次复现，90 轮训练。"), 15000), "the pinned version shows in the dock");
  check.ok(await shows(dock.getByText("正在阅读 v1，当前已有 v3")), "the dock names the newer version");
  await screenshot(page, "materials-dock-light");

  // A reply of another version is refused.
  await setFaults(standin, { materials_wrong_version: true });
  await dock.getByRole("button", { name: "重新读取固定版本" }).click();
  check.ok(await shows(dock.getByText("返回的资料与固定版本不一致，请重新读取。")), "a reply of another version is refused");
  await setFaults(standin, { materials_wrong_version: false });

  // Lines of the pinned version cited as evidence go out with the next message.
  await dock.getByRole("button", { name: "重新读取固定版本" }).click();
  const cite = dock.getByRole("region", { name: "标注证据" });
  check.ok(await shows(cite, 15000), "a text version offers to cite its lines");
  await cite.getByRole("textbox", { name: "起始行" }).fill("2");
  await cite.getByRole("textbox", { name: "结束行" }).fill("3");
  await cite.getByRole("button", { name: "引用为证据" }).click();
  check.ok(await shows(cite.getByText("已引用到草稿")), "the excerpt joins the draft");
  const composer = page.getByRole("textbox", { name: "消息" });
  check.ok(await shows(page.getByRole("list", { name: "引用与附件" }).getByText("资料片段 1")), "the composer shows the cited excerpt");
  await screenshot(page, "materials-evidence-light");
  await composer.fill("请按这段记录核对基线设置。");
  await composer.press("Enter");
  const sentWithEvidence = () => standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/messages") && r.body.includes("evidence_refs"));
  check.ok(await until(() => sentWithEvidence().length === 1), "the message is sent with the excerpt");
  const evidence = JSON.parse(sentWithEvidence()[0].body).evidence_refs;
  check.ok(
    evidence.length === 1 && evidence[0].material_id === "mat-resnet-baseline" && evidence[0].version === "1" && evidence[0].start_line === 2 && evidence[0].end_line === 3,
    "the message cites the service's reference of lines 2 to 3",
    JSON.stringify(evidence),
  );

  // Lines cited while a message's outcome is unknown are kept for the next message when it is confirmed.
  const chips = page.getByRole("list", { name: "引用与附件" });
  // The first message's turn is shown running, then it ends.
  const idle = async () =>
    !(await page.getByRole("button", { name: "停止本轮" }).isVisible()) && ((await composer.getAttribute("placeholder")) ?? "").startsWith("输入消息");
  await until(async () => !(await idle()), 8000);
  check.ok(await until(idle, 20000), "the turn of the first message ends");
  await cite.getByRole("textbox", { name: "起始行" }).fill("1");
  await cite.getByRole("textbox", { name: "结束行" }).fill("1");
  await cite.getByRole("button", { name: "引用为证据" }).click();
  check.ok(await shows(chips.getByText("资料片段 1")), "a first excerpt is cited");
  await setFaults(standin, { conversation_drop_send: "before" });
  await composer.fill("先看第一行。");
  await composer.press("Enter");
  check.ok(await shows(page.getByText("尚未确认请求结果"), 15000), "the message's outcome is unknown");
  await setFaults(standin, { conversation_drop_send: false });
  await cite.getByRole("textbox", { name: "起始行" }).fill("4");
  await cite.getByRole("textbox", { name: "结束行" }).fill("5");
  await cite.getByRole("button", { name: "引用为证据" }).click();
  check.ok(await shows(chips.getByText("资料片段 2")), "a second excerpt joins the draft meanwhile");
  const recheck = page.getByRole("button", { name: "重新检查" });
  if (await shows(recheck, 3000)) await recheck.first().click();
  const retrySend = page.getByRole("button", { name: "重试原请求" }).first();
  await until(() => retrySend.isEnabled(), 15000);
  await retrySend.click();
  check.ok(await until(async () => (await composer.inputValue()) === ""), "the retried message is confirmed");
  const retried = JSON.parse(sentWithEvidence().at(-1).body).evidence_refs;
  check.ok(retried.length === 1 && retried[0].start_line === 1, "the retry carries the excerpt it was sent with", JSON.stringify(retried));
  check.ok(await shows(chips.getByText("资料片段 1")), "the excerpt cited meanwhile stays in the composer");

  await noViolations(check, page, "light: no policy violation");
  await context.close();

  const dark = await policyContext(browser, standin, { colorScheme: "dark" });
  const darkPage = await openWorkbench(dark, standin);
  await openShared(darkPage);
  await shows(list(darkPage).getByText("论文图 3 定稿"));
  await screenshot(darkPage, "materials-list-dark");
  await choose(darkPage, "ResNet-50 基线实验记录 v1");
  await choose(darkPage, "ResNet-50 基线实验记录 v2");
  await darkPage.getByRole("button", { name: "比较所选版本" }).click();
  await shows(darkPage.getByRole("table", { name: "指标原文比较" }).getByText("76.3"));
  await screenshot(darkPage, "materials-compare-dark");
  await darkPage.getByRole("button", { name: "返回共享资料" }).click();
  await list(darkPage).getByRole("button", { name: "固定到资料栏：ResNet-50 基线实验记录 v2" }).click();
  await shows(darkPage.getByRole("region", { name: "固定资料版本" }).getByText("延长到 120 轮并加入标签平滑。"), 15000);
  await screenshot(darkPage, "materials-dock-dark");
  await noViolations(check, darkPage, "dark: no policy violation");
  await dark.close();
} finally {
  await closeAll(browser, standin);
}
check.finish();
