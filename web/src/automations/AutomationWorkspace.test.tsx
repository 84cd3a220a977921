// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { getConnectionSnapshot } from "../connection/connectionStore";
import { renderScreen } from "../workbench/testing";
import type { ScreenProps } from "../workbench/routes";
import AutomationWorkspace from "./AutomationWorkspace";

const props = { route: "automations", taskCenter: {}, settings: {}, active: true } as unknown as ScreenProps;

const daily = {
  id: "auto-1",
  title: "每日项目巡检",
  enabled: true,
  unread: true,
  prompt: "巡检",
  project_id: null,
  session_mode: "new_conversation",
  control_mode: "automatic",
  schedule: { kind: "daily", time: "09:00" },
};

function service(overrides: (request: Recorded) => Response | Promise<Response> | undefined = () => undefined) {
  return (request: Recorded) => {
    const special = overrides(request);
    if (special) return special;
    const path = new URL(request.url).pathname;
    if (path === "/api/v1/automations" && request.method === "GET") {
      return jsonReply(200, { items: [daily], runs: [{ id: "r1", automation_id: "auto-1", status: "succeeded", started_at: 1 }] });
    }
    if (path === "/api/v1/automations" && request.method === "POST") {
      return jsonReply(200, { ...(request.body as object), id: "auto-2" });
    }
    if (path.endsWith("/mark-read")) return jsonReply(200, { ...daily, unread: false });
    return jsonReply(200, { items: [] });
  };
}

describe("the automations screen", () => {
  it("reverts a toggle the service refuses and says why", async () => {
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.url.endsWith("/toggle") ? jsonReply(500, { error: { code: "boom", message: "调度器不可用" } }) : undefined)),
    });
    const toggle = await screen.findByRole("switch", { name: "启用「每日项目巡检」" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await waitFor(() => expect(view.history()[0]).toMatchObject({ message: "调度器不可用", tone: "error" }));
    expect(screen.getByRole("switch", { name: "启用「每日项目巡检」" }).getAttribute("aria-checked")).toBe("true");
    expect(view.lastRequest()).toMatchObject({ method: "POST", body: { enabled: false } });
  });

  it("sends a weekly schedule on Sunday and Monday as Monday first and shows it so", async () => {
    const view = renderScreen(<AutomationWorkspace {...props} />, { respond: service() });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: " 周报 " } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    fireEvent.change(within(dialog).getByLabelText("触发方式"), { target: { value: "weekly" } });
    fireEvent.click(within(dialog).getByLabelText("周日"));
    expect(within(dialog).getByText("每周一、日 09:00")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    await waitFor(() => expect(view.requests.some((r) => r.method === "POST")).toBe(true));
    const sent = view.requests.find((r) => r.method === "POST")!;
    expect(sent.body).toMatchObject({ title: "周报", description: null, schedule: { kind: "weekly", days: [1, 0], time: "09:00" } });
    expect(await screen.findByText("已创建自动化任务「周报」")).toBeTruthy();
  });

  it.each([
    ["created", "新建自动化", "任务名称", "周报", "每天 08:30"],
    ["edited", "编辑", "触发方式", "weekdays", "工作日 08:30"],
  ])("shows the schedule of an automation just %s as saved", async (_, open, field, value, shown) => {
    renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.method === "PUT" ? jsonReply(200, { ...daily, ...(r.body as object) }) : undefined)),
    });
    fireEvent.click(await screen.findByRole("button", { name: open }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText(field), { target: { value } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    fireEvent.change(within(dialog).getByLabelText("时间"), { target: { value: "08:30" } });
    fireEvent.click(within(dialog).getByRole("button", { name: /创建任务|保存修改/ }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(within(screen.getByRole("list", { name: "自动化任务" })).getByText(shown)).toBeTruthy();
  });

  it("keeps an automation created while a list read of the reconnection was still out", async () => {
    let made: object | null = null;
    let presetReads = 0;
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: async (r) => {
        const path = new URL(r.url).pathname;
        if (path === "/api/v1/agent-config/team-presets" && presetReads++ === 1) {
          await held;
          return jsonReply(200, { default_preset_id: null, items: [{ id: "p1", name: "评审小组" }] });
        }
        if (path === "/api/v1/automations" && r.method === "GET") {
          return jsonReply(200, { items: [...(made ? [made] : []), { ...daily, team_preset_id: "p1" }], runs: [] });
        }
        if (path === "/api/v1/automations" && r.method === "POST") made = { ...(r.body as object), id: "auto-2" };
        return service()(r);
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    view.context.connected = false;
    view.rerender(<AutomationWorkspace {...props} />);
    view.context.connected = true;
    view.rerender(<AutomationWorkspace {...props} />);
    await waitFor(() => expect(presetReads).toBe(2));
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await screen.findByRole("heading", { name: "周报" })).toBeTruthy();
    release();
    // The reconnection's reads are done once the card names its team from them.
    expect(await screen.findByText("评审小组")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "周报" })).toBeTruthy();
  });

  it.each([
    ["after the screen's first reads", false],
    ["while the screen's first reads are still out", true],
  ])("lists an automation whose create was answered without its record, from the list read again, %s", async (_, slow) => {
    let made = false;
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => {
        if (slow && r.url.endsWith("/api/v1/agent-runtimes")) return held.then(() => jsonReply(200, { items: [] }));
        if (r.method === "POST" && r.url.endsWith("/api/v1/automations")) return (made = true), jsonReply(200, { ok: true });
        if (r.method === "GET" && made) return jsonReply(200, { items: [daily, { ...daily, id: "auto-2", title: "周报", unread: false }], runs: [] });
        return undefined;
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "巡检" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await screen.findByText("已创建自动化任务「周报」")).toBeTruthy();
    release();
    expect(await within(await screen.findByRole("list", { name: "自动化任务" })).findByRole("heading", { name: "周报" })).toBeTruthy();
  });

  it("creates once when Enter is pressed again while the create is on its way", async () => {
    let answer: (reply: Response) => void = () => undefined;
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.method === "POST" && r.url.endsWith("/api/v1/automations") ? new Promise<Response>((resolve) => (answer = resolve)) as unknown as Response : undefined)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    const form = dialog.querySelector("form")!;
    fireEvent.submit(form);
    await waitFor(() => expect(view.requests.filter((r) => r.method === "POST")).toHaveLength(1));
    fireEvent.submit(form);
    answer(jsonReply(200, { title: "周报", id: "auto-2" }));
    expect(await screen.findByText("已创建自动化任务「周报」")).toBeTruthy();
    expect(view.requests.filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it("sends nothing while the service is away: the dialog keeps the form and offers the check itself", async () => {
    const view = renderScreen(<AutomationWorkspace {...props} />, { respond: service() });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    view.context.connected = false;
    view.rerender(<AutomationWorkspace {...props} />);
    expect(within(dialog).getByText("连接已中断，输入已保留。")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await within(dialog).findByText("本地服务未连接，连接恢复后即可保存自动化任务。")).toBeTruthy();
    expect(view.requests.some((r) => r.method === "POST")).toBe(false);
    fireEvent.click(within(dialog).getByRole("button", { name: "重新检查连接" }));
    expect(view.navigation.refreshProjects).toHaveBeenCalledTimes(1);
    view.context.connected = true;
    view.rerender(<AutomationWorkspace {...props} />);
    expect((within(dialog).getByLabelText("提示词") as HTMLTextAreaElement).value).toBe("汇总");
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await screen.findByText("已创建自动化任务「周报」")).toBeTruthy();
  });

  it.each([
    ["a delete whose reply was lost finds the automation gone when pressed again", [null, 404], true, null],
    ["a delete answered as not carried out keeps the automation", [200], false, "删除失败，请重试"],
  ] as const)("%s", async (_, answers, gone, told) => {
    const replies: ReadonlyArray<number | null> = answers;
    let sent = 0;
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => {
        if (r.method !== "DELETE") return undefined;
        const answer = replies[sent++];
        if (answer === null) return jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用" } });
        return answer === 404 ? jsonReply(404, { error: { code: "automation_not_found", message: "自动化任务不存在或已被删除。" } }) : jsonReply(200, { id: "auto-1", deleted: false });
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "删除" }));
    const confirm = within(await screen.findByRole("alertdialog")).getByRole("button", { name: "删除" });
    for (let press = 1; press <= replies.length; press++) {
      fireEvent.click(confirm);
      await waitFor(() => expect(sent).toBe(press));
      await waitFor(() => expect((confirm as HTMLButtonElement).disabled).toBe(false));
    }
    if (told) await waitFor(() => expect(view.history().at(-1)).toMatchObject({ message: told, tone: "error" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "每日项目巡检" }) === null).toBe(gone));
    expect(screen.queryByRole("alertdialog") === null).toBe(gone);
  });
  it("marks an unread automation read when its runs are opened", async () => {
    const view = renderScreen(<AutomationWorkspace {...props} />, { respond: service() });
    expect(await screen.findByText("新结果")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "运行记录（1）" }));
    expect(screen.queryByText("新结果")).toBeNull();
    expect(screen.getByText("已完成")).toBeTruthy();
    await waitFor(() => expect(view.requests.some((r) => r.url.endsWith("/auto-1/mark-read"))).toBe(true));
  });

  it("refuses an interval the client would change and sends nothing", async () => {
    const view = renderScreen(<AutomationWorkspace {...props} />, { respond: service() });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "x" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "y" } });
    fireEvent.change(within(dialog).getByLabelText("触发方式"), { target: { value: "interval" } });
    fireEvent.change(within(dialog).getByLabelText("间隔"), { target: { value: "2" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await within(dialog).findByText("间隔须在 5–720 分钟之间。")).toBeTruthy();
    expect(view.requests.some((r) => r.method === "POST")).toBe(false);
  });

  it.each([
    ["立即运行", null, "/run"],
    ["删除", "删除", "/api/v1/automations/auto-1"],
  ])("sends one request for %s clicked twice while it runs", async (button, confirm, target) => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const matches = (r: Recorded) => r.method !== "GET" && new URL(r.url).pathname.endsWith(target);
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: async (request) => {
        if (matches(request)) {
          await held;
          return jsonReply(200, target === "/run" ? { run: { id: "r2", automation_id: "auto-1", status: "queued" } } : { id: "auto-1", deleted: true });
        }
        return service()(request);
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: button }));
    const press = confirm ? within(await screen.findByRole("alertdialog")).getByRole("button", { name: confirm }) : screen.getByRole("button", { name: button });
    if (confirm) fireEvent.click(press);
    fireEvent.click(press);
    await waitFor(() => expect(view.requests.some(matches)).toBe(true));
    release();
    await (confirm
      ? waitFor(() => expect(screen.queryByRole("button", { name: "立即运行" })).toBeNull())
      : screen.findByText("已触发「每日项目巡检」立即运行"));
    expect(view.requests.filter(matches)).toHaveLength(1);
  });

  it("sends one switch change while the first is on its way, however often the switch is pressed", async () => {
    let answer: (reply: Response) => void = () => undefined;
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.url.endsWith("/toggle") ? (new Promise<Response>((resolve) => (answer = resolve)) as unknown as Response) : undefined)),
    });
    const toggle = await screen.findByRole("switch", { name: "启用「每日项目巡检」" });
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    await waitFor(() => expect(view.requests.filter((r) => r.url.endsWith("/toggle"))).toHaveLength(1));
    answer(jsonReply(200, { ...daily, enabled: false }));
    expect(await screen.findByText("已暂停「每日项目巡检」")).toBeTruthy();
    expect(view.requests.filter((r) => r.url.endsWith("/toggle"))).toHaveLength(1);
  });

  // After a create whose reply was lost the form is changed and saved: that create may have landed, so it
  // is sent again as it was (same command id and body) before anything else goes out.
  // A reply without its record (as a repeated command may get) leaves the automation it made to be
  // found in the list read again: a new one of that name and prompt.
  it.each([
    ["it answers: its automation takes the changed form", 200, ["POST first", "PUT auto-2"], "已创建自动化任务「周报」"],
    ["it answers without its record, found in the list: it takes the changed form", "bare", ["POST first", "PUT auto-2"], "已创建自动化任务「周报」"],
    ["it answers without its record, not in the list: the change is not put anywhere", "unlisted", ["POST first"], "已创建自动化任务「周报」，但没有找到它的记录，修改尚未保存。请关闭后在列表中编辑它。"],
    ["it is refused: nothing was made, so the changed form is created", 422, ["POST first", "POST new"], "已创建自动化任务「周报」"],
    ["it is turned away for the key: nothing more is sent", 401, ["POST first"], "密钥无效"],
  ] as const)("settles an unknown create before a changed form is saved: %s", async (_, resent, expected, outcome) => {
    let lost = 2;
    let made = false;
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => {
        if (r.method === "GET" && made && resent === "bare") {
          return jsonReply(200, { items: [daily, { ...daily, id: "auto-2", title: "周报", prompt: "汇总", unread: false }], runs: [] });
        }
        if (r.method !== "POST" || !r.url.endsWith("/api/v1/automations")) return undefined;
        made = true;
        if (lost-- > 0) return jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用" } });
        if ((r.body as { prompt: string }).prompt !== "汇总") return undefined;
        if (typeof resent === "string") return jsonReply(200, { ok: true });
        if (resent !== 200) return jsonReply(resent, { error: { code: "refused", message: resent === 401 ? "密钥无效" : "无效" } });
        return undefined;
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    const writes = () => view.requests.filter((r) => r.method === "POST" || r.method === "PUT");
    const save = async (count: number) => {
      fireEvent.click(within(dialog).getByRole("button", { name: /创建任务|保存修改/ }));
      await waitFor(() => expect(writes()).toHaveLength(count));
    };
    await save(1);
    expect(await within(dialog).findByText("服务暂不可用")).toBeTruthy();
    await save(2);
    await waitFor(() => expect((within(dialog).getByRole("button", { name: "创建任务" }) as HTMLButtonElement).disabled).toBe(false));
    // Connected again, the list is read: it may already show what the lost create made.
    const lists = view.requests.filter((r) => r.method === "GET").length;
    view.context.connected = false;
    view.rerender(<AutomationWorkspace {...props} />);
    view.context.connected = true;
    view.rerender(<AutomationWorkspace {...props} />);
    await waitFor(() => expect(view.requests.filter((r) => r.method === "GET").length).toBeGreaterThan(lists));
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总本周" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await screen.findByText(outcome)).toBeTruthy();
    const [first, again, ...rest] = writes();
    expect(again.body).toEqual(first.body);
    const label = (r: Recorded) =>
      r.method === "PUT" ? `PUT ${new URL(r.url).pathname.split("/").pop()}` : `POST ${JSON.stringify(r.body) === JSON.stringify(first.body) ? "first" : "new"}`;
    expect(rest.map(label)).toEqual(expected);
    expect(rest.at(-1)?.body).toMatchObject({ prompt: expected.length > 1 ? "汇总本周" : "汇总" });
  });
  it("offers to enter the key again in the dialog when a save is refused as unauthorised, keeping the form", async () => {
    renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.method === "POST" ? jsonReply(401, { error: { code: "unauthorized", message: "密钥无效" } }) : undefined)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    fireEvent.change(await within(dialog).findByLabelText("启动密钥"), { target: { value: " new-key " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "更新连接密钥" }));
    expect(getConnectionSnapshot().token).toBe("new-key");
    expect((within(dialog).getByLabelText("提示词") as HTMLTextAreaElement).value).toBe("汇总");
  });
  it.each([
    ["opened again", false],
    ["opened again after the screen was left", true],
  ])("keeps a create whose reply was lost, and its typed form, when the dialog is closed and %s", async (_, leave) => {
    let lost = true;
    const view = renderScreen(<AutomationWorkspace {...props} />, {
      respond: service((r) => (r.method === "POST" && r.url.endsWith("/api/v1/automations") && lost ? ((lost = false), jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用" } })) : undefined)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    let dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "周报" } });
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await within(dialog).findByText("服务暂不可用")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总本周" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    if (leave) {
      view.rerender(<div />);
      view.rerender(<AutomationWorkspace {...props} />);
    }
    fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
    dialog = await screen.findByRole("dialog");
    expect((within(dialog).getByLabelText("提示词") as HTMLTextAreaElement).value).toBe("汇总本周");
    fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
    expect(await screen.findByText("已创建自动化任务「周报」")).toBeTruthy();
    const [first, again, revise, ...rest] = view.requests.filter((r) => r.method === "POST" || r.method === "PUT");
    expect(again.body).toEqual(first.body);
    expect(revise).toMatchObject({ method: "PUT", body: { prompt: "汇总本周" } });
    expect(rest).toEqual([]);
  });
  it("sends a create whose outcome is unknown again under its command id after the screen was left and opened again", async () => {
    let fail = true;
    const respond = service((r) => (r.method === "POST" && r.url.endsWith("/api/v1/automations") && fail ? jsonReply(503, { error: { code: "unavailable", message: "服务暂不可用" } }) : undefined));
    const create = async () => {
      fireEvent.click(await screen.findByRole("button", { name: "新建自动化" }));
      const dialog = await screen.findByRole("dialog");
      fireEvent.change(within(dialog).getByLabelText("任务名称"), { target: { value: "月报" } });
      fireEvent.change(within(dialog).getByLabelText("提示词"), { target: { value: "汇总本月" } });
      fireEvent.click(within(dialog).getByRole("button", { name: "创建任务" }));
      return dialog;
    };
    const creates = (view: { requests: Recorded[] }) => view.requests.filter((r) => r.method === "POST" && r.url.endsWith("/api/v1/automations")).map((r) => r.body);
    const first = renderScreen(<AutomationWorkspace {...props} />, { respond });
    expect(await within(await create()).findByText("服务暂不可用")).toBeTruthy();
    first.unmount();
    fail = false;
    const again = renderScreen(<AutomationWorkspace {...props} />, { respond });
    await create();
    expect(await screen.findByText("已创建自动化任务「月报」")).toBeTruthy();
    expect(creates(again)).toEqual(creates(first));
  });
});
