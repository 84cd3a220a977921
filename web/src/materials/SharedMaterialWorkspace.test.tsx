import { fireEvent, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { jsonReply, textReply, type Recorded, type Responder } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import MaterialDock from "./MaterialDock";
import SharedMaterialWorkspace from "./SharedMaterialWorkspace";
import { pinVersion } from "./dock";
import { draftStore } from "../drafts/draftStore";
import { EXCERPT_MISMATCH } from "./evidence";

const record = "## 结论\n有效\n";
const bytes = String(new TextEncoder().encode(record).byteLength);
const published = (id: string, title: string, length: string) => ({
  publication_id: id,
  source_conversation_id: "c2",
  source_conversation_name: "基线",
  material: { material_id: `m-${id}`, title, version: "1", kind: "markdown", tags: [], content: { byte_length: length } },
});
const items = [published("a", "记录甲", bytes), published("b", "记录乙", bytes), published("big", "大记录", String(3 * 1024 * 1024))];

function respond(request: Recorded) {
  if (request.url.endsWith("/published-materials")) return jsonReply(200, { items });
  if (request.url.includes("/content")) return textReply(200, record);
  if (request.url.endsWith("/material-imports")) return jsonReply(200, { material: {} });
  return jsonReply(404, {});
}

function renderWorkspace(respondWith: Responder = respond, conversationId = "c1") {
  return renderScreen(<SharedMaterialWorkspace projectId="p1" />, { project: { projectId: "p1", conversationId }, respond: respondWith });
}

describe("the shared materials", () => {
  it("imports through the open conversation with a page-made material id, and retries the same body", async () => {
    let fail = true;
    const view = renderWorkspace((request) => {
      if (request.url.endsWith("/material-imports") && fail) return Promise.reject(new TypeError("network"));
      return respond(request);
    });
    fireEvent.click(await view.findByRole("button", { name: "导入到本对话：记录甲 v1" }));
    const retry = await view.findByRole("button", { name: "重试原请求" });
    fail = false;
    fireEvent.click(retry);
    await view.findByText("此版本已导入", { selector: "span" });
    const posts = view.requests.filter((r) => r.url.endsWith("/material-imports"));
    expect(posts).toHaveLength(2);
    expect(posts[0].url).toContain("/projects/p1/conversations/c1/material-imports");
    expect(posts[1].body).toEqual(posts[0].body);
    expect(posts[0].body).toMatchObject({ publication_id: "a", command_id: expect.stringMatching(/^material-import-/), material_id: expect.stringMatching(/^mat-/) });
  });

  it("keeps an uncertain import while its row is filtered away or the comparison replaces the list", async () => {
    let fail = true;
    const view = renderWorkspace((request) => {
      if (request.url.endsWith("/material-imports") && fail) return Promise.reject(new TypeError("network"));
      return respond(request);
    });
    fireEvent.click(await view.findByRole("button", { name: "导入到本对话：记录甲 v1" }));
    await view.findByRole("button", { name: "重试原请求" });
    fireEvent.change(view.getByRole("textbox", { name: "搜索共享资料" }), { target: { value: "记录乙" } });
    expect(view.queryByRole("button", { name: "重试原请求" })).toBeNull();
    fireEvent.change(view.getByRole("textbox", { name: "搜索共享资料" }), { target: { value: "" } });
    for (const name of ["记录甲 v1", "记录乙 v1"]) fireEvent.click(view.getByRole("checkbox", { name: `选择比较：${name}` }));
    fireEvent.click(view.getByRole("button", { name: "比较所选版本" }));
    fireEvent.click(await view.findByRole("button", { name: /返回/ }));
    expect(view.getByRole("button", { name: "导入到本对话：记录甲 v1" }).hasAttribute("disabled")).toBe(true);
    fail = false;
    fireEvent.click(view.getByRole("button", { name: "重试原请求" }));
    await view.findByText("此版本已导入", { selector: "span" });
    const posts = view.requests.filter((r) => r.url.endsWith("/material-imports"));
    expect(posts).toHaveLength(2);
    expect(posts[1].body).toEqual(posts[0].body);
  });

  it("keeps an uncertain import when the view is left and entered again, and retries it with the same body", async () => {
    let fail = true;
    const respondWith: Responder = (request) => {
      if (request.url.endsWith("/material-imports") && fail) return Promise.reject(new TypeError("network"));
      return respond(request);
    };
    const first = renderWorkspace(respondWith);
    fireEvent.click(await first.findByRole("button", { name: "导入到本对话：记录甲 v1" }));
    await first.findByRole("button", { name: "重试原请求" });
    const sent = first.requests.filter((r) => r.url.endsWith("/material-imports"));
    first.unmount();

    const again = renderWorkspace(respondWith);
    await again.findByRole("button", { name: "重试原请求" });
    expect(again.getByRole("button", { name: "导入到本对话：记录甲 v1" }).hasAttribute("disabled")).toBe(true);
    fail = false;
    fireEvent.click(again.getByRole("button", { name: "重试原请求" }));
    await again.findByText("此版本已导入", { selector: "span" });
    const posts = again.requests.filter((r) => r.url.endsWith("/material-imports"));
    expect(posts).toHaveLength(1);
    expect(posts[0].url).toBe(sent[0].url);
    expect(posts[0].body).toEqual(sent[0].body);
  });

  it("leaves an uncertain import to its own conversation: another one imports the version anew", async () => {
    let fail = true;
    const respondWith: Responder = (request) => {
      if (request.url.endsWith("/material-imports") && fail) return Promise.reject(new TypeError("network"));
      return respond(request);
    };
    const first = renderWorkspace(respondWith, "c1");
    fireEvent.click(await first.findByRole("button", { name: "导入到本对话：记录甲 v1" }));
    await first.findByRole("button", { name: "重试原请求" });
    const [lost] = first.requests.filter((r) => r.url.endsWith("/material-imports"));
    first.unmount();

    fail = false;
    const other = renderWorkspace(respondWith, "c2");
    const importHere = await other.findByRole("button", { name: "导入到本对话：记录甲 v1" });
    expect(other.queryByRole("button", { name: "重试原请求" })).toBeNull();
    expect(importHere.hasAttribute("disabled")).toBe(false);
    fireEvent.click(importHere);
    await other.findByText("此版本已导入", { selector: "span" });
    const [ours] = other.requests.filter((r) => r.url.endsWith("/material-imports"));
    expect(ours.url).toContain("/conversations/c2/material-imports");
    expect((ours.body as { command_id: string }).command_id).not.toBe((lost.body as { command_id: string }).command_id);
    other.unmount();

    const back = renderWorkspace(respondWith, "c1");
    fireEvent.click(await back.findByRole("button", { name: "重试原请求" }));
    await back.findByText("此版本已导入", { selector: "span" });
    const [retried] = back.requests.filter((r) => r.url.endsWith("/material-imports"));
    expect(retried.url).toBe(lost.url);
    expect(retried.body).toEqual(lost.body);
  });

  it("refuses a version over 2 MiB without asking for its content and compares the rest", async () => {
    const view = renderWorkspace();
    for (const name of ["记录甲 v1", "记录乙 v1", "大记录 v1"]) fireEvent.click(await view.findByRole("checkbox", { name: `选择比较：${name}` }));
    fireEvent.click(view.getByRole("button", { name: "比较所选版本" }));
    await view.findByText(/此版本超过 2 MiB/);
    await waitFor(() => expect(view.requests.filter((r) => r.url.includes("/content"))).toHaveLength(2));
    expect(view.requests.some((r) => r.url.includes("/published-materials/big/content"))).toBe(false);
    expect(view.queryByRole("button", { name: "重新读取" })).toBeNull();
    // The refused version leaves the conclusion unread rather than equal.
    expect(view.getAllByText("尚未读齐").length).toBeGreaterThan(0);
  });

  it("keeps a failed version's error and reads it again on its own", async () => {
    let failB = true;
    const view = renderWorkspace((request) => (request.url.includes("/b/content") && failB ? jsonReply(404, {}) : respond(request)));
    for (const name of ["记录甲 v1", "记录乙 v1"]) fireEvent.click(await view.findByRole("checkbox", { name: `选择比较：${name}` }));
    fireEvent.click(view.getByRole("button", { name: "比较所选版本" }));
    await view.findByText("这个版本读取失败，请重试。");
    failB = false;
    fireEvent.click(view.getByRole("button", { name: "重新读取" }));
    await waitFor(() => expect(view.getAllByText("记录一致").length).toBe(1));
    expect(view.requests.filter((r) => r.url.includes("/a/content"))).toHaveLength(1);
  });
});

describe("the material dock", () => {
  afterEach(() => pinVersion("p1", "c1", null));

  it("refuses a reply of another version and points to a newer one", async () => {
    pinVersion("p1", "c1", { material_id: "m", version: "2", title: "记录" });
    let wrong = true;
    const view = renderScreen(<MaterialDock projectId="p1" conversationId="c1" visible focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (request) =>
        jsonReply(200, { material_id: "m", version: request.url.includes("version=2") && !wrong ? "2" : "3", change_note: "第二版", tags: [], provenance: { inputs: ["x"] } }),
    });
    await view.findByText("返回的资料与固定版本不一致，请重新读取。");
    wrong = false;
    fireEvent.click(view.getByRole("button", { name: "重新读取固定版本" }));
    await view.findByText("正在阅读 v2，当前已有 v3");
    expect(view.getByText("使用的资料 · 1 份")).toBeTruthy();
    expect(view.requests[0].url).toContain("/projects/p1/conversations/c1/materials/m?version=2");
  });
});

describe("the material dock without a pin", () => {
  afterEach(() => pinVersion("p1", "c1", null));

  it("offers the latest published versions, this conversation's first, and pins the one chosen", async () => {
    const own = { ...published("own", "本对话记录", bytes), source_conversation_id: "c1", source_conversation_name: "本对话" };
    const view = renderScreen(<MaterialDock projectId="p1" conversationId="c1" visible focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />, {
      project: { projectId: "p1", conversationId: "c1" },
      respond: (request) =>
        request.url.endsWith("/published-materials")
          ? jsonReply(200, { items: [...items, own] })
          : jsonReply(200, { material_id: "m-own", version: "1", kind: "markdown", tags: [], provenance: { inputs: [] } }),
    });
    const offered = await view.findByRole("region", { name: "可固定的资料版本" });
    const names = within(offered).getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(names[0]).toBe("固定到资料栏：本对话记录 v1");
    expect(names).toContain("固定到资料栏：记录甲 v1");
    fireEvent.click(within(offered).getByRole("button", { name: "固定到资料栏：本对话记录 v1" }));
    await view.findByRole("region", { name: "固定资料版本" });
    await waitFor(() => expect(view.requests.some((r) => r.url.includes("/materials/m-own?version=1"))).toBe(true));
  });
});

describe("citing lines of the pinned version as evidence", () => {
  const reference = { kind: "text_excerpt", material_id: "m", version: "2", start_line: 2, end_line: 4 };
  let conversation = 0;
  it.each<[string, string, string, number, string, unknown[]]>([
    ["lines 2 to 4 join the conversation's next message", "2", "4", 0, "已引用到草稿", [reference]],
    ["an empty end line reads to the end", "3", "", 0, "已引用到草稿", [reference]],
    ["a range that ends before it starts asks for nothing", "4", "2", 0, "结束行不能小于起始行。", []],
    ["a message that already cites 8 excerpts takes no ninth", "1", "", 8, "每条消息最多引用 8 条资料片段，已为你打开该资料。", Array(8).fill("e")],
  ])("%s", async (_name, start, end, already, told, evidence) => {
    const conversationId = `cite-${++conversation}`;
    const scope = { projectId: "p1", conversationId };
    if (already) draftStore.update(scope, "references", () => ({ evidence: Array(already).fill("e"), resources: [] }));
    pinVersion("p1", conversationId, { material_id: "m", version: "2", title: "记录" });
    const view = renderScreen(<MaterialDock projectId="p1" conversationId={conversationId} visible focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />, {
      project: { projectId: "p1", conversationId },
      respond: (request) =>
        request.url.endsWith("/excerpt")
          ? jsonReply(200, { reference, next_cursor: null })
          : jsonReply(200, { material_id: "m", version: "2", kind: "markdown", tags: [], provenance: { inputs: [] } }),
    });
    const cite = await view.findByRole("region", { name: "标注证据" });
    fireEvent.change(within(cite).getByRole("textbox", { name: "起始行" }), { target: { value: start } });
    fireEvent.change(within(cite).getByRole("textbox", { name: "结束行" }), { target: { value: end } });
    fireEvent.click(within(cite).getByRole("button", { name: "引用为证据" }));
    await within(cite).findByText(told);
    const asked = view.requests.filter((r) => r.url.endsWith("/excerpt"));
    if (told === "已引用到草稿") {
      expect(asked).toHaveLength(1);
      expect(asked[0].url).toContain("/projects/p1/conversations/" + conversationId + "/materials/m/excerpt");
      expect(asked[0].body).toEqual({ version: "2", range: { start_line: Number(start), end_line: end ? Number(end) : null }, cursor: null });
    } else expect(asked).toHaveLength(0);
    expect((draftStore.read(scope, "references") as { evidence: unknown[] }).evidence).toEqual(evidence);
    pinVersion("p1", conversationId, null);
  });

  it("keeps the lines being typed when the dock is hidden and shown again", async () => {
    pinVersion("p1", "cite-shown", { material_id: "m", version: "2", title: "记录" });
    const dock = (visible: boolean) => <MaterialDock projectId="p1" conversationId="cite-shown" visible={visible} focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />;
    const view = renderScreen(dock(true), {
      project: { projectId: "p1", conversationId: "cite-shown" },
      respond: () => jsonReply(200, { material_id: "m", version: "2", kind: "markdown", tags: [], provenance: { inputs: [] } }),
    });
    const cite = await view.findByRole("region", { name: "标注证据" });
    fireEvent.change(within(cite).getByRole("textbox", { name: "起始行" }), { target: { value: "12" } });
    const reads = view.requests.length;
    view.rerender(dock(false));
    view.rerender(dock(true));
    await waitFor(() => expect(view.requests.length).toBeGreaterThan(reads));
    await waitFor(() => expect(view.queryByRole("status")).toBeNull());
    expect((within(view.getByRole("region", { name: "标注证据" })).getByRole("textbox", { name: "起始行" }) as HTMLInputElement).value).toBe("12");
    pinVersion("p1", "cite-shown", null);
  });

  it("refuses a reference the service made of another material or version, and the workbench stays connected", async () => {
    const conversationId = "cite-other";
    const scope = { projectId: "p1", conversationId };
    pinVersion("p1", conversationId, { material_id: "m", version: "2", title: "记录" });
    const view = renderScreen(<MaterialDock projectId="p1" conversationId={conversationId} visible focus={{ name: null, seq: 0 }} quote={() => {}} openLayout={() => {}} />, {
      project: { projectId: "p1", conversationId },
      respond: (request) =>
        request.url.endsWith("/excerpt")
          ? jsonReply(200, { reference: { ...reference, version: "3" }, next_cursor: null })
          : jsonReply(200, { material_id: "m", version: "2", kind: "markdown", tags: [], provenance: { inputs: [] } }),
    });
    const cite = await view.findByRole("region", { name: "标注证据" });
    fireEvent.click(within(cite).getByRole("button", { name: "引用为证据" }));
    await within(cite).findByText(EXCERPT_MISMATCH);
    expect((draftStore.read(scope, "references") as { evidence: unknown[] } | null)?.evidence ?? []).toEqual([]);
    expect(view.onFailure).not.toHaveBeenCalled();
    pinVersion("p1", conversationId, null);
  });
});
