// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../api";
import { jsonReply, recordingTransport, type Recorded } from "../api/testTransport";
import { toastStore } from "../notifications";
import { DROP_FILES_EVENT, DROPPED_FILES_TOAST } from "../preferences/dropBridge";
import { TooltipProvider } from "../ui/Tooltip";
import { ConversationWorkspace } from "./ConversationWorkspace";
import type { Approval, ProjectRecord } from "./types";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

let counter = 0;
let toasts: string[] = [];
let failures: unknown[] = [];
afterEach(() => {
  toasts = [];
  failures = [];
});

/** A small service for one conversation: its record, an empty feed and drafts that save. */
function service(record: Partial<ProjectRecord>, overrides: (request: Recorded) => Response | null = () => null) {
  const projectId = `p${++counter}`;
  const base: ProjectRecord = {
    project_id: projectId,
    conversation_id: "c",
    conversation_name: "实验讨论",
    version: "7",
    status: "idle",
    coordinator: { instance_id: "lead", label: "主控 A" },
    coordinator_process: { state: "running" },
    available_actions: ["send", "pause", "stop"],
    authorization: { native_config: true, model_calls: true, max_turns: 0, used_turns: 1 },
    ...record,
  };
  const recorder = recordingTransport((request) => {
    const special = overrides(request);
    if (special) return special;
    const path = new URL(request.url).pathname;
    if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: projectId, conversation_id: "c", items: [] });
    if (path.endsWith("/ui-drafts")) {
      const body = request.body as Record<string, unknown>;
      return jsonReply(200, { project_id: projectId, conversation_id: "c", draft: { ...body, version: "1", updated_at_ms: "1" } });
    }
    if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [], activities: [], runs: [] });
    if (request.method === "GET") return jsonReply(200, base);
    return jsonReply(200, { ...base, version: "8" });
  });
  const client = new ApiClient("t", recorder.transport, projectId, "c", "http://127.0.0.1:1");
  const page = (connected: boolean) => (
    <TooltipProvider>
    <ConversationWorkspace
      client={client}
      projectId={projectId}
      conversationId="c"
      connected={connected}
      routeShown
      ending={null}
      onFailure={(error) => void failures.push(error)}
      toast={(text) => void toasts.push(text)}
    />
    </TooltipProvider>
  );
  const view = render(page(true));
  const posts = (suffix: string) => recorder.requests.filter((r) => r.method === "POST" && new URL(r.url).pathname.endsWith(suffix));
  /** The connection drops and comes back: the workspace reads its record again. */
  const reconnect = () => {
    view.rerender(page(false));
    view.rerender(page(true));
  };
  return { ...view, recorder, projectId, posts, reconnect };
}

describe("conversation workspace", () => {
  it("sends the composer text with Enter through the conversation's messages path", async () => {
    const run = service({});
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("主控：主控 A");
    fireEvent.change(box, { target: { value: "  对比两组结果  " } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(run.posts("/messages")).toHaveLength(1));
    const sent = run.posts("/messages")[0];
    expect(new URL(sent.url).pathname).toBe(`/api/v1/projects/${run.projectId}/conversations/c/messages`);
    expect(sent.body).toMatchObject({ expected_version: "7", text: "对比两组结果" });
    expect(Object.keys(sent.body as object).sort()).toEqual(["command_id", "expected_version", "text"]);
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe(""));
  });

  it.each([
    ["/btw followed only by spaces opens the side panel and sends nothing", "/btw    ", 0],
    ["/btw with a question asks it on the side", "/btw 进度如何", 1],
  ])("%s", async (_name, text, sideQuestions) => {
    const run = service({});
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("主控：主控 A");
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyDown(box, { key: "Enter" });
    if (sideQuestions === 0) await screen.findByRole("dialog", { name: "旁路提问" });
    else await waitFor(() => expect(run.posts("/side-questions")).toHaveLength(1));
    expect(run.posts("/side-questions")).toHaveLength(sideQuestions);
    expect(run.posts("/messages")).toHaveLength(0);
    if (sideQuestions) expect(run.posts("/side-questions")[0].body).toMatchObject({ question: "进度如何" });
  });

  it("keeps a side question in its panel until it is answered, and retries it from there", async () => {
    let drop = true;
    const run = service({}, (request) => {
      if (!request.url.endsWith("/side-questions")) return null;
      if (drop) throw new TypeError("Failed to fetch");
      return null;
    });
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("主控：主控 A");
    fireEvent.change(box, { target: { value: "/btw  " } });
    fireEvent.keyDown(box, { key: "Enter" });
    const panel = await screen.findByRole("dialog", { name: "旁路提问" });
    const field = within(panel).getByRole("textbox", { name: "旁路问题" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "现在卡在哪一步？" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await within(panel).findByText("尚未确认请求结果");
    expect(field.value).toBe("现在卡在哪一步？");
    fireEvent.keyDown(field, { key: "Enter" });
    drop = false;
    fireEvent.click(within(panel).getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(field.value).toBe(""));
    const asked = run.posts("/side-questions");
    expect(asked).toHaveLength(2);
    expect(asked[1].body).toEqual(asked[0].body);
  });

  it.each([
    ["a workspace file becomes a file reference", "看看@part-2", "data/part-2.csv", "看看", { file_refs: [{ path: "data/part-2.csv", name: "part-2.csv" }] }],
    ["a conversation of the project is named by its id", "参考@基线", "基线对比", "参考 ts-c-0123456789ab", {}],
  ])("the @ menu: %s", async (_name, typed, option, text, refs) => {
    const run = service({}, (request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/files/search")) return jsonReply(200, { items: [{ path: "data/part-2.csv", name: "part-2.csv" }], truncated: false });
      if (path.endsWith("/conversations") && request.method === "GET") {
        return jsonReply(200, { items: [{ conversation_id: "c", name: "实验讨论" }, { conversation_id: "ts-c-0123456789ab", name: "基线对比" }] });
      }
      return null;
    });
    const box = (await screen.findByRole("textbox", { name: "消息" })) as HTMLTextAreaElement;
    await screen.findByText("主控：主控 A");
    fireEvent.change(box, { target: { value: typed, selectionStart: typed.length } });
    const menu = await screen.findByRole("listbox", { name: "点名" });
    await within(menu).findByText(option);
    expect(within(menu).queryByText("实验讨论")).toBeNull();
    fireEvent.mouseDown(within(menu).getByText(option));
    await waitFor(() => expect(box.value.trim()).toBe(text));
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(run.posts("/messages")).toHaveLength(1));
    const body = run.posts("/messages")[0].body as { text: string };
    expect(body).toMatchObject(refs);
    // A referenced conversation may have its summary appended below the text.
    expect(body.text.startsWith(text)).toBe(true);
  });

  it.each([
    ["/cle picks /clear and empties the draft", "/cle", ""],
    ["/bt picks /btw and starts a side question", "/bt", "/btw "],
  ])("slash menu: %s", async (_name, typed, result) => {
    const run = service({});
    const box = (await screen.findByRole("textbox", { name: "消息" })) as HTMLTextAreaElement;
    await screen.findByText("主控：主控 A");
    fireEvent.change(box, { target: { value: typed, selectionStart: typed.length } });
    await screen.findByRole("listbox", { name: "命令" });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(box.value).toBe(result));
    expect(run.posts("/messages")).toHaveLength(0);
  });

  it("queues a message while a turn runs instead of sending it", async () => {
    const run = service({ status: "running" });
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("运行中");
    fireEvent.change(box, { target: { value: "下一步呢" } });
    fireEvent.keyDown(box, { key: "Enter" });
    const queue = await screen.findByRole("region", { name: "待发送队列" });
    expect(queue.textContent).toContain("下一步呢");
    expect(run.posts("/messages")).toHaveLength(0);
  });

  it("ignores Enter on the approve button during the first 350 ms and accepts it afterwards", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const approval: Approval = { id: "ap-1", kind: "file_write", summary: "写入 results/table.csv", allow_available: true, deny_available: true, live: true };
    const run = service({ pending_approvals: [approval] });
    const approve = await screen.findByRole("button", { name: "批准" });
    act(() => vi.advanceTimersByTime(200));
    approve.focus();
    fireEvent.keyDown(approve, { key: "Enter" });
    expect(await screen.findByText("按键已忽略，请核对后再批准。")).toBeTruthy();
    expect(run.posts("/approvals/ap-1")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(200));
    fireEvent.keyDown(approve, { key: "Enter" });
    await waitFor(() => expect(run.posts("/approvals/ap-1")).toHaveLength(1));
    expect(run.posts("/approvals/ap-1")[0].body).toMatchObject({ decision: "allow" });
  });
});

describe("a reply about another conversation", () => {
  const foreign = { conversation_id: "other", conversation_name: "别的对话", version: "9" };
  it.each<[string, (r: Recorded) => boolean, boolean]>([
    ["the record read", (r) => r.method === "GET" && new URL(r.url).pathname.endsWith("/conversations/c"), false],
    ["a send's reply", (r) => r.method === "POST" && new URL(r.url).pathname.endsWith("/messages"), true],
  ])("%s is shown as a mismatch and never replaces the record", async (_name, matches, send) => {
    service({}, (r) => (matches(r) ? jsonReply(200, { ...r.body as object, project_id: `p${counter}`, status: "idle", available_actions: ["send"], ...foreign }) : null));
    const box = await screen.findByRole("textbox", { name: "消息" });
    if (send) {
      await screen.findByText("主控：主控 A");
      fireEvent.change(box, { target: { value: "对比两组结果" } });
      fireEvent.keyDown(box, { key: "Enter" });
    }
    await waitFor(() => expect(failures).toContainEqual(expect.objectContaining({ code: "conversation_scope_mismatch", status: 409 })));
    expect(screen.queryByText("别的对话")).toBeNull();
    if (send) expect((box as HTMLTextAreaElement).value).toBe("对比两组结果");
  });
});

describe("a request the service no longer waits for", () => {
  const approval: Approval = { id: "ap-1", kind: "file_write", summary: "写入 results/table.csv", allow_available: true, deny_available: true, live: true };
  const question = { id: "q-1", text: "用哪种插补？", options: [], answer: null, live: true };
  it.each<[string, Partial<ProjectRecord>, string, Response, () => Promise<unknown>, string]>([
    [
      "a decision answered 404",
      { pending_approvals: [approval] },
      "/approvals/ap-1",
      jsonReply(404, { error: { code: "approval_not_found", message: "此请求已不再等待批准。" } }),
      async () => fireEvent.click(await screen.findByRole("button", { name: "批准" }), { detail: 1 }),
      "批准",
    ],
    [
      "an answer answered 409",
      { pending_questions: [question] },
      "/questions/q-1/answer",
      jsonReply(409, { error: { code: "invalid_transition", message: "此问题已不再等待答复。" } }),
      async () => {
        fireEvent.change(await screen.findByRole("textbox", { name: "自定义答复" }), { target: { value: "按邻近源插补" } });
        fireEvent.click(screen.getByRole("button", { name: "答复" }));
      },
      "答复",
    ],
  ])("%s is read again and leaves the panel", async (_name, pending, suffix, refusal, act, button) => {
    let gone = false;
    const run = service(pending, (request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith(suffix)) {
        gone = true;
        return refusal.clone();
      }
      if (request.method === "GET" && path.endsWith("/conversations/c") && gone) {
        return jsonReply(200, { project_id: run.projectId, conversation_id: "c", version: "9", status: "idle", available_actions: ["send"], coordinator: { instance_id: "lead", label: "主控 A" } });
      }
      return null;
    });
    await screen.findByText("主控：主控 A");
    await act();
    await waitFor(() => expect(screen.queryByRole("region", { name: "待处理请求" })).toBeNull());
    expect(screen.queryByRole("button", { name: button })).toBeNull();
    expect(run.posts(suffix)).toHaveLength(1);
  });
});

describe("an inline failure", () => {
  it("stays with its request: the next request shown does not carry it", async () => {
    const approval: Approval = { id: "ap-1", kind: "file_write", summary: "写入 results/table.csv", allow_available: true, deny_available: true, live: true };
    const question = { id: "q-1", text: "用哪种插补？", options: [], answer: null, live: true };
    service({ pending_approvals: [approval], pending_questions: [question] }, (request) =>
      new URL(request.url).pathname.endsWith("/approvals/ap-1") ? jsonReply(422, { error: { code: "invalid_request", message: "请求内容不完整。" } }) : null,
    );
    await screen.findByText("主控：主控 A");
    fireEvent.click(await screen.findByRole("button", { name: "批准" }), { detail: 1 });
    await screen.findByText(/批准失败，请重试。/);
    fireEvent.click(screen.getByRole("tab", { name: "2" }));
    await screen.findByText("用哪种插补？");
    expect(screen.queryByText(/批准失败，请重试。/)).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "1" }));
    await screen.findByText(/批准失败，请重试。/);
  });
});

describe("stopping", () => {
  it.each(["停止本轮", "停止整个项目"])("%s is sent while a pause's outcome is unknown, and only a sent stop reads as pending", async (button) => {
    let stopReplies: Array<"drop" | "ok"> = ["drop", "ok"];
    const run = service({ status: "running" }, (request) => {
      const body = request.body as { action?: string } | undefined;
      if (!request.url.endsWith("/control")) return null;
      if (body?.action === "pause" || (body?.action === "stop" && stopReplies.shift() === "drop")) throw new TypeError("Failed to fetch");
      return null;
    });
    fireEvent.click(await screen.findByRole("button", { name: "暂停推进" }));
    await screen.findByText("尚未确认请求结果");
    fireEvent.click(screen.getByRole("button", { name: button }));
    if (button === "停止整个项目") fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: button }));
    await waitFor(() => expect(run.posts("/control").map((r) => (r.body as { action: string }).action)).toEqual(["pause", "stop"]));
    expect(run.posts("/control")[1].body).toMatchObject({ scope: { kind: "project" } });
    // The stop's reply was lost: its own retry resends the stop, not the pause.
    await screen.findByRole("button", { name: "停止结果待核对" });
    const retries = screen.getAllByRole("button", { name: "重试原请求" });
    expect(retries).toHaveLength(2);
    fireEvent.click(retries[1]);
    await waitFor(() => expect(run.posts("/control")).toHaveLength(3));
    expect(run.posts("/control")[2].body).toEqual(run.posts("/control")[1].body);
    stopReplies = [];
  });

  it("stops the whole project only after its confirmation, on the project scope, apart from the turn stop", async () => {
    const run = service({ status: "running" });
    await screen.findByRole("button", { name: "停止本轮" });
    fireEvent.click(await screen.findByRole("button", { name: "停止整个项目" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(confirm.textContent).toContain("本项目的主控和执行者都会停止，已改动的文件不会回滚。");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(run.posts("/control")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "停止整个项目" }));
    const dialog = await screen.findByRole("alertdialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "停止整个项目" }));
    await waitFor(() => expect(run.posts("/control")).toHaveLength(1));
    expect(run.posts("/control")[0].body).toMatchObject({ action: "stop", scope: { kind: "project" }, expected_version: "7" });
  });

  it("stops the turn at once on the one stoppable scope when the project itself cannot be stopped", async () => {
    const scope = { kind: "run", task_id: "t1", run_id: "r1" };
    const run = service({ status: "running", available_actions: ["send"], stoppable_scopes: [scope] });
    fireEvent.click(await screen.findByRole("button", { name: "停止本轮" }));
    await waitFor(() => expect(run.posts("/control")).toHaveLength(1));
    expect(run.posts("/control")[0].body).toMatchObject({ action: "stop", scope });
    expect(screen.queryByRole("button", { name: "停止整个项目" })).toBeNull();
  });
});

describe("agent setup dialogs", () => {
  const instances = [
    { id: "lead", label: "主控 A", runtime: "claude", available: true },
    { id: "other", label: "Codex 执行者", runtime: "codex", available: true },
  ];
  it.each([
    [
      "a coordinator selection",
      "/coordinator",
      async () => {
        fireEvent.click(await screen.findByRole("button", { name: "主控：主控 A" }));
        const dialog = await screen.findByRole("dialog", { name: "选择主控" });
        fireEvent.click(await within(dialog).findByRole("radio", { name: /Codex 执行者/ }));
        await waitFor(() => expect((within(dialog).getByRole("button", { name: "确认" }) as HTMLButtonElement).disabled).toBe(false));
        fireEvent.click(within(dialog).getByRole("button", { name: "确认" }));
      },
    ],
    [
      "enabling a runtime that has no instance",
      "/team/enable",
      async () => {
        fireEvent.click(await screen.findByRole("button", { name: "主控：主控 A" }));
        fireEvent.click(await screen.findByRole("button", { name: "启用 gemini" }));
      },
    ],
    [
      "a team setting",
      "/team/parallel-limit",
      async () => {
        fireEvent.click(await screen.findByRole("button", { name: "调整团队" }));
        const limit = await screen.findByRole("combobox", { name: "并行执行者" });
        await waitFor(() => expect((limit as HTMLSelectElement).disabled).toBe(false));
        fireEvent.change(limit, { target: { value: "2" } });
      },
    ],
  ])("%s whose reply was lost is retried with the same command id", async (_name, suffix, change) => {
    let drop = true;
    const sent: Recorded[] = [];
    service({}, (request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/instances")) return jsonReply(200, { items: instances });
      if (path.endsWith("/agent-runtimes")) {
        return jsonReply(200, { items: ["claude", "codex", "gemini"].map((runtime) => ({ runtime, detection: { status: "found" } })).concat([{ runtime: "kimi", detection: { status: "missing" } }]) });
      }
      if (path.endsWith("/profile")) return jsonReply(200, { configured: true, capabilities: { automatic: true, fine: true } });
      if (path.endsWith("/coordinator/preview")) return jsonReply(200, { requires_handoff: false, blockers: [] });
      if (path.endsWith("/team") && request.method === "GET") return jsonReply(200, { parallel_limit: 4, return_gather_seconds: 3, members: [] });
      if (!path.endsWith(suffix)) return null;
      sent.push(request);
      if (drop) throw new TypeError("Failed to fetch");
      return jsonReply(200, { team: { parallel_limit: 2 } });
    });
    await screen.findByText("主控：主控 A");
    await change();
    await screen.findByText("尚未确认请求结果");
    drop = false;
    fireEvent.click(screen.getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent[1].body).toEqual(sent[0].body);
  });
});

describe("dropped files", () => {
  it("takes at most 16 workspace files dragged onto the composer and says so", async () => {
    const run = service({});
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("主控：主控 A");
    const paths = Array.from({ length: 17 }, (_, i) => `data/part-${i + 1}.csv`);
    fireEvent.drop(box, { dataTransfer: { getData: (type: string) => (type === "application/x-tessoric-workspace-file" ? paths.join("\n") : ""), files: [] } });
    expect(toasts).toContain("每条消息最多引用 16 个文件。");
    fireEvent.change(box, { target: { value: "合并这些分片" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(run.posts("/messages")).toHaveLength(1));
    expect((run.posts("/messages")[0].body as { file_refs: Array<{ path: string }> }).file_refs.map((f) => f.path)).toEqual(paths.slice(0, 16));
  });

  it("adds at most 16 dropped files to the message and reports the refused one with the shell's errors", async () => {
    const run = service({});
    const box = await screen.findByRole("textbox", { name: "消息" });
    await screen.findByText("主控：主控 A");
    const workspaceFiles = Array.from({ length: 15 }, (_, i) => `data/file-${i + 1}.csv`);
    act(() => {
      window.dispatchEvent(
        new CustomEvent(DROP_FILES_EVENT, {
          detail: { workspaceFiles, uploaded: [".tessoric/attachments/a.png", ".tessoric/attachments/b.png"], errors: [{ name: "big.bin", message: "超过 25 MiB" }] },
        }),
      );
    });
    await waitFor(() => expect(toastStore.getSnapshot().find((t) => t.id === DROPPED_FILES_TOAST)?.tone).toBe("error"));
    expect(toastStore.getSnapshot().find((t) => t.id === DROPPED_FILES_TOAST)?.message).toBe(
      "部分文件未能附加：big.bin（超过 25 MiB）、有 1 个文件超出每条消息最多引用 16 个文件的限制",
    );
    fireEvent.change(box, { target: { value: "看看这些文件" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(run.posts("/messages")).toHaveLength(1));
    const refs = (run.posts("/messages")[0].body as { file_refs?: Array<{ path: string }> }).file_refs ?? [];
    expect(refs.map((r) => r.path)).toEqual([...workspaceFiles, ".tessoric/attachments/a.png"]);
  });
});

describe("a composer send whose outcome is unknown", () => {
  it.each([
    ["a lost reply, across a reload", ["drop"], true],
    ["a version conflict, then a lost reply", ["conflict", "drop"], false],
    ["a version conflict, then a lost reply, across a reload", ["conflict", "drop"], true],
    ["a lost reply while another turn starts, across a reload", ["drop"], true, "running"],
  ] as const)("keeps its command after %s: 重试原请求 sends the last request again, never a new one", async (_name, replies, reload, statusAfter: string = "idle") => {
    const projectId = `p${++counter}`;
    let version = 7;
    let status = "idle";
    const base = (): ProjectRecord => ({
      project_id: projectId,
      conversation_id: "c",
      version: String(version),
      status,
      coordinator: { instance_id: "lead", label: "主控 A" },
      available_actions: ["send"],
    });
    const saved = new Map<string, Record<string, unknown>>();
    const script: string[] = [...replies];
    const recorder = recordingTransport((request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: projectId, conversation_id: "c", items: [...saved.values()] });
      if (path.endsWith("/ui-drafts")) {
        const { expected_version: _v, ...body } = request.body as Record<string, unknown>;
        const slot = `${body.kind}/${body.key}`;
        const draft = { ...body, version: String(Number(saved.get(slot)?.version ?? 0) + 1), updated_at_ms: "1" };
        saved.set(slot, draft);
        return jsonReply(200, { project_id: projectId, conversation_id: "c", draft });
      }
      if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [], activities: [], runs: [] });
      if (path.endsWith("/messages")) {
        const reply = script.shift();
        if (reply === "conflict") {
          version += 1;
          return jsonReply(409, { error: { code: "version_conflict", message: "项目状态已变化" } });
        }
        if (reply === "drop") throw new TypeError("Failed to fetch");
        version += 1;
        return jsonReply(200, base());
      }
      return jsonReply(200, base());
    });
    // A page of its own modules each time (a reload below starts them afresh).
    const open = async () => {
      const { ConversationWorkspace: Workspace } = await import("./ConversationWorkspace");
      const { TooltipProvider: Tooltips } = await import("../ui/Tooltip");
      const { ApiClient: Client } = await import("../api");
      const client = new Client("t", recorder.transport, projectId, "c", "http://127.0.0.1:1");
      render(
        <Tooltips>
          <Workspace client={client} projectId={projectId} conversationId="c" connected routeShown ending={null} onFailure={() => {}} toast={() => {}} />
        </Tooltips>,
      );
      await screen.findByText("主控：主控 A");
      return screen.findByRole("textbox", { name: "消息" });
    };
    const sends = () => recorder.requests.filter((r) => r.method === "POST" && r.url.endsWith("/messages"));

    let box = await open();
    fireEvent.change(box, { target: { value: "汇总三组实验" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByText("尚未确认请求结果");
    expect(sends()).toHaveLength(replies.length);
    status = statusAfter;
    if (reload) {
      // The page goes away and comes back with a fresh draft store that reads the saved drafts.
      cleanup();
      vi.resetModules();
      box = await open();
      await screen.findByText("重新载入前发出的消息尚未确认结果。");
      await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe("汇总三组实验"));
    }
    // Enter cannot send the kept text under a new command while the outcome is unknown, nor
    // queue it behind a running turn.
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByText("先完成当前对话操作，再继续发送；草稿会保留。");
    expect((box as HTMLTextAreaElement).value).toBe("汇总三组实验");
    fireEvent.click(screen.getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe(""));
    const bodies = sends().map((r) => r.body as { command_id: string });
    expect(bodies).toHaveLength(replies.length + 1);
    expect(bodies.at(-1)).toEqual(bodies.at(-2));
    if (replies[0] === "conflict") expect(bodies[1].command_id).not.toBe(bodies[0].command_id);
  });
});

describe("a side question whose outcome is unknown", () => {
  it("keeps its command across a reload: 重试原请求 asks it again as it was, and Enter does not ask it anew", async () => {
    const projectId = `p${++counter}`;
    const record: ProjectRecord = {
      project_id: projectId,
      conversation_id: "c",
      version: "7",
      status: "idle",
      coordinator: { instance_id: "lead", label: "主控 A" },
      available_actions: ["send"],
    };
    const saved = new Map<string, Record<string, unknown>>();
    let drop = true;
    const recorder = recordingTransport((request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: projectId, conversation_id: "c", items: [...saved.values()] });
      if (path.endsWith("/ui-drafts")) {
        const { expected_version: _v, ...body } = request.body as Record<string, unknown>;
        const slot = `${body.kind}/${body.key}`;
        const draft = { ...body, version: String(Number(saved.get(slot)?.version ?? 0) + 1), updated_at_ms: "1" };
        saved.set(slot, draft);
        return jsonReply(200, { project_id: projectId, conversation_id: "c", draft });
      }
      if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [], activities: [], runs: [] });
      if (path.endsWith("/side-questions")) {
        if (drop) throw new TypeError("Failed to fetch");
        return jsonReply(200, { side_question: { id: "side-1", question: "卡在哪一步？", answer: "在等审批。" }, project: record });
      }
      return jsonReply(200, record);
    });
    const open = async () => {
      const { ConversationWorkspace: Workspace } = await import("./ConversationWorkspace");
      const { TooltipProvider: Tooltips } = await import("../ui/Tooltip");
      const { ApiClient: Client } = await import("../api");
      const client = new Client("t", recorder.transport, projectId, "c", "http://127.0.0.1:1");
      render(
        <Tooltips>
          <Workspace client={client} projectId={projectId} conversationId="c" connected routeShown ending={null} onFailure={() => {}} toast={() => {}} />
        </Tooltips>,
      );
      await screen.findByText("主控：主控 A");
      return screen.findByRole("textbox", { name: "消息" });
    };
    const asked = () => recorder.requests.filter((r) => r.method === "POST" && r.url.endsWith("/side-questions"));

    let box = await open();
    fireEvent.change(box, { target: { value: "/btw 卡在哪一步？" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByText("尚未确认请求结果");
    expect(asked()).toHaveLength(1);

    cleanup();
    vi.resetModules();
    drop = false;
    box = await open();
    await screen.findByText("重新载入前发出的旁路提问尚未确认结果。");
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe("/btw 卡在哪一步？"));
    fireEvent.keyDown(box, { key: "Enter" });
    expect(asked()).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe(""));
    expect(asked()).toHaveLength(2);
    expect(asked()[1].body).toEqual(asked()[0].body);
  });
});

describe("a queued message", () => {
  // A conversation page whose drafts the service keeps. Each page reaches the
  // service only while it is the one shown: `open` again is a reload that ends
  // the one before.
  function reloadablePage() {
    const projectId = `p${++counter}`;
    const record: ProjectRecord = {
      project_id: projectId,
      conversation_id: "c",
      version: "7",
      status: "running",
      coordinator: { instance_id: "lead", label: "主控 A" },
      available_actions: ["send", "stop"],
    };
    const saved = new Map<string, Record<string, unknown>>();
    const recorder = recordingTransport((request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: projectId, conversation_id: "c", items: [...saved.values()] });
      if (path.endsWith("/ui-drafts")) {
        const { expected_version: _v, ...body } = request.body as Record<string, unknown>;
        const slot = `${body.kind}/${body.key}`;
        const draft = { ...body, version: String(Number(saved.get(slot)?.version ?? 0) + 1), updated_at_ms: "1" };
        saved.set(slot, draft);
        return jsonReply(200, { project_id: projectId, conversation_id: "c", draft });
      }
      if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [], activities: [], runs: [] });
      return jsonReply(200, record);
    });
    let shown = 0;
    const open = async () => {
      const page = ++shown;
      const { ConversationWorkspace: Workspace } = await import("./ConversationWorkspace");
      const { TooltipProvider: Tooltips } = await import("../ui/Tooltip");
      const { ApiClient: Client } = await import("../api");
      const transport: typeof recorder.transport = (url, init) => (page === shown ? recorder.transport(url, init) : Promise.reject(new TypeError("Failed to fetch")));
      const client = new Client("t", transport, projectId, "c", "http://127.0.0.1:1");
      render(
        <Tooltips>
          <Workspace client={client} projectId={projectId} conversationId="c" connected routeShown ending={null} onFailure={() => {}} toast={() => {}} />
        </Tooltips>,
      );
      await screen.findByText("运行中");
      return screen.findByRole("textbox", { name: "消息" });
    };
    return { open, recorder, saved };
  }

  it("survives a reload right after it was queued", async () => {
    const { open, recorder } = reloadablePage();
    const box = await open();
    await waitFor(() => expect(recorder.requests.some((r) => r.method === "GET" && r.url.endsWith("/ui-drafts"))).toBe(true));
    fireEvent.change(box, { target: { value: "再画一张残差图" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByRole("region", { name: "待发送队列" });
    cleanup();
    vi.resetModules();
    await open();
    const queue = await screen.findByRole("region", { name: "待发送队列" });
    expect(queue.textContent).toContain("再画一张残差图");
  });

  it("stays removed after a reload right after it was removed", async () => {
    const { open, recorder, saved } = reloadablePage();
    const box = await open();
    await waitFor(() => expect(recorder.requests.some((r) => r.method === "GET" && r.url.endsWith("/ui-drafts"))).toBe(true));
    for (const text of ["再画一张残差图", "然后汇总指标"]) {
      fireEvent.change(box, { target: { value: text } });
      fireEvent.keyDown(box, { key: "Enter" });
      await within(await screen.findByRole("region", { name: "待发送队列" })).findByText(text);
    }
    const queue = screen.getByRole("region", { name: "待发送队列" });
    await waitFor(() => expect((saved.get("queue/main")?.value as { items?: unknown[] } | undefined)?.items).toHaveLength(2));
    fireEvent.click(within(queue).getAllByRole("button", { name: "移除这条待发送内容" })[0]);
    cleanup();
    vi.resetModules();
    await open();
    const kept = await screen.findByRole("region", { name: "待发送队列" });
    await within(kept).findByText("然后汇总指标");
    expect(within(kept).queryByText("再画一张残差图")).toBeNull();
  });
});

describe("a full answer with attachments whose reply was lost", () => {
  it("keeps its attachments when the dialog is closed and opened again, and counts as sent when the record read again shows the question closed with it, paths and all", async () => {
    const question = { id: "q-1", text: "用哪种插补？", options: [], answer: null, live: true };
    let sent: Recorded | null = null;
    const run = service({ pending_questions: [question] }, (request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/attachments")) return jsonReply(200, { path: ".tessoric/attachments/log.txt" });
      if (path.endsWith("/questions/q-1/answer")) {
        sent = request;
        throw new TypeError("Failed to fetch");
      }
      if (request.method === "GET" && path.endsWith("/conversations/c") && sent) {
        const answer = (sent.body as { text: string }).text;
        return jsonReply(200, { project_id: run.projectId, conversation_id: "c", version: "9", status: "idle", available_actions: ["send"], coordinator: { instance_id: "lead", label: "主控 A" }, pending_questions: [{ ...question, answer }] });
      }
      return null;
    });
    fireEvent.click(await screen.findByRole("button", { name: "打开完整回复（支持附件）" }));
    let dialog = await screen.findByRole("dialog", { name: "答复问题" });
    fireEvent.change(within(dialog).getByLabelText("附件"), { target: { files: [new File(["残差"], "log.txt")] } });
    await within(dialog).findByText("已附：.tessoric/attachments/log.txt");
    // Closed to look at the conversation and opened again, the dialog still holds the attachment.
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "答复问题" })).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "打开完整回复（支持附件）" }));
    dialog = await screen.findByRole("dialog", { name: "答复问题" });
    expect(within(dialog).getByText("已附：.tessoric/attachments/log.txt")).toBeTruthy();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "答复内容" }), { target: { value: "按邻近源插补，日志见附件" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "发送答复" }));
    await screen.findByText("尚未确认请求结果");
    expect((sent!.body as { text: string }).text).toContain(".tessoric/attachments/log.txt");
    run.reconnect();
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "答复问题" })).toBeNull());
    expect(screen.queryByText("尚未确认请求结果")).toBeNull();
    expect(toasts).not.toContain("此问题已不再等待答复，无需重试原请求。");
  });
});

describe("the pending requests", () => {
  it("keep showing the request the user picked when another one arrives before it", async () => {
    const first: Approval = { id: "ap-1", kind: "file_write", summary: "写入 results/table.csv", allow_available: true, deny_available: true, live: true };
    const later: Approval = { id: "ap-2", kind: "shell", summary: "删除 data/tmp 目录", allow_available: true, deny_available: true, live: true };
    const question = { id: "q-1", text: "用哪种插补？", options: [], answer: null, live: true };
    let arrived = false;
    const run = service({ pending_approvals: [first], pending_questions: [question] }, (request) =>
      arrived && request.method === "GET" && new URL(request.url).pathname.endsWith("/conversations/c")
        ? jsonReply(200, {
            project_id: run.projectId,
            conversation_id: "c",
            version: "8",
            status: "idle",
            coordinator: { instance_id: "lead", label: "主控 A" },
            available_actions: ["send"],
            pending_approvals: [first, later],
            pending_questions: [question],
          })
        : null,
    );
    const panel = await screen.findByRole("region", { name: "待处理请求" });
    fireEvent.click(within(panel).getByRole("tab", { name: "2" }));
    await within(panel).findByText("用哪种插补？");
    arrived = true;
    run.reconnect();
    await within(panel).findByRole("tab", { name: "3" });
    expect(within(panel).getByText("用哪种插补？")).toBeTruthy();
    expect(within(panel).queryByText("删除 data/tmp 目录")).toBeNull();
    expect(within(panel).getByRole("tab", { name: "3" }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("a queued message after a reload", () => {
  it("is not held as if the coordinator had changed when the workbench's summary of the conversation named none", async () => {
    const projectId = `p${++counter}`;
    const record: ProjectRecord = {
      project_id: projectId,
      conversation_id: "c",
      version: "7",
      status: "running",
      coordinator: { instance_id: "lead", label: "主控 A" },
      available_actions: ["send", "stop"],
    };
    const saved = new Map<string, Record<string, unknown>>();
    let recordRead = Promise.resolve();
    const recorder = recordingTransport((request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith("/ui-drafts") && request.method === "GET") return jsonReply(200, { project_id: projectId, conversation_id: "c", items: [...saved.values()] });
      if (path.endsWith("/ui-drafts")) {
        const { expected_version: _v, ...body } = request.body as Record<string, unknown>;
        const slot = `${body.kind}/${body.key}`;
        const draft = { ...body, version: String(Number(saved.get(slot)?.version ?? 0) + 1), updated_at_ms: "1" };
        saved.set(slot, draft);
        return jsonReply(200, { project_id: projectId, conversation_id: "c", draft });
      }
      if (path.endsWith("/feed")) return jsonReply(200, { rev: "1", more: false, messages: [], turns: [], activities: [], runs: [] });
      return recordRead.then(() => jsonReply(200, record));
    });
    let shown = 0;
    const open = async (initialRecord?: ProjectRecord) => {
      const page = ++shown;
      const { ConversationWorkspace: Workspace } = await import("./ConversationWorkspace");
      const { TooltipProvider: Tooltips } = await import("../ui/Tooltip");
      const { ApiClient: Client } = await import("../api");
      const transport: typeof recorder.transport = (url, init) => (page === shown ? recorder.transport(url, init) : Promise.reject(new TypeError("Failed to fetch")));
      const client = new Client("t", transport, projectId, "c", "http://127.0.0.1:1");
      render(
        <Tooltips>
          <Workspace client={client} projectId={projectId} conversationId="c" connected routeShown ending={null} onFailure={() => {}} toast={() => {}} initialRecord={initialRecord} />
        </Tooltips>,
      );
      return screen.findByRole("textbox", { name: "消息" });
    };
    const box = await open();
    await screen.findByText("主控：主控 A");
    await waitFor(() => expect(recorder.requests.some((r) => r.method === "GET" && r.url.endsWith("/ui-drafts"))).toBe(true));
    fireEvent.change(box, { target: { value: "再画一张残差图" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await screen.findByRole("region", { name: "待发送队列" });
    cleanup();
    vi.resetModules();

    // The page opens again from the workbench's summary of the conversation (its coordinator named
    // by label only), and reads its drafts before the conversation's own record.
    let readRecord = () => {};
    recordRead = new Promise((resolve) => (readRecord = resolve));
    await open({ project_id: projectId, conversation_id: "c", version: "7", status: "running", coordinator_label: "主控 A", available_actions: ["send", "stop"] } as ProjectRecord);
    const queue = await screen.findByRole("region", { name: "待发送队列" });
    readRecord();
    await screen.findByText("主控：主控 A");
    expect(within(queue).queryByText("主控已更换，核对待发送内容后继续队列。")).toBeNull();
    expect(within(queue).queryByRole("button", { name: "继续队列" })).toBeNull();
  });
});

describe("a lost reply whose request the record shows closed", () => {
  const question = { id: "q-1", text: "用哪种插补？", options: [], answer: null, live: true };
  const approval: Approval = { id: "ap-1", kind: "file_write", summary: "写入 results/table.csv", allow_available: true, deny_available: true, live: true };
  const answerIt = async () => {
    fireEvent.change(await screen.findByRole("textbox", { name: "自定义答复" }), { target: { value: "按邻近源插补" } });
    fireEvent.click(screen.getByRole("button", { name: "答复" }));
  };
  it.each<[string, Partial<ProjectRecord>, string, () => Promise<unknown>, (sent: Recorded) => Partial<ProjectRecord>, string | null]>([
    ["an answer, closed with this answer", { pending_questions: [question] }, "/questions/q-1/answer", answerIt, () => ({ pending_questions: [{ ...question, answer: "按邻近源插补" }] }), null],
    ["an answer, closed otherwise", { pending_questions: [question] }, "/questions/q-1/answer", answerIt, () => ({ pending_questions: [] }), "此问题已不再等待答复，无需重试原请求。"],
    [
      "a decision, the approval gone",
      { pending_approvals: [approval] },
      "/approvals/ap-1",
      async () => fireEvent.click(await screen.findByRole("button", { name: "批准" }), { detail: 1 }),
      () => ({ pending_approvals: [] }),
      "此请求已不再等待批准，请关闭并查看最新状态。",
    ],
    [
      "a side question, found asked",
      {},
      "/side-questions",
      async () => {
        const box = await screen.findByRole("textbox", { name: "消息" });
        fireEvent.change(box, { target: { value: "/btw 卡在哪一步？" } });
        fireEvent.keyDown(box, { key: "Enter" });
      },
      (sent) => ({ side_questions: [{ id: (sent.body as { command_id: string }).command_id, question: "卡在哪一步？", answer: "在等审批。" }] }),
      null,
    ],
  ])("%s settles it: the composer sends again without 重试原请求", async (_name, pending, suffix, act, after, told) => {
    let sent: Recorded | null = null;
    const run = service(pending, (request) => {
      const path = new URL(request.url).pathname;
      if (path.endsWith(suffix)) {
        sent = request;
        throw new TypeError("Failed to fetch");
      }
      if (request.method === "GET" && path.endsWith("/conversations/c") && sent) {
        return jsonReply(200, { project_id: run.projectId, conversation_id: "c", version: "9", status: "idle", available_actions: ["send"], coordinator: { instance_id: "lead", label: "主控 A" }, ...after(sent) });
      }
      return null;
    });
    await screen.findByText("主控：主控 A");
    await act();
    await screen.findByText("尚未确认请求结果");
    run.reconnect();
    await waitFor(() => expect(screen.queryByText("尚未确认请求结果")).toBeNull());
    expect(screen.queryByRole("button", { name: "重试原请求" })).toBeNull();
    if (told) expect(toasts).toContain(told);
    const box = screen.getByRole("textbox", { name: "消息" });
    fireEvent.change(box, { target: { value: "继续下一步" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(run.posts("/messages")).toHaveLength(1));
    expect(run.posts(suffix)).toHaveLength(1);
  });
});
