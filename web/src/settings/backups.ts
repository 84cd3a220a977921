// Local backups and storage places: labels, sizes, restore texts and the
// order of the places.

export interface Selection {
  configuration: boolean;
  tess_state: boolean;
}

export function selectionLabel(selection: Partial<Selection> | null | undefined): string {
  const parts: string[] = [];
  if (selection?.configuration) parts.push("配置");
  if (selection?.tess_state) parts.push("Tess 状态");
  return parts.join(" · ");
}

/** Sizes with 1024 as the step: B, KiB and MiB with one decimal, GiB with two. */
export function binarySize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.round(bytes || 0))} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KiB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MiB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GiB`;
}

export function backupTime(ms: number): string {
  return new Intl.DateTimeFormat("zh-CN", { dateStyle: "medium", timeStyle: "short" }).format(new Date(ms));
}

export interface RestoreFile {
  path: string;
  operation: string;
  current_schema?: number | string | null;
  backup_schema?: number | string | null;
}

export function fileOperationText(file: RestoreFile): string {
  let text: string;
  if (file.operation === "block_unmatched_frozen_snapshot") text = "停用不匹配的原冻结引用；原字节保留回退";
  else if (file.operation === "restore_absence") text = "恢复为原不存在";
  else if (file.operation.includes("keep_current")) text = "保留当前内容";
  else text = "恢复备份内容";
  if (file.current_schema !== file.backup_schema && (file.current_schema != null || file.backup_schema != null)) {
    text += ` · schema ${file.current_schema ?? "无"} → ${file.backup_schema ?? "无"}`;
  }
  return text;
}

export const LAST_RESTORE: Record<string, { text: string; warning: boolean }> = {
  preparing: { text: "恢复尚未完成。", warning: false },
  needs_attention: { text: "恢复需要处理，详情见下。", warning: true },
  complete: { text: "恢复已完成。", warning: false },
  partial: { text: "仅部分内容已恢复，详情见下。", warning: true },
  rolled_back: { text: "已回退到恢复前的状态。", warning: false },
};

export interface ConfigItem {
  kind: string;
  id: string;
  name?: string;
  outcome: string;
  required_fields?: string[];
}

export interface ConfigSummary {
  status?: string;
  binding_key_available?: boolean;
  items?: ConfigItem[];
}

const NEEDS_USER = new Set(["needs_values", "kept_current"]);
const PRIVATE_KEPT = new Set(["restored_with_current_values", "kept_current_private_snapshot"]);

export function configSummary(summary: ConfigSummary | null | undefined): {
  headline: string;
  needsUser: ConfigItem[];
  channelFix: boolean;
  resourceFix: boolean;
  bindingLost: boolean;
} {
  const items = summary?.items ?? [];
  const needsUser = items.filter((i) => NEEDS_USER.has(i.outcome));
  const kept = items.filter((i) => PRIVATE_KEPT.has(i.outcome)).length;
  const headline = `${summary?.status === "complete" ? "公开配置可完整恢复" : "公开配置有待补充项"}${kept > 0 ? `；${kept} 项沿用本机私有值或冻结版本` : ""}`;
  return {
    headline,
    needsUser,
    channelFix: needsUser.some((i) => i.kind === "channel"),
    resourceFix: needsUser.some((i) => i.kind !== "channel"),
    bindingLost: summary?.binding_key_available === false && needsUser.length > 0,
  };
}

export function outcomeLabel(outcome: string): string {
  return outcome === "kept_current" ? "保留当前配置" : "待补充";
}

export function terminalStep(platform: string): string {
  return platform === "windows"
    ? "在 PowerShell 中运行下面的命令；核对终端的最新漂移预览，按 Enter 才恢复。"
    : "在终端中运行下面的命令；核对终端的最新漂移预览，按 Enter 才恢复。";
}

export interface BackupItem {
  backup_id: string;
  selection?: Partial<Selection>;
  created_at_ms?: number;
  file_count?: number;
  bytes?: number;
  product_version?: string;
  excluded_sensitive_files?: number;
  manifest_path?: string;
}

/** The backup an uncertain create made, found in a fresh list. */
export function createdBackup(items: readonly BackupItem[], previewId: string): BackupItem | undefined {
  return items.find((item) => item.backup_id === `backup-${previewId}`);
}

export const STORAGE_KINDS: Record<string, string> = {
  catalog: "资源目录",
  agent_config: "渠道配置",
  workspace: "项目工作区",
  project_state: "项目状态",
};

export const STORAGE_STATUS: Record<string, string> = {
  available: "可打开",
  missing: "尚未创建",
  unreadable: "无法读取",
};

export interface StoragePlace {
  kind: string;
  project_id?: string | null;
  project_name?: string | null;
  path: string;
  status: string;
}

/** The service's own places and the current project's first, other projects after. */
export function orderPlaces(places: readonly StoragePlace[], currentProject: string | null): StoragePlace[] {
  const rank = (p: StoragePlace) => (!p.project_id ? 0 : p.project_id === currentProject ? 1 : 2);
  return places
    .map((place, index) => ({ place, index }))
    .sort((a, b) => rank(a.place) - rank(b.place) || a.index - b.index)
    .map((e) => e.place);
}
