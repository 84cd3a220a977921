import { afterEach, describe, expect, it } from "vitest";
import {
  changedFolders,
  editorMessage,
  gitLetters,
  highlightRanges,
  quoteSelection,
  readEntryList,
  readGrep,
  replaceDir,
  segments,
  terminalMessage,
  visibleRows,
} from "./explorerRules";
import { makeDir, treeFromFlat, withChildren } from "./fileTree";
import { readNotebook } from "./notebook";
import { activateTab, closeTab, collapseReader, listenForOpenRequests, openInReader, readerState } from "./readerTabs";
import { checkSelection, contentKind, diffNote, linesOfText, tablePreview } from "./readerRules";

describe("service listings", () => {
  it.each([
    ["a bare array of paths", ["a.md", "src/b.ts", " "], "", [{ path: "a.md" }, { path: "src/b.ts" }], false],
    ["entries with kinds", { entries: [{ path: "src", kind: "dir" }, { path: "a.md", type: "file" }], truncated: true }, "", [{ path: "src", kind: "dir" }, { path: "a.md", kind: "file" }], true],
    ["names joined to the listed folder", { items: [{ name: "x.py", is_dir: false }, { name: "sub", type: "directory" }] }, "src/", [{ path: "src/x.py", kind: "file" }, { path: "src/sub", kind: "dir" }], false],
    ["search items", { items: [{ path: "README.md", name: "README.md" }], truncated: false }, "", [{ path: "README.md" }], false],
  ])("reads %s", (_, reply, dir, entries, truncated) => {
    expect(readEntryList(reply, dir)).toEqual({ entries, truncated });
  });

  it("answers null for a reply without a list", () => {
    expect(readEntryList({ ok: true })).toBeNull();
    expect(readEntryList("text")).toBeNull();
  });

  it("builds a full tree from the flat search when the service has no listing", () => {
    const list = readEntryList({ items: [{ path: "src/a/deep.ts" }, { path: "README.md" }, { path: ".env" }] })!;
    const root = treeFromFlat(list.entries);
    const rows = visibleRows(root, new Set(), true).map((r) => `${"  ".repeat(r.depth)}${r.node.name}`);
    expect(rows).toEqual(["src", "  a", "    deep.ts", ".env", "README.md"]);
  });
});

describe("the lazy tree", () => {
  const root = withChildren(makeDir(""), [{ path: "src", kind: "dir" }, { path: "docs", kind: "dir" }, { path: "a.md", kind: "file" }], false);

  it("shows only what is under expanded folders", () => {
    const filled = replaceDir(root, "src", (d) => withChildren(d, [{ path: "src/lib", kind: "dir" }, { path: "src/x.ts", kind: "file" }], false));
    expect(visibleRows(filled, new Set(), false).map((r) => r.node.path)).toEqual(["docs", "src", "a.md"]);
    expect(visibleRows(filled, new Set(["src"]), false).map((r) => [r.node.path, r.depth])).toEqual([
      ["docs", 0],
      ["src", 0],
      ["src/lib", 1],
      ["src/x.ts", 1],
      ["a.md", 0],
    ]);
  });

  it("replaces one folder and shares the rest", () => {
    const next = replaceDir(root, "docs", (d) => ({ ...d, isLoading: true }));
    expect(next).not.toBe(root);
    expect(next.children.find((c) => c.path === "docs")).toMatchObject({ isLoading: true });
    expect(next.children.find((c) => c.path === "src")).toBe(root.children.find((c) => c.path === "src"));
    expect(replaceDir(root, "nowhere", (d) => ({ ...d, isLoading: true }))).toBe(root);
  });

  it("marks every folder above a changed file", () => {
    expect([...changedFolders(["src/a/b.ts", "top.md"])].sort()).toEqual(["src", "src/a"]);
  });

  it("reads the status letters, untracked first", () => {
    const letters = gitLetters({
      files: [
        { path: "a.py", staged: "M", unstaged: "" },
        { path: "b.py", staged: "", unstaged: "D" },
        { path: "c.csv", untracked: true },
        { path: "d.txt", staged: "", unstaged: "" },
      ],
    });
    expect(Object.fromEntries(letters)).toEqual({ "a.py": "M", "b.py": "D", "c.csv": "U" });
  });
});

describe("full-text search", () => {
  it("reads grouped and flat replies alike", () => {
    const grouped = readGrep({ files: [{ path: "a.ts", matches: [{ line: 3, column: 2, text: "foo" }, { line: 0, text: "bad" }] }], total_matches: 7, truncated: true });
    expect(grouped).toEqual({ groups: [{ path: "a.ts", matches: [{ line: 3, column: 2, text: "foo" }] }], totalMatches: 7, truncated: true });
    const flat = readGrep({ matches: [{ path: "b.ts", line: 1, preview: "x" }, { path: "b.ts", line: 4, text: "y" }, { path: "c.ts", line_number: 2, text: "z" }] });
    expect(flat?.groups.map((g) => [g.path, g.matches.length])).toEqual([["b.ts", 2], ["c.ts", 1]]);
    expect(flat?.totalMatches).toBe(3);
  });

  it.each([["a reply without a list", { ok: true }], ["an entry without a path", { files: [{ matches: [] }] }], ["a string", "oops"]])(
    "calls %s unreadable",
    (_, reply) => {
      expect(readGrep(reply)).toBeNull();
    },
  );

  it("highlights at most 32 occurrences a line, honouring case", () => {
    expect(highlightRanges("a".repeat(40), "a", true)).toHaveLength(32);
    expect(highlightRanges("Foo foo", "foo", true)).toEqual([[4, 7]]);
    expect(highlightRanges("Foo foo", "foo", false)).toEqual([[0, 3], [4, 7]]);
    expect(segments("x foo y", [[2, 5]])).toEqual([
      { text: "x ", hit: false },
      { text: "foo", hit: true },
      { text: " y", hit: false },
    ]);
  });
});

describe("desktop action texts", () => {
  it.each([
    [{ opened: true, editor: "VS Code" }, true, "已发送到 VS Code"],
    [{ opened: true }, true, "已发送到编辑器"],
    [{ opened: false, message: "none" }, false, "没有找到编辑器，请复制路径后手动打开。"],
  ])("editor reply %j", (reply, ok, text) => {
    expect(editorMessage(reply)).toEqual({ ok, text });
  });

  it.each([
    [{ opened: true, terminal: "Kitty" }, "已在 Kitty 中打开"],
    [{ opened: true }, "已在终端中打开"],
  ])("terminal reply %j", (reply, text) => {
    expect(terminalMessage(reply).text).toBe(text);
  });
});

describe("the reader's content", () => {
  it.each([
    ["a.png", "image/png", "image"],
    ["scan.PDF", undefined, "pdf"],
    ["blob", "application/pdf", "pdf"],
    ["logo.svg", "image/svg+xml", "text"],
    ["notes.md", "text/markdown", "text"],
    ["data.bin", "application/octet-stream", "text"],
  ])("%s (%s) is shown as %s", (path, media, kind) => {
    expect(contentKind(path, media)).toBe(kind);
  });

  it("shows the first records and 60 columns of a table, and says what is left out", () => {
    const wide = [Array.from({ length: 70 }, (_, i) => `c${i}`), ...Array.from({ length: 600 }, (_, r) => [`r${r}`])];
    const table = tablePreview(wide);
    expect(table.header).toHaveLength(60);
    expect(table.rows).toHaveLength(500);
    expect(table.rows[0][1]).toBe("");
    expect(table.note).toBe("600 条记录 · 70 列 · 后续记录见源码 · 仅显示前 60 列");
    expect(tablePreview([["a", "b"], ["1", "2"], [""]]).note).toBe("1 条记录 · 2 列");
  });

  it.each([
    [{ empty: true, inside: false, hasButton: false, text: "" }, "请先选择文件正文。"],
    [{ empty: false, inside: false, hasButton: false, text: "x" }, "请只选择本文件的正文。"],
    [{ empty: false, inside: true, hasButton: true, text: "x" }, "选区不能包含按钮。"],
    [{ empty: false, inside: true, hasButton: false, text: " \n " }, "选区里没有可引用的文字。"],
  ])("refuses a selection %j", (selection, message) => {
    expect(checkSelection(selection)).toEqual({ ok: false, message });
  });

  it("labels a quoted selection with its lines", () => {
    expect(linesOfText("one\ntwo\nthree\nfour", "two\nthr")).toEqual({ first: 2, last: 3 });
    expect(linesOfText("one", "zzz")).toBeNull();
    expect(quoteSelection("src/a.py", 2, 3, "two\nthree")).toBe("`src/a.py#L2-L3`（第 2–3 行的选中文字）\n> two\n> three");
  });

  it.each([
    [{ diff: "", binary: true }, "二进制文件，无法显示差异"],
    [{ diff: " \n", binary: false }, "没有未提交的变更"],
  ])("explains a diff with nothing to show %j", (diff, text) => {
    expect(diffNote(diff)?.text).toBe(text);
  });
});

describe("notebook preview", () => {
  const notebook = JSON.stringify({
    metadata: { kernelspec: { language: "python" } },
    cells: [
      { cell_type: "markdown", source: ["# Title\n", "text"] },
      {
        cell_type: "code",
        source: "display()",
        outputs: [
          { output_type: "stream", text: ["rows 3\n"] },
          { output_type: "display_data", data: { "text/html": "<script>alert(1)</script>", "application/javascript": "alert(2)" } },
          { output_type: "execute_result", data: { "text/plain": "<Table>", "text/html": "<b>x</b>" } },
          { output_type: "error", ename: "E", evalue: "v", traceback: ["\u001b[31mE\u001b[0m: v"] },
        ],
      },
    ],
  });

  it("keeps code and text outputs and never carries HTML or script output", () => {
    const read = readNotebook(notebook)!;
    expect(read.language).toBe("python");
    expect(read.cells[0]).toEqual({ kind: "markdown", source: "# Title\ntext", outputs: [] });
    expect(read.cells[1].outputs).toEqual([
      { kind: "text", text: "rows 3\n" },
      { kind: "omitted", text: "（此输出为 text/html, application/javascript，预览中不显示）" },
      { kind: "text", text: "<Table>" },
      { kind: "error", text: "E: v\n" },
    ]);
    expect(JSON.stringify(read)).not.toMatch(/alert|<b>/);
  });

  it("answers null for text that is not a notebook", () => {
    expect(readNotebook("{")).toBeNull();
    expect(readNotebook("{\"cells\": 3}")).toBeNull();
  });
});

describe("the reader's tabs", () => {
  afterEach(() => {
    for (const tab of readerState("p-tabs").tabs) closeTab("p-tabs", tab.path);
  });

  it("opens each file once, moves to a new line, and closes to a neighbour", () => {
    openInReader("p-tabs", "a.md");
    openInReader("p-tabs", "b.md");
    openInReader("p-tabs", "a.md", 8);
    let state = readerState("p-tabs");
    expect(state.tabs.map((t) => [t.path, t.line])).toEqual([["a.md", 8], ["b.md", null]]);
    expect(state.active).toBe("a.md");
    closeTab("p-tabs", "a.md");
    state = readerState("p-tabs");
    expect(state.active).toBe("b.md");
    collapseReader("p-tabs");
    expect(readerState("p-tabs").shown).toBe(false);
    activateTab("p-tabs", "b.md");
    expect(readerState("p-tabs").shown).toBe(true);
    expect(readerState("other").tabs).toEqual([]);
  });

  it("takes the page's open-file requests", () => {
    const target = new EventTarget();
    (globalThis as { window?: unknown }).window = target;
    try {
      listenForOpenRequests();
      target.dispatchEvent(Object.assign(new Event("tessoric:open-file"), { detail: { projectId: "p-tabs", path: "src/x.ts", line: 12 } }));
      target.dispatchEvent(Object.assign(new Event("tessoric:open-file"), { detail: { projectId: "p-tabs", path: "" } }));
    } finally {
      delete (globalThis as { window?: unknown }).window;
    }
    expect(readerState("p-tabs").tabs.map((t) => [t.path, t.line])).toEqual([["src/x.ts", 12]]);
  });
});
