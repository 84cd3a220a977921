// Rules of the changes panel and the snapshots timeline that sit on top of
// the shared Git rules: the views, reading the service's commit list and
// diffs, the snapshot records in the page's shape, and the texts of results.

import type { GitStatusRecord } from "../workspace/gitRules";
import { shortCommit } from "../workspace/gitRules";

type Wire = Record<string, unknown>;

const text = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value : null);
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const paths = (value: unknown): string[] =>
  list(value)
    .map((item) => (typeof item === "string" ? item : text((item as Wire | null)?.path)))
    .filter((item): item is string => !!item);

export type GitView = "changes" | "history" | "snapshots";

/** A repository shows changes, history and snapshots; a plain folder snapshots first, then changes. */
export function gitViews(isRepo: boolean): Array<{ value: GitView; label: string }> {
  return isRepo
    ? [
        { value: "changes", label: "变更" },
        { value: "history", label: "提交历史" },
        { value: "snapshots", label: "快照" },
      ]
    : [
        { value: "snapshots", label: "快照" },
        { value: "changes", label: "变更" },
      ];
}

export function aheadBehind(status: GitStatusRecord): string {
  return `领先 ${status.ahead ?? 0}，落后 ${status.behind ?? 0}`;
}

/** A count of changes that came without its file list. */
export function unlistedChanges(status: GitStatusRecord): string | null {
  const files = status.files ?? [];
  const changed = (status.dirty_count ?? 0) + (status.untracked_count ?? 0);
  if (files.length > 0 || changed <= 0) return null;
  return `有 ${changed} 处变更，文件清单没有载入`;
}

// ---------------------------------------------------------------- history

export interface CommitFile {
  path: string;
  status: string | null;
}

export interface Commit {
  id: string;
  short: string;
  subject: string;
  author: string;
  atMs: number | null;
  files: CommitFile[];
}

function commitTime(record: Wire): number | null {
  for (const key of ["timestamp_ms", "time_ms", "committed_at_ms", "authored_at_ms"]) {
    if (typeof record[key] === "number") return record[key] as number;
  }
  if (typeof record.timestamp === "number") return record.timestamp < 1e12 ? record.timestamp * 1000 : record.timestamp;
  const date = text(record.date) ?? text(record.committed_at);
  if (date) {
    const parsed = Date.parse(date);
    if (!Number.isNaN(parsed)) return parsed;
  }
  return null;
}

/** The commits of a `gitLog` reply (`commits`, `items` or a bare list), without entries lacking an id. */
export function readCommits(reply: unknown): Commit[] {
  const record = (reply ?? {}) as Wire;
  const items = Array.isArray(reply) ? reply : list(record.commits ?? record.items ?? record.entries);
  const commits: Commit[] = [];
  for (const raw of items) {
    const item = (raw ?? {}) as Wire;
    const id = text(item.id) ?? text(item.oid) ?? text(item.hash);
    if (!id) continue;
    commits.push({
      id,
      short: shortCommit(id, text(item.short_id) ?? text(item.short)),
      subject: text(item.subject) ?? text(item.message)?.split("\n")[0] ?? "",
      author: text(item.author) ?? text(item.author_name) ?? "未知作者",
      atMs: commitTime(item),
      files: list(item.files).flatMap((file): CommitFile[] => {
        if (typeof file === "string") return file.trim() ? [{ path: file, status: null }] : [];
        const path = text((file as Wire | null)?.path);
        return path ? [{ path, status: text((file as Wire).status) }] : [];
      }),
    });
  }
  return commits;
}

/** More commits may follow when the reply says so, or when it filled the page asked for. */
export function mayHaveMore(reply: unknown, received: number, limit: number): boolean {
  const record = (reply ?? {}) as Wire;
  if (typeof record.has_more === "boolean") return record.has_more;
  if (typeof record.truncated === "boolean") return record.truncated;
  return received >= limit;
}

export const HISTORY_PAGE = 20;

// ---------------------------------------------------------------- diffs

export type DiffLineKind = "add" | "remove" | "hunk" | "meta" | "context";

export function diffLines(diff: string): Array<{ kind: DiffLineKind; text: string }> {
  const lines = diff.replace(/\n$/, "").split("\n");
  return lines.map((line) => {
    if (line.startsWith("@@")) return { kind: "hunk", text: line };
    if (/^(diff --git|index |--- |\+\+\+ |new file|deleted file|similarity|rename )/.test(line)) return { kind: "meta", text: line };
    if (line.startsWith("+")) return { kind: "add", text: line };
    if (line.startsWith("-")) return { kind: "remove", text: line };
    return { kind: "context", text: line };
  });
}

/** What a file's difference shows instead of lines, or null when there are lines to show. */
export function diffNotice(diff: { diff: string; binary: boolean }, untracked: boolean): string | null {
  if (diff.binary) return "二进制文件，无法显示差异。";
  if (diff.diff.trim() !== "") return null;
  return untracked ? "未跟踪的文件没有差异。" : "没有文本差异。";
}

// ---------------------------------------------------------------- command results

export function commitResult(reply: unknown): { head: string | null; notice: string; toast: string } {
  const record = (reply ?? {}) as Wire;
  const head = text(record.head);
  const short = shortCommit(head, text(record.short_head));
  const summary = text(record.summary) ?? "";
  return { head, notice: summary ? `已创建提交 ${short} · ${summary}` : `已创建提交 ${short}`, toast: `已提交 ${short}` };
}

/**
 * After a commit whose outcome was not learned: the reply it would have had, when the
 * head moved from the one it was sent against to a commit with the message it sent.
 * (A commit carries no command id, so sending it again would meet its own head guard.)
 */
export function landedCommit(head: string | null | undefined, expected: string | null, commits: Commit[], message: string): Wire | null {
  if (!head || head === expected) return null;
  const subject = message.split("\n")[0].trim();
  const commit = commits.find((c) => c.id === head);
  return commit && commit.subject.trim() === subject ? { head, short_head: commit.short, summary: commit.subject } : null;
}

export function pushResult(reply: unknown, status: GitStatusRecord): { head: string | null; notice: string } {
  const record = (reply ?? {}) as Wire;
  const head = text(record.head) ?? status.head ?? null;
  const upstream = status.upstream ?? "";
  const remote = text(record.remote) ?? (upstream.includes("/") ? upstream.split("/")[0] : "origin");
  const branch = text(record.branch) ?? status.branch ?? "";
  return { head, notice: `已推送到 ${remote}/${branch}（${shortCommit(head)}）` };
}

// ---------------------------------------------------------------- snapshots

export type SnapshotKind = "auto_pre_turn" | "manual" | "pre_restore_backup";

export interface SnapshotEntry {
  id: string;
  revision: number;
  conversationId: string | null;
  turnId: string | null;
  label: string;
  createdAtMs: number | null;
  fileCount: number;
  totalBytes: number;
  skippedCount: number;
  skippedPaths: string[];
  isPreRestoreBackup: boolean;
  kind: SnapshotKind;
}

export function toSnapshotEntry(wire: unknown): SnapshotEntry | null {
  const record = (wire ?? {}) as Wire;
  const id = text(record.id);
  if (!id) return null;
  const trigger = text(record.trigger);
  const isBackup = record.is_pre_restore_backup === true || trigger === "pre_restore_backup";
  const kind: SnapshotKind = isBackup ? "pre_restore_backup" : trigger === "auto_pre_turn" ? "auto_pre_turn" : "manual";
  return {
    id,
    revision: count(record.revision),
    conversationId: text(record.conversation_id),
    turnId: text(record.turn_id),
    label: text(record.label) ?? "",
    createdAtMs: typeof record.created_at_ms === "number" ? record.created_at_ms : null,
    fileCount: count(record.file_count),
    totalBytes: count(record.total_bytes),
    skippedCount: count(record.skipped_count),
    skippedPaths: paths(record.skipped_paths),
    isPreRestoreBackup: isBackup,
    kind,
  };
}

/** The timeline, newest revision first. */
export function readSnapshots(reply: unknown): { currentRevision: number; entries: SnapshotEntry[] } {
  const record = (reply ?? {}) as Wire;
  const entries = list(record.entries)
    .map(toSnapshotEntry)
    .filter((entry): entry is SnapshotEntry => entry !== null)
    .sort((a, b) => b.revision - a.revision);
  return { currentRevision: count(record.current_revision), entries };
}

export interface ActiveConversation {
  id: string;
  name: string;
}

export interface RestorePreview {
  targetSnapshotId: string;
  targetRevision: number;
  currentRevision: number;
  toRestore: string[];
  toCreate: string[];
  toDelete: string[];
  unchangedCount: number;
  skippedPaths: string[];
  /** Paths whose overlap with a running conversation refuses the whole restore. */
  overlapPaths: string[];
  activeConversations: ActiveConversation[];
  workspaceFingerprint: string | null;
}

export function toRestorePreview(wire: unknown, snapshotId: string): RestorePreview {
  const record = (wire ?? {}) as Wire;
  const warning = (record.concurrent_activity_warning ?? {}) as Wire;
  const active = list(warning.active_other_conversations ?? warning.conversations).flatMap((item): ActiveConversation[] => {
    if (typeof item === "string") return item.trim() ? [{ id: item, name: item }] : [];
    const entry = (item ?? {}) as Wire;
    const id = text(entry.conversation_id) ?? text(entry.id);
    return id ? [{ id, name: text(entry.name) ?? text(entry.conversation_name) ?? id }] : [];
  });
  return {
    targetSnapshotId: text(record.target_snapshot_id) ?? snapshotId,
    targetRevision: count(record.target_revision),
    currentRevision: count(record.current_revision),
    toRestore: paths(record.to_restore),
    toCreate: paths(record.to_create),
    toDelete: paths(record.to_delete),
    unchangedCount: count(record.unchanged_count),
    skippedPaths: paths(record.skipped_paths),
    overlapPaths: paths(warning.overlap_paths ?? warning.protected_paths),
    activeConversations: active,
    workspaceFingerprint: text(record.workspace_fingerprint),
  };
}

/** The restore request: the preview's revision and fingerprint guard against a workspace that changed since. */
export function toRestoreRequest(
  preview: RestorePreview,
  options: { deleteExtraFiles: boolean; conversationId: string | null },
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    target_snapshot_id: preview.targetSnapshotId,
    expected_revision: preview.currentRevision,
    active_other_conversations: preview.activeConversations.map((c) => c.id),
    allow_with_active_conversations: preview.activeConversations.length > 0,
    delete_extra_files: options.deleteExtraFiles,
    conversation_id: options.conversationId,
  };
  if (preview.workspaceFingerprint) body.expected_workspace_fingerprint = preview.workspaceFingerprint;
  return body;
}

export interface RestoreReceipt {
  backupSnapshotId: string | null;
  restoredFiles: number;
  createdFiles: number;
  deletedFiles: number;
  newRevision: number;
}

export function toRestoreReceipt(wire: unknown): RestoreReceipt {
  const record = (wire ?? {}) as Wire;
  const many = (value: unknown) => (Array.isArray(value) ? value.length : count(value));
  return {
    backupSnapshotId: text(record.backup_snapshot_id),
    restoredFiles: many(record.restored_files),
    createdFiles: many(record.created_files),
    deletedFiles: many(record.deleted_files),
    newRevision: count(record.new_revision),
  };
}

const STALE_PREVIEW_CODES = new Set(["workspace_changed", "revision_conflict", "fingerprint_mismatch", "time_travel_stale"]);

/** A refused restore: a workspace that moved on since the preview asks for a new preview. */
export function restoreFailure(status: number, code: string | undefined): string {
  if (status === 409 || (code && STALE_PREVIEW_CODES.has(code))) return "工作区已变化，请重新预览。";
  return "恢复失败，请重试。";
}

export const SNAPSHOT_FOOTER = "自动快照保留最近 40 份；快照不含 .env、密钥文件、.git 和 node_modules。";

/** A changed file can be opened unless the change removed it from the workspace. */
export function onDisk(file: { staged?: string | null; unstaged?: string | null; untracked?: boolean }): boolean {
  if (file.untracked) return true;
  return (file.staged ?? "").trim() !== "D" && (file.unstaged ?? "").trim() !== "D";
}

/** Hands a workspace file to the reader (which takes the page's open requests) and shows it. */
export function openWorkspaceFile(projectId: string, path: string, openLayout: (layout: string) => void): void {
  window.dispatchEvent(new CustomEvent("tessoric:open-file", { detail: { projectId, path, line: null } }));
  openLayout("reading");
}
