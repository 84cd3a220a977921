// Model channels in the settings against the stand-in, under the exact
// content policy: a plain-HTTP loopback endpoint is refused until its
// confirmation is ticked, the saved key never shows unmasked, a bare 503 on
// a save leaves the write uncertain and the retry resends the same command
// and body, and a network check starts only after its preview and the
// consent tick; an interrupted write reloads the applied state once; keys
// and header values a refusal echoes stay hidden in its details; every typed
// secret is registered with the page invariants; screenshots of the editor
// in light and dark.

import { typedSecret } from "./lib/invariants.mjs";
import { checker, closeAll, launchBrowser, startStandin } from "./lib/standin.mjs";
import { inBothSchemes, noViolations, openFromNavigation, openWorkbench, policyContext, screenshot, setFaults, shows, until } from "./lib/policy.mjs";
import { oneIntentOneEffect, pageWrites, pushes, typedTextSurvives, writesOnce } from "./lib/user.mjs";

const check = checker("channels");
const standin = await startStandin();
const browser = await launchBrowser();
const SECRET = "sk-loopback-secret-7f3a9c";
const ECHOED_KEY = "sk-LEAKPROBE-8c1d7e";
const ECHOED_HEADER = "hv-HDRSECRET-55aa";
const GATEWAY_KEY = "mg-MAGPIEKEY-77cc";
const savesChannel = (r) => r.method === "PUT" && new URL(r.url).pathname.startsWith("/api/v1/agent-config/channels/");
await typedSecret(SECRET, savesChannel);
await typedSecret(ECHOED_KEY, savesChannel);
await typedSecret(ECHOED_HEADER, savesChannel);
await typedSecret(GATEWAY_KEY, (r) => r.method === "POST" && new URL(r.url).pathname === "/api/v1/agent-config/magpie/import");

async function openChannels(page) {
  if (!(await openFromNavigation(page, "设置", "设置"))) return false;
  await page.getByRole("tab", { name: "模型与服务商" }).click();
  await page.getByRole("tab", { name: "API 渠道" }).click();
  return shows(page.getByRole("list", { name: "渠道列表" }).getByText("DeepSeek 官方"), 15000);
}

const puts = () => standin.requests().filter((r) => r.method === "PUT" && r.path.startsWith("/api/v1/agent-config/channels/"));
const checks = () => standin.requests().filter((r) => r.method === "POST" && r.path === "/api/v1/agent-config/checks");

try {
  await inBothSchemes(browser, standin, check, "channels-editor", async (page, colorScheme) => {
    check.ok(await openChannels(page), `${colorScheme}: the channel list shows`);
    await page.getByRole("button", { name: "编辑渠道：Anthropic 中转" }).click();
    const dialog = page.getByRole("dialog");
    check.ok(await shows(dialog.getByRole("heading", { name: "编辑渠道 · Anthropic 中转" })), `${colorScheme}: the editor opens`);
    await dialog.getByRole("button", { name: "能力设置：claude-sonnet-4-5" }).click();
    await shows(dialog.getByText("支持 Fast 快速档"));
  });

  const context = await policyContext(browser, standin);
  const page = await openWorkbench(context, standin);
  check.ok(await openChannels(page), "the channel list shows");

  // A plain-HTTP loopback endpoint needs the confirmation.
  await page.getByRole("button", { name: "新建渠道", exact: true }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("渠道名称").fill("本机网关");
  await dialog.getByLabel("端点地址").fill("http://127.0.0.1:8080/v1");
  await dialog.getByLabel("API 密钥").fill(SECRET);
  await dialog.getByLabel("添加模型编号").fill("local-model");
  await dialog.getByRole("button", { name: "添加", exact: true }).click();
  const before = puts().length;
  await dialog.getByRole("button", { name: "创建渠道" }).click();
  check.ok(await shows(dialog.getByText("使用本机回环 HTTP 前请勾选确认。")), "an unconfirmed loopback endpoint is refused");
  check.ok(puts().length === before, "nothing is sent without the confirmation");
  const focused = await page.evaluate(() => (document.activeElement instanceof HTMLInputElement ? document.activeElement.type : ""));
  check.ok(focused === "checkbox", "the confirmation takes the focus", focused);
  await dialog.getByLabel("确认使用本机回环 HTTP 端点（明文，仅限本机）").check();
  await typedTextSurvives(check, dialog.getByLabel("渠道名称"), "本机网关", () => pushes.focus(page), "a focus");
  await writesOnce(check, "creating a channel", dialog.getByRole("button", { name: "创建渠道" }), {
    writes: pageWrites(savesChannel),
    settled: () => shows(page.getByText("已保存“本机网关”。")),
    gestures: ["double-click"],
  });
  check.ok(await shows(page.getByText("已保存“本机网关”。")), "the confirmed loopback channel is saved");
  const created = puts().at(-1);
  const createdBody = created ? JSON.parse(created.body) : {};
  check.ok(createdBody.allow_loopback_http === true, "the save sends allow_loopback_http", JSON.stringify(createdBody.allow_loopback_http));
  check.ok(createdBody.key?.op === "set", "the typed key is sent once as a set operation");

  // The key never shows unmasked.
  const html = await page.content();
  const values = await page.evaluate(() => [...document.querySelectorAll("input, textarea")].map((el) => el.value));
  check.ok(!html.includes(SECRET) && !values.some((v) => v.includes(SECRET)), "the saved key is nowhere in the page");
  check.ok(await shows(dialog.getByText(/已保存 sk-…3a9c/)), "the editor shows the key's mask");
  await dialog.getByRole("button", { name: "取消" }).click();
  check.ok(await shows(page.getByRole("list", { name: "渠道列表" }).getByText("本机网关")), "the new channel is listed");
  check.ok(!(await page.content()).includes(SECRET), "the list shows no key");

  // A bare 503 leaves the save uncertain; the editor cannot be closed on it,
  // and the retry sends the same command and body.
  await oneIntentOneEffect(check, "saving a channel", {
    writes: pageWrites(savesChannel),
    act: async () => {
      await setFaults(standin, { agent_config_put_503: true });
      await page.getByRole("button", { name: "编辑渠道：DeepSeek 官方" }).click();
      await dialog.getByLabel("渠道名称").fill("DeepSeek 主渠道");
      await dialog.getByRole("button", { name: "保存修改" }).click();
      check.ok(await shows(dialog.getByText("提交结果尚未确认")), "a bare 503 shows the uncertain state");
      check.ok(await dialog.getByLabel("渠道名称").isDisabled(), "the form is locked while uncertain");
      check.ok(await dialog.getByRole("button", { name: "取消" }).isDisabled(), "the editor keeps the uncertain save open");
      await setFaults(standin, { agent_config_put_503: false });
    },
    retry: async () => {
      await dialog.getByRole("button", { name: "重试同一请求" }).click();
      check.ok(await shows(page.getByText("已保存“DeepSeek 主渠道”。")), "the retry saves");
    },
  });
  const [first, second] = puts().slice(-2);
  check.ok(!!first && !!second && first.body === second.body, "the retry resends the identical body");
  check.ok(!!first && JSON.parse(first.body).command_id.startsWith("command-"), "the save carries a command id");
  await dialog.getByRole("button", { name: "取消" }).click();

  // A refusal that echoes the key and a header value shows neither, even after both fields changed.
  await setFaults(standin, { agent_config_put_echo: true });
  await page.getByRole("button", { name: "编辑渠道：DeepSeek 主渠道" }).click();
  await dialog.getByLabel("API 密钥").fill(ECHOED_KEY);
  await dialog.getByRole("button", { name: "更多设置" }).click();
  await dialog.getByRole("button", { name: "添加请求头" }).click();
  await dialog.getByLabel("新请求头名称").fill("x-team");
  await dialog.getByLabel("新请求头的值").fill(ECHOED_HEADER);
  await dialog.getByRole("button", { name: "保存修改" }).click();
  check.ok(await shows(dialog.getByText("请核对名称、端点、代理、认证与密钥、请求头和模型编号。")), "the echoing refusal is shown");
  await dialog.getByLabel("API 密钥").fill("sk-changed-after");
  await dialog.getByLabel("新请求头的值").fill("hv-changed-after");
  await dialog.getByText("详情").click();
  const details = await dialog.locator("details").innerText();
  check.ok(details.includes("••••") && !details.includes(ECHOED_KEY) && !details.includes(ECHOED_HEADER), "the details hide the key and header value that were sent", details);
  await setFaults(standin, { agent_config_put_echo: false });
  await dialog.getByRole("button", { name: "取消" }).click();

  // A network check needs its preview and the consent tick.
  await page.getByRole("button", { name: "测试渠道：DeepSeek 主渠道" }).click();
  const test = page.getByRole("dialog");
  await test.getByRole("radio", { name: /获取模型列表/ }).check();
  await test.getByRole("button", { name: "预览请求" }).click();
  check.ok(await shows(test.getByText("预览 120 秒内有效，确认前不会联网。")), "the preview is shown");
  const start = test.getByRole("button", { name: "开始检查" });
  check.ok(await start.isDisabled(), "the check cannot start without consent");
  check.ok(checks().length === 0, "nothing went out before consent");
  await screenshot(page, "channels-check-preview");
  await test.getByRole("checkbox", { name: /^我确认/ }).check();
  await start.click();
  check.ok(await shows(test.getByText("获取到 15 个模型，以下显示前 12 个："), 15000), "the polled check finishes with the models");
  const sent = checks().at(-1);
  const sentBody = sent ? JSON.parse(sent.body) : {};
  check.ok(sentBody.confirm_network === true && typeof sentBody.preview_id === "string", "the check carries the consent and the preview");
  await screenshot(page, "channels-check-result");
  // Toasts of the check are drawn over the dialog; its own 关闭 stays uncovered.
  const closeCheck = test.getByRole("button", { name: "关闭", exact: true }).last();
  const closeBox = await closeCheck.boundingBox();
  const toastBoxes = await page.locator('section[aria-label="通知"]').evaluateAll((cards) => cards.map((card) => card.getBoundingClientRect().toJSON()));
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  check.ok(closeBox && !toastBoxes.some((box) => overlaps(closeBox, box)), "no toast covers the check dialog's 关闭", JSON.stringify({ closeBox, toastBoxes }));
  await closeCheck.click();

  // Applying a channel to a runtime: drift stops it, then the write goes through.
  await screenshot(page, "channels-list");
  const kimi = page.getByRole("list", { name: "Agent 配置" }).getByRole("listitem").filter({ hasText: "Kimi Code" });
  await kimi.getByLabel("Kimi Code 使用的渠道与模型").selectOption({ label: "DeepSeek 主渠道 · deepseek-chat" });
  await setFaults(standin, { agent_config_drift: true });
  await kimi.getByRole("button", { name: "应用…" }).click();
  const apply = page.getByRole("dialog");
  check.ok(await shows(apply.getByText("本机配置已在 Tess 外修改")), "drift stops the apply preview");
  await setFaults(standin, { agent_config_drift: false });
  await apply.getByRole("button", { name: "重新预览" }).click();
  check.ok(await shows(apply.getByText(/个字段将改动/)), "the preview lists the changes");
  check.ok(await shows(apply.getByText("tessoric", { exact: false })), "kimi receives the model name tessoric");
  await apply.getByRole("button", { name: "备份并应用" }).click();
  check.ok(await shows(apply.getByText("已写入渠道“DeepSeek 主渠道”")), "the apply is confirmed");
  check.ok(await shows(apply.getByText("相关实例需要重启")), "the restart notice is shown");
  await screenshot(page, "channels-applied");
  await apply.getByRole("button", { name: "完成" }).click();
  check.ok(await shows(kimi.getByText("Tess 管理中")), "the runtime shows it is managed");

  // An interrupted restore, reconciled: the applied state is read again once, not in a loop.
  const kimiReads = () => standin.requests().filter((r) => r.method === "GET" && r.path === "/api/v1/agent-config/agents/kimi/applied").length;
  await setFaults(standin, { agent_config_native: "aborted" });
  await kimi.getByRole("button", { name: "恢复原配置…" }).click();
  const restore = page.getByRole("dialog");
  await restore.getByRole("button", { name: "恢复原配置" }).click();
  await restore.getByRole("button", { name: "核对结果" }).click();
  check.ok(await shows(restore.getByText("写入未完成，原配置已保留，请重新预览。")), "the reconciled interrupted write is shown");
  const readsAfterAbort = kimiReads();
  await setFaults(standin, { agent_config_native: false });
  await restore.getByRole("button", { name: "取消" }).click();

  // A channel in use cannot be deleted.
  await page.getByRole("button", { name: "删除渠道：DeepSeek 主渠道" }).click();
  const refusal = page.getByRole("alertdialog");
  check.ok(await shows(refusal.getByText("此渠道正被 Kimi Code 使用，不能删除；请先切换渠道、恢复原配置或停止管理。")), "deleting a channel in use is refused");
  check.ok((await refusal.getByRole("button", { name: "删除渠道" }).count()) === 0, "the refusal offers no delete");
  await refusal.getByRole("button", { name: "关闭", exact: true }).last().click();

  // The local Magpie gateway becomes a channel.
  const magpie = page.getByRole("region", { name: "本机 Magpie 网关" });
  await magpie.getByRole("button", { name: "导入为 Magpie 渠道" }).click();
  check.ok(await shows(page.getByText("已导入本机 Magpie 渠道“本机 Magpie”（2 个模型）")), "the gateway is imported");
  check.ok(await shows(magpie.getByRole("button", { name: "同步 Magpie 渠道" })), "the gateway's protocol now synchronises");
  const imported = standin.requests().find((r) => r.path === "/api/v1/agent-config/magpie/import");
  const importBody = imported ? JSON.parse(imported.body) : {};
  check.ok(importBody.protocol === "anthropic-messages" && !("api_key" in importBody) && !("base_url" in importBody), "the import sends only what was chosen", JSON.stringify(importBody));

  // A gateway refusal that echoes the key shows it hidden, after the field changed.
  await setFaults(standin, { agent_config_magpie_echo: true });
  await magpie.getByLabel("网关 API Key").fill(GATEWAY_KEY);
  await magpie.getByRole("button", { name: "同步 Magpie 渠道" }).click();
  check.ok(await shows(magpie.getByText("操作没有完成，请重试。")), "the gateway refusal is shown");
  await magpie.getByLabel("网关 API Key").fill("mg-changed-after");
  await magpie.getByText("详情").click();
  const gatewayDetails = await magpie.locator("details").innerText();
  check.ok(gatewayDetails.includes("gateway refused ••••") && !gatewayDetails.includes(GATEWAY_KEY), "the gateway refusal hides the key sent", gatewayDetails);
  await setFaults(standin, { agent_config_magpie_echo: false });
  // The reload after the refusal and any refresh the service's events ask for, not a loop.
  check.ok(kimiReads() <= readsAfterAbort + 3, "the interrupted write left no read loop behind", `${kimiReads() - readsAfterAbort} more reads`);

  await noViolations(check, page);
} finally {
  await closeAll(browser, standin);
}
check.finish();
