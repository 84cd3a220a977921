import { describe, expect, it } from "vitest";
import { deriveTitle, isDefaultConversationName } from "./autoTitle";

describe("default conversation names", () => {
  it.each([
    ["新对话", true],
    ["新对话 2", true],
    ["主要对话", true],
    ["New conversation", true],
    ["new CHAT 12", true],
    ["Primary conversation", true],
    ["实验记录", false],
    ["New conversations", false],
  ])("%s", (name, expected) => {
    expect(isDefaultConversationName(name)).toBe(expected);
  });
});

describe("derived titles", () => {
  it.each([
    ["greeting, request and one short sentence", "你好，请帮我整理一下实验数据。", "整理一下实验数据"],
    ["greeting with a particle", "您好呀！帮我画一张流程图", "画一张流程图"],
    ["only a greeting is not stripped to nothing", "你好", "你好"],
    ["English openers capitalise", "hi, could you please summarize the paper", "Summarize the paper"],
    ["first sentence only", "Fix the build. Then run tests", "Fix the build"],
    ["a dot inside a word does not end the sentence", "读取 config.json 文件", "读取 config.json 文件"],
    ["Markdown markers go", "## **重构** `parser` 模块", "重构 parser 模块"],
    ["leading mentions go", "@Claude @Codex 对比两种方案", "对比两种方案"],
    ["code blocks are dropped", "```\ncode\n```\n分析结果", "分析结果"],
    ["links and images keep their text", "看 [这篇论文](https://x.y) ![图](a.png)", "看 这篇论文 图"],
    ["a long title uses its first clause", "整理所有实验的原始数据文件，然后按照日期重新命名并生成一份总结报告", "整理所有实验的原始数据文件"],
    [
      "a long title without a clause is cut with an ellipsis",
      "请把这份非常非常长而且没有任何逗号的需求描述改写成一个可以执行的计划并发给团队",
      "把这份非常非常长而且没有任何逗号的需求描述改写成…",
    ],
    ["English cut backs up to a word", "Investigate the intermittent failures of integration", "Investigate the…"],
    ["too short", "？", null],
  ])("%s", (_name, message, title) => {
    expect(deriveTitle(message)).toBe(title);
  });
});
