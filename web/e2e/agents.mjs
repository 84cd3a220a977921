// Agent management, provider accounts and the default team against the
// stand-in, under the exact content policy: a logged-out agent and an
// unsupported one show their badges and places, turning one member off saves
// the "selected" mode, a refused save is reverted, a role being typed survives
// another member's save, a pasted sign-in code stays
// out of attributes and out of the refusal that echoes it; screenshots in light and dark.

import { typedSecret } from "./lib/invariants.mjs";
import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { typedTextSurvives } from "./lib/user.mjs";

const check = checker("agents");
const standin = await startStandin();
const browser = await launchBrowser();

async function openTab(page, tab) {
  await openFromNavigation(page, "设置", "设置");
  await page.getByRole("tab", { name: tab }).click();
}

const SIGN_IN_CODE = "4/0AcodeSECRET77";
await typedSecret(SIGN_IN_CODE, (r) => r.method === "POST" && new URL(r.url).pathname.endsWith("/oauth/code"));

const teamSaves = () => standin.requests().filter((r) => r.method === "PUT" && r.path === "/api/v1/agent-config/team-preferences");

try {
  await inBothSchemes(browser, standin, check, "agents", async (page, colorScheme) => {
    await openTab(page, "Agent 管理");
    const list = page.getByRole("list", { name: "Agent 列表" });
    check.ok(await shows(list.getByRole("button", { name: /Codex.*需登录/ }), 15000), `${colorScheme}: the logged-out agent shows 需登录`);
    check.ok(await shows(list.getByRole("button", { name: /Devin.*暂不支持/ })), `${colorScheme}: the unsupported agent shows 暂不支持`);
    const names = await list.getByRole("listitem").allInnerTexts();
    const at = (name) => names.findIndex((t) => t.startsWith(name));
    check.ok(at("Claude Code") === 0 && at("Codex") === 1 && at("Devin") === names.length - 1, `${colorScheme}: found agents first, the unsupported one last`, names.map((t) => t.split("\n")[0]).join(", "));
    await list.getByRole("button", { name: /Claude Code/ }).click();
    await shows(page.getByText("发现新版本"));
    await screenshot(page, `agents-detail-${colorScheme}`);
    await page.getByRole("tab", { name: "模型与服务商" }).click();
    await shows(page.getByText("Anthropic / Claude"));
    await screenshot(page, `agents-providers-${colorScheme}`);
    await page.getByRole("tab", { name: "协作偏好" }).click();
    await shows(page.getByRole("switch", { name: "Codex 加入默认团队" }), 15000);
  });

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openTab(page, "协作偏好");
  const gemini = page.getByRole("switch", { name: "Gemini CLI 加入默认团队" });
  check.ok(await shows(gemini, 15000), "the default team lists the installed agents");
  check.ok((await gemini.getAttribute("aria-checked")) === "true", "all installed agents are members at first");
  const before = teamSaves().length;
  await gemini.click();
  check.ok(await shows(page.getByText("已保存")), "the change is saved");
  const sent = teamSaves().slice(before)[0];
  const body = sent?.body ? JSON.parse(sent.body) : {};
  const enabled = Object.fromEntries(Object.entries(body.members ?? {}).map(([id, m]) => [id, m.enabled]));
  check.ok(body.mode === "selected", "turning one member off saves the selected mode", JSON.stringify(body.mode));
  check.ok(enabled.gemini === false && enabled.claude === true && enabled.codex === true, "the other installed agents stay on", JSON.stringify(enabled));

  await setFaults(standin, { agents_fail_team_save: true });
  const codex = page.getByRole("switch", { name: "Codex 加入默认团队" });
  await codex.click();
  check.ok(await shows(page.getByText("保存协作团队配置失败，已还原更改。")), "a refused save is announced");
  check.ok(await shows(page.getByText("保存失败")), "the save state says it failed");
  check.ok((await codex.getAttribute("aria-checked")) === "true", "the refused change is reverted");
  await setFaults(standin, { agents_fail_team_save: false });

  // A role being typed stays as typed while another member's change is saved and read back.
  await typedTextSurvives(check, page.getByLabel("Claude Code 分工"), "代码审查与复核", async () => {
    const saves = teamSaves().length;
    await gemini.click();
    await until(async () => teamSaves().length > saves && (await gemini.getAttribute("aria-checked")) === "true" && (await page.getByText("已保存").count()) > 0);
  }, "another member's save");
  await screenshot(page, "agents-collaboration");

  // Antigravity signs in with a Google account: the flow shows its two steps.
  await page.getByRole("tab", { name: "Agent 管理" }).click();
  await page.getByRole("list", { name: "Agent 列表" }).getByRole("button", { name: /Antigravity/ }).click();
  await page.getByRole("button", { name: "使用 Google 账号登录" }).click();
  check.ok(await shows(page.getByRole("button", { name: "打开 Google 登录页" })), "the sign-in flow shows its steps");
  await screenshot(page, "agents-antigravity");
  await setFaults(standin, { agents_oauth_echo: true });
  await page.getByLabel("回调地址或授权码").fill(SIGN_IN_CODE);
  await page.getByRole("button", { name: "提交", exact: true }).click();
  check.ok(await shows(page.getByText("code •••• refused")), "a refusal echoing the pasted code shows it hidden");
  await setFaults(standin, { agents_oauth_echo: false });
  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
