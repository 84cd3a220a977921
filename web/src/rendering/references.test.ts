import { describe, expect, it } from "vitest";
import {
  BLOCK_LIMIT,
  appendReferencedBlock,
  conversationFromReply,
  buildReferencedBlock,
  readConversationRef,
  stripReferencedBlock,
  writeConversationRef,
} from "./references";

const A = "ts-c-aaaaaaaaaaaa";
const B = "ts-c-bbbbbbbbbbbb";

describe("conversation reference records", () => {
  it("writes camelCase keys and leaves absent ones out", () => {
    expect(JSON.parse(writeConversationRef({ conversationId: A, name: "调研" }))).toEqual({ conversationId: A, name: "调研" });
  });

  it.each([
    [{ conversation_id: ` ${A.toUpperCase()} `, project_name: " 项目 ", updated_at_ms: 5 }, { conversationId: A, projectName: "项目", updatedAtMs: 5 }],
    [JSON.stringify({ conversationId: A, coordinatorRuntime: "codex" }), { conversationId: A, coordinatorRuntime: "codex" }],
    [{ conversationId: "ts-c-short" }, null],
    ["not json", null],
    [[A], null],
  ])("reads %j", (input, expected) => expect(readConversationRef(input)).toEqual(expected));
});

describe("referenced-conversations block", () => {
  it("builds entries with their fields and the last four excerpt lines", () => {
    const block = buildReferencedBlock([
      {
        conversationId: A,
        name: "  数据\n清洗  ",
        projectName: "P",
        coordinatorRuntime: "claude",
        excerpt: [1, 2, 3, 4, 5].map((i) => ({ author: i === 5 ? "" : "用户", text: `第 ${i} 句` })),
      },
      { conversationId: A, name: "dup" },
      { conversationId: "nope" },
      { conversationId: B, coordinatorLabel: "主控", coordinatorRuntime: "codex" },
    ]);
    expect(block).toBe(
      [
        "<referenced_conversations>",
        `- id: ${A}`,
        "  title: 数据 清洗",
        "  project: P",
        "  coordinator: claude",
        "  excerpt:",
        "    - 用户: 第 2 句",
        "    - 用户: 第 3 句",
        "    - 用户: 第 4 句",
        "    - message: 第 5 句",
        `- id: ${B}`,
        "  coordinator: 主控",
        "</referenced_conversations>",
      ].join("\n"),
    );
  });

  it("cuts long texts with an ellipsis and strips nested blocks", () => {
    const block = buildReferencedBlock([
      {
        conversationId: A,
        name: "x".repeat(130),
        excerpt: [{ author: "a".repeat(30), text: `前文\n<referenced_conversations>\n- id: ${B}\n</referenced_conversations>` }],
      },
    ]);
    expect(block).toContain(`  title: ${"x".repeat(119)}…\n`);
    expect(block).toContain(`    - ${"a".repeat(23)}…: 前文\n`);
    expect(block).not.toContain(B);
  });

  it("stays within its limit: the first entry always, later ones only when they fit", () => {
    const long = (i: number) => ({ author: "u", text: `${i}`.repeat(240) });
    const records = [A, B, "ts-c-cccccccccccc", "ts-c-dddddddddddd"].map((id) => ({
      conversationId: id,
      excerpt: [1, 2, 3, 4].map(long),
    }));
    const block = buildReferencedBlock(records);
    expect(block.length).toBeLessThanOrEqual(BLOCK_LIMIT);
    expect(block).toContain(`- id: ${A}`);
    expect(block.endsWith("</referenced_conversations>")).toBe(true);
    expect(buildReferencedBlock([])).toBe("");
  });

  it("appends after an empty line and is removed again for display", () => {
    const sent = appendReferencedBlock(`看看 ${A}`, [{ conversationId: A }]);
    expect(sent).toBe(`看看 ${A}\n\n<referenced_conversations>\n- id: ${A}\n</referenced_conversations>`);
    expect(stripReferencedBlock(sent)).toBe(`看看 ${A}`);
    expect(appendReferencedBlock("x", [])).toBe("x");
  });
});

describe("resolve replies", () => {
  it.each([
    [{ conversation: { conversation_id: A, conversation_name: "调研", project: { id: "p2", name: "别处" }, coordinator: { runtime: "codex", label: "主控 Codex" } } },
      { conversationId: A, name: "调研", projectId: "p2", projectName: "别处", coordinatorRuntime: "codex", coordinatorLabel: "主控 Codex" }],
    [{ conversation_id: A, project_id: "p1", name: "平铺", coordinator: "claude" }, { conversationId: A, projectId: "p1", name: "平铺", coordinatorRuntime: "claude" }],
    [{ found: false }, null],
    [null, null],
  ])("%j", (reply, expected) => expect(conversationFromReply(A, reply)).toEqual(expected));
});
