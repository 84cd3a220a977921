// The workspace files panel against the stand-in: the tree and its
// credential files (listed, never read), a Markdown preview, quoting a
// selection into the composer, full-text search with and without the
// service's endpoint, a PDF's text through pdf.js and its registration as
// one material across closing and reopening it, and screenshots of the
// explorer and the reader in both schemes under the exact policy.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { noViolations, openWorkbench, policyContext, screenshot, setFaults, shows } from "./lib/policy.mjs";
import { oneIntentOneEffect, pageWrites } from "./lib/user.mjs";

const check = checker("workspace_files");
const standin = await startStandin();
const browser = await launchBrowser();

const request = (page, layout) =>
  page.evaluate((layout) => window.dispatchEvent(new CustomEvent("tessoric:workspace-layout", { detail: layout, cancelable: true })), layout);

const fileReads = () =>
  standin
    .requests()
    .filter((r) => /\/workspace-file$/.test(r.path ?? ""))
    .map((r) => {
      const value = r.query?.path;
      return Array.isArray(value) ? value[0] : value;
    });

async function openFiles(page) {
  await page.getByRole("region", { name: "对话工作区" }).waitFor({ timeout: 15000 });
  await request(page, "files");
  const area = page.getByRole("complementary", { name: "右侧工作区" });
  const tree = area.getByRole("tree", { name: "工作区文件" });
  await tree.waitFor({ timeout: 15000 });
  return { area, tree };
}

try {
  for (const colorScheme of ["light", "dark"]) {
    const context = await policyContext(browser, standin, { colorScheme });
    const page = await openWorkbench(context, standin);
    const { area, tree } = await openFiles(page);

    check.ok(await shows(tree.getByRole("treeitem", { name: "README.md" })), `${colorScheme}: the tree lists the workspace`);
    check.ok(await shows(tree.getByRole("treeitem", { name: "features.py" })), `${colorScheme}: top-level folders open on the first visit`);
    await screenshot(page, `workspace-explorer-${colorScheme}`);

    if (colorScheme === "light") {
      // Credential files are listed and marked, and opening them never reads them.
      check.ok(await shows(tree.getByRole("treeitem", { name: ".env（敏感凭据文件）" })), ".env is marked as a credential file");
      await tree.getByRole("treeitem", { name: ".env（敏感凭据文件）" }).click();
      check.ok(await shows(area.getByText("这个文件可能含有密钥或口令，不在这里读取和预览。")), ".env shows the credential notice");
      await tree.getByRole("treeitem", { name: ".env.local（敏感凭据文件）" }).click();
      check.ok(await shows(area.getByRole("tab", { name: ".env.local", selected: true })), ".env.local opens as a tab");

      // A folder loads when expanded.
      await tree.getByRole("treeitem", { name: "data" }).click();
      check.ok(await shows(tree.getByRole("treeitem", { name: "loader.py" })), "an expanded folder loads its entries");
      await tree.getByRole("treeitem", { name: "report.pdf" }).click();
      check.ok(await shows(area.getByText("Atlas report: accuracy 0.91"), 20000), "a PDF shows its page text");
      check.ok(await shows(area.getByText("本页没有文字，可继续看图。")), "a page without text says so");
      // Its registration, left unanswered, is kept through closing and
      // reopening the file: the retry is the same command and material.
      const retry = area.getByRole("button", { name: "重试原请求" });
      await oneIntentOneEffect(check, "registering a PDF", {
        writes: pageWrites((r) => r.method === "POST" && /\/materials$/.test(r.path)),
        act: async () => {
          await setFaults(standin, { paths: { "/api/v1/projects/demo-atlas/conversations/atlas-clean/materials": { drop: true } } });
          await area.getByRole("button", { name: "登记为项目资料" }).click();
          check.ok(await shows(retry), "a registration without a reply leaves the outcome uncertain");
          await setFaults(standin, { paths: {} });
        },
        detours: {
          "closing and reopening the file": async () => {
            await area.getByRole("button", { name: "关闭 report.pdf" }).click();
            check.ok(await retry.isHidden(), "the file closes");
            await tree.getByRole("treeitem", { name: "report.pdf" }).click();
            check.ok(await shows(retry), "the reopened file keeps the uncertain registration");
          },
        },
        retry: async () => {
          const recheck = page.getByRole("button", { name: /^重新检查/ });
          if (await shows(recheck, 3000)) await recheck.first().click();
          await retry.click();
          check.ok(await shows(page.getByText("已登记为项目资料，可在「资料」中框选图表与标注证据")), "a PDF registers as a project material");
        },
      });
      const registered = standin.requests().find((r) => r.method === "POST" && /\/materials$/.test(r.path));
      const body = registered ? JSON.parse(registered.body) : {};
      check.ok(body.content?.kind === "workspace_file" && body.content?.path === "docs/report.pdf" && body.title === "report", "the material names the workspace file", JSON.stringify(body));

      // An HTML result previews as a page in the sandbox frame; its external link is confirmed first.
      await page.evaluate(() => {
        window.__opened = [];
        window.open = (url) => (window.__opened.push(String(url)), null);
      });
      await tree.getByRole("treeitem", { name: "summary.html" }).click();
      const htmlReader = area.getByRole("region", { name: "文件阅读" });
      const frame = htmlReader.locator("iframe.preview-frame");
      check.ok(await shows(frame, 15000), "an HTML file previews in a frame");
      check.ok((await frame.getAttribute("sandbox")) === "allow-scripts" && /\/sandbox\/html\//.test(await frame.getAttribute("src")), "the frame shows the sandbox document, scripts only", await frame.getAttribute("src"));
      const inside = page.frameLocator("iframe.preview-frame");
      check.ok(await shows(inside.getByText("图表脚本已运行")), "the page's own script runs in the sandbox");
      await inside.getByText("基线论文").click();
      check.ok(await shows(htmlReader.getByText("沙箱页面请求打开外部站点")), "an external link asks first");
      await htmlReader.getByRole("button", { name: "打开外部链接" }).click();
      check.ok(JSON.stringify(await page.evaluate(() => window.__opened)) === '["https://example.com/baseline"]', "the confirmed link opens", JSON.stringify(await page.evaluate(() => window.__opened)));
      await screenshot(page, "workspace-html-light");
      const published = standin.requests().filter((r) => r.method === "POST" && /\/html-sandbox$/.test(r.path));
      check.ok(published.length === 1, "the file is published once", String(published.length));

      // An HTML block in an agent's message offers the same preview beside its source.
      const reply = await fetch(`${standin.origin}/api/v1/_standin/conversation/reply`, {
        method: "POST",
        headers: { authorization: `Bearer ${standin.token}`, "content-type": "application/json" },
        body: JSON.stringify({ text: "交互图表如下：\n\n```html\n<!doctype html>\n<html><body><p id=\"s\">未运行</p><script>document.getElementById(\"s\").textContent = \"消息里的页面已运行\";</script></body></html>\n```" }),
      });
      check.ok(reply.ok, "the stand-in adds the reply");
      const log = page.getByRole("log", { name: "对话记录" });
      await shows(log.getByText("交互图表如下："), 15000);
      await log.getByRole("button", { name: "预览", exact: true }).click();
      check.ok(await shows(log.locator("iframe.preview-frame"), 15000), "a message's HTML block previews in the sandbox frame");
      const messageFrame = log.frameLocator("iframe.preview-frame");
      check.ok(await shows(messageFrame.getByText("消息里的页面已运行")), "its page runs in the sandbox");
      await log.getByRole("button", { name: "查看源码" }).click();
      check.ok(await shows(log.getByText(/共 \d+ 行/)), "and its source is one click away");
    }

    if (colorScheme === "dark") {
      // A notebook previews its code and text outputs; HTML and script outputs are only named.
      await tree.getByRole("treeitem", { name: "eda.ipynb" }).click();
      const notebook = area.getByRole("region", { name: "文件阅读" });
      check.ok(await shows(notebook.getByText("<Table 3 rows>")), "a notebook shows its text outputs");
      check.ok(await shows(notebook.getByText("（此输出为 text/html, application/javascript，预览中不显示）")), "HTML and script outputs are named, not rendered");
      check.ok((await notebook.locator("script, iframe").count()) === 0, "no script or frame is created for a notebook");
      await screenshot(page, "workspace-notebook-dark");
      await tree.getByRole("treeitem", { name: "chart.png" }).click();
      check.ok(await shows(notebook.getByRole("img", { name: "chart.png" })), "an image shows");
      await notebook.getByRole("button", { name: "旋转 90°" }).click();
      await notebook.getByRole("button", { name: "1:1" }).click();
      check.ok(await shows(notebook.getByText("100%")), "an image shows at its own size");
      await screenshot(page, "workspace-image-dark");
    }

    // A Markdown file previews.
    await tree.getByRole("treeitem", { name: "README.md" }).click();
    const reader = area.getByRole("region", { name: "文件阅读" });
    check.ok(await shows(reader.getByRole("heading", { name: "Atlas 特征实验" })), `${colorScheme}: Markdown previews as a document`);
    check.ok(await shows(reader.getByRole("cell", { name: "features-v2" })), `${colorScheme}: its table renders`);
    await screenshot(page, `workspace-reader-${colorScheme}`);

    if (colorScheme === "light") {
      // Quoting a selection of the source puts it into the composer with its lines.
      await reader.getByRole("button", { name: "源码" }).click();
      await reader.locator('[data-line="3"]').waitFor({ timeout: 10000 });
      await page.evaluate(() => {
        const line = document.querySelector('[data-line="3"] span:last-child');
        const range = document.createRange();
        range.selectNodeContents(line);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      });
      await reader.getByRole("button", { name: "引用到对话" }).click();
      const composer = page.getByRole("textbox", { name: "消息" });
      const quoted = await composer
        .evaluate((el) => new Promise((resolve) => {
          const started = Date.now();
          const poll = () => (el.value.includes("README.md#L3") || Date.now() - started > 10000 ? resolve(el.value) : requestAnimationFrame(poll));
          poll();
        }));
      check.ok(quoted.includes("README.md#L3") && quoted.includes("这个工作区保存"), "the quoted selection reaches the composer", quoted);

      // Full-text search: a service without the endpoint says so; with it, results are grouped.
      await setFaults(standin, { workspace_grep_missing: true });
      await request(page, "search");
      const search = area.getByRole("search", { name: "全文搜索" });
      const box = search.getByRole("textbox", { name: "搜索文件内容" });
      await box.waitFor({ timeout: 10000 });
      check.ok(await box.evaluate((el) => el === document.activeElement), "the search request focuses the search");
      await box.fill("spike");
      await box.press("Enter");
      check.ok(await shows(search.getByText("当前本地服务版本尚未启用工作区全文搜索接口。")), "a missing search endpoint is explained");
      await setFaults(standin, { workspace_grep_missing: false });
      await box.press("Enter");
      check.ok(await shows(search.getByText("1 个文件 · 1 处匹配")), "search results are grouped by file");
      await search.getByRole("button", { name: "打开 logs/run.log 第 300 行" }).click();
      check.ok(await shows(reader.locator('[data-line="300"]')), "a match opens the file at its line");
      check.ok(await shows(reader.getByText("第 295–494 行").or(reader.getByText("第 295–451 行"))), "the window starts five lines above the match");
      await screenshot(page, "workspace-search-light");
      // The service finds lines in credential files too: they are listed, their lines never shown.
      await box.fill("do-not-read");
      await box.press("Enter");
      check.ok(await shows(search.getByText(".env.local")), "a credential file found by the search is listed");
      const shown = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll("*")].flatMap((e) => [...e.attributes].map((a) => a.value)).join(" "));
      check.ok(!/SECRET_TOKEN|LOCAL_SECRET/.test(shown), "and none of its lines shows");

      // The reading panel shows the same open files.
      await request(page, "reading");
      check.ok(await shows(area.getByRole("tabpanel", { name: "阅读" }).getByRole("tab", { name: "run.log", selected: true })), "the reading panel shows the open files");
      await request(page, "files");
      // A body that ends before its declared length is an incomplete read, not a lost connection.
      await setFaults(standin, { workspace_file_short: true });
      await tree.getByRole("treeitem", { name: "features.py" }).click();
      check.ok(await shows(reader.getByText("文件内容未完整读取，请重试。")), "a short body says the file was not read completely");
      check.ok((await page.getByText(/连接已中断|无法连接本地服务/).count()) === 0, "a short body leaves the workbench connected");
      await setFaults(standin, { workspace_file_short: false });

      // A wide area shows the tree beside the reader.
      await request(page, "full");
      const separator = area.getByRole("separator", { name: "调整文件树宽度" });
      check.ok(await shows(separator), "a wide area puts the reader beside the tree");
      await screenshot(page, "workspace-wide-light");
      await request(page, "dock");

      const reads = fileReads();
      check.ok(reads.length > 0, "files are read through the service", JSON.stringify(reads));
      check.ok(!reads.includes(".env") && !reads.includes(".env.local"), ".env and .env.local are never requested", JSON.stringify(reads));
    }

    await noViolations(check, page, `${colorScheme}: no policy violation`);
    await context.close();
  }
} finally {
  await closeAll(browser, standin);
}
check.finish();
