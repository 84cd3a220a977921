// A conversation's export: its turns (without tool messages and routing
// notes) and a summary of the project's tasks and their executors, written
// as Markdown or as JSON.

import { type ApiClient, ApiError } from "../api";
import { stripReferencedBlock } from "../conversation/referencedConversations";
import { narrowedClient } from "./narrow";

export interface ExportMessage {
  author?: string;
  role?: string;
  kind?: string;
  text?: string;
  model?: string | null;
  instance_id?: string | null;
  created_at?: string;
  created_at_ms?: string | number;
  state?: string;
  tool_summary?: string;
  [key: string]: unknown;
}

export interface ExportInstance {
  id: string;
  label?: string;
  runtime?: string;
  model?: string | null;
}

export interface ExportTask {
  id: string;
  status?: string;
  current_revision?: { number?: number; requirements?: { goal?: string } };
  runs?: Array<{ instance_id?: string | null; exit?: string | null; [key: string]: unknown }>;
  submissions?: Array<Record<string, unknown>>;
  [key: string]: unknown;
}

export interface ExportTurn {
  speaker: string;
  model: string | null;
  time: string | null;
  state: string | null;
  toolSummary: string | null;
  text: string;
}

export interface ExportWorker {
  taskId: string;
  goal: string;
  executor: string | null;
  status: string | null;
  revision: number | null;
  exit: string | null;
  outcome: string | null;
  summary: string | null;
  artifacts: string[];
  checks: string[];
  remaining: string[];
}

export interface ConversationExport {
  schemaVersion: 1;
  exportedAt: string;
  title: string;
  projectName: string;
  turns: ExportTurn[];
  workers: ExportWorker[];
}

const AUTHOR_LABEL: Record<string, string> = { user: "用户", tess: "主控", coordinator: "主控", executor: "执行者", system: "Tess", assistant: "Agent" };

function isDropped(message: ExportMessage): boolean {
  return message.role === "tool" || message.kind === "tool" || message.author === "tool" || message.kind === "routing_status" || message.kind === "resource_routing";
}

function text(value: unknown): string | null {
  return typeof value === "string" && value.trim() ? value.trim() : null;
}

function messageTime(message: ExportMessage): string | null {
  const ms = Number(message.created_at_ms);
  if (message.created_at_ms !== undefined && Number.isFinite(ms) && ms > 0) return new Date(ms).toLocaleString("zh-CN");
  return text(message.created_at);
}

/** Texts of a list that may hold strings or records naming one (`path`, `name`, `title`, `summary`, `command`, `text`). */
function texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((item) => {
      if (typeof item === "string") return item.trim();
      if (!item || typeof item !== "object") return "";
      const record = item as Record<string, unknown>;
      const named = ["path", "name", "title", "summary", "command", "text"].map((key) => text(record[key])).find(Boolean) ?? "";
      const status = text(record.status) ?? text(record.result);
      return named && status ? `${named}（${status}）` : named;
    })
    .filter(Boolean);
}

function worker(task: ExportTask, instances: Map<string, ExportInstance>): ExportWorker {
  const runs = Array.isArray(task.runs) ? task.runs : [];
  const run = runs.length ? runs[runs.length - 1] : null;
  const submissions = Array.isArray(task.submissions) ? task.submissions : [];
  const submission = submissions.length ? submissions[submissions.length - 1] : null;
  const instance = run?.instance_id ? instances.get(run.instance_id) : undefined;
  const revision = task.current_revision?.number;
  return {
    taskId: task.id,
    goal: text(task.current_revision?.requirements?.goal) ?? task.id,
    executor: instance?.label ?? instance?.runtime ?? run?.instance_id ?? null,
    status: text(task.status),
    revision: typeof revision === "number" ? revision : null,
    exit: text(run?.exit),
    outcome: text(submission?.outcome),
    summary: text(submission?.summary),
    artifacts: texts(submission?.artifacts ?? submission?.artifact_refs),
    checks: texts(submission?.checks),
    remaining: texts(submission?.open_items ?? submission?.remaining_work),
  };
}

export function buildConversationExport(
  input: { title: string; projectName: string; messages: ExportMessage[]; instances: ExportInstance[]; tasks: ExportTask[] },
  at: Date,
): ConversationExport {
  const instances = new Map(input.instances.filter((i) => i && typeof i.id === "string").map((i) => [i.id, i]));
  const turns = input.messages.filter((m) => m && !isDropped(m)).map((message): ExportTurn => {
    const instance = message.instance_id ? instances.get(message.instance_id) : undefined;
    const author = message.author ?? message.role ?? "";
    return {
      speaker: (author !== "user" ? instance?.label : undefined) ?? AUTHOR_LABEL[author] ?? (author || "消息"),
      model: text(message.model) ?? text(instance?.model) ?? null,
      time: messageTime(message),
      state: message.state && message.state !== "completed" ? message.state : null,
      toolSummary: text(message.tool_summary),
      text: stripReferencedBlock(message.text ?? ""),
    };
  });
  return {
    schemaVersion: 1,
    exportedAt: at.toISOString(),
    title: input.title,
    projectName: input.projectName,
    turns,
    workers: input.tasks.filter((t) => t && typeof t.id === "string").map((t) => worker(t, instances)),
  };
}

export function exportMarkdown(data: ConversationExport): string {
  const lines = [
    `# ${data.title || "未命名对话"}`,
    "",
    `- 项目：${data.projectName}`,
    `- 导出时间：${new Date(data.exportedAt).toLocaleString("zh-CN")}`,
    `- 对话记录：${data.turns.length} 条`,
  ];
  if (data.workers.length) lines.push(`- 任务摘要：${data.workers.length} 项`);
  lines.push("", "## 对话记录", "");
  for (const turn of data.turns) {
    const meta = [turn.speaker, turn.model, turn.time, turn.state, turn.toolSummary].filter(Boolean).join(" · ");
    lines.push(`### ${meta}`, "", turn.text, "");
  }
  if (data.workers.length) {
    lines.push("## 任务与执行摘要", "");
    for (const w of data.workers) {
      lines.push(`### ${w.goal}`, "");
      const facts: Array<[string, string | null]> = [
        ["执行者", w.executor],
        ["状态", w.status],
        ["修订", w.revision === null ? null : `r${w.revision}`],
        ["退出", w.exit],
        ["提交结果", w.outcome],
        ["摘要", w.summary],
        ["产物", w.artifacts.join("；") || null],
        ["检查", w.checks.join("；") || null],
        ["未完成项", w.remaining.join("；") || null],
      ];
      for (const [label, value] of facts) if (value) lines.push(`- ${label}：${value}`);
      lines.push("");
    }
  }
  return lines.join("\n");
}

export function exportJson(data: ConversationExport): string {
  return `${JSON.stringify(data, null, 2)}\n`;
}

const REOPEN_STATUSES = new Set([400, 404, 409]);
const isMissing = (error: unknown) => error instanceof ApiError && error.status === 404;

/**
 * Everything an export needs: the conversation's messages (at most 20 pages; a conversation
 * the service does not hold open is opened once and the read repeated), the project's agent
 * instances and its tasks. A project without instances or task records exports without them.
 */
export async function readConversationExport(
  serviceClient: ApiClient,
  ref: { projectId: string; conversationId: string },
): Promise<{ messages: ExportMessage[]; instances: ExportInstance[]; tasks: ExportTask[] }> {
  const client = narrowedClient(serviceClient, ref.projectId, ref.conversationId);
  const readMessages = async () => {
    const messages: ExportMessage[] = [];
    let after: string | undefined;
    for (let page = 0; page < 20; page++) {
      const reply = (await client.messages(ref.projectId, after)) as { items?: ExportMessage[]; next_after?: string | null };
      messages.push(...(Array.isArray(reply.items) ? reply.items : []));
      if (!reply.next_after) break;
      after = reply.next_after;
    }
    return messages;
  };
  let messages: ExportMessage[];
  try {
    messages = await readMessages();
  } catch (error) {
    if (!(error instanceof ApiError) || !REOPEN_STATUSES.has(error.status)) throw error;
    await serviceClient.openConversation(ref.projectId, ref.conversationId);
    messages = await readMessages();
  }
  const instances = await client.instances(ref.projectId).then(
    (reply) => ((reply as { items?: unknown }).items as ExportInstance[] | undefined) ?? [],
    (error) => {
      if (isMissing(error)) return [];
      throw error;
    },
  );
  const tasks: ExportTask[] = [];
  try {
    let after: string | undefined;
    for (let page = 0; page < 20; page++) {
      const reply = (await client.tasks(after)) as { items?: ExportTask[]; next_after?: string | null };
      tasks.push(...(Array.isArray(reply.items) ? reply.items : []));
      if (!reply.next_after) break;
      after = reply.next_after;
    }
  } catch (error) {
    if (!isMissing(error)) throw error;
  }
  return { messages, instances: Array.isArray(instances) ? instances : [], tasks };
}
