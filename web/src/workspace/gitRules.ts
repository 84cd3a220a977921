// Rules of the changes and snapshots panel: grouping, short ids, the push
// rule and its hint, error texts and the snapshot's default note.

export interface GitFile {
  path: string;
  staged?: string | null;
  unstaged?: string | null;
  untracked?: boolean;
}

export interface GitStatusRecord {
  is_git_repo: boolean;
  branch?: string | null;
  head?: string | null;
  detached?: boolean;
  upstream?: string | null;
  remote_branch?: string | null;
  ahead?: number;
  behind?: number;
  staged_count?: number;
  untracked_count?: number;
  dirty_count?: number;
  truncated?: boolean;
  files?: GitFile[];
}

export function groupFiles(files: readonly GitFile[]): { staged: GitFile[]; unstaged: GitFile[]; untracked: GitFile[] } {
  const staged: GitFile[] = [];
  const unstaged: GitFile[] = [];
  const untracked: GitFile[] = [];
  for (const file of files) {
    if (file.untracked) {
      untracked.push(file);
      continue;
    }
    if (file.staged && file.staged.trim() !== "") staged.push(file);
    if (file.unstaged && file.unstaged.trim() !== "") unstaged.push(file);
  }
  return { staged, unstaged, untracked };
}

export const GROUP_LABELS = { staged: "已暂存", unstaged: "未暂存", untracked: "未跟踪" } as const;

export function shortCommit(id: string | null | undefined, short?: string | null): string {
  if (short && short.trim() !== "") return short;
  return (id ?? "").slice(0, 7);
}

export function commitQuote(shortId: string, subject: string): string {
  return `\`${shortId}\` ${subject}`;
}

export function commitAge(atMs: number, nowMs: number): string {
  const minutes = Math.floor(Math.max(0, nowMs - atMs) / 60_000);
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.floor(hours / 24)} 天前`;
}

export function branchLabel(status: GitStatusRecord): string {
  if (!status.is_git_repo) return "非 Git 工作区";
  if (status.detached) return "HEAD（分离）";
  return status.branch || "工作区";
}

/** Pushing needs a known head, a branch, and commits ahead or an upstream. */
export function canPush(status: GitStatusRecord): boolean {
  if (!status.is_git_repo || !status.head || status.detached || !status.branch) return false;
  return (status.ahead ?? 0) > 0 || !!status.upstream;
}

export function pushHint(status: GitStatusRecord): string {
  if (status.detached) return "分离 HEAD，无法推送";
  if (!status.head) return "还没有提交，无法推送";
  const ahead = status.ahead ?? 0;
  const behind = status.behind ?? 0;
  if (ahead > 0 && behind > 0) return `领先 ${ahead} · 落后 ${behind}`;
  if (ahead > 0) return status.upstream ? `领先 ${ahead} · ${status.upstream}` : `领先 ${ahead}`;
  if (status.upstream) return `跟踪 ${status.upstream}`;
  return "没有可推送的提交";
}

export function canCommit(message: string, stagedCount: number): boolean {
  return message.trim() !== "" && stagedCount > 0;
}

export function commitBaseline(head: string | null | undefined): string {
  return head ? `（基线 ${shortCommit(head)}）` : "（初始提交）";
}

/** Paths for a stage request: trimmed, without empty entries and duplicates. */
export function stagePaths(paths: readonly string[]): string[] {
  return [...new Set(paths.map((p) => p.trim()).filter((p) => p !== ""))];
}

export type GitAction = "stage" | "commit" | "push";

const ACTION_FAILURES: Record<GitAction, string> = {
  stage: "暂存失败，请重试。",
  commit: "提交失败，请重试。",
  push: "推送失败，请重试。",
};

/**
 * The text of a failed Git command, and whether it closes the confirmation.
 * "git_conflict" has a text of its own for the operation it names; every other
 * conflict (a head that moved, any other 409) asks for a refresh.
 */
export function gitFailure(action: GitAction, status: number, code: string | undefined): { text: string; closesConfirmation: boolean } {
  switch (code) {
    case "git_conflict":
      return { text: "仓库有未解决的冲突，请先处理。", closesConfirmation: true };
    case "git_detached_head":
      return { text: "当前不在分支上，无法推送。", closesConfirmation: false };
    case "git_remote_unavailable":
      return { text: "仓库没有配置远端，无法推送。", closesConfirmation: false };
    case "git_operation_timeout":
      return { text: "Git 操作超时，请刷新后核对结果。", closesConfirmation: false };
  }
  if (code === "git_head_changed" || status === 409) {
    return { text: "Git 状态已变化，请刷新后重试。", closesConfirmation: true };
  }
  return { text: ACTION_FAILURES[action], closesConfirmation: false };
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

export function defaultSnapshotNote(now: Date): string {
  return `手动快照 ${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())} ${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`;
}

export const SNAPSHOT_KINDS: Record<string, string> = {
  auto_pre_turn: "自动快照",
  manual: "手动快照",
  pre_restore_backup: "恢复前备份",
};

export interface RestorePreviewCounts {
  toCreate: number;
  toRestore: number;
  toDelete: number;
}

export function restoreCountLabels(counts: RestorePreviewCounts, deleteExtra: boolean): string[] {
  return [
    `补回 ${counts.toCreate}`,
    `覆盖 ${counts.toRestore}`,
    deleteExtra ? `删除 ${counts.toDelete}` : `新增 ${counts.toDelete}`,
  ];
}

/** A preview with nothing to change offers no confirmation. */
export function restoreNeeded(counts: RestorePreviewCounts): boolean {
  return counts.toCreate + counts.toRestore + counts.toDelete > 0;
}
