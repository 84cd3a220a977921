import { describe, expect, it } from "vitest";
import { stripMarkdown, userTextPieces } from "./plainText";

describe("plain copies", () => {
  it.each([
    ["# 标题\n\n**粗** 与 *斜* 与 `code`", "标题\n\n粗 与 斜 与 code"],
    ["- [x] 完成\n- 条目\n> 引用", "完成\n条目\n引用"],
    ["[链接](https://x.test) ![图](a.png)", "链接 图"],
    ["```py\nprint(1)\n```", "print(1)"],
    ["snake_case_name stays", "snake_case_name stays"],
    ["正文\n\n<referenced_conversations>\n- id: ts-c-aaaaaaaaaaaa\n</referenced_conversations>", "正文"],
  ])("%j", (md, plain) => expect(stripMarkdown(md)).toBe(plain));

  it("splits a user message around named conversations", () => {
    const id = "ts-c-aaaaaaaaaaaa";
    expect(userTextPieces(`看 ${id} 吧\n\n<referenced_conversations>\n- id: ${id}\n</referenced_conversations>`)).toEqual([
      { kind: "text", text: "看 " },
      { kind: "conversation", id },
      { kind: "text", text: " 吧" },
    ]);
    expect(userTextPieces("")).toEqual([{ kind: "text", text: "" }]);
  });
});
