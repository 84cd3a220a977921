import { fireEvent, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import WorkspaceGitPanel from "./WorkspaceGitPanel";

const STATUS = {
  is_git_repo: true,
  branch: "main",
  head: "4f2c9a1e7b3d",
  ahead: 1,
  behind: 0,
  upstream: "origin/main",
  files: [{ path: "src/a.py", staged: "M", unstaged: "", untracked: false }],
};

const props = (projectId: string) => ({
  projectId,
  conversationId: "c1",
  visible: true,
  focus: { name: null, seq: 0 },
  quote: () => {},
  openLayout: () => {},
});

const posts = (requests: Recorded[], suffix: string) => requests.filter((r) => r.method === "POST" && r.url.includes(suffix));

// The first render loads the panel's module graph, slow on a busy machine.
describe("the changes panel", { timeout: 20000 }, () => {
  it.each([
    ["git_head_changed", "Git 状态已变化，请刷新后重试。"],
    ["git_conflict", "仓库有未解决的冲突，请先处理。"],
  ])("a commit refused with %s shows its text, closes the confirmation and keeps the message", async (code, text) => {
    const view = renderScreen(<WorkspaceGitPanel {...props("p1")} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (r) =>
        r.url.includes("/git/commit") ? jsonReply(409, { error: { code, message: "refused" } }) : r.url.includes("/git-status") ? jsonReply(200, STATUS) : jsonReply(200, {}),
    });
    fireEvent.change(await view.findByRole("textbox", { name: "提交说明" }), { target: { value: "  修正清洗  " } });
    fireEvent.click(view.getByRole("button", { name: "提交…" }));
    const dialog = await view.findByRole("alertdialog");
    expect(within(dialog).getByText(/（基线 4f2c9a1）/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认提交" }));
    expect(await view.findByText(text)).toBeTruthy();
    await waitFor(() => expect(view.queryByRole("alertdialog")).toBeNull());
    expect(posts(view.requests, "/git/commit")[0].body).toEqual({ message: "修正清洗", expected_head: "4f2c9a1e7b3d", confirm: true });
    expect((view.getByRole("textbox", { name: "提交说明" }) as HTMLTextAreaElement).value).toBe("  修正清洗  ");
    expect(view.onFailure).not.toHaveBeenCalled();
  });

  it.each([
    ["was carried out", true, 1, false],
    ["was not carried out", false, 2, false],
    ["was carried out and the browser's own resend met the head guard", true, 1, true],
  ])("a commit whose first attempt %s is learned from the status and history", async (_name, lands, commits, refused) => {
    let landed = false;
    const view = renderScreen(<WorkspaceGitPanel {...props("p1")} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (r) => {
        if (r.url.includes("/git/commit")) {
          if (posts(view.requests, "/git/commit").length > 1) return jsonReply(200, { head: "9a9a9a9a9a9a", summary: "修正清洗" });
          landed = lands;
          return refused ? jsonReply(409, { error: { code: "git_head_changed", message: "moved" } }) : Promise.reject(new TypeError("network"));
        }
        if (r.url.includes("/git-status")) return jsonReply(200, landed ? { ...STATUS, head: "77c0ffee1234", files: [] } : STATUS);
        if (r.url.includes("/git-log")) return jsonReply(200, { commits: landed ? [{ id: "77c0ffee1234", subject: "修正清洗" }] : [] });
        return jsonReply(200, {});
      },
    });
    fireEvent.change(await view.findByRole("textbox", { name: "提交说明" }), { target: { value: "修正清洗" } });
    fireEvent.click(view.getByRole("button", { name: "提交…" }));
    fireEvent.click(within(await view.findByRole("alertdialog")).getByRole("button", { name: "确认提交" }));
    if (!refused) fireEvent.click(await view.findByRole("button", { name: "重试原请求" }));
    expect(await view.findByText(lands ? "已创建提交 77c0ffe · 修正清洗" : "已创建提交 9a9a9a9 · 修正清洗")).toBeTruthy();
    expect(posts(view.requests, "/git/commit")).toHaveLength(commits);
  });

  it("drops a status reply for a project left meanwhile", async () => {
    let answerFirst: (r: Response) => void = () => {};
    // The service-wide client, so that both projects' requests go out.
    const view = renderScreen(<WorkspaceGitPanel {...props("p1")} />, {
      respond: (r) => {
        if (r.url.includes("/projects/p1/git-status")) return new Promise<Response>((resolve) => (answerFirst = resolve));
        if (r.url.includes("/projects/p2/git-status")) return jsonReply(200, { ...STATUS, branch: "second" });
        return jsonReply(200, {});
      },
    });
    view.rerender(<WorkspaceGitPanel {...props("p2")} />);
    expect(await view.findByText("second")).toBeTruthy();
    answerFirst(jsonReply(200, { ...STATUS, branch: "first" }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(view.queryByText("first")).toBeNull();
    expect(view.getByText("second")).toBeTruthy();
  });

  it("stages one file", async () => {
    const view = renderScreen(<WorkspaceGitPanel {...props("p1")} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (r) => (r.url.includes("/git-status") ? jsonReply(200, STATUS) : jsonReply(200, { entries: [], current_revision: 0 })),
    });
    fireEvent.click(await view.findByRole("button", { name: "取消暂存 src/a.py" }));
    await waitFor(() => expect(posts(view.requests, "/git/stage")).toHaveLength(1));
    expect(posts(view.requests, "/git/stage")[0].body).toEqual({ action: "unstage", paths: ["src/a.py"] });
  });

  it("opens a changed file in the reader and shows the reading panel", async () => {
    const openLayout = vi.fn();
    const requested: unknown[] = [];
    const listen = (event: Event) => requested.push((event as CustomEvent).detail);
    window.addEventListener("tessoric:open-file", listen);
    try {
      const view = renderScreen(<WorkspaceGitPanel {...props("p1")} openLayout={openLayout} />, {
        project: { projectId: "p1", conversationId: "c1" },
        respond: (r) =>
          r.url.includes("/git-status")
            ? jsonReply(200, { ...STATUS, files: [...STATUS.files, { path: "old.py", staged: "", unstaged: "D", untracked: false }] })
            : jsonReply(200, {}),
      });
      fireEvent.click(await view.findByRole("button", { name: "打开 src/a.py" }));
      expect(requested).toEqual([{ projectId: "p1", path: "src/a.py", line: null }]);
      expect(openLayout).toHaveBeenCalledWith("reading");
      // A file the change removed has nothing to read.
      expect(view.getByRole("button", { name: "取消暂存 src/a.py" })).toBeTruthy();
      expect(view.queryByRole("button", { name: "打开 old.py" })).toBeNull();
      expect(view.getByRole("button", { name: "暂存 old.py" })).toBeTruthy();
    } finally {
      window.removeEventListener("tessoric:open-file", listen);
    }
  });

  it("never asks for the difference of a credential file", async () => {
    const files = [".env.local", "certs/server.pem", "tools/.envrc"].map((path) => ({ path, staged: "", unstaged: "M", untracked: false }));
    const view = renderScreen(<WorkspaceGitPanel {...props("p1")} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (r) => (r.url.includes("/git-status") ? jsonReply(200, { ...STATUS, files }) : jsonReply(200, { diff: "+SECRET=1", truncated: false, binary: false })),
    });
    for (const { path } of files) fireEvent.click(await view.findByRole("button", { name: `${path}（已修改）` }));
    expect(view.getByText("敏感凭据文件的内容不在这里显示。")).toBeTruthy();
    expect(view.requests.some((r) => r.url.includes("git-diff"))).toBe(false);
    expect(view.queryByText("+SECRET=1")).toBeNull();
  });

  it("keeps an uncertain restore's retry in its own snapshot's preview", async () => {
    const entries = [7, 5].map((revision) => ({ id: `s${revision}`, revision, label: `快照 ${revision}`, trigger: "manual", file_count: 1 }));
    const view = renderScreen(<WorkspaceGitPanel {...props("p3")} />, {
      project: { projectId: "p3", conversationId: "c1" },
      respond: (r) => {
        if (r.url.includes("/git-status")) return jsonReply(200, { is_git_repo: false, files: [] });
        if (r.url.includes("/time-travel/preview")) return jsonReply(200, { current_revision: 8, to_restore: ["a.md"], workspace_fingerprint: "f" });
        if (r.url.includes("/time-travel/restore")) return Promise.reject(new TypeError("network"));
        return jsonReply(200, { entries, current_revision: 8 });
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "预览差异 r7" }));
    const dialog = await view.findByRole("dialog");
    fireEvent.click(await within(dialog).findByRole("checkbox", { name: "我已知晓，仍要恢复" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "确认恢复" }));
    expect(await within(dialog).findByRole("button", { name: "重试原请求" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    fireEvent.click(view.getByRole("button", { name: "预览差异 r5" }));
    const other = await view.findByRole("dialog");
    expect(await within(other).findByText(/恢复到 r7 的结果尚未确认/)).toBeTruthy();
    expect(within(other).queryByRole("button", { name: "重试原请求" })).toBeNull();
    expect((within(other).getByRole("button", { name: "确认恢复" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers snapshots first in a plain folder", async () => {
    const plain = renderScreen(<WorkspaceGitPanel {...props("p3")} />, {
      project: { projectId: "p3", conversationId: "c1" },
      respond: (r) => (r.url.includes("/git-status") ? jsonReply(200, { is_git_repo: false, files: [] }) : jsonReply(200, { entries: [], current_revision: 0 })),
    });
    const tabs = await plain.findAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["快照", "变更"]);
    expect(await plain.findByText("还没有快照")).toBeTruthy();
  });
});
