import { describe, expect, it } from "vitest";
import {
  contractKind,
  findReferences,
  parseContractUrl,
  parseConversationUrl,
  referencedConversationIds,
  shortContractId,
  shortConversationId,
  statusLabel,
  wholeReference,
} from "./identifiers";
import { classifyLink, parseFileReference, transformUrl } from "./links";

const CONV = "ts-c-abcdef123456";
const LONG_CONV = `conversation-${"0123456789abcdef".repeat(2)}`;

describe("contract identifiers", () => {
  it.each([
    ["task-turn-abc", "task"],
    ["task-call-turn-a1_", "task"],
    ["TASK-Review-x9z", "task"],
    ["task-0123456789ab", "task"],
    ["task-0123456789abcdef-step_2", "task"],
    ["run-plan-r01", "run"],
    ["run-abcdef012345", "run"],
    ["auto-claude", "instance"],
    ["auto-grok-build", "instance"],
    ["instance-abc123", "instance"],
    ["approval-a1b2c3", "approval"],
    ["question-q12345", "question"],
    ["sub-123456", "submission"],
    ["submission-abcdef", "submission"],
    ["mat-abcdef", "material"],
    ["material-abc_de", "material"],
    ["call-turn-0123456789ab-x", "call_turn"],
    ["awaiting_review", "status"],
    ["IN_PROGRESS", "status"],
  ])("%s is a %s", (id, kind) => expect(contractKind(id)).toBe(kind));

  it.each([
    "task-turn-ab", // two characters after the kind
    "task-turn-_ab", // must begin with a letter or digit
    "task-0123456789a", // eleven hexadecimal digits
    "task-other-abc",
    "auto-unknown",
    "instance-abc12", // five characters
    "approval-_abcdef",
    "running", // a status word, but no contract status
    "call-turn-0123",
    `task-turn-${"a".repeat(300)}`,
  ])("%s is no contract identifier", (id) => expect(contractKind(id)).toBeNull());

  it.each([
    ["task", "task-turn-abc-12-i3", "#12-i3"],
    ["run", "run-abcdef0123-7", "#abcd-7"],
    ["instance", "instance-abcdef-9f3c-1", "#9f3c-1"],
    ["instance", "auto-claude", "auto-claude"],
    ["task", "task-0123456789abcdef", "#012345"],
    ["approval", "approval-abcdef", "#abcdef"],
    ["task", "task-turn-abcde", "#rn-abcde"],
    ["material", "mat-abc-de", "#mat-abc-de"],
  ] as const)("short display of %s %s is %s", (kind, id, short) => expect(shortContractId(kind, id)).toBe(short));

  it.each([
    ["in_progress", "执行中", "running"],
    ["Done", "已完成", "success"],
    ["canceled", "已取消", "danger"],
    ["quota_exceeded", "额度不足", "danger"],
  ])("status %s reads %s (%s)", (status, label, tone) => expect(statusLabel(status)).toEqual({ label, tone }));
});

describe("conversation identifiers", () => {
  it.each([
    [CONV, "ts-c-abcd…"],
    [LONG_CONV, "conv-012345…"],
    ["short-one", "short-one"],
    ["some-other-identifier-long", "some-other-ide…"],
  ])("short display of %s is %s", (id, short) => expect(shortConversationId(id)).toBe(short));

  it("urls are read without regard to case and kept in lower case", () => {
    expect(parseConversationUrl(`TESSORIC://conversation/${CONV.toUpperCase()}`)).toBe(CONV);
    expect(parseConversationUrl("tessoric://conversation/ts-c-short")).toBeNull();
    expect(parseContractUrl("tessoric://contract/task/task-turn-abc")).toEqual({ kind: "task", id: "task-turn-abc" });
    expect(parseContractUrl("tessoric://contract/run/task-turn-abc")).toBeNull();
    expect(parseContractUrl("tessoric://contract/approval/approval-a%2Fb")).toBeNull();
  });
});

describe("recognition in running text", () => {
  const refs = (text: string) =>
    findReferences(text).map((r) => (r.kind === "conversation" ? r.id : `${r.ref.kind}:${r.ref.id}`));

  it.each<[string, string[]]>([
    ["see task-turn-abc now", ["task:task-turn-abc"]],
    ["see task-turn-ab now", []],
    ["path /tmp/task-turn-abc", []],
    ["file task-turn-abc.md", []],
    ["end of sentence task-turn-abc.", ["task:task-turn-abc"]],
    ["under dir task-turn-abc/x", []],
    ["glued xtask-turn-abc", []],
    ["windows path a\\task-turn-abc", []],
    [`open https://example.com/${CONV}/view`, []],
    [`open ${CONV}，然后 ${LONG_CONV.toUpperCase()}`, [CONV, LONG_CONV]],
    ["状态：in_progress", ["status:in_progress"]],
    ["in_progress alone", ["status:in_progress"]],
    ["running alone", []],
    ["任务状态: running", ["status:running"]],
    ["status:completed", ["status:completed"]],
    ["中文task-turn-abc", ["task:task-turn-abc"]],
  ])("%s", (text, expected) => expect(refs(text)).toEqual(expected));

  it("reads a whole inline code as one identifier only", () => {
    expect(wholeReference("task-turn-abc")).toMatchObject({ kind: "contract" });
    expect(wholeReference(`${CONV} `)).toBeNull();
  });

  it("lists named conversations once, links included, without the current one", () => {
    const other = "ts-c-000000000001";
    const text = `${CONV} and tessoric://conversation/${other} and ${CONV.toUpperCase()} and https://x.test/${"ts-c-999999999999"}`;
    expect(referencedConversationIds(text)).toEqual([CONV, other]);
    expect(referencedConversationIds(text, CONV)).toEqual([other]);
  });
});

describe("link targets", () => {
  it.each([
    [`tessoric://conversation/${CONV.toUpperCase()}`, `tessoric://conversation/${CONV}`],
    ["tessoric://contract/TASK/task-turn-abc", "tessoric://contract/task/task-turn-abc"],
    ["https://example.com/a?b#c", "https://example.com/a?b#c"],
    ["https://user:pw@example.com/", ""],
    ["javascript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["ftp://example.com/x", ""],
    ["src/main.ts#L12C3-L20", "src/main.ts#L12C3-L20"],
    ["C:\\work\\a.txt", "C:\\work\\a.txt"],
    ["C:%5Cwork%5Ca.txt", "C:%5Cwork%5Ca.txt"],
    ["file:///home/a/b.md", "file:///home/a/b.md"],
    ["file://server/share/b.md", ""],
    ["file:///a?x=1", ""],
    [" docs/a.md", ""],
    ["//evil.example/x", ""],
    ["tessoric://elsewhere/x", ""],
  ])("%s becomes %j", (href, expected) => expect(transformUrl(href)).toBe(expected));

  it.each([
    ["src/app.ts:12:4", { path: "src/app.ts", line: 12, column: 4 }],
    ["src/app.ts#L3-L9", { path: "src/app.ts", line: 3, endLine: 9 }],
    ["paper.pdf#page=4", { path: "paper.pdf", page: 4 }],
    ["docs/%E8%AF%B4%E6%98%8E.md", { path: "docs/说明.md" }],
    ["file:///C:/data/x.py#L2", { path: "C:/data/x.py", line: 2 }],
    ["C:%5Cdata%5Cx.py:3", { path: "C:\\data\\x.py", line: 3 }],
    ["docs/%E8.md", null],
    ["a.md#intro", null],
  ])("file reference %s", (href, expected) => expect(parseFileReference(href)).toEqual(expected));

  it("classifies each kind", () => {
    expect(classifyLink(`tessoric://conversation/${CONV}`).kind).toBe("conversation");
    expect(classifyLink("http://example.com").kind).toBe("web");
    expect(classifyLink("README.md").kind).toBe("file");
    expect(classifyLink("mailto:a@b.c").kind).toBe("text");
  });
});
