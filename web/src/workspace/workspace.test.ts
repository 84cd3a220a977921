import { describe, expect, it } from "vitest";
import { fileType, gitStatusLabel, isCredentialFile } from "./fileKinds";
import { clampTreeWidth, defaultExpanded, treeFromFlat, type DirNode } from "./fileTree";
import {
  checkJumpLine,
  decodeFileText,
  detectLineEnding,
  findCounter,
  findInText,
  grepFailureText,
  readErrorText,
  windowForLine,
} from "./readerRules";
import { canPush, gitFailure, pushHint, stagePaths, defaultSnapshotNote, type GitStatusRecord } from "./gitRules";

describe("file kinds", () => {
  it.each([
    [".env", true],
    ["config/.env.local", true],
    ["deploy/prod.env", true],
    ["certs/server.pem", true],
    ["tls.key", true],
    ["home/.ssh/id_ed25519", true],
    [".npmrc", true],
    ["tools/.envrc", true],
    [".env.example", false],
    ["keyboard.ts", false],
    ["notes/keys.md", false],
    ["id_rsa.pub", false],
  ])("%s is a credential file: %s", (path, secret) => {
    expect(isCredentialFile(path)).toBe(secret);
  });

  it.each([
    ["src/App.TSX", "code"],
    ["Dockerfile", "build"],
    ["CMakeLists.txt", "build"],
    ["data/x.parquet", "data"],
    ["paper.tex", "markup"],
    ["noext", "other"],
  ])("%s is %s", (path, type) => {
    expect(fileType(path)).toBe(type);
  });

  it.each([["M", "已修改"], ["??", "未跟踪"], ["X", "Git 状态 X"]])("git %s", (letter, label) => {
    expect(gitStatusLabel(letter)).toBe(label);
  });
});

describe("the tree from a flat list", () => {
  const names = (dir: DirNode) => dir.children.map((c) => c.name);

  it("implies folders, sorts folders first and numerically, and counts files", () => {
    const root = treeFromFlat([
      { path: "b.txt" },
      { path: "src\\file10.ts" },
      { path: "src/file9.ts" },
      { path: "src/file9.ts" },
      { path: "A.md" },
      { path: "node_modules/x/index.js" },
      { path: "empty", kind: "dir" },
      { path: ".env" },
    ]);
    expect(names(root)).toEqual(["empty", "node_modules", "src", ".env", "A.md", "b.txt"]);
    const src = root.children.find((c) => c.name === "src") as DirNode;
    expect(names(src)).toEqual(["file9.ts", "file10.ts"]);
    expect(root.fileCount).toBe(6);
    expect(defaultExpanded(root)).toEqual(["empty", "src"]);
    expect(root.children.find((c) => c.name === ".env")).toMatchObject({ kind: "file", isSecret: true });
  });

  it.each([[100, 176], [260, 256], [1000, 448], [Number.NaN, 256]])("tree width %s → %s", (w, clamped) => {
    expect(clampTreeWidth(w)).toBe(clamped);
  });
});

describe("the reader", () => {
  it("refuses a body shorter than declared and text that is not UTF-8", () => {
    const bytes = new TextEncoder().encode("你好");
    expect(decodeFileText(bytes, bytes.length)).toEqual({ ok: true, text: "你好" });
    expect(decodeFileText(bytes, bytes.length + 1)).toEqual({ ok: false, message: "文件没有载入，请重试。" });
    expect(decodeFileText(new Uint8Array([0xff, 0xfe, 0x41]), 3)).toEqual({
      ok: false,
      message: "文件不是 UTF-8 文本，无法预览。可下载后用编辑器打开。",
    });
  });

  it.each([
    [8, 10, { start: 3, end: 10 }],
    [1, 10, { start: 1, end: 10 }],
    [1000, 1000, { start: 995, end: 1000 }],
    [300, 1000, { start: 295, end: 494 }],
  ])("opening at line %s of %s shows %j", (line, total, window) => {
    expect(windowForLine(line, total)).toEqual(window);
  });

  it.each([
    ["a\nb\n", "LF"],
    ["a\r\nb\r\n", "CRLF"],
    ["a\rb", "CR"],
    ["a\r\nb\n", "混合"],
    ["single", null],
  ])("line ending of %j", (text, ending) => {
    expect(detectLineEnding(text)).toBe(ending);
  });

  it("counts at most 5000 matches and marks the count", () => {
    const found = findInText("ab".repeat(6000), "AB", false);
    expect(found.matches).toHaveLength(5000);
    expect(findCounter(0, found)).toBe("1/5000+");
    expect(findCounter(0, findInText("ab", "AB", true))).toBe("0/0");
  });

  it.each([["0", 10], ["11", 10], ["x", 10]])("jump to %s of %s is refused", (typed, total) => {
    expect(checkJumpLine(typed, total)).toEqual({ ok: false, message: `请输入 1–${total} 之间的行号。` });
  });

  it.each([
    [{ status: 404 }, "当前本地服务版本尚未启用工作区全文搜索接口。"],
    [{ status: 501 }, "当前本地服务版本尚未启用工作区全文搜索接口。"],
    [{ status: 200, unreadable: true }, "全文搜索返回了无法解析的响应。"],
    [{ status: 500, message: "磁盘错误" }, "磁盘错误"],
    [{ status: 0 }, "工作区全文搜索失败，请重试。"],
  ])("grep failure %j", (failure, text) => {
    expect(grepFailureText(failure)).toBe(text);
  });

  it("maps read error codes", () => {
    expect(readErrorText("workspace_file_too_large")).toBe("文件太大，请在编辑器中打开。");
    expect(readErrorText("whatever")).toBe("文件没有载入，请重试。");
  });
});

describe("git rules", () => {
  const base: GitStatusRecord = { is_git_repo: true, branch: "main", head: "abcdef1234", ahead: 0, behind: 0 };
  it.each([
    [{ ...base, ahead: 2 }, true, "领先 2"],
    [{ ...base, upstream: "origin/main" }, true, "跟踪 origin/main"],
    [{ ...base, ahead: 1, upstream: "origin/main" }, true, "领先 1 · origin/main"],
    [{ ...base, ahead: 1, behind: 3, upstream: "origin/main" }, true, "领先 1 · 落后 3"],
    [{ ...base, detached: true, ahead: 1 }, false, "分离 HEAD，无法推送"],
    [{ ...base, head: null, ahead: 0, upstream: "origin/main" }, false, "还没有提交，无法推送"],
    [base, false, "没有可推送的提交"],
  ])("push with %j", (status, enabled, hint) => {
    expect(canPush(status)).toBe(enabled);
    expect(pushHint(status)).toBe(hint);
  });

  it.each([
    ["commit", 409, "git_head_changed", "Git 状态已变化，请刷新后重试。", true],
    ["commit", 409, "git_conflict", "仓库有未解决的冲突，请先处理。", true],
    ["commit", 409, "other", "Git 状态已变化，请刷新后重试。", true],
    ["push", 400, "git_remote_unavailable", "仓库没有配置远端，无法推送。", false],
    ["push", 500, undefined, "推送失败，请重试。", false],
    ["stage", 0, undefined, "暂存失败，请重试。", false],
  ] as const)("%s failing %s %s", (action, status, code, text, closes) => {
    expect(gitFailure(action, status, code)).toEqual({ text, closesConfirmation: closes });
  });

  it("cleans stage paths and names a manual snapshot by local time", () => {
    expect(stagePaths([" a ", "", "a", "b"])).toEqual(["a", "b"]);
    expect(defaultSnapshotNote(new Date(2026, 0, 2, 3, 4, 5))).toBe("手动快照 2026-01-02 03:04:05");
  });
});
