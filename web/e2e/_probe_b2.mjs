import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { until } from "./lib/policy.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, "..");
const check = checker("probe");
const outDir = mkdtempSync(path.join(tmpdir(), "b2-probe-page-"));
await build({ root: webRoot, configFile: path.join(webRoot, "vite.config.ts"), logLevel: "warn", build: { outDir, emptyOutDir: true } });
const BASE = "/api/v1/projects/demo-atlas/conversations/atlas-clean";
const standin = await startStandin({ webDir: outDir, faults: { conversation_turn_ms: 4000 } });
const browser = await launchBrowser();
const posts = (suffix) => standin.requests().filter((r) => r.method === "POST" && r.path.startsWith(BASE) && r.path.endsWith(suffix));
async function service(method, pathName, body) {
  const response = await fetch(`${standin.origin}${pathName}`, { method, headers: { Authorization: `Bearer ${standin.token}`, "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });
  return response.json();
}
const faults = (change) => service("PUT", "/api/v1/_standin/faults", change);
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.on("console", (m) => { if (m.type() === "error") console.log("CONSOLE", m.text()); });
  await page.goto(`${standin.origin}/#token=${standin.token}`);
  const composer = page.getByRole("textbox", { name: "消息" });
  await page.getByText("已派发任务「清洗星表并补齐缺失的测光数据」").waitFor({ timeout: 15000 });
  await composer.fill("第一条。");
  await composer.press("Enter");
  await until(() => posts("/messages").length === 1);
  await page.getByText("运行中").first().waitFor({ timeout: 5000 });
  await composer.fill("排队的第二条。");
  await composer.press("Enter");
  const queue = page.getByRole("region", { name: "待发送队列" });
  await queue.waitFor({ timeout: 5000 });
  await faults({ conversation_drop_send: true });
  const released = await until(() => posts("/messages").length === 2, 20000);
  console.log("released", released);
  await page.waitForTimeout(1500);
  await faults({ conversation_drop_send: false });
  console.log("queue text:", await queue.innerText().catch(() => "none"));
  console.log("notices:", await page.getByText("尚未确认请求结果").count());
  await page.screenshot({ path: "/tmp/b2probe/q1.png" });
  await page.reload();
  await page.getByText("已派发任务「清洗星表并补齐缺失的测光数据」").waitFor({ timeout: 15000 });
  await page.waitForTimeout(8000);
  console.log("after reload queue:", await queue.innerText().catch(() => "none"));
  await page.screenshot({ path: "/tmp/b2probe/q2.png" });
  const sends = posts("/messages").map((r) => { const b = bodyOf(r); return `${b.text} ${b.command_id}`; });
  console.log(sends.join("\n"));
  const feed = await (await fetch(`${standin.origin}${BASE}/feed?scope=main`, { headers: { Authorization: `Bearer ${standin.token}` } })).json();
  console.log("feed user msgs:", feed.messages.filter((m) => m.author === "user").map((m) => m.text).join(" | "));
  await context.close();
} finally {
  await closeAll(browser, standin);
}
