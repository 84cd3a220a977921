// Provider accounts: the fixed entry list, how service account items join it,
// and the model source of a runtime (native account, API channel, Magpie,
// custom API).

import { record, text, type Json } from "./agentList";

export type ProviderGroup = "subscriptions" | "vendor-accounts";

export const GROUP_LABEL: Record<ProviderGroup, string> = {
  subscriptions: "官方订阅与 OAuth 登录",
  "vendor-accounts": "国产厂商与多提供方 CLI 账户",
};

export interface ProviderEntry {
  id: string;
  runtime: string;
  name: string;
  subtitle: string;
  group: ProviderGroup;
  /** "unsupported" or "deprecated" for the two entries so marked. */
  flag?: "unsupported" | "deprecated";
}

const FIXED: ReadonlyArray<[string, string, string, string, ProviderEntry["flag"]?]> = [
  ["anthropic", "claude", "Anthropic / Claude", "Claude Pro · Max · Team 官方订阅登录"],
  ["openai", "codex", "OpenAI / ChatGPT", "ChatGPT Plus · Pro · Business / Codex 原生登录"],
  ["antigravity", "antigravity", "Google / Antigravity", "Google AI Pro · Ultra / 官方 OAuth 与本机配置"],
  ["github-copilot", "copilot", "GitHub Copilot", "GitHub Copilot 官方订阅登录"],
  ["cursor", "cursor", "Cursor", "Cursor Pro · Ultra · Teams 官方账户"],
  ["xai-grok", "grok-build", "xAI / Grok", "SuperGrok · X Premium+ / Grok Build 登录"],
  ["mistral-vibe", "mistral", "Mistral Vibe", "Mistral Le Chat / Vibe Plan 订阅登录"],
  ["commandcode", "commandcode", "Command Code", "Command Code Go · Pro · Max · Ultra 订阅登录"],
  ["factory-droid", "droid", "Factory / Droid", "Factory Pro · Plus · Max 官方账户"],
  ["cline", "cline", "Cline", "Cline / ClinePass 原生账户登录"],
  ["kilocode", "kilocode", "Kilo Code", "Kilo Gateway 账号与额度登录"],
  ["amp", "amp", "Amp", "Sourcegraph Amp 官方账户登录"],
  ["devin", "devin", "Devin", "Devin Pro · Enterprise 账户 · 当前暂不支持协作接入", "unsupported"],
  ["gemini", "gemini", "Google Gemini CLI（旧版）", "官方已逐步由 Antigravity 替代", "deprecated"],
  ["deepseek", "dsh", "DeepSeek Harness", "DeepSeek 官方账户与 DeepSeek Harness 原生登录"],
  ["moonshot-kimi", "kimi", "Kimi Code", "Moonshot / Kimi Code 原生账户（国内 / 国际）"],
  ["xiaomi-mimo", "mimocode", "小米 MiMo Code", "Xiaomi MiMo Code 订阅与 Token Plan 登录"],
  ["minimax", "minimax-code", "MiniMax Code", "MiniMax Code 国内 / 国际编码套餐与登录"],
  ["stepfun", "stepcode", "阶跃星辰 Step Code", "Step Code / Step Plan 编码套餐登录"],
  ["alibaba-qwen", "qwen", "阿里云百炼 / Qwen Code", "通义千问 Qwen Code / 百炼原生登录"],
  ["tencent-codebuddy", "codebuddy", "腾讯 CodeBuddy", "CodeBuddy / WorkBuddy 原生账户（国内版 · 国际版 · iOA）"],
  ["opencode", "opencode", "OpenCode", "OpenCode / OpenCode Go 多提供方本机登录"],
  ["pi", "pi", "Pi", "Pi 多提供方原生账户"],
  ["omp", "omp", "OMP", "oh-my-pi 多提供方原生账户"],
  ["hermes", "hermes", "Hermes Agent", "Hermes Agent 原生登录与配置账户"],
  ["snow", "snow", "Snow CLI", "Snow CLI 本地配置档与原生账户"],
];

export const PROVIDER_ENTRIES: readonly ProviderEntry[] = FIXED.map(([id, runtime, name, subtitle, flag], index) => ({
  id,
  runtime,
  name,
  subtitle,
  group: index < 15 ? "subscriptions" : "vendor-accounts",
  flag,
}));

/** Runtimes whose configuration the workbench writes: an API channel can take them over. */
export const CHANNEL_WRITABLE = ["claude", "codex", "copilot", "grok-build", "droid", "dsh", "kimi", "qwen", "codebuddy", "opencode", "pi"];

export const OTHER_ACCOUNT_SUBTITLE = "原生 CLI 账户与本机配置";
export const ACCOUNTS_FALLBACK = "部分账户状态未能从服务读取，已回退至本机登录检测。";
export const API_KEY_NOTE =
  "智谱 GLM、火山方舟、DeepSeek API 或第三方中转站等纯 API Key 服务，请前往「API 渠道」统一管理。";

export interface AccountRow extends ProviderEntry {
  account: Json | null;
}

/** Fixed entries with at most one account item each; unknown items join "vendor-accounts". */
export function accountRows(items: readonly unknown[]): AccountRow[] {
  const accounts = items.map(record).filter((item) => text(item.id) !== "");
  const rows: AccountRow[] = PROVIDER_ENTRIES.map((entry) => ({ ...entry, account: accounts.find((a) => a.id === entry.id) ?? null }));
  const fixed = new Set(PROVIDER_ENTRIES.map((e) => e.id));
  const seen = new Set<string>();
  for (const item of accounts) {
    const id = text(item.id);
    if (fixed.has(id) || seen.has(id)) continue;
    seen.add(id);
    rows.push({
      id,
      runtime: text(item.runtime) || id,
      name: text(item.name) || text(item.display_name) || id,
      subtitle: OTHER_ACCOUNT_SUBTITLE,
      group: "vendor-accounts",
      account: item,
    });
  }
  return rows;
}

/** The account state's label: the login states plus the two the accounts add. */
export function accountStateLabel(state: unknown): string {
  switch (state) {
    case "logged_in":
      return "已登录";
    case "logged_out":
      return "未登录";
    case "expired":
      return "登录已过期";
    case "local_default":
      return "本机默认";
    case "unsupported":
      return "不提供";
    default:
      return "待确认";
  }
}

/** The host of a base address: without scheme and path. */
export function hostOf(baseUrl: unknown): string {
  const raw = text(baseUrl).trim();
  if (raw === "") return "";
  return raw.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").split(/[/?#]/)[0];
}

/** Whose models a runtime uses, as one line. `channelName` is set when a channel manages the runtime. */
export function modelSourceLine(source: Json | null, managedBy?: { name?: string | null } | null): string {
  if (managedBy) return `API 渠道：${text(managedBy.name) || "工作台渠道"}`;
  const s = record(source);
  const host = hostOf(s.base_url);
  if (s.source === "magpie") return host ? `本机 Magpie（${host}）` : "本机 Magpie";
  if (s.source === "custom_api") return host ? `自定义 API（${host}）` : "自定义 API";
  if (s.mode === "api_channel") return `API 渠道：${text(s.channel_name) || "工作台渠道"}`;
  return "原生账户";
}

export type Takeover = { label: string; note: string } | null;

export function takeoverOf(source: Json | null, managedBy?: { name?: string | null } | null): Takeover {
  const s = record(source);
  if (managedBy || s.mode === "api_channel") {
    const name = text(managedBy?.name) || text(s.channel_name) || "工作台渠道";
    return { label: "API 渠道接管", note: `当前已写入 API 渠道“${name}”，可在 Agent 管理中随时切回原生账号。` };
  }
  if (s.source === "magpie") return { label: "本机 Magpie 接管", note: "当前由本机 Magpie 网关提供模型，可在 Agent 管理中随时切回原生账号。" };
  if (s.source === "custom_api") return { label: "自定义 API 接管", note: "当前使用自定义 API 地址，可在 Agent 管理中随时切回原生账号。" };
  return null;
}
