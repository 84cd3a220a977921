// Browser check of the page's service client against the stand-in service:
// every request carries the token and no cookie; a message send whose
// connection is destroyed shows the uncertain-result notice, and repeating it
// resends the identical command_id.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { checker, launchBrowser, startStandin } from "./lib/standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const check = checker("api_client");

const pageDir = mkdtempSync(path.join(tmpdir(), "tessoric-api-page-"));
await build({
  root: path.join(here, "api_client_page"),
  base: "./",
  configFile: false,
  logLevel: "warn",
  plugins: [react()],
  build: { outDir: pageDir, emptyOutDir: true, target: "es2022" },
});

const service = await startStandin({ webDir: pageDir, projectId: "P", faults: { api_drop_messages: true } });
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  await context.addCookies([{ name: "tessoric_probe", value: "must-not-travel", url: service.origin }]);
  const page = await context.newPage();
  await page.goto(`${service.origin}/#token=${service.token}`);

  await page.getByTestId("version").getByText("1").waitFor({ timeout: 10000 });
  check.ok(true, "the project record is read through the conversation");
  check.ok(!page.url().includes("token="), "the token leaves the address");

  const unknown = await page.evaluate(() => window.__unknownPath());
  check.ok(
    unknown?.code === "not_found" && unknown?.status === 404 && unknown?.message === "没有找到这个接口。",
    "an unknown endpoint answers in the error envelope",
    JSON.stringify(unknown),
  );

  await page.getByRole("button", { name: "发送" }).click();
  await page.getByText("尚未确认请求结果").waitFor({ timeout: 15000 });
  check.ok(true, "a destroyed connection shows 尚未确认请求结果");
  check.ok(await page.getByRole("button", { name: "发送" }).isDisabled(), "the form stays locked while the result is unknown");

  const off = await fetch(`${service.origin}/api/v1/_standin/faults`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${service.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ api_drop_messages: false }),
  });
  check.ok(off.ok, "the stand-in stops dropping sends");

  await page.getByRole("button", { name: "重试原请求" }).click();
  await page.getByText("消息已发送").waitFor({ timeout: 10000 });
  check.ok(true, "重试原请求 completes the send");

  const logged = service.requests().filter((r) => r.path.startsWith("/api/") && r.path !== "/api/v1/_standin/faults");
  const sends = logged.filter((r) => r.method === "POST" && r.path === "/api/v1/projects/P/conversations/C/messages");
  const ids = new Set(sends.map((r) => JSON.parse(r.body).command_id));
  check.ok(sends.length >= 2 && ids.size === 1, "every attempt carries the identical command_id", `${sends.length} sends, ids ${[...ids]}`);
  check.ok([...ids][0]?.startsWith("command-"), "the command id has the prefix command-");
  check.ok(logged.length > 0 && logged.every((r) => r.auth === "ok"), "every request carries the bearer token");
  check.ok(logged.every((r) => !("cookie" in r.headers)), "no request carries a cookie");
  check.ok(
    logged.filter((r) => r.method === "GET" && r.path.endsWith("/conversations/C")).length >= 1,
    "conversation scoping moves the project read under the conversation",
  );
} finally {
  await browser.close();
  await service.stop();
  rmSync(pageDir, { recursive: true, force: true });
}
check.finish();
