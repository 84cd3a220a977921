// Browser mode end to end: the built page served by the stand-in, opened with
// the token in the URL fragment, keeps the token in the tab, drops the
// fragment from the address and shows the service as connected.

import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";

const check = checker("browser_mode");
const standin = await startStandin();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(`${standin.origin}/#token=${standin.token}`);

  const nav = page.getByRole("navigation", { name: "主导航" });
  const connected = await nav
    .waitFor({ timeout: 15000 })
    .then(() => true)
    .catch(() => false);
  check.ok(connected, "shows the workbench with its main navigation");

  const url = new URL(page.url());
  check.ok(url.hash === "" && !page.url().includes(standin.token), "the address has no fragment and no token");

  const stored = await page.evaluate(() => sessionStorage.getItem("tessoric.connection-token"));
  check.ok(stored === standin.token, "the token is kept in the tab's session storage");

  const ready = await page.evaluate(() => document.documentElement.getAttribute("data-app-ready"));
  check.ok(ready === "true", "the document is marked ready");

  const reads = standin.requests().filter((r) => r.path === "/api/v1/projects");
  check.ok(reads.length > 0, "the page read the project list with its token");

  // A reload keeps the connection through the tab's storage alone.
  await page.reload();
  const again = await page
    .getByRole("navigation", { name: "主导航" })
    .waitFor({ timeout: 15000 })
    .then(() => true)
    .catch(() => false);
  check.ok(again, "a reload without the fragment stays connected");

  // A fresh tab without a token shows the connect screen.
  const fresh = await browser.newPage();
  await fresh.goto(`${standin.origin}/`);
  const connectScreen = await fresh
    .getByText("连接你的工作区")
    .waitFor({ timeout: 15000 })
    .then(() => true)
    .catch(() => false);
  check.ok(connectScreen, "a tab without a token shows the connect screen");

  // A wrong pasted token is refused and the connect form says why.
  await fresh.getByLabel("启动密钥").fill("0".repeat(64));
  await fresh.getByRole("button", { name: "连接工作区" }).click();
  const refused = await fresh
    .getByRole("alert")
    .waitFor({ timeout: 15000 })
    .then(() => true)
    .catch(() => false);
  check.ok(refused, "a wrong token shows an alert on the connect screen");
} finally {
  await closeAll(browser, standin);
}
check.finish();
