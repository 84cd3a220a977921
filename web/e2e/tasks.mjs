// The task centre against the stand-in, under the exact content policy: the
// demo tasks and the inspector, a task without a goal sends nothing, a task
// command whose connection drops is resent with the same body and command id,
// an overview carrying another project's item is refused; screenshots.

import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("tasks");
const standin = await startStandin();
const browser = await launchBrowser();

async function openTaskCenter(page) {
  await page.getByRole("navigation", { name: "主导航" }).getByRole("button", { name: /^任务中心/ }).first().click();
  return shows(page.getByRole("heading", { name: "任务中心" }), 15000);
}

const commandPosts = () => standin.requests().filter((r) => r.method === "POST" && /\/task-records\/[^/]+\/commands$/.test(r.path));

try {
  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  check.ok(await openTaskCenter(page), "the task centre opens");
  check.ok(await shows(page.getByText("复现论文中的 ResNet 基线并报告 top-1 准确率")), "the demo tasks are listed");
  await page.getByLabel("按状态筛选").selectOption("running");
  const taskList = page.getByRole("list", { name: "任务列表" });
  check.ok((await taskList.getByRole("listitem").count()) === 1 && (await shows(taskList.getByText("清洗 2024 年观测数据并生成特征表"))), "a status narrows the list");
  await page.getByLabel("按状态筛选").selectOption("");

  // A task without a goal sends nothing.
  await page.getByRole("button", { name: "新建任务" }).click();
  const dialog = page.getByRole("dialog");
  // A starting point fills the scope, deliverables and criteria, not the goal.
  await dialog.getByRole("group", { name: "活动起点" }).getByRole("button", { name: "原型与代码" }).click();
  check.ok((await dialog.getByLabel("工作范围与边界").inputValue()).startsWith("按约定实现代码或原型"), "a starter fills the work scope");
  check.ok(await shows(dialog.getByText("准备材料：接口或方法约定、代码与环境版本", { exact: false })), "the starter names what to prepare");
  await screenshot(page, "task-starters");
  // The fine rules keep what is typed, line breaks and spaces included, while the page refreshes.
  await typedTextSurvives(check, dialog.getByLabel("可编辑路径（每行一项，整个工作区填 .）"), "src\ndocs/notes\nreports figures", () => pushes.focus(page), "a refresh (edit paths)");
  await dialog.getByRole("button", { name: "添加测试命令" }).click();
  await typedTextSurvives(check, dialog.getByLabel("第 1 条测试命令"), "npm test -- --run", () => pushes.focus(page), "a refresh (test command)");
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(dialog.getByText("请填写任务目标。")), "a missing goal is named");
  check.ok(!standin.requests().some((r) => r.method === "POST" && r.path.endsWith("/task-records")), "nothing was sent");
  // What is typed is kept in the project's drafts: a reload loses none of it.
  const goalSaved = page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith("/ui-drafts") && (r.postData() ?? "").includes("核对原型接口"));
  await dialog.getByLabel("任务目标").fill("核对原型接口");
  await goalSaved;
  await page.reload();
  await openTaskCenter(page);
  await page.getByRole("button", { name: "新建任务" }).click();
  check.ok(await shows(dialog.getByText("已恢复上次未提交的输入。")), "the form says it restored the typed input");
  check.ok(
    (await dialog.getByLabel("任务目标").inputValue()) === "核对原型接口" &&
      (await dialog.getByLabel("可编辑路径（每行一项，整个工作区填 .）").inputValue()) === "src\ndocs/notes\nreports figures" &&
      (await dialog.getByLabel("第 1 条测试命令").inputValue()) === "npm test -- --run",
    "the typed form survives a reload",
  );
  // With a goal the task is created once, however hard the button is pressed; the fine rules go as typed.
  const creates = pageWrites((r) => r.method === "POST" && r.path.endsWith("/task-records"));
  const draftGivenUp = page.waitForRequest((r) => {
    if (r.method() !== "PUT" || !r.url().endsWith("/ui-drafts")) return false;
    const body = JSON.parse(r.postData() ?? "{}");
    return body.kind === "task_form" && body.key === "create" && body.value === null;
  });
  await writesOnce(check, "creating a task", dialog.getByRole("button", { name: "创建任务" }), {
    writes: creates,
    settled: () => shows(page.getByText("任务已创建", { exact: true })),
    gestures: ["double-click"],
  });
  const createdRules = creates()[0] ? JSON.parse(creates()[0].body).requirements.fine_rules : null;
  check.ok(
    JSON.stringify(createdRules) === JSON.stringify({ mode: "task_approved", edit_roots: ["src", "docs/notes", "reports figures"], test_commands: [{ directory: ".", command: "npm test -- --run" }] }),
    "the fine rules are sent as typed",
    JSON.stringify(createdRules),
  );
  check.ok(await draftGivenUp.then(() => true, () => false), "a created task gives up its draft");

  // A create whose connection drops is kept with the form's draft: after a reload the form
  // offers only the same request again, and one task is made.
  await setFaults(standin, { tasks_drop_create: true });
  await page.getByRole("button", { name: "新建任务" }).click();
  for (const [label, value] of [["任务目标", "汇总消融实验"], ["工作范围与边界", "只用已有日志"], ["交付内容（每行一项）", "汇总表"], ["完成标准（每行一项）", "覆盖全部配置"]]) {
    await dialog.getByLabel(label).fill(value);
  }
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(dialog.getByText("尚未确认请求结果")), "a create whose connection drops is uncertain");
  await setFaults(standin, { tasks_drop_create: false });
  await page.reload();
  await openTaskCenter(page);
  await page.getByRole("button", { name: "新建任务" }).click();
  const retryCreate = dialog.getByRole("button", { name: "重试原请求" });
  check.ok((await shows(retryCreate)) && (await dialog.getByRole("button", { name: "创建任务" }).isDisabled()), "after a reload the form offers only the same create again");
  const recheckCreate = dialog.getByRole("button", { name: "重新检查连接" });
  if (await shows(recheckCreate, 3000)) await recheckCreate.click();
  await retryCreate.click();
  check.ok(await shows(page.getByText("任务已创建", { exact: true })), "the create sent again is answered");
  const lostCreates = standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/task-records") && bodyOf(r)?.requirements?.goal === "汇总消融实验");
  const madeIds = new Set(lostCreates.map((r) => bodyOf(r).task_id));
  const madeCommands = new Set(lostCreates.map((r) => bodyOf(r).command_id));
  check.ok(madeIds.size === 1 && madeCommands.size === 1, "one task id and one command id for that create", `${madeIds.size} ids, ${madeCommands.size} commands`);

  // A create answered with a task of another project is told as such and not opened here.
  await setFaults(standin, { tasks_foreign_create: true });
  await page.getByRole("button", { name: "新建任务" }).click();
  for (const [label, value] of [["任务目标", "核对跨项目答复"], ["工作范围与边界", "只读"], ["交付内容（每行一项）", "核对记录"], ["完成标准（每行一项）", "答复归属正确"]]) {
    await dialog.getByLabel(label).fill(value);
  }
  await dialog.getByRole("button", { name: "创建任务" }).click();
  check.ok(await shows(page.getByText("任务已创建，但返回的任务记录不属于这个项目，未显示。请在列表中核对。")), "a create answered with another project's task says so");
  check.ok((await page.getByRole("complementary", { name: "任务详情" }).getByText("核对跨项目答复").count()) === 0, "that task is not opened");
  await setFaults(standin, { tasks_foreign_create: false });

  // The inspector, and a command whose connection drops.
  await page.getByRole("button", { name: /清洗 2024 年观测数据/ }).click();
  const inspector = page.getByRole("complementary", { name: "任务详情" });
  check.ok(await shows(inspector.getByText("如需调整要求，请修订。")), "the inspector shows the task");
  await screenshot(page, "task-inspector");
  await setFaults(standin, { tasks_drop_command: true });
  await inspector.getByRole("button", { name: "暂停", exact: true }).click();
  const pause = page.getByRole("dialog");
  await pause.getByLabel("变更原因").fill("等待新数据");
  await pause.getByRole("button", { name: "暂停任务" }).click();
  const uncertain = await shows(pause.getByText("尚未确认请求结果"));
  if (!uncertain) await screenshot(page, "task-debug");
  check.ok(uncertain, "a dropped connection leaves the outcome uncertain");
  await setFaults(standin, { tasks_drop_command: false });
  // The workbench shows the lost connection; checking again brings it back.
  const recheck = pause.getByRole("button", { name: "重新检查连接" });
  if (await shows(recheck, 5000)) await recheck.click();
  await pause.getByRole("button", { name: "重试原请求" }).click();
  check.ok(await shows(page.getByText("任务控制已保存")), "the retry is answered");
  const posts = commandPosts();
  check.ok(posts.length >= 2 && posts.every((p) => p.body === posts[0].body), "the retry resends the identical body and command id", `${posts.length} posts`);

  // The acceptance dialog outlives a refresh that brings a newer record: the typed note stays, nothing is sent unseen.
  await page.getByRole("button", { name: /复现论文中的 ResNet 基线/ }).click();
  const baseline = page.getByRole("complementary", { name: "任务详情" });
  check.ok(await shows(baseline.getByText("报告的未完成项：随机种子 3 的结果尚未复跑；学习率预热与论文描述存在差异")), "the submission awaiting review lists its open items");
  check.ok(await shows(baseline.getByRole("group", { name: "当前任务下一步" }).getByText("下一步 · 验收提交")), "the inspector tells the task's next step");
  check.ok(await shows(baseline.getByText("3 项产物引用 · 2 项报告检查")) && (await shows(baseline.getByText("受阻", { exact: true }))), "the submission shows its counts and that it is blocked");
  await baseline.getByText("完整要求 · r2").click();
  check.ok(await shows(baseline.getByText("项目助手 ID")), "the requirements name the project assistant's id");
  await screenshot(page, "task-inspector-overview");
  await baseline.getByRole("button", { name: "验收当前提交" }).click();
  const review = page.getByRole("dialog");
  await review.getByRole("radio", { name: "需要补充证据" }).click();
  const revise = async () => {
    const task = await (await fetch(`${standin.origin}/api/v1/projects/demo-atlas/task-records/task-user-baseline-01`, { headers: { authorization: `Bearer ${standin.token}` } })).json();
    const body = { command_id: `command-${crypto.randomUUID()}`, expected_version: task.version, action: { type: "revise", expected_revision: 2, reason: "另一页面的修订", requirements: task.current_revision.requirements } };
    await fetch(`${standin.origin}/api/v1/projects/demo-atlas/task-records/task-user-baseline-01/commands`, { method: "POST", headers: { authorization: `Bearer ${standin.token}`, "content-type": "application/json" }, body: JSON.stringify(body) });
    await pushes.focus(page);
    await shows(review.getByText("任务记录已变化，先核对当前提交；你的判断与说明保持。"));
  };
  await typedTextSurvives(check, review.getByLabel("验收说明"), "缺少种子 3 的复跑结果", revise, "a newer task record");
  check.ok(await review.getByRole("button", { name: "保存验收" }).isDisabled(), "the verdict waits until the latest version is loaded");
  await screenshot(page, "task-acceptance-newer");
  await review.getByRole("button", { name: "载入最新版本" }).click();
  await review.getByRole("button", { name: "保存验收" }).click();
  check.ok(await shows(page.getByText("验收已保存")), "the verdict is saved on the version the user looked at");
  const reviews = standin.requests().filter((r) => r.method === "POST" && r.path.endsWith("/review"));
  check.ok(reviews.length === 1 && bodyOf(reviews[0]).expected_version === "10", "one review, on the newer version", reviews.map((r) => bodyOf(r).expected_version).join(","));

  // Every section of the inspector: runs with usage, deliveries, history and activity.
  await baseline.getByRole("tab", { name: "运行" }).click();
  const runFilter = baseline.getByRole("combobox", { name: "查看运行" });
  check.ok((await shows(runFilter)) && (await runFilter.locator("option").first().textContent()) === "全部运行 · 2 次", "the runs filter counts the runs");
  check.ok(await shows(baseline.getByText("204,210 token · 输入 182,340 · 输出 21,870 · $1.84")), "a run shows its usage and price");
  check.ok(await shows(baseline.getByText("启动失败 · native_login · Codex 未登录，进程没有启动。")), "a run shows its start-up failure");
  await screenshot(page, "task-inspector-runs");
  await baseline.getByRole("button", { name: "查看运行记录" }).first().click();
  check.ok((await baseline.getByRole("combobox", { name: "查看运行" }).inputValue()) === "run-a0", "a run's record is opened on its own");
  await baseline.getByRole("tab", { name: "交付" }).click();
  await screenshot(page, "task-inspector-deliveries");
  await baseline.getByRole("tab", { name: "历史" }).click();
  check.ok(await shows(baseline.getByRole("button", { name: "查看当前完整要求" })), "the current revision leads back to its requirements");
  await baseline.getByRole("button", { name: "活动", exact: true }).click();
  const activity = baseline.getByRole("list", { name: "活动记录" });
  check.ok(await shows(activity.getByText("派发运行").first()), "the activity lists the audit entries by their labels");
  await baseline.getByRole("button", { name: "加载更多活动" }).click();
  check.ok(await shows(activity.getByText("登记事实")), "more activity is read on request");
  await screenshot(page, "task-inspector-activity");
  await baseline.getByRole("tab", { name: "运行" }).click();
  check.ok((await baseline.getByRole("combobox", { name: "查看运行" }).inputValue()) === "run-a0", "the runs tab keeps the chosen run");
  await page.getByRole("button", { name: /整理论文图 3 与图 4/ }).click();
  check.ok(await shows(baseline.getByText("两张图的坐标、单位与图注均已核对，与原始数据一致。")), "an accepted task shows its accepted basis");
  await screenshot(page, "task-inspector-accepted");
  await baseline.getByRole("button", { name: "查看正式提交与验收" }).click();
  check.ok(await shows(baseline.getByText("提交 r1 · 无需改动")), "the accepted basis leads to its submission, marked as needing no change");

  // The monitor refuses an overview carrying another project's item.
  await setFaults(standin, { tasks_foreign_overview: true });
  await page.getByRole("tab", { name: "监控与用量" }).click();
  check.ok(await shows(page.getByText("返回的团队概览不属于这个项目，请重新读取。")), "a foreign overview item is refused");
  await setFaults(standin, { tasks_foreign_overview: false });
  const monitor = page.getByRole("list", { name: "对话监控" });
  check.ok(await shows(monitor.getByText("基线模型对比实验"), 15000), "the monitor lists the conversations once the overview is sound");
  check.ok(await shows(monitor.getByText("主控状态：等待审批"), 15000), "each opened conversation's state is read");
  await screenshot(page, "task-center-monitor");

  // Search reads the conversations' tasks: a term found only in a work scope finds its conversation.
  await page.getByLabel("搜索工作、对话或 Agent").fill("features/");
  check.ok(await shows(monitor.getByText("数据清洗与特征工程"), 15000), "a work-scope term finds the conversation with that task");
  check.ok(await monitor.getByText("基线模型对比实验").count() === 0, "conversations without a match are hidden");
  check.ok(standin.requests().some((r) => r.method === "GET" && /\/conversations\/atlas-clean\/task-records/.test(r.path)), "the search read that conversation's tasks");
  await page.getByLabel("搜索工作、对话或 Agent").fill("");

  // A work item's next step opens the task.
  await monitor.getByRole("button", { name: /^查看提交：复现论文中的 ResNet/ }).click();
  check.ok(await shows(page.getByRole("complementary", { name: "任务详情" }).getByText("复现论文中的 ResNet 基线并报告 top-1 准确率").first()), "a monitored task opens in the task list");
  await page.getByRole("tab", { name: "监控与用量" }).click();

  await page.getByRole("button", { name: "用量统计" }).click();
  check.ok(await shows(page.getByText("近 52 周活动"), 15000), "the usage view shows the year's activity");
  const tokenFigure = page.getByTestId("usage-tokens");
  const tokens = await tokenFigure.textContent();
  check.ok(/^\d{1,3}(,\d{3})+$/.test(tokens ?? ""), "reported tokens are summed and grouped", String(tokens));
  await screenshot(page, "task-center-usage");

  // The global scope reads every workspace and tables them; narrowing to one sums only that one.
  await page.getByRole("group", { name: "用量范围" }).getByRole("button", { name: "全局" }).click();
  const table = page.getByRole("table", { name: "各工作区用量明细" });
  check.ok(await shows(table.getByText("荧光成像流程"), 15000), "the global scope tables every workspace");
  const global = await tokenFigure.textContent();
  const digits = (text) => BigInt(String(text).replaceAll(",", ""));
  check.ok(digits(global) > digits(tokens), "the global total includes the other workspace", `${global} vs ${tokens}`);
  await screenshot(page, "task-center-usage-global");
  // An overview carrying another project's item is refused whole here too, and said so; a retry once it is sound sums it again.
  await setFaults(standin, { tasks_foreign_overview: true });
  await page.getByRole("button", { name: "刷新", exact: true }).first().click();
  const refused = page.getByText("返回的团队概览不属于这个项目，请重新读取。");
  check.ok(await shows(refused, 15000), "the usage view says a foreign overview was refused");
  check.ok(digits(await tokenFigure.textContent()) < digits(global), "the refused workspace is not summed");
  check.ok((await page.getByText(/个工作区没有载入/).count()) === 0, "the refused workspace is told once, as refused, not also as unread");
  await setFaults(standin, { tasks_foreign_overview: false });
  await page.getByRole("status").filter({ has: refused }).getByRole("button", { name: "重试" }).click();
  check.ok(await until(async () => (await tokenFigure.textContent()) === global && !(await refused.isVisible())), "a retry sums it again", String(await tokenFigure.textContent()));
  await table.getByRole("row", { name: /荧光成像流程/ }).getByRole("button", { name: "仅看此工作区" }).click();
  check.ok(await shows(page.getByRole("combobox", { name: "选择工作区" })), "narrowing switches to the workspace scope");
  const lumen = await tokenFigure.textContent();
  check.ok(digits(lumen) > 0n && digits(lumen) + digits(tokens) === digits(global), "one workspace sums only its own conversations", `${lumen} + ${tokens} = ${global}`);

  // Sessions, page by page, and the workspace's facts.
  await page.getByRole("tab", { name: "共享资料与会话" }).click();
  await page.getByRole("group", { name: "资料与会话视图" }).getByRole("button", { name: "Tess 会话" }).click();
  const sessions = page.getByRole("list", { name: "Tess 会话" });
  check.ok(await shows(sessions.getByText("Tess 渠道「团队中转」 · relay.example.net · claude-sonnet-4（原生确认）")), "a session names its channel and confirmed model");
  check.ok(await sessions.getByText("sess-03-claude").count() === 0, "only the first page is read at first");
  await page.getByRole("button", { name: "加载更多会话" }).click();
  check.ok(await shows(sessions.getByText("sess-03-claude")), "the next page of sessions is added");
  await screenshot(page, "task-center-sessions");
  await page.getByRole("group", { name: "资料与会话视图" }).getByRole("button", { name: "工作区信息" }).click();
  check.ok(await shows(page.getByText("本地工作区")), "the workspace view opens");
  check.ok(await shows(page.getByText("/home/researcher/projects/atlas")), "the workspace's path is shown");
  await screenshot(page, "task-center-workspace");

  await noViolations(check, page);
  await context.close();

  const dark = await policyContext(browser, standin, { colorScheme: "dark" });
  const darkPage = await openWorkbench(dark, standin);
  await openTaskCenter(darkPage);
  await shows(darkPage.getByText("整理论文图 3 与图 4"));
  await screenshot(darkPage, "task-center-dark");
  await dark.close();
} finally {
  await closeAll(browser, standin);
}
check.finish();
