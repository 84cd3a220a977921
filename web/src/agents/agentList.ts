// The agent list: catalogue and runtime records, the row state and badge, the
// roles, the sort order, the filters and the summary line.

export type Json = Record<string, unknown>;

export const CATALOGUE_ORDER = [
  "claude", "codex", "antigravity", "pi", "opencode", "grok-build", "cursor", "copilot", "kimi", "dsh",
  "mimocode", "minimax-code", "qwen", "codebuddy", "mistral", "omp", "hermes", "droid", "cline", "commandcode",
  "kilocode", "snow", "stepcode", "amp", "gemini", "devin",
];

export type Integration = "integrated" | "experimental" | "driver_pending" | "not_integrated";

export const INTEGRATION_LABEL: Record<Integration, string> = {
  integrated: "已接入协作",
  experimental: "实验性 · 未实测",
  driver_pending: "驱动待合入",
  not_integrated: "尚未接入协作",
};

export const METHOD_LABEL: Record<string, string> = {
  manual: "手动指定",
  official_installer: "官方安装器",
  managed_tool: "Tessoric 内置目录",
  path: "PATH 中的命令",
  npm_global: "npm 全局",
  pnpm_global: "pnpm 全局",
  yarn_global: "Yarn 全局",
  bun_global: "Bun 全局",
  volta: "Volta",
  nvm: "nvm",
  fnm: "fnm",
  homebrew: "Homebrew",
  scoop: "Scoop",
  chocolatey: "Chocolatey",
  cargo: "Cargo",
  uv_tool: "uv tool",
  pipx: "pipx",
  app_package: "应用包（WindowsApps / winget）",
};

export const VERSION_SOURCE_LABEL: Record<string, string> = {
  package_json: "包元数据",
  package_metadata: "包元数据",
  pe_resource: "程序文件版本信息",
  installer_metadata: "安装器记录",
  version_probe: "运行 --version",
  command: "运行 --version",
};

export const DIAGNOSTIC_TEXT: Record<string, string> = {
  filesystem_unavailable: "部分搜索位置不可访问。",
  unsupported_entry: "找到的入口类型不受支持。",
  identity_unverified: "同名程序的包身份未能核实。",
  node_missing: "找到 npm 入口，但缺少 Node.js。",
  invalid_metadata: "包元数据无效。",
  invalid_document: "文件不是有效的单条目录文档。",
  unsafe_or_unreadable_file: "文件不可读，或是链接/重解析点/硬链接。",
  file_too_large: "文件超过 128 KiB。",
  too_many_files: "目录内文件超过 64 项，整批未加载。",
  id_conflict: "与内置或其他自定义条目的标识冲突，已全部拒绝。",
};

export const LOGIN_LABEL: Record<string, string> = {
  logged_in: "已登录",
  logged_out: "未登录",
  unknown: "待确认",
  unsupported: "不提供",
};

export const INSTALL_METHOD_LABEL: Record<string, string> = {
  self: "内置自更新",
  npm: "npm 全局安装",
  bun: "Bun 全局安装",
  pnpm: "pnpm 全局安装",
  brew: "Homebrew",
  unknown: "官方安装指引",
};

export const methodLabel = (method: unknown) => (typeof method === "string" ? METHOD_LABEL[method] ?? method : "");
export const diagnosticText = (code: string) => DIAGNOSTIC_TEXT[code] ?? code;
export const loginLabel = (state: unknown) => LOGIN_LABEL[typeof state === "string" ? state : "unknown"] ?? "待确认";

export const text = (value: unknown): string => (typeof value === "string" ? value : "");
export const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
export const record = (value: unknown): Json => (value && typeof value === "object" && !Array.isArray(value) ? (value as Json) : {});

export interface CatalogueAgent extends Json {
  id: string;
  display_name: string;
  executable_names?: string[];
  integration_status?: string;
  automatic_only?: boolean;
  capabilities?: Json;
}

export interface RuntimeRecord extends Json {
  runtime: string;
  display_name?: string;
  integration_status?: string;
  roles?: string[];
  detection?: Json;
}

export interface ScanItem extends Json {
  agent_id: string;
  status?: string;
  executables?: Json[];
  versions?: Json[];
}

export type Badge = "暂不支持" | "需登录" | "已就绪" | "未检测到";

export function integrationOf(agent: Pick<CatalogueAgent, "integration_status">): Integration {
  const status = agent.integration_status;
  return status === "integrated" || status === "experimental" || status === "driver_pending" ? status : "not_integrated";
}

/** Found is the runtime detection when a runtime record exists, else the scan. */
export function isFound(runtime: RuntimeRecord | undefined, scan: ScanItem | undefined): boolean {
  if (runtime) return record(runtime.detection).status === "found";
  return scan?.status === "executable_found";
}

export function badgeOf(integration: Integration, found: boolean, login: string | undefined): Badge {
  if (integration === "not_integrated") return "暂不支持";
  if (found && login === "logged_out") return "需登录";
  return found ? "已就绪" : "未检测到";
}

export const BADGE_TONE: Record<Badge, "neutral" | "warning" | "success" | "danger"> = {
  暂不支持: "neutral",
  需登录: "warning",
  已就绪: "success",
  未检测到: "neutral",
};

type Support = "supported" | "unsupported" | "unknown";

function capability(agent: CatalogueAgent, name: string): Support {
  const status = record(record(agent.capabilities)[name]).status;
  return status === "supported" || status === "unsupported" ? status : "unknown";
}

/** "主控" and "执行者" as the capabilities and the runtime's roles allow. */
export function rolesOf(agent: CatalogueAgent, runtime: RuntimeRecord | undefined): string[] {
  const integration = integrationOf(agent);
  if (integration === "not_integrated" || integration === "driver_pending") return [];
  const coordinator = capability(agent, "coordinator");
  const worker = capability(agent, "worker");
  const roles = list(runtime?.roles);
  const neither = coordinator !== "supported" && worker !== "supported";
  const out: string[] = [];
  const take = (own: Support, runtimeRole: string) =>
    own === "supported" ||
    (neither && own !== "unsupported" && (roles.includes(runtimeRole) || integration === "experimental"));
  if (take(coordinator, "coordinator")) out.push("主控");
  if (take(worker, "executor")) out.push("执行者");
  return out;
}

export function modeLabel(agent: CatalogueAgent): string | null {
  const integration = integrationOf(agent);
  if (integration !== "integrated" && integration !== "experimental") return null;
  if (agent.automatic_only === true) return "仅自动模式";
  return capability(agent, "pre_execution_approval") === "supported" ? "自动 / 精细" : "自动模式";
}

export const exactResume = (agent: CatalogueAgent) => capability(agent, "exact_resume") === "supported";

export function catalogueRank(id: string): number {
  const at = CATALOGUE_ORDER.indexOf(id);
  return at < 0 ? CATALOGUE_ORDER.length : at;
}

export interface AgentRow {
  id: string;
  name: string;
  agent: CatalogueAgent;
  runtime?: RuntimeRecord;
  scan?: ScanItem;
  integration: Integration;
  found: boolean;
  badge: Badge;
}

/** Supported and found, then missing, then not supported; by catalogue order, then name. */
export function rowClass(row: Pick<AgentRow, "integration" | "found">): number {
  if (row.integration === "not_integrated") return 2;
  return row.found ? 0 : 1;
}

export function sortRows<T extends Pick<AgentRow, "id" | "name" | "integration" | "found">>(rows: readonly T[]): T[] {
  return [...rows].sort(
    (a, b) => rowClass(a) - rowClass(b) || catalogueRank(a.id) - catalogueRank(b.id) || a.name.localeCompare(b.name),
  );
}

export function buildRows(
  agents: readonly CatalogueAgent[],
  runtimes: readonly RuntimeRecord[],
  scanItems: readonly ScanItem[],
  logins: Record<string, string>,
): AgentRow[] {
  const rows = agents.map((agent) => {
    const runtime = runtimes.find((r) => r.runtime === agent.id);
    const scan = scanItems.find((s) => s.agent_id === agent.id);
    const integration = integrationOf(agent);
    const found = isFound(runtime, scan);
    return {
      id: agent.id,
      name: agent.display_name || agent.id,
      agent,
      runtime,
      scan,
      integration,
      found,
      badge: badgeOf(integration, found, logins[agent.id]),
    };
  });
  return sortRows(rows);
}

export type AgentFilter = "all" | "available" | "missing";

export const FILTERS: ReadonlyArray<{ value: AgentFilter; label: string }> = [
  { value: "all", label: "全部" },
  { value: "available", label: "可用" },
  { value: "missing", label: "未检测到" },
];

export function filterRows(rows: readonly AgentRow[], filter: AgentFilter, search: string): AgentRow[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter === "available" && !(row.found && row.integration !== "not_integrated")) return false;
    if (filter === "missing" && row.found) return false;
    if (needle === "") return true;
    const names = list(row.agent.executable_names).map(text);
    return [row.name, row.id, ...names].some((t) => t.toLowerCase().includes(needle));
  });
}

export type ScanState = "not_scanned" | "sending" | "succeeded" | "failed" | "outcome_unknown";

export function summaryLine(input: {
  scanning: boolean;
  rescan: boolean;
  state: ScanState | null;
  detected: boolean;
  found: number;
  total: number;
  updates: number;
}): string {
  if (input.scanning) return input.rescan ? "正在重新检测本机 Agent…" : "正在检测本机 Agent…";
  if (input.state === "outcome_unknown") return "上次检测结果未知";
  if (input.state === "failed") return "检测未完成";
  if (!input.detected) return `目录共 ${input.total} 个 Agent`;
  return `本机可用 ${input.found} / ${input.total}${input.updates > 0 ? ` · ${input.updates} 个可更新` : ""}`;
}

export interface UpdateItem extends Json {
  agent_id: string;
  installed_version?: string | null;
  latest_version?: string | null;
  update_available?: boolean;
  install_method?: string;
  update_command?: string | null;
}

/**
 * An update counts when one is offered with a latest version for a supported agent
 * that (after any detection) was found, else that has an installed version.
 */
export function updatable(item: UpdateItem, row: Pick<AgentRow, "integration" | "found"> | undefined, detected: boolean): boolean {
  if (item.update_available !== true || !text(item.latest_version)) return false;
  if (!row || row.integration === "not_integrated") return false;
  return detected ? row.found : !!text(item.installed_version);
}

export function updatesSummary(
  items: readonly UpdateItem[],
  rows: readonly AgentRow[],
  detected: boolean,
): { count: number; names: string[] } {
  const names = items
    .filter((item) => updatable(item, rows.find((r) => r.id === item.agent_id), detected))
    .map((item) => rows.find((r) => r.id === item.agent_id)?.name ?? item.agent_id);
  return { count: names.length, names };
}

export function checkAnnouncement(count: number): string {
  return count > 0 ? `发现 ${count} 个 Agent 有可用更新` : "已检测的 Agent 均已是最新版本";
}

export function updateResultText(result: Json): { ok: boolean; lines: string[] } {
  if (result.ok === true) {
    const version = text(result.installed_version) || text(result.latest_version);
    return { ok: true, lines: [version ? `已更新到 v${version.replace(/^[vV](?=\d)/, "")}` : "已更新到最新版本"] };
  }
  const lines = [text(result.error) || "更新命令执行失败，请查看输出或复制命令手动更新。"];
  if (typeof result.exit_code === "number") lines.push(`退出码 ${result.exit_code}`);
  return { ok: false, lines };
}

/** Platform of the install guides: from the browser's platform string. */
export function defaultPlatform(platform: string): "windows" | "macos" | "linux" {
  const p = platform.toLowerCase();
  if (p.includes("win")) return "windows";
  if (p.includes("mac") || p.includes("darwin")) return "macos";
  return "linux";
}

const NOTE_PARTS = ["官方未写其它二进制安装前置条件", "CLI 其它前置条件官方未写明"];
const NO_MINIMUM = "（官方未写最低版本）";

/** Prerequisites split at "；": the required ones, and the notes. */
export function splitPrerequisites(value: unknown): { required: string[]; notes: string[] } {
  const required: string[] = [];
  const notes: string[] = [];
  for (const raw of text(value).split("；")) {
    const part = raw.trim();
    if (part === "") continue;
    if (NOTE_PARTS.includes(part)) notes.push(part);
    else if (part.endsWith(NO_MINIMUM)) {
      notes.push(part);
      const stripped = part.slice(0, -NO_MINIMUM.length).trim();
      if (stripped) required.push(stripped);
    } else required.push(part);
  }
  return { required, notes };
}

export const SHELL_LABEL: Record<string, string> = { powershell: "PowerShell", cmd: "CMD", posix_sh: "POSIX sh" };

export interface GuideView {
  key: string;
  method: string;
  shell: string;
  command: string | null;
  notice: string | null;
  facts: string[];
  required: string[];
  notes: string[];
}

export function installGuides(guides: unknown, platform: string): GuideView[] {
  return list(guides)
    .map(record)
    .filter((g) => g.platform === platform || g.platform === "any")
    .map((g, index) => {
      const community = g.source_kind === "community";
      const verified = g.status === "verified" && !!text(g.command);
      const facts: string[] = [];
      if (g.executes_remote_script === true) facts.push("会下载并执行远程脚本，运行前请先阅读官方说明。");
      if (g.administrator === "required") facts.push("需要管理员权限");
      const prerequisites = splitPrerequisites(Array.isArray(g.prerequisites) ? g.prerequisites.join("；") : g.prerequisites);
      return {
        key: `${text(g.platform)}-${text(g.method)}-${index}`,
        method: text(g.method),
        shell: SHELL_LABEL[text(g.shell)] ?? text(g.shell),
        command: !community && verified ? text(g.command) : null,
        notice: community ? "请按桥接项目说明自行安装。" : verified ? null : "此方式尚未核实，不提供命令；请参考官方说明。",
        facts,
        ...prerequisites,
      };
    });
}

/** A sign-in page the page may open itself: https, no user information, no white space. */
export function safeSignInUrl(value: unknown): string | null {
  const raw = text(value);
  if (raw === "" || /\s/.test(raw)) return null;
  try {
    const url = new URL(raw);
    if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return null;
    return url.href;
  } catch {
    return null;
  }
}

const AUTH_METHOD_LABELS: Record<string, string> = {
  subscription: "官方订阅登录",
  api_key: "API Key",
  oauth: "OAuth 授权登录",
};

/** A login method's name for people; a method this page does not know keeps its id. */
export function authMethodLabel(method: string): string {
  return AUTH_METHOD_LABELS[method] ?? method;
}
