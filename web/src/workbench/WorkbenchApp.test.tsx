import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import { hang, jsonReply, type Recorded, recordingTransport } from "../api/testTransport";
import { ToastHost } from "../notifications/ToastHost";
import { TooltipProvider } from "../ui/Tooltip";
import { WorkbenchApp } from "./WorkbenchApp";
import { useWorkbench } from "./context";
import { registerScreen } from "./routes";

const conversation = (id: string, extra: Record<string, unknown> = {}) => ({ conversation_id: id, name: `对话 ${id}`, ...extra });
const PROJECTS = [
  { project_id: "p1", name: "甲项目", workspace: "/w/p1", open: true, conversations: [conversation("c1"), conversation("c2")] },
  { project_id: "p2", name: "乙项目", workspace: "/w/p2", conversations: [conversation("d1")] },
];

function service(projects: unknown[], overrides: (request: Recorded) => Response | Promise<Response> | undefined = () => undefined) {
  return recordingTransport((request) => {
    const special = overrides(request);
    if (special) return special;
    const path = new URL(request.url).pathname;
    if (path === "/api/v1/projects") return jsonReply(200, { projects });
    const open = path.match(/^\/api\/v1\/projects\/([^/]+)(?:\/conversations\/([^/]+))?\/open$/);
    if (open) return jsonReply(200, { project_id: open[1], conversation_id: open[2] ?? null, name: open[1], version: "1" });
    return jsonReply(404, { error: { code: "not_found", message: "没有找到。" } });
  });
}

function mount(recorder: ReturnType<typeof recordingTransport>) {
  const client = new ApiClient("tok", recorder.transport, undefined, undefined, "http://127.0.0.1:4100");
  return render(
    <TooltipProvider>
      <WorkbenchApp desktop={false} token="tok" client={client} shellState={null} onConnect={() => {}} reloadKey={0} />
      <ToastHost />
    </TooltipProvider>,
  );
}

const opens = (recorder: ReturnType<typeof recordingTransport>) =>
  recorder.requests.filter((r) => r.url.endsWith("/open")).map((r) => new URL(r.url).pathname);

beforeEach(() => {
  localStorage.clear();
});

describe("workbench start-up", () => {
  it("an empty project list shows the project entry and opens nothing", async () => {
    const recorder = service([]);
    mount(recorder);
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-route")).toBe("entry"));
    expect(opens(recorder)).toEqual([]);
  });

  it("shows no project entry while the start-up target opens, and is ready only once it has opened", async () => {
    const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    // A frame first, so that an earlier test's watch has had its turn.
    await nextFrame();
    document.documentElement.removeAttribute("data-app-ready");
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let release: (() => void) | null = null;
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/c1/open")
        ? new Promise<Response>((resolve) => {
            release = () => resolve(jsonReply(200, { project_id: "p1", conversation_id: "c1", version: "1" }));
          })
        : undefined,
    );
    mount(recorder);
    const main = await screen.findByRole("main");
    expect(main.getAttribute("aria-busy")).toBe("true");
    // A few frames pass with the open still out: nothing is marked ready, no entry is drawn.
    for (let frame = 0; frame < 3; frame += 1) await nextFrame();
    expect(document.documentElement.getAttribute("data-app-ready")).toBeNull();
    expect(main.getAttribute("data-route")).toBe("entry");
    // The area says what it waits for, rather than standing empty until the open ends or times out.
    expect(main.textContent).toBe("正在打开项目…");
    expect(main.querySelector('[role="status"]')).not.toBeNull();
    await act(async () => {
      release?.();
    });
    await waitFor(() => expect(document.documentElement.getAttribute("data-app-ready")).toBe("true"));
    expect(screen.getByRole("main").getAttribute("data-route")).toBe("chat");
  });

  it("a hidden last conversation opens the first visible one of its project", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    localStorage.setItem("tessoric:hidden-session-tabs", JSON.stringify(["p1::c1"]));
    const recorder = service(PROJECTS);
    mount(recorder);
    await waitFor(() => expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c2/open"]));
    await waitFor(() =>
      expect(JSON.parse(localStorage.getItem("tessoric:last-active-target")!)).toEqual({ projectId: "p1", conversationId: "c2" }),
    );
  });

  it("a first list that fails leaves the start-up open to the first list that succeeds", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let down = true;
    const recorder = service(PROJECTS, (request) =>
      down && request.url.endsWith("/api/v1/projects?include=conversations")
        ? jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用。" } })
        : undefined,
    );
    mount(recorder);
    // The failure has been taken in: the page says the service is not reachable.
    await screen.findByText("服务暂不可用。");
    down = false;
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open"]));
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
  });

  it("a start-up open answered for another project says so on the page, and the workbench stays connected", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/c1/open") ? jsonReply(200, { project_id: "p9", conversation_id: "z", version: "1" }) : undefined,
    );
    mount(recorder);
    expect(await screen.findByText("打开结果不属于所选对话，请重新核对。")).toBeTruthy();
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-route")).toBe("entry"));
    expect(screen.queryByText("本地服务连接中断；恢复连接后再提交决定。")).toBeNull();
    expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open"]);
  });

  it("a first list that is empty leaves the start-up open to the first list with projects", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let list: unknown[] = [];
    const recorder = service([], (request) =>
      new URL(request.url).pathname === "/api/v1/projects" ? jsonReply(200, { projects: list }) : undefined,
    );
    mount(recorder);
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-route")).toBe("entry"));
    list = PROJECTS;
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open"]);
  });

  it("a start-up open that comes after the project entry was shown leaves it on show while a form of it is open, and opens beneath it", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let list: unknown[] = [];
    const recorder = service([], (request) =>
      new URL(request.url).pathname === "/api/v1/projects" ? jsonReply(200, { projects: list }) : undefined,
    );
    mount(recorder);
    fireEvent.click((await screen.findAllByRole("button", { name: "新建项目" }))[0]);
    fireEvent.change(await screen.findByLabelText("新目录名称"), { target: { value: "实验记录" } });
    list = PROJECTS;
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await screen.findByRole("button", { name: "返回对话" });
    expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open"]);
    expect(route()).toBe("entry");
    expect(screen.getByLabelText("新目录名称")).toHaveProperty("value", "实验记录");
  });

  it("a start-up open whose outcome is unknown is tried again, with the same command, when the connection is checked again", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let down = true;
    const recorder = service(PROJECTS, (request) =>
      down && request.url.includes("/conversations/c1/open")
        ? jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用。" } })
        : undefined,
    );
    mount(recorder);
    // The failed open is the workbench's connection rule's to judge, as any open's.
    const recheck = await screen.findByRole("button", { name: "重新检查" });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    down = false;
    fireEvent.click(recheck);
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    const sent = recorder.requests.filter((r) => r.url.endsWith("/open")).map((r) => (r.body as { command_id: string }).command_id);
    expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open", "/api/v1/projects/p1/conversations/c1/open"]);
    expect(sent[1]).toBe(sent[0]);
  });

  // The start-up open of p1/c1 waits until released.
  function heldStartOpen() {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    const held = { release: null as (() => void) | null };
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/c1/open")
        ? new Promise<Response>((resolve) => {
            held.release = () => resolve(jsonReply(200, { project_id: "p1", conversation_id: "c1", version: "1" }));
          })
        : undefined,
    );
    mount(recorder);
    return {
      out: () => waitFor(() => expect(opens(recorder)).toHaveLength(1)),
      release: () => act(async () => held.release?.()),
    };
  }
  const route = () => document.querySelector("main")?.getAttribute("data-route");

  // The start-up open of p1/c1 goes out with the key "tok"; with that key the list read again is
  // refused, and so is the open, or it never answers. `enterKey` then brings the key "tok2".
  function startOpenThenNewKey(outstanding: boolean, listForNewKey: unknown[] = PROJECTS) {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let lists = 0;
    const refused = () => jsonReply(401, { error: { code: "unauthorized", message: "连接密钥无效。" } });
    const recorder = service(PROJECTS, (request) => {
      const oldKey = request.headers.authorization === "Bearer tok";
      const list = new URL(request.url).pathname === "/api/v1/projects";
      if (list && !oldKey) return jsonReply(200, { projects: listForNewKey });
      if (list && ++lists > 1) return refused();
      if (!oldKey || !request.url.endsWith("/open")) return undefined;
      return outstanding ? hang(request) : refused();
    });
    const app = (token: string) => (
      <TooltipProvider>
        <WorkbenchApp
          desktop={false}
          token={token}
          client={new ApiClient(token, recorder.transport, undefined, undefined, "http://127.0.0.1:4100")}
          shellState={null}
          onConnect={() => {}}
          reloadKey={0}
        />
      </TooltipProvider>
    );
    const { rerender } = render(app("tok"));
    const enterKey = async () => {
      await waitFor(() => expect(opens(recorder)).toHaveLength(1));
      act(() => {
        window.dispatchEvent(new Event("focus"));
      });
      await screen.findByRole("dialog", { name: "重新连接本地服务" });
      rerender(app("tok2"));
    };
    return { recorder, enterKey };
  }

  it.each([
    ["still out", true],
    ["refused for the key", false],
  ])("a start-up open %s when a new key is entered goes again with the new key, as the same command", async (_, outstanding) => {
    const { recorder, enterKey } = startOpenThenNewKey(outstanding);
    await enterKey();
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    const sent = recorder.requests.filter((r) => r.url.endsWith("/open"));
    expect(sent.map((r) => r.headers.authorization)).toEqual(["Bearer tok", "Bearer tok2"]);
    expect((sent[1].body as { command_id: string }).command_id).toBe((sent[0].body as { command_id: string }).command_id);
  });

  it("a start-up open still out ends when the list read with a new key no longer has its target: the project entry shows", async () => {
    const { recorder, enterKey } = startOpenThenNewKey(true, []);
    await enterKey();
    await waitFor(() => expect(screen.queryByText("正在打开项目…")).toBeNull());
    expect(route()).toBe("entry");
    expect(opens(recorder)).toHaveLength(1);
  });

  it("a conversation clicked in the sidebar while the start-up open is out is what the user gets; the late answer changes nothing", async () => {
    const start = heldStartOpen();
    await start.out();
    fireEvent.click(await screen.findByRole("button", { name: "展开乙项目的对话" }));
    fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
    await screen.findByRole("tab", { name: /对话 d1/, selected: true });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    await start.release();
    expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 d1");
    expect(JSON.parse(localStorage.getItem("tessoric:last-active-target")!)).toEqual({ projectId: "p2", conversationId: "d1" });
  });

  it("another screen asked for while the start-up open is out stays on show, with the start-up target opened beneath it", async () => {
    const start = heldStartOpen();
    await start.out();
    fireEvent.click(await screen.findByRole("button", { name: "资源库" }));
    await waitFor(() => expect(route()).toBe("resources"));
    await start.release();
    await screen.findByRole("button", { name: "返回对话" });
    expect(route()).toBe("resources");
  });

  it("a conversation that is gone falls back to opening its project", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p2", conversationId: "gone" }));
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/gone/open") ? jsonReply(404, { error: { code: "not_found", message: "x" } }) : undefined,
    );
    mount(recorder);
    await waitFor(() =>
      expect(opens(recorder)).toEqual(["/api/v1/projects/p2/conversations/gone/open", "/api/v1/projects/p2/open"]),
    );
    expect(screen.queryByText("本地服务连接中断；恢复连接后再提交决定。")).toBeNull();
  });
});

function FailureProbe({ error }: { error: unknown }) {
  const { onFailure, status } = useWorkbench();
  return (
    <button type="button" data-status={status} onClick={() => onFailure(error)}>
      probe
    </button>
  );
}

describe("failures reported by screens", () => {
  it.each([
    ["a request the page cancelled keeps the connection", { code: "aborted", status: 0, message: "请求已取消。" }, null],
    ["a lost connection shows the banner", { code: "network_error", status: 0, message: "x" }, "本地服务连接中断；恢复连接后再提交决定。"],
    ["a 401 asks for the key", { code: "unauthorized", status: 401, message: "x" }, "连接密钥已失效，未提交内容会保留。"],
  ])("%s", async (_, error, banner) => {
    registerScreen("resources", async () => ({ default: () => <FailureProbe error={error} /> }));
    const recorder = service([]);
    mount(recorder);
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-route")).toBe("entry"));
    act(() => screen.getByRole("button", { name: "资源库" }).click());
    const probe = await screen.findByRole("button", { name: "probe" });
    act(() => probe.click());
    if (banner) expect(await screen.findByText(banner)).toBeTruthy();
    else {
      expect(probe.getAttribute("data-status")).toBe("connected");
      expect(screen.queryByText("本地服务连接中断；恢复连接后再提交决定。")).toBeNull();
    }
  });

  it("while the project list is read the page says it is connecting; a 401 then asks for the key", async () => {
    mount(service([], (request) => hang(request)));
    expect(await screen.findByLabelText("正在连接 Tessoric 本地服务")).toBeTruthy();
    mount(service([], () => jsonReply(401, { error: { code: "unauthorized", message: "缺少凭据。" } })));
    expect(await screen.findByText("缺少凭据。")).toBeTruthy();
  });
});

describe("navigation history", () => {
  it("a history entry of another project whose open fails keeps the index and shows the error", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let failP1 = false;
    const recorder = service(PROJECTS, (request) =>
      failP1 && request.url.includes("/projects/p1/conversations/c1/open")
        ? jsonReply(404, { error: { code: "conversation_not_found", message: "对话不存在或已被删除。" } })
        : undefined,
    );
    mount(recorder);
    await waitFor(() => expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open"]));
    await waitFor(() => expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 c1"));
    fireEvent.click(screen.getByRole("button", { name: "展开乙项目的对话" }));
    fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
    await waitFor(() => expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 d1"));
    failP1 = true;
    // The tab shows the new conversation before the switch has finished; history waits for it.
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    // The settled view enters the history in an effect after that render: let it run.
    await act(async () => {});
    fireEvent.keyDown(window, { key: "ArrowLeft", altKey: true });
    expect(await screen.findByText("对话不存在或已被删除。")).toBeTruthy();
    expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 d1");
    // The index stayed: stepping back again tries the same entry.
    fireEvent.keyDown(window, { key: "ArrowLeft", altKey: true });
    await waitFor(() => expect(opens(recorder).filter((p) => p.includes("/p1/conversations/c1/")).length).toBe(3));
  });
});

describe("open replies", () => {
  const busyDone = () => waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());

  it("a reply naming another conversation is a mismatch shown as such, and the workbench stays connected", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/d1/open") ? jsonReply(200, { project_id: "p2", conversation_id: "elsewhere", version: "1" }) : undefined,
    );
    mount(recorder);
    await waitFor(() => expect(opens(recorder)).toHaveLength(1));
    await busyDone();
    fireEvent.click(screen.getByRole("button", { name: "展开乙项目的对话" }));
    fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
    expect(await screen.findByText("打开结果不属于所选对话，请重新核对。")).toBeTruthy();
    expect(screen.queryByText("本地服务连接中断；恢复连接后再提交决定。")).toBeNull();
    expect(screen.queryByText(/无法读取的响应/)).toBeNull();
    expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 c1");
  });

  it("a notice that comes while the start-up open is on its way is held, then opens its conversation", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let release: (() => void) | null = null;
    const recorder = service(PROJECTS, (request) => {
      if (!request.url.includes("/conversations/c1/open")) return undefined;
      return new Promise<Response>((resolve) => {
        release = () => resolve(jsonReply(200, { project_id: "p1", conversation_id: "c1", version: "9" }));
      });
    });
    mount(recorder);
    await waitFor(() => expect(opens(recorder)).toHaveLength(1));
    await screen.findByRole("main");
    act(() => {
      window.dispatchEvent(
        new CustomEvent("tessoric:open-notification", { detail: { projectId: "p1", conversationId: "c2", category: "completion" } }),
      );
    });
    const view = await screen.findByRole("button", { name: "查看通知对话" });
    expect(opens(recorder)).toHaveLength(1);
    await act(async () => {
      release?.();
    });
    await busyDone();
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    fireEvent.click(view);
    await screen.findByRole("tab", { name: /对话 c2/, selected: true });
    expect(opens(recorder)).toEqual(["/api/v1/projects/p1/conversations/c1/open", "/api/v1/projects/p1/conversations/c2/open"]);
    expect(JSON.parse(localStorage.getItem("tessoric:last-active-target")!)).toEqual({ projectId: "p1", conversationId: "c2" });
  });

  it("an older record of the open conversation does not replace the newer one", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p2", conversationId: "d1" }));
    const replies = [
      { version: "1", name: "乙项目" },
      { version: "5", name: "第五版名称" },
      { version: "3", name: "第三版名称" },
    ];
    const recorder = service(PROJECTS, (request) =>
      request.url.includes("/conversations/d1/open") ? jsonReply(200, { project_id: "p2", conversation_id: "d1", ...replies.shift() }) : undefined,
    );
    mount(recorder);
    await waitFor(() => expect(opens(recorder)).toHaveLength(1));
    await busyDone();
    const expand = screen.queryByRole("button", { name: "展开乙项目的对话" });
    if (expand) fireEvent.click(expand);
    for (const count of [2, 3]) {
      fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
      await waitFor(() => expect(opens(recorder)).toHaveLength(count));
      await busyDone();
    }
    expect(screen.getAllByText("第五版名称").length).toBeGreaterThan(0);
    expect(screen.queryByText("第三版名称")).toBeNull();
  });
});

describe("session tabs", () => {
  const hidden = () => JSON.parse(localStorage.getItem("tessoric:hidden-session-tabs") ?? "[]");

  it("closing the only tab leaves the strip and shows the entry; opening the conversation again brings it back", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p2", conversationId: "d1" }));
    mount(service(PROJECTS));
    await screen.findByRole("tab", { name: /对话 d1/, selected: true });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "关闭标签：对话 d1" }));
    await waitFor(() => expect(document.querySelector("main")?.getAttribute("data-route")).toBe("entry"));
    expect(screen.queryByRole("tab", { name: /对话 d1/ })).toBeNull();
    expect(hidden()).toEqual(["p2::d1"]);

    const expand = screen.queryByRole("button", { name: "展开乙项目的对话" });
    if (expand) fireEvent.click(expand);
    fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
    expect(await screen.findByRole("tab", { name: /对话 d1/, selected: true })).toBeTruthy();
    expect(hidden()).toEqual([]);
  });

  it("the open conversation's tab takes its state from the open record, not the list", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p2", conversationId: "d1" }));
    mount(
      service(PROJECTS, (request) =>
        request.url.includes("/conversations/d1/open")
          ? jsonReply(200, { project_id: "p2", conversation_id: "d1", version: "2", pending_approvals: [{ approval_id: "a1" }] })
          : undefined,
      ),
    );
    const tab = await screen.findByRole("tab", { name: /对话 d1/, selected: true });
    await waitFor(() => expect(tab.querySelector('[aria-label="需要你处理"]')).not.toBeNull());
  });
});

describe("command palette", () => {
  it("is refused from its buttons while a switch locks the workbench", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    mount(service(PROJECTS, (request) => (request.url.includes("/conversations/d1/open") ? hang(request) : undefined)));
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    // The user's own switch locks it (the start-up open leaves the user free to choose).
    fireEvent.click(screen.getByRole("button", { name: "展开乙项目的对话" }));
    fireEvent.click(await screen.findByRole("button", { name: "对话 d1" }));
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).not.toBeNull());
    for (const button of screen.getAllByRole("button", { name: "搜索与快速打开" })) fireEvent.click(button);
    expect(screen.queryByRole("combobox", { name: "搜索与快速打开" })).toBeNull();
  });
});

describe("palette workspace actions", () => {
  it("a refused terminal is said on the page", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    mount(
      service(PROJECTS, (request) =>
        request.url.includes("terminal") ? jsonReply(400, { error: { code: "terminal_unavailable", message: "这台机器上没有可用的终端。" } }) : undefined,
      ),
    );
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    fireEvent.click(screen.getAllByRole("button", { name: "搜索与快速打开" })[0]);
    fireEvent.change(await screen.findByRole("combobox", { name: "搜索与快速打开" }), { target: { value: ">终端" } });
    fireEvent.click(await screen.findByRole("option", { name: /在终端中打开工作区/ }));
    expect(await screen.findByText("这台机器上没有可用的终端。")).toBeTruthy();
  });
});

describe("sidebar folder", () => {
  it("'打开文件夹' in browser mode asks the service's picker, registers the folder and opens the new project", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    const recorder = service(PROJECTS, (request) => {
      const path = new URL(request.url).pathname;
      if (path === "/api/v1/directory-picker") return jsonReply(200, request.method === "POST" ? { request_id: "r1", state: "pending" } : { supported: true });
      if (path === "/api/v1/directory-picker/r1") return jsonReply(200, { request_id: "r1", state: "selected", path: "/w/新目录" });
      if (path === "/api/v1/projects" && request.method === "POST") return jsonReply(200, { project: { project_id: "p3", name: "新目录", workspace: "/w/新目录" } });
      return undefined;
    });
    mount(recorder);
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "打开文件夹" }));
    const dialog = await screen.findByRole("dialog", { name: "打开文件夹" });
    await waitFor(() => expect((dialog.querySelector("input") as HTMLInputElement).value).toBe("/w/新目录"));
    fireEvent.click(screen.getByRole("button", { name: "打开" }));
    await waitFor(() => expect(opens(recorder)).toContain("/api/v1/projects/p3/open"));
    const registered = recorder.requests.find((r) => r.method === "POST" && new URL(r.url).pathname === "/api/v1/projects");
    expect(registered?.body).toMatchObject({ workspace: "/w/新目录", name: "新目录" });
  });

  it("closing the folder dialog stops reading the service's picker", async () => {
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    let release: (() => void) | null = null;
    const recorder = service(PROJECTS, (request) => {
      const path = new URL(request.url).pathname;
      if (path === "/api/v1/directory-picker") return jsonReply(200, request.method === "POST" ? { request_id: "r1", state: "pending" } : { supported: true });
      if (path !== "/api/v1/directory-picker/r1") return undefined;
      // The second read is held until the dialog has closed.
      if (reads() < 2) return jsonReply(200, { request_id: "r1", state: "pending" });
      return new Promise<Response>((resolve) => {
        release = () => resolve(jsonReply(200, { request_id: "r1", state: "pending" }));
      });
    });
    const reads = () => recorder.requests.filter((r) => new URL(r.url).pathname === "/api/v1/directory-picker/r1").length;
    mount(recorder);
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "打开文件夹" }));
    await screen.findByRole("dialog", { name: "打开文件夹" });
    await waitFor(() => expect(reads()).toBe(2), { timeout: 5000 });
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "打开文件夹" })).toBeNull());
    vi.useFakeTimers();
    try {
      await act(async () => {
        release?.();
        await vi.advanceTimersByTimeAsync(60_000);
      });
      expect(reads()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("records of a conversation no longer on show", () => {
  it("the start-up conversation's record, read back just after another conversation's open was answered, does not take the view back", async () => {
    let navigation: ReturnType<typeof useWorkbench>["navigation"] | null = null;
    registerScreen("chat", async () => ({
      default: () => {
        navigation = useWorkbench().navigation;
        return null;
      },
    }));
    localStorage.setItem("tessoric:last-active-target", JSON.stringify({ projectId: "p1", conversationId: "c1" }));
    mount(service(PROJECTS));
    await screen.findByRole("tab", { name: /对话 c1/, selected: true });
    await waitFor(() => expect(navigation).not.toBeNull());
    await waitFor(() => expect(document.querySelector("main[aria-busy]")).toBeNull());
    // The page has not drawn the opened conversation yet when the start-up conversation's screen hands in its record.
    await act(async () => {
      expect(await navigation!.openConversation("p1", "c2")).toBe(true);
      navigation!.acceptProjectRecord({ project_id: "p1", conversation_id: "c1", version: "9" });
    });
    expect(screen.getByRole("tab", { selected: true }).textContent).toContain("对话 c2");
    expect(JSON.parse(localStorage.getItem("tessoric:last-active-target")!)).toEqual({ projectId: "p1", conversationId: "c2" });
  });
});
