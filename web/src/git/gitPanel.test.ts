import { describe, expect, it } from "vitest";
import {
  commitResult,
  diffLines,
  diffNotice,
  gitViews,
  mayHaveMore,
  onDisk,
  pushResult,
  readCommits,
  readSnapshots,
  restoreFailure,
  toRestorePreview,
  toRestoreReceipt,
  toRestoreRequest,
  unlistedChanges,
} from "./gitPanel";

describe("views", () => {
  it.each([
    [true, ["变更", "提交历史", "快照"]],
    [false, ["快照", "变更"]],
  ])("a repository %s offers %j", (isRepo, labels) => {
    expect(gitViews(isRepo).map((v) => v.label)).toEqual(labels);
  });

  it.each([
    [{ is_git_repo: true, dirty_count: 2, untracked_count: 1, files: [] }, "有 3 处变更，文件清单没有载入"],
    [{ is_git_repo: true, dirty_count: 2, files: [{ path: "a" }] }, null],
    [{ is_git_repo: true, dirty_count: 0, files: [] }, null],
  ])("changes without their list %#", (status, expected) => {
    expect(unlistedChanges(status)).toBe(expected);
  });
});

describe("history", () => {
  const NOW = Date.UTC(2026, 0, 10, 12);
  it("reads commits: the short id, a missing author, times in seconds or milliseconds, file lists", () => {
    const commits = readCommits({
      commits: [
        { id: "abcdef0123456789", short_id: "abcdef01", subject: "第一", author: "林", timestamp: NOW / 1000, files: ["a.py", ""] },
        { oid: "1234567890abcdef", message: "第二\n\n正文", timestamp_ms: NOW, files: [{ path: "b.py", status: "M" }, { status: "A" }] },
        { subject: "没有编号" },
      ],
    });
    expect(commits).toEqual([
      { id: "abcdef0123456789", short: "abcdef01", subject: "第一", author: "林", atMs: NOW, files: [{ path: "a.py", status: null }] },
      { id: "1234567890abcdef", short: "1234567", subject: "第二", author: "未知作者", atMs: NOW, files: [{ path: "b.py", status: "M" }] },
    ]);
  });

  it.each([
    [{ has_more: false }, 20, 20, false],
    [{ has_more: true }, 3, 20, true],
    [{}, 20, 20, true],
    [{}, 7, 20, false],
  ])("more commits may follow %#", (reply, received, limit, expected) => {
    expect(mayHaveMore(reply, received, limit)).toBe(expected);
  });
});

describe("diffs", () => {
  it.each([
    [{ diff: "", binary: true }, false, "二进制文件，无法显示差异。"],
    [{ diff: "", binary: false }, true, "未跟踪的文件没有差异。"],
    [{ diff: "  \n", binary: false }, false, "没有文本差异。"],
    [{ diff: "@@ -1 +1 @@\n-a\n+b\n", binary: false }, false, null],
  ])("notice %#", (diff, untracked, expected) => {
    expect(diffNotice(diff, untracked)).toBe(expected);
  });

  it("tells the kinds of lines apart, headers before additions", () => {
    expect(diffLines("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n").map((l) => l.kind)).toEqual([
      "meta",
      "meta",
      "meta",
      "hunk",
      "context",
      "remove",
      "add",
    ]);
  });
});

describe("command results", () => {
  it("a commit names its short head and summary", () => {
    expect(commitResult({ head: "0123456789abcdef", summary: "修正清洗" })).toEqual({
      head: "0123456789abcdef",
      notice: "已创建提交 0123456 · 修正清洗",
      toast: "已提交 0123456",
    });
  });

  it.each([
    [{ head: "0123456789", remote: "upstream" }, "已推送到 upstream/main（0123456）"],
    [{}, "已推送到 origin/main（abcdef1）"],
  ])("a push names the remote and branch %#", (reply, notice) => {
    expect(pushResult(reply, { is_git_repo: true, branch: "main", head: "abcdef1234", upstream: "origin/main" }).notice).toBe(notice);
  });
});

describe("snapshots", () => {
  it("converts entries, newest revision first, with their kinds", () => {
    const list = readSnapshots({
      current_revision: 9,
      entries: [
        { id: "a", revision: 3, trigger: "auto_pre_turn", created_at_ms: 5, file_count: 4, conversation_id: "c1", turn_id: "t1" },
        { id: "b", revision: 8, is_pre_restore_backup: true, label: "备份" },
        { id: "c", revision: 5, trigger: "manual", skipped_count: 2, skipped_paths: ["big.bin", { path: "x" }] },
        { revision: 7 },
      ],
    });
    expect(list.currentRevision).toBe(9);
    expect(list.entries.map((e) => [e.id, e.kind])).toEqual([
      ["b", "pre_restore_backup"],
      ["c", "manual"],
      ["a", "auto_pre_turn"],
    ]);
    expect(list.entries[2]).toMatchObject({ conversationId: "c1", turnId: "t1", createdAtMs: 5, fileCount: 4 });
    expect(list.entries[1]).toMatchObject({ skippedCount: 2, skippedPaths: ["big.bin", "x"] });
  });

  const wirePreview = {
    target_snapshot_id: "s1",
    target_revision: 4,
    current_revision: 11,
    to_restore: ["a"],
    to_create: ["b", "c"],
    to_delete: [],
    unchanged_count: 7,
    skipped_paths: ["d"],
    concurrent_activity_warning: { active_other_conversations: [{ conversation_id: "c2", name: "另一个" }], overlap_paths: ["e"] },
    workspace_fingerprint: "fp-1",
  };

  it("a restore carries the preview's revision, fingerprint and the running conversations", () => {
    const preview = toRestorePreview(wirePreview, "s1");
    expect(preview).toMatchObject({ currentRevision: 11, overlapPaths: ["e"], activeConversations: [{ id: "c2", name: "另一个" }] });
    expect(toRestoreRequest(preview, { deleteExtraFiles: true, conversationId: "c1" })).toEqual({
      target_snapshot_id: "s1",
      expected_revision: 11,
      active_other_conversations: ["c2"],
      allow_with_active_conversations: true,
      delete_extra_files: true,
      expected_workspace_fingerprint: "fp-1",
      conversation_id: "c1",
    });
  });

  it("leaves out a fingerprint the preview did not give", () => {
    const preview = toRestorePreview({ ...wirePreview, workspace_fingerprint: null, concurrent_activity_warning: null }, "s1");
    const body = toRestoreRequest(preview, { deleteExtraFiles: false, conversationId: null });
    expect(body).not.toHaveProperty("expected_workspace_fingerprint");
    expect(body).toMatchObject({ allow_with_active_conversations: false, active_other_conversations: [], conversation_id: null });
  });

  it.each([
    [{ backup_snapshot_id: "b", restored_files: ["a", "b"], created_files: 1, deleted_files: [], new_revision: 12 }, [2, 1, 0, 12]],
    [{}, [0, 0, 0, 0]],
  ])("reads a receipt %#", (wire, [restored, created, deleted, revision]) => {
    expect(toRestoreReceipt(wire)).toMatchObject({ restoredFiles: restored, createdFiles: created, deletedFiles: deleted, newRevision: revision });
  });

  it.each([
    [409, "anything", "工作区已变化，请重新预览。"],
    [412, "workspace_changed", "工作区已变化，请重新预览。"],
    [400, "invalid_request", "恢复失败，请重试。"],
    [404, undefined, "恢复失败，请重试。"],
  ])("a refused restore (%i %s)", (status, code, text) => {
    expect(restoreFailure(status, code)).toBe(text);
  });
});

describe("opening a changed file", () => {
  it.each([
    [{ staged: "M", unstaged: "" }, true],
    [{ staged: "", unstaged: "D" }, false],
    [{ staged: "D", unstaged: "" }, false],
    [{ staged: "A", unstaged: "D" }, false],
    [{ staged: "R", unstaged: "M" }, true],
    [{ untracked: true }, true],
  ])("%j on disk: %s", (file, expected) => {
    expect(onDisk(file)).toBe(expected);
  });
});
