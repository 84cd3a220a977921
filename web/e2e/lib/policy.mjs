// Opening the built page under the application's exact content policy, as
// every screen's browser check does: the policy is read from
// config/app_config.cpp and sent with every document the stand-in serves, and
// every `securitypolicyviolation` is collected from the first moment.

import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { repoRoot } from "./standin.mjs";

/** The policy as the shell builds it without extra script sources. */
export function appPolicy() {
  const source = readFileSync(path.join(repoRoot, "config", "app_config.cpp"), "utf8");
  const start = source.indexOf("std::string content_security_policy(");
  const end = source.indexOf("return policy;", start);
  if (start < 0 || end < 0) throw new Error("cannot find the policy in config/app_config.cpp");
  const literals = [...source.slice(start, end).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  return literals.join("");
}

function collectViolations() {
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
  });
}

/**
 * The page's own origin in the shell's arrangement. The shell serves the page
 * at tessoric://localhost, which Chromium cannot load; any origin other than
 * the service's makes every call cross-origin alike.
 */
export const SHELL_PAGE_ORIGIN = "http://tessoric-page.localhost";

// The shell's side of the bridge, as far as a page needs it to run: the
// bootstrap reports the service connected; commands are answered with nothing.
function shellBridge({ origin, token, serviceId }) {
  const callbacks = new Map();
  let next = 1;
  window.__TESSORIC_IPC__ = {
    invoke(cmd) {
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      if (cmd === "desktop_bootstrap_state") {
        return Promise.resolve({
          capabilities: { tray: true, pin: true, zoom: true, notices: true, close: true, pickers: true },
          platform: "linux",
          version: "0.2.13",
          smoke: false,
          connection: { state: "connected", apiOrigin: origin, token, serviceId, mode: "owned" },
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
}

const crossOriginContexts = new WeakSet();

/** Whether checks run in the shell's arrangement unless they say otherwise (TESSORIC_CROSS_ORIGIN=1). */
export const crossOriginByDefault = process.env.TESSORIC_CROSS_ORIGIN === "1";

/**
 * A browser context whose documents from the stand-in carry the policy; the
 * sandbox's documents keep their own, as the service serves them.
 * `colorScheme` ("light" or "dark") picks the page's theme through the media query.
 *
 * `crossOrigin` arranges it as the shell does: the page comes from an origin
 * of its own (SHELL_PAGE_ORIGIN), runs in desktop mode with the service's
 * origin and token handed over by the bridge, and every call to the stand-in
 * is cross-origin, answered with the CORS headers of a service that offers
 * `desktop_cors`. `openWorkbench` then opens the page there.
 */
export async function policyContext(
  browser,
  standin,
  { colorScheme = "light", viewport = { width: 1360, height: 860 }, crossOrigin = crossOriginByDefault } = {},
) {
  const policy = appPolicy();
  const context = await browser.newContext({ colorScheme, viewport, deviceScaleFactor: 1 });
  await context.addInitScript(collectViolations);
  await context.route(`${standin.origin}/**`, async (route) => {
    if (route.request().resourceType() !== "document" || new URL(route.request().url()).pathname.startsWith("/sandbox/html/")) return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
  });
  if (crossOrigin) {
    await setFaults(standin, { cors_origins: [SHELL_PAGE_ORIGIN] });
    await context.addInitScript(shellBridge, { origin: standin.origin, token: standin.token, serviceId: standin.serviceId });
    // The page's own files, fetched from where the stand-in serves them.
    await context.route(`${SHELL_PAGE_ORIGIN}/**`, async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${standin.origin}${url.pathname}${url.search}`, headers: {} });
      const headers = { ...response.headers() };
      if (route.request().resourceType() === "document") headers["content-security-policy"] = policy;
      await route.fulfill({ response, headers });
    });
    crossOriginContexts.add(context);
  }
  return context;
}

/** Where the page lives for this context: the stand-in, or its own origin in the shell's arrangement. */
export function pageOrigin(context, standin) {
  return crossOriginContexts.has(context) ? SHELL_PAGE_ORIGIN : standin.origin;
}

/**
 * Opens the workbench and waits for its main navigation: in browser mode with
 * the token in the address, or in the shell's arrangement (see `policyContext`).
 */
export async function openWorkbench(context, standin, { timeoutMs = 20000 } = {}) {
  const page = await context.newPage();
  if (crossOriginContexts.has(context)) await page.goto(`${SHELL_PAGE_ORIGIN}/`);
  else await page.goto(`${standin.origin}/#token=${standin.token}`);
  await page.getByRole("navigation", { name: "主导航" }).waitFor({ timeout: timeoutMs });
  return page;
}

export async function violations(page) {
  return page.evaluate(() => window.__cspViolations ?? []);
}

/** Checks that nothing on the page broke the policy so far. */
export async function noViolations(check, page, what = "no policy violation") {
  const seen = await violations(page);
  return check.ok(seen.length === 0, what, seen.join("; "));
}

/** Changes the running stand-in's fault switches. */
export async function setFaults(standin, faults) {
  const reply = await fetch(`${standin.origin}/api/v1/_standin/faults`, {
    method: "PUT",
    headers: { authorization: `Bearer ${standin.token}`, "content-type": "application/json" },
    body: JSON.stringify(faults),
  });
  if (!reply.ok) throw new Error(`setting faults answered ${reply.status}`);
}

/** Saves a screenshot under artifacts/screens/ and answers its path. */
export async function screenshot(page, name) {
  const dir = path.join(process.env.TESSORIC_ARTIFACTS ?? path.join(repoRoot, "artifacts"), "screens");
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** Waits for something to show; answers whether it did. */
export function shows(locator, timeout = 10000) {
  return locator
    .first()
    .waitFor({ timeout })
    .then(() => true)
    .catch(() => false);
}

/**
 * Clicks a main-navigation entry until its screen's heading shows: the
 * workbench refuses navigation while it is still opening the start-up project.
 */
export async function openFromNavigation(page, entry, heading, { attempts = 4, timeout = 5000 } = {}) {
  const nav = page.getByRole("navigation", { name: "主导航" });
  const target = page.getByRole("heading", { name: heading, exact: true });
  for (let i = 0; i < attempts; i += 1) {
    await nav.getByRole("button", { name: entry }).first().click();
    if (await shows(target, timeout)) return true;
  }
  return false;
}

/**
 * Opens the workbench once in the light and once in the dark scheme, lets
 * `visit` bring the screen into view, saves `<name>-light.png` and
 * `<name>-dark.png`, and checks that nothing broke the policy.
 */
export async function inBothSchemes(browser, standin, check, name, visit) {
  for (const colorScheme of ["light", "dark"]) {
    const context = await policyContext(browser, standin, { colorScheme });
    const page = await openWorkbench(context, standin);
    await visit(page, colorScheme);
    await screenshot(page, `${name}-${colorScheme}`);
    await noViolations(check, page, `${colorScheme}: no policy violation`);
    await context.close();
  }
}

/**
 * Asks the conversation's work area for a layout the way the palette does;
 * answers whether a work area took the request.
 */
export function requestLayout(page, layout) {
  return page.evaluate((layout) => {
    const event = new CustomEvent("tessoric:workspace-layout", { detail: layout, cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  }, layout);
}

/** Polls `test` (which may be async) until it holds; answers whether it did in time. */
export async function until(test, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await test()) return true;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return false;
}
