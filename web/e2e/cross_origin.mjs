// The screens in the shell's arrangement: the page on an origin of its own,
// in desktop mode, calling the stand-in cross-origin as it calls the service
// in the shell (see `policyContext` in lib/policy.mjs). Runs one check per
// screen again with TESSORIC_CROSS_ORIGIN=1, one at a time; their screenshots
// go under artifacts/cross-origin/. Any check can be run so by hand:
//   TESSORIC_CROSS_ORIGIN=1 node e2e/<check>.mjs

import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { checker, repoRoot } from "./lib/standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const check = checker("cross_origin");

// One check per screen, each opening its screen through `policyContext`.
const checks = [
  "agents",
  "automations",
  "backups",
  "browser_panel",
  "channels",
  "diagrams",
  "git_panel",
  "materials",
  "plans",
  "resources",
  "settings",
  "tasks",
  "teams",
  "work_area",
  "workspace_files",
];

function run(name) {
  return new Promise((resolve) => {
    const env = {
      ...process.env,
      TESSORIC_CROSS_ORIGIN: "1",
      TESSORIC_ARTIFACTS: path.join(process.env.TESSORIC_ARTIFACTS ?? path.join(repoRoot, "artifacts"), "cross-origin"),
    };
    const child = spawn(process.execPath, [path.join(here, `${name}.mjs`)], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.setEncoding("utf8");
    child.stderr.setEncoding("utf8");
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code, signal) => resolve({ code: code ?? signal, output }));
  });
}

for (const name of checks) {
  const { code, output } = await run(name);
  const failures = output.split("\n").filter((line) => line.startsWith("FAIL ") || /Error|error:/.test(line));
  check.ok(code === 0, `${name} passes with the page on its own origin`, failures.slice(0, 12).join(" | ") || `exit ${code}`);
}
check.finish();
