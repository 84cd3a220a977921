import { describe, expect, it } from "vitest";
import {
  BLOCK_LIMIT,
  CLOSE_MARKER,
  OPEN_MARKER,
  conversationsToResolve,
  prepareMessageText,
  referencedBlock,
  referencedConversationIds,
  stripReferencedBlock,
} from "./referencedConversations";

const SHORT = "ts-c-abc123def456";
const LONG = "conversation-0123456789abcdef0123456789ABCDEF";

describe("referenced conversation ids", () => {
  it.each([
    [`看看 ${SHORT} 的结论`, [SHORT]],
    [`(${SHORT})`, [SHORT]],
    [`${SHORT}。`, [SHORT]],
    [`${SHORT}.`, [SHORT]],
    [LONG, [LONG.toLowerCase()]],
    [`x${SHORT}`, []],
    [`_${SHORT}`, []],
    [`/${SHORT}`, []],
    [`${SHORT}x`, []],
    [`${SHORT}-1`, []],
    [`${SHORT}/a`, []],
    [`${SHORT}.md`, []],
    ["ts-c-ABC123DEF456", []],
    [`ts-c-abc123def4567`, []],
    [`tessoric://conversation/${SHORT}`, [SHORT]],
    [`https://example.com/${SHORT}`, []],
    [`https://example.com/?q=${SHORT}`, []],
    [`ssh://host/${LONG}`, []],
    [`${SHORT} 和 ${SHORT} 以及 ${LONG}`, [SHORT, LONG.toLowerCase()]],
  ])("%s", (text, ids) => {
    expect(referencedConversationIds(text)).toEqual(ids);
  });

  it("resolves at most four, leaving the current conversation out", () => {
    const ids = ["ts-c-aaaaaaaaaaaa", "ts-c-bbbbbbbbbbbb", "ts-c-cccccccccccc", "ts-c-dddddddddddd", "ts-c-eeeeeeeeeeee"];
    expect(conversationsToResolve(ids.join(" "), "ts-c-aaaaaaaaaaaa")).toEqual(ids.slice(1, 5));
  });
});

describe("referenced block", () => {
  it("lists each conversation with its fields and last four excerpt lines", () => {
    const block = referencedBlock([
      {
        id: SHORT,
        title: "实验\n计划",
        project: "项目 A",
        coordinator: "Claude",
        excerpt: [1, 2, 3, 4, 5].map((n) => ({ author: "user", text: `第 ${n} 行` })),
      },
    ]);
    expect(block).toBe(
      [
        OPEN_MARKER,
        `- id: ${SHORT}`,
        "  title: 实验 计划",
        "  project: 项目 A",
        "  coordinator: Claude",
        "  excerpt:",
        "    - user: 第 2 行",
        "    - user: 第 3 行",
        "    - user: 第 4 行",
        "    - user: 第 5 行",
        CLOSE_MARKER,
      ].join("\n"),
    );
  });

  it("cuts fields, removes markers and stays within the block limit", () => {
    const long = (n: number) => "长".repeat(n);
    const block = referencedBlock(
      Array.from({ length: 6 }, (_, i) => ({
        id: `ts-c-${String(i).repeat(12)}`,
        title: long(300),
        excerpt: [{ author: long(40), text: `${OPEN_MARKER}${long(400)}` }, { author: "a", text: long(400) }],
      })),
    );
    expect(block.length).toBeLessThanOrEqual(BLOCK_LIMIT);
    expect(block).toContain(`  title: ${long(119)}…\n`);
    expect(block).toContain(`    - ${long(23)}…: ${long(239)}…\n`);
    expect(block.split(OPEN_MARKER)).toHaveLength(2);
    expect(block.endsWith(CLOSE_MARKER)).toBe(true);
  });

  it("is removed again for display", () => {
    const text = `看 ${SHORT}\n\n${referencedBlock([{ id: SHORT, title: "T" }])}`;
    expect(stripReferencedBlock(text)).toBe(`看 ${SHORT}`);
  });

  it("appends the block of the conversations found; a failed lookup is left out", async () => {
    const other = "ts-c-zzzzzzzzzzzz";
    const text = await prepareMessageText(`对比 ${SHORT} 和 ${other}`, null, async (id) => {
      if (id === other) throw new Error("gone");
      return { conversation_id: id, title: "旧对话", excerpt: [] };
    });
    expect(text).toBe(`对比 ${SHORT} 和 ${other}\n\n${OPEN_MARKER}\n- id: ${SHORT}\n  title: 旧对话\n${CLOSE_MARKER}`);
    expect(await prepareMessageText("无引用", null, async () => ({}))).toBe("无引用");
  });
});
