import { fireEvent, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import DiagramListPanel from "./DiagramListPanel";
import { parseDrawio } from "./drawioParse";

const NOW = Date.now();
const ITEMS = [
  { path: "diagrams/system-architecture.drawio", byte_length: 900, modified_ms: NOW - 5 * 60_000, etag: '"e-arch"', page_count: 1, pages: [{ node_count: 4, edge_count: 2 }] },
  { path: "notes/ideas.drawio.xml", byte_length: 300, modified_ms: NOW - 2 * 3_600_000, etag: '"e-ideas"', page_count: 2, pages: [{ node_count: 2, edge_count: 1 }, { node_count: 1, edge_count: 0 }] },
];

function panel(respond: (r: Recorded) => Response | Promise<Response> | undefined = () => undefined) {
  const view = renderScreen(
    <DiagramListPanel projectId="p1" conversationId="c1" visible focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />,
    {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (r) => respond(r) ?? (r.method === "GET" && new URL(r.url).pathname.endsWith("/diagrams") ? jsonReply(200, { items: ITEMS }) : jsonReply(200, {})),
    },
  );
  const sent = (method: string, suffix: string) => view.requests.filter((r) => r.method === method && new URL(r.url).pathname.endsWith(suffix));
  return { view, sent };
}

type Operation = "rename" | "delete";

/** Renaming system-architecture.drawio to 总体架构 and deleting it, as a user does. */
function operations(view: ReturnType<typeof panel>["view"]) {
  const rename = async () => {
    fireEvent.click(await view.findByRole("button", { name: "重命名 system-architecture.drawio" }));
    const input = view.getByRole("textbox", { name: "system-architecture.drawio 的新名称" });
    fireEvent.change(input, { target: { value: "总体架构" } });
    fireEvent.keyDown(input, { key: "Enter" });
  };
  const remove = async () => {
    fireEvent.click(await view.findByRole("button", { name: "删除 system-architecture.drawio" }));
    fireEvent.click(within(view.getByRole("alertdialog")).getByRole("button", { name: "删除" }));
  };
  return { press: (operation: Operation) => (operation === "rename" ? rename() : remove()) };
}

/** The operation whose answer is lost: pressed, its failure shown, a rename's editor closed again. */
async function loseFirst(view: ReturnType<typeof panel>["view"], operation: Operation) {
  await operations(view).press(operation);
  if (operation === "rename") {
    await waitFor(() => expect(view.getByRole("alert").textContent).toContain("重命名失败，请重试。"));
    fireEvent.click(view.getByRole("button", { name: "取消重命名" }));
  } else expect(await view.findByText("删除失败，请重试。")).toBeTruthy();
}

describe("the diagram list", () => {
  it("lists diagrams with counts and times, and filters by name or path", async () => {
    const { view } = panel();
    const list = await view.findByRole("list", { name: "项目图表" });
    expect(within(list).getByText("system-architecture.drawio")).toBeTruthy();
    expect(within(list).getByText("5 分钟前")).toBeTruthy();
    expect(within(list).getByText("2 页")).toBeTruthy();
    expect(within(list).getByText("4 节点")).toBeTruthy();
    fireEvent.change(view.getByRole("searchbox", { name: "筛选图表" }), { target: { value: "notes/" } });
    expect(within(list).queryByText("system-architecture.drawio")).toBeNull();
    expect(within(list).getByText("ideas.drawio.xml")).toBeTruthy();
  });

  it("says when the list cannot be read and hands a lost connection to the workbench", async () => {
    const { view } = panel((r) => (r.method === "GET" ? jsonReply(503, {}) : undefined));
    expect(await view.findByText("读取项目图表列表失败。")).toBeTruthy();
    expect(view.onFailure).toHaveBeenCalled();
  });

  it("renames with the ETag it read; Enter confirms; a stale ETag is refused in place and the list read again", async () => {
    let stale = false;
    const { view, sent } = panel((r) =>
      r.url.endsWith("/diagrams/rename") ? (stale ? jsonReply(412, { error: { code: "etag_mismatch", message: "图表已在其他地方修改。" } }) : jsonReply(200, {})) : undefined,
    );
    fireEvent.click(await view.findByRole("button", { name: "重命名 system-architecture.drawio" }));
    const input = view.getByRole("textbox", { name: "system-architecture.drawio 的新名称" });
    fireEvent.change(input, { target: { value: "ideas.drawio.xml" } });
    fireEvent.change(input, { target: { value: "总体架构" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(sent("POST", "/rename")).toHaveLength(1));
    expect(sent("POST", "/rename")[0].body).toEqual({ path: "diagrams/system-architecture.drawio", new_path: "diagrams/总体架构.drawio", expected_etag: '"e-arch"' });
    expect(await view.findByText("已重命名为 总体架构.drawio")).toBeTruthy();

    stale = true;
    const lists = sent("GET", "/diagrams").length;
    fireEvent.click(await view.findByRole("button", { name: "重命名 ideas.drawio.xml" }));
    const again = view.getByRole("textbox", { name: "ideas.drawio.xml 的新名称" });
    fireEvent.change(again, { target: { value: "system-architecture.drawio" } });
    fireEvent.keyDown(again, { key: "Enter" });
    // A name already in the folder would be refused before any request; this one is in another folder.
    await waitFor(() => expect(view.getByRole("alert").textContent).toContain("重命名失败，请重试。"));
    expect(view.getByRole("alert").textContent).toContain("图表已在其他地方修改。");
    await waitFor(() => expect(sent("GET", "/diagrams").length).toBeGreaterThan(lists));
    expect(view.onFailure).not.toHaveBeenCalled();
    fireEvent.keyDown(view.getByRole("textbox", { name: "ideas.drawio.xml 的新名称" }), { key: "Escape" });
    expect(view.queryByRole("textbox", { name: "ideas.drawio.xml 的新名称" })).toBeNull();
  });

  it("refuses a rename onto an existing file before sending anything", async () => {
    const { view, sent } = panel((r) => (r.method === "GET" ? jsonReply(200, { items: [...ITEMS, { ...ITEMS[0], path: "diagrams/old.drawio", etag: '"e-old"' }] }) : undefined));
    fireEvent.click(await view.findByRole("button", { name: "重命名 old.drawio" }));
    const input = view.getByRole("textbox", { name: "old.drawio 的新名称" });
    fireEvent.change(input, { target: { value: "system-architecture" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(await view.findByText("已存在同名文件「diagrams/system-architecture.drawio」，请换一个名称。")).toBeTruthy();
    expect(sent("POST", "/rename")).toHaveLength(0);
  });

  it("deletes after confirmation with If-Match, and hides delete and rename once the service says it has no such operation", async () => {
    let supported = true;
    const { view, sent } = panel((r) =>
      r.method === "DELETE" ? (supported ? jsonReply(200, {}) : jsonReply(405, { error: { code: "method_not_allowed", message: "不支持" } })) : undefined,
    );
    fireEvent.click(await view.findByRole("button", { name: "删除 ideas.drawio.xml" }));
    fireEvent.click(within(view.getByRole("alertdialog")).getByRole("button", { name: "删除" }));
    await waitFor(() => expect(sent("DELETE", "/diagrams/content")).toHaveLength(1));
    expect(sent("DELETE", "/diagrams/content")[0].headers["if-match"]).toBe('"e-ideas"');
    expect(await view.findByText("已删除图表 ideas.drawio.xml")).toBeTruthy();

    supported = false;
    fireEvent.click(view.getByRole("button", { name: "删除 system-architecture.drawio" }));
    fireEvent.click(within(view.getByRole("alertdialog")).getByRole("button", { name: "删除" }));
    expect(await view.findByText("删除失败，请重试。")).toBeTruthy();
    await waitFor(() => expect(view.queryByRole("button", { name: "删除 system-architecture.drawio" })).toBeNull());
    expect(view.getByRole("button", { name: "重命名 system-architecture.drawio" })).toBeTruthy();
  });

  // Carried out, then the answer lost, and settled by the user's retry or a list read; or
  // repeated by the network on its way, the repeat refused.
  it.each([
    { action: "rename", settle: "retry" },
    { action: "rename", settle: "list" },
    { action: "rename", settle: "network" },
    { action: "delete", settle: "retry" },
    { action: "delete", settle: "list" },
    { action: "delete", settle: "network" },
  ] as const)("a $action carried out settles as done when its $settle finds it done", async ({ action, settle }) => {
    let items = ITEMS;
    let sends = 0;
    const { view, sent } = panel((r) => {
      const path = new URL(r.url).pathname;
      if (r.method === "GET" && path.endsWith("/diagrams")) return jsonReply(200, { items });
      if (!(action === "rename" ? path.endsWith("/diagrams/rename") : r.method === "DELETE")) return undefined;
      sends += 1;
      const notFound = jsonReply(404, { error: { code: "diagram_not_found", message: "图表文件不存在。" } });
      if (sends > 1) return notFound;
      items = action === "rename" ? [{ ...ITEMS[0], path: "diagrams/总体架构.drawio" }, ITEMS[1]] : [ITEMS[0]];
      return settle === "network" ? notFound : Promise.reject(new TypeError("network"));
    });
    const requests = () => (action === "rename" ? sent("POST", "/rename") : sent("DELETE", "/diagrams/content"));
    let again: () => void;
    if (action === "rename") {
      fireEvent.click(await view.findByRole("button", { name: "重命名 system-architecture.drawio" }));
      const input = view.getByRole("textbox", { name: "system-architecture.drawio 的新名称" });
      fireEvent.change(input, { target: { value: "总体架构" } });
      fireEvent.keyDown(input, { key: "Enter" });
      if (settle !== "network") await waitFor(() => expect(view.getByRole("alert").textContent).toContain("重命名失败，请重试。"));
      again = () => fireEvent.keyDown(input, { key: "Enter" });
    } else {
      const remove = () => {
        fireEvent.click(view.getByRole("button", { name: "删除 ideas.drawio.xml" }));
        fireEvent.click(within(view.getByRole("alertdialog")).getByRole("button", { name: "删除" }));
      };
      await view.findByRole("button", { name: "删除 ideas.drawio.xml" });
      remove();
      if (settle !== "network") expect(await view.findByText("删除失败，请重试。")).toBeTruthy();
      again = remove;
    }
    if (settle === "retry") again();
    else if (settle === "list") fireEvent.click(view.getByRole("button", { name: "刷新图表列表" }));
    expect(await view.findByText(action === "rename" ? "已重命名为 总体架构.drawio" : "已删除图表 ideas.drawio.xml")).toBeTruthy();
    expect(view.queryByText(/重命名失败|删除失败/)).toBeNull();
    expect(view.queryByRole("textbox", { name: /的新名称$/ })).toBeNull();
    const bodies = requests().map((r) => JSON.stringify([r.body, r.headers["if-match"]]));
    expect(bodies).toHaveLength(settle === "retry" ? 2 : 1);
    expect(view.onFailure).toHaveBeenCalledTimes(settle === "network" ? 0 : 1);
    expect(new Set(bodies).size).toBe(1);
  });

  // The first one's answer lost after it was carried out; the second on the same file must not be
  // sent against the old path, nor told as done when the file is gone because of the first.
  it.each([
    { first: "rename", then: "delete", told: "已重命名为 总体架构.drawio", notTold: "已删除图表 system-architecture.drawio" },
    { first: "delete", then: "rename", told: "已删除图表 system-architecture.drawio", notTold: "已重命名为 总体架构.drawio" },
  ] as const)("a $then after a $first of unknown outcome on the same file settles the $first first", async ({ first, then, told, notTold }) => {
    let items = ITEMS;
    const notFound = jsonReply(404, { error: { code: "diagram_not_found", message: "图表文件不存在。" } });
    const { view, sent } = panel((r) => {
      const path = new URL(r.url).pathname;
      if (r.method === "GET" && path.endsWith("/diagrams")) return jsonReply(200, { items });
      const kind = path.endsWith("/diagrams/rename") ? "rename" : r.method === "DELETE" ? "delete" : null;
      if (kind === null) return undefined;
      if (kind !== first || items !== ITEMS) return notFound;
      items = first === "rename" ? [{ ...ITEMS[0], path: "diagrams/总体架构.drawio" }, ITEMS[1]] : [ITEMS[1]];
      return Promise.reject(new TypeError("network"));
    });
    const { press } = operations(view);
    await loseFirst(view, first);
    await press(then);
    expect(await view.findByText(told)).toBeTruthy();
    expect(view.queryByText(notTold)).toBeNull();
    expect(view.queryByText(/重命名失败|删除失败/)).toBeNull();
    expect(then === "rename" ? sent("POST", "/rename") : sent("DELETE", "/diagrams/content")).toHaveLength(0);
  });

  // The other operation's answer was lost before it was carried out; the list read that settles it
  // is replaced by a later read (the panel shown again, an event): the press still goes out. When
  // that read fails, the press is not sent and the user is told so.
  it.each([
    { first: "delete", then: "rename", read: "replaced", told: "已重命名为 总体架构.drawio" },
    { first: "rename", then: "delete", read: "replaced", told: "已删除图表 system-architecture.drawio" },
    { first: "delete", then: "rename", read: "failed", told: "图表列表没有读到，无法确认这个文件上一次操作的结果；这次操作没有发送，请重试。" },
    { first: "rename", then: "delete", read: "failed", told: "图表列表没有读到，无法确认这个文件上一次操作的结果；这次操作没有发送，请重试。" },
  ] as const)("a $then waiting on a list read that is $read", async ({ first, then, read, told }) => {
    let holdList = false;
    let release: (reply: Response) => void = () => undefined;
    const { view, sent } = panel((r) => {
      const path = new URL(r.url).pathname;
      if (r.method === "GET" && path.endsWith("/diagrams") && holdList) {
        holdList = false;
        if (read === "failed") return jsonReply(503, {});
        return new Promise<Response>((resolve) => (release = resolve));
      }
      const kind = path.endsWith("/diagrams/rename") ? "rename" : r.method === "DELETE" ? "delete" : null;
      return kind === first ? Promise.reject(new TypeError("network")) : undefined;
    });
    const { press } = operations(view);
    await loseFirst(view, first);
    const lists = sent("GET", "/diagrams").length;
    holdList = true;
    await press(then);
    await waitFor(() => expect(sent("GET", "/diagrams")).toHaveLength(lists + 1));
    const sends = () => (then === "rename" ? sent("POST", "/rename") : sent("DELETE", "/diagrams/content"));
    if (read === "failed") {
      expect(await view.findByText(told)).toBeTruthy();
      return expect(sends()).toHaveLength(0);
    }
    const shown = (visible: boolean) => (
      <DiagramListPanel projectId="p1" conversationId="c1" visible={visible} focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />
    );
    view.rerender(shown(false));
    view.rerender(shown(true));
    await waitFor(() => expect(sent("GET", "/diagrams")).toHaveLength(lists + 2));
    release(jsonReply(200, { items: ITEMS }));
    expect(await view.findByText(told)).toBeTruthy();
    expect(sends()).toHaveLength(1);
  });

  it("keeps the unknown outcomes of two files apart: one list read settles both", async () => {
    let items = ITEMS;
    const { view } = panel((r) => {
      const path = new URL(r.url).pathname;
      if (r.method === "GET" && path.endsWith("/diagrams")) return jsonReply(200, { items });
      if (path.endsWith("/diagrams/rename")) items = [{ ...ITEMS[0], path: "diagrams/总体架构.drawio" }, ...items.slice(1)];
      else if (r.method === "DELETE") items = items.filter((e) => e.path !== ITEMS[1].path);
      else return undefined;
      return Promise.reject(new TypeError("network"));
    });
    fireEvent.click(await view.findByRole("button", { name: "重命名 system-architecture.drawio" }));
    const input = view.getByRole("textbox", { name: "system-architecture.drawio 的新名称" });
    fireEvent.change(input, { target: { value: "总体架构" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(view.getByRole("alert").textContent).toContain("重命名失败，请重试。"));
    fireEvent.click(view.getByRole("button", { name: "删除 ideas.drawio.xml" }));
    fireEvent.click(within(view.getByRole("alertdialog")).getByRole("button", { name: "删除" }));
    expect(await view.findByText("删除失败，请重试。")).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "刷新图表列表" }));
    expect(await view.findByText("已重命名为 总体架构.drawio")).toBeTruthy();
    expect(view.getByText("已删除图表 ideas.drawio.xml")).toBeTruthy();
  });

  it("creates from a template at its default path, refuses bad and taken paths, and opens the new file", async () => {
    let written = "";
    const { view, sent } = panel((r) => {
      if (r.method === "PUT") written = (r.body as { xml: string }).xml;
      if (r.method === "GET" && r.url.includes("/diagrams/content")) return jsonReply(200, { path: "flows/排序.drawio", xml: written, etag: '"n"' });
      return undefined;
    });
    fireEvent.click(await view.findByRole("button", { name: "新建图表" }));
    const dialog = view.getByRole("dialog");
    const path = within(dialog).getByRole("textbox", { name: "文件路径" }) as HTMLInputElement;
    expect(path.value).toBe("diagrams/system-architecture.drawio");
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(await within(dialog).findByText("已存在同名文件「diagrams/system-architecture.drawio」，请换一个文件名。")).toBeTruthy();
    fireEvent.change(within(dialog).getByRole("combobox", { name: "模板" }), { target: { value: "flowchart" } });
    // An untouched path follows the template.
    expect(path.value).toBe("diagrams/algorithm-flowchart.drawio");
    fireEvent.change(path, { target: { value: "a/../b" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(await within(dialog).findByText('路径不能包含 ".." 或非法文件名字符。')).toBeTruthy();
    fireEvent.change(path, { target: { value: " \\flows\\排序 " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    await waitFor(() => expect(sent("PUT", "/diagrams/content")).toHaveLength(1));
    const body = sent("PUT", "/diagrams/content")[0].body as { path: string; xml: string; must_not_exist: boolean; expected_etag: null };
    expect(body).toMatchObject({ path: "flows/排序.drawio", must_not_exist: true, expected_etag: null });
    const read = await parseDrawio(body.xml);
    expect(read.ok && read.document.pages[0].name).toBe("算法流程图");
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    const editor = await view.findByRole("region", { name: "图表 flows/排序.drawio" });
    const first = read.ok ? read.document.pages[0].nodes[0].label : "";
    expect(await within(editor).findByRole("button", { name: `节点 ${first}` })).toBeTruthy();
  });

  it("a first create refused as existing opens the file when it is the very one it sent", async () => {
    let written = "";
    const { view, sent } = panel((r) => {
      if (r.method === "PUT") {
        // The network repeated the create: the first was written, the repeat refused.
        written = (r.body as { xml: string }).xml;
        return jsonReply(409, { error: { code: "diagram_exists", message: "exists" } });
      }
      if (r.method === "GET" && r.url.includes("/diagrams/content")) return jsonReply(200, { path: "diagrams/x.drawio", xml: written, etag: '"n"' });
      return undefined;
    });
    fireEvent.click(await view.findByRole("button", { name: "新建图表" }));
    const dialog = view.getByRole("dialog");
    fireEvent.change(within(dialog).getByRole("textbox", { name: "文件路径" }), { target: { value: "diagrams/x" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(await view.findByRole("region", { name: "图表 diagrams/x.drawio" })).toBeTruthy();
    expect(sent("PUT", "/diagrams/content")).toHaveLength(1);
  });

  it("after a create whose answer was lost, a retry that finds the very file it sent counts as created", async () => {
    let puts = 0;
    let written = "";
    const { view, sent } = panel((r) => {
      if (r.method === "PUT") {
        puts += 1;
        written = (r.body as { xml: string }).xml;
        return puts === 1 ? Promise.reject(new TypeError("network")) : jsonReply(409, { error: { code: "diagram_exists", message: "exists" } });
      }
      if (r.method === "GET" && r.url.includes("/diagrams/content")) return jsonReply(200, { path: "diagrams/x.drawio", xml: written, etag: '"n"' });
      return undefined;
    });
    fireEvent.click(await view.findByRole("button", { name: "新建图表" }));
    const dialog = view.getByRole("dialog");
    fireEvent.change(within(dialog).getByRole("textbox", { name: "文件路径" }), { target: { value: "diagrams/x" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(await within(dialog).findByText("创建图表失败，请重试。")).toBeTruthy();
    expect(view.onFailure).toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    await waitFor(() => expect(view.queryByRole("dialog")).toBeNull());
    const puts2 = sent("PUT", "/diagrams/content");
    expect(puts2).toHaveLength(2);
    expect(puts2[1].body).toEqual(puts2[0].body);
  });
});
