// Prompt templates: the built-in ones in four categories and the user's own,
// kept in browser storage; inserting one selects its first placeholder.

import { newCommandId } from "../api/commandId";

export const SNIPPETS_KEY = "tessoric:prompt-snippets";
export const CATEGORIES = ["调研与拆解", "代码与复现", "实验与分析", "画图与审查"] as const;
export const CUSTOM_CATEGORY = "自定义";

export interface PromptTemplate {
  id: string;
  title: string;
  category: string;
  body: string;
  createdAt?: string;
}

export const BUILTIN_TEMPLATES: PromptTemplate[] = [
  { id: "builtin-survey", category: "调研与拆解", title: "文献调研", body: "请围绕 {{主题}} 做一次文献调研：列出关键工作、主要方法和尚未解决的问题，并给出出处。" },
  { id: "builtin-split", category: "调研与拆解", title: "拆解研究问题", body: "请把 {{研究问题}} 拆成可以分别验证的子问题，并为每个子问题写出验证方式。" },
  { id: "builtin-reproduce", category: "代码与复现", title: "复现实验", body: "请复现 {{论文或仓库}} 中的 {{实验名称}}，记录环境、命令和与原文结果的差异。" },
  { id: "builtin-fix", category: "代码与复现", title: "定位并修复问题", body: "运行 {{命令}} 时出现 {{现象}}。请定位原因、修复，并补一个能重现它的测试。" },
  { id: "builtin-design", category: "实验与分析", title: "设计对照实验", body: "请为假设 {{假设}} 设计对照实验：变量、指标、样本量和判定标准。" },
  { id: "builtin-analyse", category: "实验与分析", title: "分析实验结果", body: "请分析 {{结果文件}} 中的数据：给出统计摘要、显著性检验和可能的混杂因素。" },
  { id: "builtin-diagram", category: "画图与审查", title: "画流程图", body: "请把 {{流程或系统}} 画成流程图，保存为工作区中的图表文件。" },
  { id: "builtin-review", category: "画图与审查", title: "审查改动", body: "请审查 {{改动范围}}：指出错误、风险和遗漏的测试，按严重程度排序。" },
];

/** A custom template's title: the given one, else the first 24 characters of the body's first line, else "未命名模板". */
export function templateTitle(title: string, body: string): string {
  if (title.trim()) return title.trim();
  const first = body.split("\n").find((line) => line.trim())?.trim() ?? "";
  return first ? first.slice(0, 24) : "未命名模板";
}

export function newTemplate(title: string, body: string, category = CUSTOM_CATEGORY, now = new Date()): PromptTemplate {
  return { id: newCommandId("custom"), title: templateTitle(title, body), category: category || CUSTOM_CATEGORY, body, createdAt: now.toISOString() };
}

/**
 * The text with the template appended after a blank line, and the range of its first
 * "{{placeholder}}" (the whole braces) to select, or the caret at the end.
 */
export function insertTemplate(text: string, body: string): { text: string; selection: [number, number] } {
  const separator = text.trim() ? (text.endsWith("\n\n") ? "" : text.endsWith("\n") ? "\n" : "\n\n") : "";
  const base = text.trim() ? text : "";
  const next = base + separator + body;
  const offset = base.length + separator.length;
  const match = /\{\{[^{}]*\}\}/.exec(body);
  if (!match) return { text: next, selection: [next.length, next.length] };
  return { text: next, selection: [offset + match.index, offset + match.index + match[0].length] };
}

export function parseTemplates(raw: string | null): PromptTemplate[] {
  if (!raw) return [];
  try {
    const parsed = JSON.parse(raw);
    return Array.isArray(parsed)
      ? parsed.filter(
          (t): t is PromptTemplate => !!t && typeof t.id === "string" && typeof t.body === "string" && typeof t.title === "string",
        )
      : [];
  } catch {
    return [];
  }
}

export function loadTemplates(): PromptTemplate[] {
  try {
    return parseTemplates(globalThis.localStorage?.getItem(SNIPPETS_KEY) ?? null);
  } catch {
    return [];
  }
}

export function saveTemplates(templates: PromptTemplate[]): void {
  try {
    globalThis.localStorage?.setItem(SNIPPETS_KEY, JSON.stringify(templates));
  } catch {
    // Storage unavailable: the templates last for this page only.
  }
}
