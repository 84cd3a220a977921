import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import { closeTab, openInReader, readerState } from "./readerTabs";
import WorkspaceFileDock from "./WorkspaceFileDock";
import WorkspaceFileExplorer from "./WorkspaceFileExplorer";

const P = "p1";

function pathOf(request: Recorded) {
  return new URL(request.url).pathname;
}

function fileReply(path: string, body: BodyInit, type: string, declared?: number) {
  const size = typeof body === "string" ? new TextEncoder().encode(body).byteLength : (body as Uint8Array).byteLength;
  return new Response(body, {
    status: 200,
    headers: {
      "content-type": type,
      "content-length": String(declared ?? size),
      "x-tessoric-file-path": encodeURIComponent(path),
      "x-tessoric-file-name": encodeURIComponent(path.split("/").pop()!),
      "x-tessoric-read-at-ms": "1700000000000",
    },
  });
}

const panelProps = { projectId: P, conversationId: null, visible: true, focus: { name: null, seq: 0 }, quote: vi.fn(), openLayout: vi.fn() };

afterEach(() => {
  for (const tab of readerState(P).tabs) closeTab(P, tab.path);
  localStorage.clear();
});

describe("the explorer", () => {
  it("builds the whole tree from the flat search when the service has no listing", async () => {
    const view = renderScreen(<WorkspaceFileExplorer {...panelProps} />, {
      project: { projectId: P },
      respond: (r) => {
        if (pathOf(r).endsWith("/files/entries")) return jsonReply(404, { error: { code: "not_found", message: "没有" } });
        if (pathOf(r).endsWith("/files/search")) return jsonReply(200, { items: [{ path: "src/deep/a.ts" }, { path: "README.md" }, { path: ".env.local" }] });
        return jsonReply(200, {});
      },
    });
    fireEvent.click(await screen.findByRole("treeitem", { name: "deep" }));
    expect(await screen.findByRole("treeitem", { name: "a.ts" })).toBeTruthy();
    expect(screen.getByRole("treeitem", { name: ".env.local（敏感凭据文件）" })).toBeTruthy();
    expect(screen.getByText("3 项")).toBeTruthy();
    expect(view.requests.filter((r) => pathOf(r).endsWith("/files/entries"))).toHaveLength(1);
    expect(view.onFailure).not.toHaveBeenCalled();
  });

  it("searches by name once a filter is typed, and lists the lazy root again when it is cleared", async () => {
    const view = renderScreen(<WorkspaceFileExplorer {...panelProps} />, {
      project: { projectId: P },
      respond: (r) => {
        if (pathOf(r).endsWith("/files/entries")) {
          const dir = new URL(r.url).searchParams.get("dir");
          return jsonReply(200, { entries: dir ? [{ path: `${dir}/deep`, kind: "dir" }] : [{ path: "src", kind: "dir" }, { path: "a.md", kind: "file" }] });
        }
        if (pathOf(r).endsWith("/files/search")) return jsonReply(200, { items: [{ path: "src/deep/loader.py" }] });
        return jsonReply(200, {});
      },
    });
    await screen.findByRole("treeitem", { name: "a.md" });
    fireEvent.change(screen.getByRole("textbox", { name: "按名称筛选文件" }), { target: { value: "load" } });
    expect(await screen.findByRole("treeitem", { name: "loader.py" })).toBeTruthy();
    expect(screen.queryByRole("treeitem", { name: "a.md" })).toBeNull();
    const search = view.requests.filter((r) => pathOf(r).endsWith("/files/search"));
    expect(search.map((r) => new URL(r.url).searchParams.get("query"))).toEqual(["load"]);
    fireEvent.change(screen.getByRole("textbox", { name: "按名称筛选文件" }), { target: { value: "" } });
    expect(await screen.findByRole("treeitem", { name: "a.md" })).toBeTruthy();
  });

  it("lists a credential file among the search results without its matched lines", async () => {
    const quote = vi.fn();
    renderScreen(<WorkspaceFileExplorer {...panelProps} quote={quote} focus={{ name: "search", seq: 1 }} />, {
      project: { projectId: P },
      respond: (r) => {
        if (pathOf(r).endsWith("/files/entries")) return jsonReply(200, { entries: [{ path: "a.md", kind: "file" }] });
        if (pathOf(r).endsWith("/files/grep"))
          return jsonReply(200, {
            files: [
              { path: "config/.env.local", matches: [{ line: 2, text: "API_TOKEN=sk-marker-secret" }] },
              { path: "src/api.ts", matches: [{ line: 7, text: "const API_TOKEN = env();" }] },
            ],
          });
        return jsonReply(200, {});
      },
    });
    const box = await screen.findByRole("textbox", { name: "搜索文件内容" });
    fireEvent.change(box, { target: { value: "API_TOKEN" } });
    fireEvent.submit(box.closest("form")!);
    expect(await screen.findByRole("button", { name: "打开 src/api.ts 第 7 行" })).toBeTruthy();
    expect(screen.getByText(/config\/\.env\.local/)).toBeTruthy();
    expect(document.body.textContent).not.toContain("sk-marker-secret");
    expect(screen.queryByRole("button", { name: /引用 config\/\.env\.local/ })).toBeNull();
    expect(screen.getByRole("button", { name: "引用 src/api.ts 第 7 行到对话" })).toBeTruthy();
  });

  it("explains a full-text search the service lacks, without calling the connection lost", async () => {
    const view = renderScreen(<WorkspaceFileExplorer {...panelProps} focus={{ name: "search", seq: 1 }} />, {
      project: { projectId: P },
      respond: (r) => {
        if (pathOf(r).endsWith("/files/entries")) return jsonReply(200, { entries: [{ path: "a.md", kind: "file" }] });
        if (pathOf(r).endsWith("/files/grep")) return jsonReply(501, { error: { code: "not_implemented", message: "no" } });
        return jsonReply(200, {});
      },
    });
    const box = await screen.findByRole("textbox", { name: "搜索文件内容" });
    fireEvent.change(box, { target: { value: "needle" } });
    fireEvent.change(screen.getByRole("textbox", { name: "路径筛选" }), { target: { value: "*.ts, src/**" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "区分大小写" }));
    fireEvent.submit(box.closest("form")!);
    expect(await screen.findByText("当前本地服务版本尚未启用工作区全文搜索接口。")).toBeTruthy();
    const grep = new URL(view.requests.find((r) => pathOf(r).endsWith("/files/grep"))!.url);
    expect(Object.fromEntries(grep.searchParams)).toEqual({ q: "needle", case_sensitive: "1", path_glob: "*.ts, src/**" });
    expect(view.onFailure).not.toHaveBeenCalled();
  });
});

describe("the reader", () => {
  function reader(respond: (r: Recorded) => Response) {
    return renderScreen(<WorkspaceFileDock projectId={P} quote={vi.fn()} />, { project: { projectId: P }, respond });
  }

  it.each([".env", ".env.local", "certs/server.pem"])("never reads the credential file %s", async (path) => {
    const view = reader(() => fileReply(path, "SECRET=1", "text/plain"));
    act(() => openInReader(P, path));
    expect(await screen.findByText(/不在这里读取和预览/)).toBeTruthy();
    expect(view.requests.filter((r) => pathOf(r).endsWith("/workspace-file"))).toHaveLength(0);
  });

  it.each([
    ["a body shorter than its declared length", fileReply("a.txt", "short", "text/plain", 50), "文件内容未完整读取，请重试。"],
    ["bytes that are not UTF-8", fileReply("a.txt", new Uint8Array([0x63, 0x61, 0x66, 0xe9]), "text/plain"), "文件不是 UTF-8 文本，无法预览。可下载后用编辑器打开。"],
    ["a missing file", jsonReply(404, { error: { code: "workspace_file_not_found", message: "x" } }), "文件不存在，可能已移动或删除。"],
    ["a protected file", jsonReply(403, { error: { code: "workspace_file_forbidden", message: "x" } }), "这个文件受保护，无法在这里读取。"],
  ])("shows %s as an error, not as a file", async (_, reply, message) => {
    reader(() => reply);
    act(() => openInReader(P, "a.txt"));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(screen.queryByRole("region", { name: "文件源码" })).toBeNull();
  });

  it("shows why a PDF's text could not be read", async () => {
    vi.doMock("./pdfText", async (original) => ({
      ...(await original<typeof import("./pdfText")>()),
      pdfPageTexts: () => Promise.reject(new TypeError("undefined is not a function (near '...value of readableStream...')")),
    }));
    try {
      reader(() => fileReply("docs/report.pdf", new Uint8Array([0x25, 0x50, 0x44, 0x46]), "application/pdf"));
      act(() => openInReader(P, "docs/report.pdf"));
      expect(await screen.findByText("PDF 文字没有读出，可下载后用其他程序打开。")).toBeTruthy();
      expect(screen.getByText("原因：TypeError: undefined is not a function (near '...value of readableStream...')")).toBeTruthy();
    } finally {
      vi.doUnmock("./pdfText");
    }
  });

  it("opens a file at a line five lines above it, in the source view", async () => {
    const text = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`).join("\n");
    reader(() => fileReply("notes.md", text, "text/markdown"));
    act(() => openInReader(P, "notes.md", 8));
    expect(await screen.findByText("第 3–10 行")).toBeTruthy();
    expect(screen.getByRole("button", { name: "源码", pressed: true })).toBeTruthy();
  });

  it("keeps Ctrl+F in the source to its own find, away from the window's handlers", async () => {
    reader(() => fileReply("notes.md", "alpha\nbeta\n", "text/markdown"));
    act(() => openInReader(P, "notes.md", 1));
    const source = await screen.findByLabelText("文件源码");
    const reached = vi.fn();
    window.addEventListener("keydown", reached);
    try {
      fireEvent.keyDown(source, { key: "f", ctrlKey: true });
      expect(await screen.findByRole("textbox", { name: "查找内容" })).toBeTruthy();
      expect(reached).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", reached);
    }
  });

  it("quotes a selection of the file's text with its lines", async () => {
    const quote = vi.fn();
    renderScreen(<WorkspaceFileDock projectId={P} quote={quote} />, {
      project: { projectId: P },
      respond: () => fileReply("src/a.py", "one\ntwo\nthree\n", "text/x-python"),
    });
    act(() => openInReader(P, "src/a.py"));
    fireEvent.click(await screen.findByRole("button", { name: "引用到对话" }));
    expect(await screen.findByText("请先选择文件正文。")).toBeTruthy();
    const line = document.querySelector('[data-line="2"] span:last-child')!;
    const range = document.createRange();
    range.selectNodeContents(line);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    fireEvent.click(screen.getByRole("button", { name: "引用到对话" }));
    await waitFor(() => expect(quote).toHaveBeenCalledWith("`src/a.py#L2`（第 2–2 行的选中文字）\n> two"));
  });
});
