// Shared helpers of the browser checks: start the stand-in service in
// standalone mode on a private temporary directory, and launch the system's
// headless Chromium through playwright-core.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { allowance, current, judge } from "./invariants.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");

export function buildDir() {
  const dir = process.env.TESSORIC_BUILD_DIR;
  return dir ? path.resolve(dir) : path.join(repoRoot, "build");
}

export function webDir() {
  return path.join(buildDir(), "share", "tessoric", "web");
}

/**
 * Starts `tests/standin/tessoric_web.py --standalone` and waits for its one JSON
 * line. `faults` (an object) is written to a file named by
 * TESSORIC_STANDIN_FAULTS; `env` adds to the child's environment.
 */
export async function startStandin({ faults, env, webDir: servedDir, projectId = "p1", timeoutMs = 20000 } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), "tessoric-standin-"));
  const stateDir = path.join(root, "state");
  const workspace = path.join(root, "workspace");
  const logDir = path.join(root, "log");
  for (const dir of [stateDir, workspace, logDir]) mkdirSync(dir, { recursive: true });

  const childEnv = { ...process.env, TESSORIC_STANDIN_LOG_DIR: logDir, ...(env ?? {}) };
  if (faults) {
    const faultsFile = path.join(root, "faults.json");
    writeFileSync(faultsFile, JSON.stringify(faults));
    childEnv.TESSORIC_STANDIN_FAULTS = faultsFile;
  }

  const script = path.join(repoRoot, "tests", "standin", "tessoric_web.py");
  const args = [
    script,
    "--standalone",
    "--state-dir", stateDir,
    "--workspace", workspace,
    "--project-id", projectId,
    "--web-dir", servedDir ?? webDir(),
  ];
  const child = spawn("python3", args, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });

  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });

  const announced = await new Promise((resolve, reject) => {
    let buffered = "";
    const timer = setTimeout(() => fail(new Error(`stand-in did not announce itself within ${timeoutMs} ms`)), timeoutMs);
    function fail(error) {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(new Error(`${error.message}\n${stderr.trim()}`));
    }
    child.on("error", fail);
    child.on("exit", (code, signal) => fail(new Error(`stand-in ended early (${code ?? signal})`)));
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      buffered += chunk;
      const newline = buffered.indexOf("\n");
      if (newline < 0) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      try {
        resolve(JSON.parse(buffered.slice(0, newline)));
      } catch (error) {
        fail(new Error(`stand-in announced something that is not JSON: ${error.message}`));
      }
    });
  });

  let stopped = false;
  return {
    origin: announced.origin,
    token: announced.token,
    serviceId: announced.service_id,
    logDir,
    stateDir,
    workspace,
    requests() {
      const file = path.join(logDir, "requests.jsonl");
      if (!existsSync(file)) return [];
      // The stand-in may be writing a line right now: read complete lines only.
      const lines = readFileSync(file, "utf8").split("\n");
      lines.pop();
      return lines.filter((line) => line.trim()).map((line) => JSON.parse(line));
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
        await ended;
        clearTimeout(timer);
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** A recorded request's JSON body, whether it was kept as text or parsed. */
export const bodyOf = (r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body);

/**
 * Launches the browser. Every context it opens is recorded for the
 * invariants of ./invariants.mjs, which `check.finish()` applies; `record:
 * false` leaves them out (for the invariants' own check only).
 */
export async function launchBrowser({ record = true } = {}) {
  // The shell's page calls the service on the loopback address from an origin
  // of its own, which the shell's engine allows; Chromium's local network
  // checks would refuse it in the checks that run in that arrangement.
  const args = ["--no-sandbox", "--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessRespectPreflightResults"];
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  if (!record) return browser;
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    await current.attach(context);
    return context;
  };
  const close = browser.close.bind(browser);
  browser.close = async (...args) => {
    await current.sweepAll();
    return close(...args);
  };
  return browser;
}

/** Closes the browser and stops the stand-in, the stand-in even when closing fails. */
export async function closeAll(browser, standin) {
  try {
    await browser.close();
  } finally {
    await standin.stop();
  }
}

/**
 * Prints one line per check and remembers failures; `finish` applies the
 * invariants every page must keep (./invariants.mjs), minus what `allow`
 * declares with its reasons, and sets the exit code.
 */
export function checker(name, { allow = [], recorder = current } = {}) {
  let failed = 0;
  const allowances = allow.map(allowance);
  const self = {
    allow(...entries) {
      allowances.push(...entries.map(allowance));
    },
    ok(condition, what, detail = "") {
      if (condition) console.log(`ok   ${name}: ${what}`);
      else {
        failed += 1;
        console.log(`FAIL ${name}: ${what}${detail ? ` (${detail})` : ""}`);
      }
      return condition;
    },
    get failed() {
      return failed;
    },
    finish() {
      const failing = judge(recorder.findings(), allowances);
      for (const rule of ["storm", "command", "error", "secret"]) {
        const of = failing.filter((f) => f.rule === rule);
        self.ok(of.length === 0, `invariant ${rule}`, of.map((f) => f.text).join("; "));
      }
      const [busiest] = recorder.peaks();
      if (busiest) console.log(`note ${name}: most reads of one path within the storm window: ${busiest.reads} of ${busiest.path}`);
      for (const a of allowances) {
        if (!a.used && a.reason.startsWith("known fault:")) console.log(`note ${name}: allowance no longer needed (${a.rule} ${a.match}: ${a.reason})`);
      }
      console.log(failed ? `${name}: ${failed} check(s) failed` : `${name}: all checks passed`);
      process.exitCode = failed ? 1 : 0;
    },
  };
  return self;
}
