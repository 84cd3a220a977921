import { describe, expect, it } from "vitest";
import { ApiClient } from "../api";
import { jsonReply, recordingTransport, type Recorded } from "../api/testTransport";
import { buildConversationExport, exportJson, exportMarkdown, readConversationExport, type ExportMessage, type ExportTask } from "./conversationExport";

const at = new Date(Date.UTC(2026, 11, 17, 3, 4, 5));
const instances = [
  { id: "lead", label: "Claude Code", runtime: "claude", model: "claude-sonnet" },
  { id: "worker", label: "Codex 执行者", runtime: "codex", model: "gpt-5-codex" },
];
const messages: ExportMessage[] = [
  { author: "user", text: "请对比两组结果\n\n<referenced_conversations>\n- id: ts-c-aaaaaaaaaaaa\n</referenced_conversations>" },
  { author: "tess", instance_id: "lead", text: "好的，先派发对比任务。", state: "interrupted", tool_summary: "2 次工具调用" },
  { author: "executor", kind: "tool", text: "ls data/" },
  { author: "tess", kind: "routing_status", text: "已路由到资源" },
];
const tasks: ExportTask[] = [
  {
    id: "task-1",
    status: "awaiting_review",
    current_revision: { number: 2, requirements: { goal: "对比两组结果" } },
    runs: [{ instance_id: "worker", exit: "succeeded" }],
    submissions: [{ outcome: "completed", summary: "已生成对比表。", artifacts: [{ path: "results/table.csv" }], checks: [{ command: "pytest", status: "passed" }], open_items: ["补充图表"] }],
  },
];

const data = () => buildConversationExport({ title: "实验讨论", projectName: "星图分析", messages, instances, tasks }, at);

describe("conversation export", () => {
  it("keeps the conversation's turns without tool messages, routing notes or the referenced-conversation block", () => {
    const turns = data().turns;
    expect(turns.map((t) => [t.speaker, t.model, t.state, t.toolSummary, t.text])).toEqual([
      ["用户", null, null, null, "请对比两组结果"],
      ["Claude Code", "claude-sonnet", "interrupted", "2 次工具调用", "好的，先派发对比任务。"],
    ]);
  });

  it("writes the JSON form with its schema version, time, title, project, turns and workers", () => {
    const parsed = JSON.parse(exportJson(data()));
    expect(Object.keys(parsed)).toEqual(["schemaVersion", "exportedAt", "title", "projectName", "turns", "workers"]);
    expect(parsed).toMatchObject({ schemaVersion: 1, exportedAt: "2026-12-17T03:04:05.000Z", title: "实验讨论", projectName: "星图分析" });
    expect(parsed.turns).toHaveLength(2);
    expect(parsed.workers).toEqual([
      {
        taskId: "task-1",
        goal: "对比两组结果",
        executor: "Codex 执行者",
        status: "awaiting_review",
        revision: 2,
        exit: "succeeded",
        outcome: "completed",
        summary: "已生成对比表。",
        artifacts: ["results/table.csv"],
        checks: ["pytest（passed）"],
        remaining: ["补充图表"],
      },
    ]);
  });

  it.each([
    ["with tasks", tasks, ["- 任务摘要：1 项", "## 任务与执行摘要", "### 对比两组结果", "- 执行者：Codex 执行者", "- 修订：r2", "- 未完成项：补充图表"]],
    ["without tasks", [], ["- 对话记录：2 条", "### 用户", "### Claude Code · claude-sonnet · interrupted · 2 次工具调用"]],
  ])("writes the Markdown form %s", (_name, given, lines) => {
    const text = exportMarkdown(buildConversationExport({ title: "", projectName: "星图分析", messages, instances, tasks: given as ExportTask[] }, at));
    expect(text.split("\n")[0]).toBe("# 未命名对话");
    for (const line of lines) expect(text.split("\n")).toContain(line);
    if (given.length === 0) expect(text).not.toMatch(/任务摘要|任务与执行摘要/);
  });
});

describe("reading a conversation for export", () => {
  function service(respond: (path: string, request: Recorded) => Response | null) {
    const recorder = recordingTransport((request) => {
      const url = new URL(request.url);
      return respond(url.pathname + url.search, request) ?? jsonReply(404, { error: { code: "not_found", message: "不存在。" } });
    });
    return { recorder, client: new ApiClient("t", recorder.transport, undefined, undefined, "http://127.0.0.1:1") };
  }

  it("opens a conversation the service does not hold open and reads its messages again, with every page", async () => {
    let opened = false;
    const { recorder, client } = service((path) => {
      if (path.endsWith("/conversations/c/open")) {
        opened = true;
        return jsonReply(200, { project_id: "p", conversation_id: "c", version: "3" });
      }
      if (path.includes("/messages")) {
        if (!opened) return jsonReply(409, { error: { code: "conversation_not_open", message: "对话未打开。" } });
        return path.includes("after=m1") ? jsonReply(200, { items: [{ id: "m2", author: "tess", text: "二" }], next_after: null }) : jsonReply(200, { items: [{ id: "m1", author: "user", text: "一" }], next_after: "m1" });
      }
      if (path.endsWith("/instances")) return jsonReply(200, { items: instances });
      if (path.includes("/task-records")) return jsonReply(200, { items: tasks, next_after: null });
      return null;
    });
    const read = await readConversationExport(client, { projectId: "p", conversationId: "c" });
    expect(read.messages.map((m) => m.text)).toEqual(["一", "二"]);
    expect(read.instances).toHaveLength(2);
    expect(read.tasks.map((t) => t.id)).toEqual(["task-1"]);
    expect(recorder.requests.filter((r) => r.url.includes("/open"))).toHaveLength(1);
  });

  it.each([
    ["a project without task records exports without them", 404, "ok"],
    ["a lost connection while reading tasks fails the export", 503, "fails"],
  ])("%s", async (_name, status, outcome) => {
    const { client } = service((path) => {
      if (path.includes("/messages")) return jsonReply(200, { items: [{ author: "user", text: "一" }], next_after: null });
      if (path.endsWith("/instances")) return jsonReply(200, { items: [] });
      if (path.includes("/task-records")) return jsonReply(status, { error: { code: "x", message: "读取失败。" } });
      return null;
    });
    const reading = readConversationExport(client, { projectId: "p", conversationId: "c" });
    if (outcome === "ok") expect((await reading).tasks).toEqual([]);
    else await expect(reading).rejects.toMatchObject({ status });
  });
});
