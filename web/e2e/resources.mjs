// The resource library against the stand-in, under the exact content policy:
// the demo lists, a routing switch saved and re-read by every library view,
// an MCP JSON with a repeated key refused with its line and nothing saved, a
// plain-HTTP address off this machine refused, a valid server saved after its
// summary, a new server whose save was left unanswered retried from the
// reopened dialog, also after leaving the library, as the one resource it
// was, a prompt whose typed body
// survives a focus saved once on a double click, skill text shown as text;
// screenshots in light and dark.

import { bodyOf, checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { oneIntentOneEffect, pageWrites, pushes, scrollToToastCorner, toastsOverAtWidths, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("resources");
const standin = await startStandin();
const browser = await launchBrowser();
const BASE = "/api/v1/agent-config/resources";

const puts = () => standin.requests().filter((r) => r.method === "PUT" && r.path.startsWith(BASE));

// The workbench refuses navigation while it still opens the start-up project.
const openLibrary = (page) => openFromNavigation(page, /^资源库/, "资源库");

try {
  await inBothSchemes(browser, standin, check, "resources", async (page, colorScheme) => {
    check.ok(await openLibrary(page), `${colorScheme}: the library route opens`);
    check.ok(await shows(page.getByRole("group", { name: "文献综述" })), `${colorScheme}: built-in skills are listed`);
  });

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  await openLibrary(page);

  // A routing switch is saved, announced, and the views read the routing again.
  await page.getByRole("tab", { name: "MCP 服务" }).click();
  await page.getByRole("radio", { name: "已保存" }).click();
  const toggle = page.getByRole("switch", { name: "允许按需调用「文献数据库」" });
  check.ok(await shows(toggle), "a saved MCP server offers its routing switch");
  const before = standin.requests().length;
  await toggle.click();
  const routed = await until(() => {
    const after = standin.requests().slice(before);
    const write = after.findIndex((r) => r.method === "PUT" && r.path.startsWith(`${BASE}/routing/resource-`));
    return write >= 0 && after.slice(write + 1).some((r) => r.method === "GET" && r.path === `${BASE}/routing`);
  });
  check.ok(routed, "the switch is written and the routing is read again after the change event");
  const write = puts().find((r) => r.path.startsWith(`${BASE}/routing/resource-`));
  check.ok(write && bodyOf(write).kind === "mcp" && bodyOf(write).enabled === true, "the write allows the server on demand", write?.body);
  check.ok(await shows(page.getByRole("switch", { name: "停止按需调用「文献数据库」" })), "the switch shows the new state");
  check.ok(await shows(page.getByText("已允许按需调用 2 个 MCP 服务")), "the routing summary follows");

  // Toasts leave the cards' switches and buttons in reach, in a wide window and in narrow ones:
  // in a low window, the last built-in skill card's buttons are scrolled to where the toast shows.
  await page.getByRole("tab", { name: "Skill" }).click();
  await page.getByRole("radio", { name: "内置" }).click();
  const lastSkill = page.locator('[role="group"]:has([role="switch"])').last();
  await lastSkill.waitFor({ timeout: 10000 });
  const clear = await toastsOverAtWidths(page, [1280, 900, 700], '[role="group"] button, nav[aria-label="主导航"] button', async () => {
    await scrollToToastCorner(lastSkill.getByRole("switch"));
    const skillSwitch = lastSkill.getByRole("switch");
    await until(() => skillSwitch.isEnabled());
    await skillSwitch.click();
    await until(() => skillSwitch.isEnabled());
  }, (width) => screenshot(page, `resources-toast-${width}`), 560);
  check.ok(clear.every((w) => w.toasts > 0 && w.covered === 0), "no toast lies over a card's switch or buttons, nor the sidebar's entries", JSON.stringify(clear));
  await page.getByRole("tab", { name: "MCP 服务" }).click();
  await page.getByRole("radio", { name: "已保存" }).click();

  // The JSON editor refuses a repeated key with its line, and saves nothing.
  await page.getByRole("button", { name: "添加 MCP 服务" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("tab", { name: "JSON" }).click();
  const savesBefore = puts().filter((r) => !r.path.includes("/routing")).length;
  await dialog.getByLabel("MCP JSON 配置").fill('{\n  "mcpServers": {\n    "git": {\n      "command": "uvx",\n      "command": "npx"\n    }\n  }\n}');
  await dialog.getByRole("button", { name: "保存", exact: true }).click();
  check.ok(await shows(dialog.getByText("第 5 行存在重复字段，请为每个资源或配置字段保留一个值。")), "the repeated key is named with its line");
  await screenshot(page, "resources-json-duplicate");
  check.ok(!(await dialog.getByRole("button", { name: "确认保存到资源库" }).isVisible()), "no save summary is offered");

  // A plain-HTTP address on the LAN is refused.
  await dialog.getByLabel("MCP JSON 配置").fill('{"mcpServers": {"lab": {"type": "http", "url": "http://192.168.1.20:8080/mcp"}}}');
  await dialog.getByRole("tab", { name: "表单" }).click();
  check.ok((await dialog.getByLabel("服务地址").inputValue()) === "http://192.168.1.20:8080/mcp", "the JSON becomes the form");
  await dialog.getByRole("button", { name: "保存", exact: true }).click();
  check.ok(
    await shows(dialog.getByText("请使用不含认证信息、查询或片段的 HTTPS 地址；HTTP 仅支持本机回环地址。")),
    "a plain-HTTP address off this machine is refused",
  );
  check.ok(puts().filter((r) => !r.path.includes("/routing")).length === savesBefore, "nothing was saved");

  // A loopback address passes, the summary is confirmed (a double click
  // saves once), the server is saved.
  await typedTextSurvives(check, dialog.getByLabel("服务地址"), "http://localhost:8931/mcp", () => pushes.focus(page), "a focus");
  await dialog.getByRole("button", { name: "保存", exact: true }).click();
  check.ok(await shows(dialog.getByRole("region", { name: "保存摘要" })), "the save summary is shown");
  await screenshot(page, "resources-mcp-summary");
  await writesOnce(check, "saving an MCP server", dialog.getByRole("button", { name: "确认保存到资源库" }), {
    writes: pageWrites((r) => r.method === "PUT" && r.path.startsWith(BASE) && !r.path.includes("/routing")),
    settled: () => shows(page.getByText("已保存「lab」· v1")),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByText("已保存「lab」· v1")), "the save is announced with its version");
  const saved = puts().find((r) => !r.path.includes("/routing"));
  const body = saved ? bodyOf(saved) : {};
  check.ok(
    /^resource-command-[0-9a-f-]{36}$/.test(body.command_id ?? "") && body.expected_version === "0" && body.definition?.url === "http://localhost:8931/mcp",
    "the write carries a command id, version 0 and the definition",
    saved?.body,
  );

  // A new server whose save is carried out but left unanswered: closing the
  // dialog and adding again reopens that server, and its retry is the same
  // command, resource and body.
  const saves = pageWrites((r) => r.method === "PUT" && r.path.startsWith(BASE) && !r.path.includes("/routing"));
  const adding = page.getByRole("dialog", { name: "添加 MCP 服务" });
  await oneIntentOneEffect(check, "adding an MCP server", {
    writes: saves,
    act: async () => {
      await setFaults(standin, { resources_drop_save: true });
      await page.getByRole("button", { name: "添加 MCP 服务" }).click();
      await adding.getByLabel("名称", { exact: true }).fill("notes");
      await adding.getByLabel("程序", { exact: true }).fill("uvx");
      await adding.getByRole("button", { name: "保存", exact: true }).click();
      await adding.getByRole("button", { name: "确认保存到资源库" }).click();
      check.ok(await shows(adding.getByRole("button", { name: "重试原请求" })), "a dropped save leaves the outcome uncertain");
      await setFaults(standin, { resources_drop_save: false });
    },
    detours: {
      "closing and reopening the dialog": async () => {
        await adding.getByRole("button", { name: "取消" }).click();
        check.ok(await until(async () => (await adding.count()) === 0), "the dialog closes with its save unsettled");
        // The lost reply made the workbench doubt the connection; adding waits for it.
        const recheck = page.getByRole("button", { name: /^重新检查/ });
        if (await shows(recheck, 5000)) await recheck.first().click();
        await page.getByRole("button", { name: "添加 MCP 服务" }).click();
        check.ok(
          (await shows(adding.getByRole("button", { name: "重试原请求" }))) && (await adding.getByLabel("名称", { exact: true }).inputValue()) === "notes",
          "adding again reopens the unsettled server with what was sent",
        );
      },
      "leaving the library and coming back": async () => {
        await adding.getByRole("button", { name: "取消" }).click();
        check.ok(await openFromNavigation(page, "设置", "设置"), "the library is left with the save unsettled");
        await page.getByRole("button", { name: "返回", exact: true }).click();
        check.ok(await shows(page.getByRole("heading", { name: "资源库", exact: true })), "the library is entered again");
        await page.getByRole("button", { name: "添加 MCP 服务" }).click();
        check.ok(
          (await shows(adding.getByRole("button", { name: "重试原请求" }))) && (await adding.getByLabel("名称", { exact: true }).inputValue()) === "notes",
          "adding after coming back reopens the unsettled server",
        );
      },
    },
    retry: async () => {
      await adding.getByRole("button", { name: "重试原请求" }).click();
      check.ok(await shows(page.getByText("已保存「notes」· v1")), "the retried save is answered");
    },
  });
  check.ok(new Set(saves().slice(-2).map((r) => r.path)).size === 1, "one resource id for the one server");

  // A prompt: its typed body survives a focus, and a double click saves it once.
  await page.getByRole("tab", { name: "提示词" }).click();
  await page.getByRole("button", { name: "新建提示词" }).click();
  const prompt = page.getByRole("dialog", { name: "新建提示词" });
  await prompt.getByLabel("提示词名称").fill("周报");
  await typedTextSurvives(check, prompt.getByLabel("提示词正文"), "总结本周实验与下周计划", () => pushes.focus(page), "a focus (prompt)");
  await writesOnce(check, "saving a prompt", prompt.getByRole("button", { name: "保存", exact: true }), {
    writes: saves,
    settled: () => shows(page.getByText("已保存「周报」· v1")),
    gestures: ["double-click"],
  });
  await page.getByRole("tab", { name: "MCP 服务" }).click();

  // Importable servers found in the agents' own configuration join the on-demand range.
  await page.getByRole("radio", { name: "本机发现" }).click();
  check.ok(await shows(page.getByText("1 个来源需检查")), "sources needing a check are counted");
  await page.getByRole("button", { name: "一键导入并允许按需" }).click();
  check.ok(await shows(page.getByText("已加入按需范围 1 项")), "the importable server is imported and allowed");
  await screenshot(page, "resources-local");

  // Skill text from a package is shown as text, never as markup.
  await page.getByRole("tab", { name: "Skill" }).click();
  await page.getByRole("radio", { name: "已保存" }).click();
  check.ok(await shows(page.getByText("新导入的 Skill 待核对，启用前不向 Agent 提供。")), "a held skill says it waits for review");
  await page.getByRole("group", { name: "实验记录整理" }).getByRole("button", { name: "查看" }).click();
  const reader = page.getByRole("dialog", { name: "实验记录整理" });
  check.ok(await shows(reader.getByText("按日期归档")), "the skill text is rendered");
  check.ok((await reader.locator("script").count()) === 0, "no script element comes from the skill text");
  await screenshot(page, "resources-skill-text");
  await reader.getByRole("button", { name: /关闭/ }).first().click();

  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
