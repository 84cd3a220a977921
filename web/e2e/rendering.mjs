// Message rendering in Chromium under the application's exact content
// policy: a rich message (mathematics, code, table, chart, diagram, SVG,
// chips), the unsafe cases (a remote image, a javascript: link), long code
// blocks, and a sandboxed HTML preview published to the stand-in. Every
// `securitypolicyviolation` fails the check; screenshots in light and dark
// go to artifacts/screens/.

import { mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { appPolicy, buildRenderingPages, enforcePolicy } from "./lib/renderingPages.mjs";
import { checker, closeAll, launchBrowser, repoRoot, startStandin } from "./lib/standin.mjs";

const check = checker("rendering");
const screens = path.join(repoRoot, "artifacts", "screens");
mkdirSync(screens, { recursive: true });
const policy = appPolicy();
const outDir = await buildRenderingPages();

const standin = await startStandin({ webDir: outDir });
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 }, deviceScaleFactor: 1 });
  await enforcePolicy(context, standin.origin, policy);
  const foreign = [];
  context.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(standin.origin) && !url.startsWith("blob:") && !url.startsWith("data:")) foreign.push(url);
  });

  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${standin.origin}/e2e/rendering/index.html#token=${standin.token}`);
  const wait = (fn, what, timeout = 20000) =>
    page.waitForFunction(fn, null, { timeout }).then(
      () => true,
      () => false,
    );

  check.ok(await wait(() => document.querySelectorAll("math").length >= 2, "maths"), "mathematics is typeset as MathML");
  check.ok(
    await wait(() => [...document.querySelectorAll(".mermaid-view img")].some((i) => i.src.startsWith("blob:") && i.complete && i.naturalWidth > 0)),
    "the diagram renders as an image",
  );
  await page.getByRole("button", { name: "预览 SVG" }).click();
  check.ok(
    await wait(() => [...document.querySelectorAll(".svg-code img")].some((i) => i.complete && i.naturalWidth > 0)),
    "the SVG preview renders as an image",
  );
  check.ok(await wait(() => document.querySelectorAll(".chip-conversation .chip-name").length >= 2), "conversation chips resolve");
  const chipLabels = await page.$$eval(".chip", (els) => els.map((e) => e.getAttribute("aria-label")));
  check.ok(chipLabels.some((l) => l?.startsWith("任务：")) && chipLabels.includes("契约状态：执行中"), "task and status chips", chipLabels.join(" | "));
  const lookups = await page.evaluate(() => ({ lookups: window.__lookups.lookups, ids: window.__lookups.ids.size }));
  check.ok(lookups.lookups === lookups.ids, "one lookup per conversation identifier", JSON.stringify(lookups));

  // The unsafe cases.
  const edge = page.getByTestId("edge");
  check.ok((await edge.textContent()).includes("[图片：远程示意图]"), "a remote image shows as inert text");
  check.ok(!foreign.some((u) => u.includes("images.example.com")), "the remote image is never requested", foreign.join(", "));
  check.ok((await edge.locator("a").count()) === 0 && (await edge.textContent()).includes("点我"), "a javascript: link renders as text");
  check.ok((await page.getByText("展开全部 41 行", { exact: true }).count()) === 1, "a 41-line block starts collapsed");
  check.ok((await page.getByText("共 40 行", { exact: true }).count()) === 1 && (await page.getByText("展开全部 40 行").count()) === 0, "a 40-line block has no collapse control");

  // Ordinary input that must not make the libraries write inline styles or
  // handlers: a KaTeX error, Mermaid labels with markup, an architecture
  // diagram and icon shapes (the policy listener below counts violations).
  check.ok(
    await wait(() => {
      const views = document.querySelectorAll('[data-testid="ordinary"] .mermaid-view');
      return views.length === 3 && [...views].every((v) => !v.textContent.includes("正在绘制图表"));
    }),
    "the ordinary diagrams finish drawing",
  );
  const ordinary = await page.evaluate(() => {
    const root = document.querySelector('[data-testid="ordinary"]');
    return {
      errors: [...root.querySelectorAll(".katex-error")].map((e) => e.textContent),
      drawn: root.querySelectorAll(".mermaid-view img").length,
      errorStyled: root.querySelectorAll(".katex-error[style]").length,
      notes: [...root.querySelectorAll(".mermaid-note")].map((e) => e.textContent),
    };
  });
  check.ok(
    ordinary.errors.length === 2 && ordinary.errors[0].includes("x^") && ordinary.errorStyled === 0,
    "a KaTeX error shows its source, coloured by its class",
    JSON.stringify(ordinary),
  );
  check.ok(ordinary.drawn === 3, "the ordinary diagrams are drawn", JSON.stringify(ordinary));

  // The table's chart.
  await page.getByRole("button", { name: "显示图表" }).click();
  check.ok((await page.getByText("epoch · 2 组指标").count()) === 1, "the table offers its chart");

  // The sandboxed preview.
  const frame = page.locator("iframe.preview-frame");
  check.ok(await wait(() => document.querySelector("iframe.preview-frame")), "the HTML preview is published and framed");
  check.ok((await frame.getAttribute("sandbox")) === "allow-scripts", "the frame's sandbox is exactly allow-scripts");
  check.ok(await wait(() => Number(document.querySelector("iframe.preview-frame")?.getAttribute("height")) >= 560), "the frame grows to its content's height step");
  const height = await frame.getAttribute("height");
  await page.frameLocator("iframe.preview-frame").getByText("论文链接").click();
  check.ok(await wait(() => document.body.textContent.includes("沙箱页面请求打开外部站点")), "an external link asks first");
  await page.getByRole("button", { name: "打开外部链接" }).click();
  check.ok(JSON.stringify(await page.evaluate(() => window.__opened)) === '["https://example.com/paper"]', "the confirmed link opens", height);

  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(screens, "rendering-light.png"), fullPage: true });
  await page.locator("section.html-preview").screenshot({ path: path.join(screens, "rendering-html-preview.png") });
  await page.getByRole("article", { name: "Claude的消息" }).screenshot({ path: path.join(screens, "rendering-message-light.png") });
  const lightDiagram = await page.evaluate(() => document.querySelector(".mermaid-view img")?.src);
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
  check.ok(
    await page
      .waitForFunction(
        (old) => [...document.querySelectorAll(".mermaid-view img")].some((i) => i.src !== old && i.complete && i.naturalWidth > 0),
        lightDiagram,
        { timeout: 20000 },
      )
      .then(
        () => true,
        () => false,
      ),
    "the diagram renders again in the dark theme",
  );
  await page.screenshot({ path: path.join(screens, "rendering-dark.png"), fullPage: true });

  const violations = await page.evaluate(() => window.__violations);
  check.ok(violations.length === 0, "no policy violation", `${violations.length}: ${violations.slice(0, 8).join("; ")}`);
  check.ok(errors.length === 0, "no page error", errors.join("; "));
  await page.evaluate(() => window.__close());
  await wait(() => document.body.textContent.includes("已关闭"));
  check.ok((await page.evaluate(() => window.__liveObjectUrls())) === 0, "no object URL is left after closing");
} finally {
  await closeAll(browser, standin);
  rmSync(outDir, { recursive: true, force: true });
}
check.finish();
