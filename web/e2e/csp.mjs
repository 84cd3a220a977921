// The page under the application's exact content security policy: the policy
// text is taken from config/app_config.cpp and sent with every document the
// stand-in serves, in browser mode and in a desktop mode whose IPC object is
// a script-side fake. Every `securitypolicyviolation` event fails the check.

import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { checker, closeAll, launchBrowser, repoRoot, startStandin, webDir } from "./lib/standin.mjs";
import { noViolations } from "./lib/policy.mjs";

const check = checker("csp");

/** The policy as the shell builds it without extra script sources. */
function appPolicy() {
  const source = readFileSync(path.join(repoRoot, "config", "app_config.cpp"), "utf8");
  const start = source.indexOf("std::string content_security_policy(");
  const end = source.indexOf("return policy;", start);
  if (start < 0 || end < 0) throw new Error("cannot find the policy in config/app_config.cpp");
  const literals = [...source.slice(start, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  return literals.join("");
}

const policy = appPolicy();
check.ok(/^default-src 'none'; script-src 'self'; /.test(policy) && !policy.includes("unsafe"), "policy read from the configuration");

// Static checks of the built page: nothing inline for the policy to refuse.
const dir = webDir();
const html = readFileSync(path.join(dir, "index.html"), "utf8");
const inlineScripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)].filter(
  (m) => !/\bsrc=/.test(m[1]) || m[2].trim() !== "",
);
check.ok(inlineScripts.length === 0, "index.html has no inline script");
check.ok(!/<style\b/.test(html) && !/\sstyle=/.test(html), "index.html has no inline style");
const scripts = readdirSync(path.join(dir, "assets")).filter((f) => f.endsWith(".js"));
const evals = scripts.filter((f) => /\beval\(|new Function\(/.test(readFileSync(path.join(dir, "assets", f), "utf8")));
check.ok(evals.length === 0, "no built script calls eval or new Function", evals.join(", "));

// Collects violations from the first moment of every document.
const collectViolations = () => {
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
  });
};

// A script-side IPC object standing in for the shell's: answers the bootstrap
// with an installation check, records commands, delivers events on request.
const fakeDesktop = ({ origin, token }) => {
  const callbacks = new Map();
  const listeners = [];
  let next = 1;
  window.__ipcCalls = [];
  window.__emit = (event, payload) => {
    for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: l.id, payload });
  };
  window.__connect = () =>
    window.__emit("desktop:connection", { state: "connected", apiOrigin: origin, token, serviceId: "svc", mode: "owned" });
  window.__TESSORIC_IPC__ = {
    invoke(cmd, args = {}) {
      window.__ipcCalls.push({ cmd, args });
      if (cmd === "plugin:event|listen") {
        const id = next++;
        listeners.push({ event: args.event, handler: args.handler, id });
        return Promise.resolve(id);
      }
      if (cmd === "desktop_bootstrap_state") {
        return Promise.resolve({
          capabilities: { tray: true, pin: true, zoom: true, notices: true, close: true, pickers: true },
          platform: "macos",
          version: "0.2.13",
          smoke: false,
          connection: {
            state: "installation_check",
            promptId: "0123456789abcdef0123456789abcdef",
            title: "需要核对现有工作台",
            message: "正在运行的本地服务与此安装不一致。",
            matched: "different",
          },
          closeBehavior: { behavior: "ask", revision: 0 },
          maximized: false,
          alwaysOnTop: false,
          keepAwake: "off",
        });
      }
      return Promise.resolve(null);
    },
    transformCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
};

const standin = await startStandin();
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  await context.addInitScript(collectViolations);
  await context.route(`${standin.origin}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
  });
  const waitText = (page, text) =>
    page
      .getByText(text, { exact: true })
      .first()
      .waitFor({ timeout: 15000 })
      .then(() => true)
      .catch(() => false);

  const waitWorkbench = (page) =>
    page
      .getByRole("navigation", { name: "主导航" })
      .waitFor({ timeout: 15000 })
      .then(() => true)
      .catch(() => false);

  // Browser mode: connect, then let a host open the close dialog.
  const page = await context.newPage();
  const response = await page.goto(`${standin.origin}/#token=${standin.token}`);
  check.ok(response.headers()["content-security-policy"] === policy, "the document carries the policy");
  check.ok(await waitWorkbench(page), "browser mode connects under the policy");
  await page.evaluate(() => window.__TESSORIC_DESKTOP_CLOSE__.request({ requestId: "h1", ownership: "owned" }));
  check.ok(await waitText(page, "关闭 Tessoric"), "the close dialog opens under the policy");
  await page.keyboard.press("Escape");
  const theme = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  check.ok(theme === "light" || theme === "dark", "the first-paint script ran", String(theme));
  await noViolations(check, page, "no policy violation in browser mode");

  // Desktop mode through the fake IPC object: boot card, workbench, close dialog.
  const desktop = await context.newPage();
  await desktop.addInitScript(fakeDesktop, { origin: standin.origin, token: standin.token });
  await desktop.goto(`${standin.origin}/`);
  check.ok(await waitText(desktop, "打开现有工作台处理退出"), "the installation check card shows");
  check.ok(await waitText(desktop, "Desktop 0.2.13"), "the card's tag carries the shell version");
  await desktop.evaluate(() => window.__connect());
  check.ok(await waitWorkbench(desktop), "desktop mode connects to the service it was given");
  await desktop.waitForFunction(
    () => window.__ipcCalls.filter((c) => c.cmd === "desktop_app_ready").length >= 2,
    null,
    { timeout: 15000 },
  ).catch(() => {});
  const ready = await desktop.evaluate(() =>
    window.__ipcCalls.filter((c) => c.cmd === "desktop_app_ready").map((c) => c.args.smokeDomReady),
  );
  check.ok(JSON.stringify(ready) === "[false,true]", "readiness is reported early, then with main and button drawn", JSON.stringify(ready));
  await desktop.evaluate(() =>
    window.__emit("desktop:close-requested", { requestId: "r1", ownership: "owned", activeAgents: 1, trayAvailable: true }),
  );
  check.ok(await waitText(desktop, "最小化到托盘"), "the shell's close request opens the dialog");
  await desktop.getByText("最小化到托盘", { exact: true }).click();
  const answers = await desktop.evaluate(() =>
    window.__ipcCalls.filter((c) => c.cmd.startsWith("desktop_") && c.cmd.includes("close")).map((c) => c.cmd),
  );
  check.ok(JSON.stringify(answers) === '["desktop_ack_close","desktop_respond_close"]', "the request is acknowledged and answered", JSON.stringify(answers));
  await noViolations(check, desktop, "no policy violation in desktop mode");
} finally {
  await closeAll(browser, standin);
}
check.finish();
