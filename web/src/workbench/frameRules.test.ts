import { describe, expect, it } from "vitest";
import { countUpdates } from "./useFrameData";
import {
  activitySummary,
  exportFileName,
  formatCost,
  formatTokens,
  reportedUsage,
  gitFileMap,
  gitSummary,
  notificationAge,
  shortAge,
} from "./formats";
import { fieldScore, parseFileQuery, rankCommands, scoreCommand, type ScoredCommand } from "./palette/scoring";
import type { ProjectSummary } from "./projects";
import { buildSessionTabs, closeTabs, SESSION_TAB_LIMIT } from "./sessionTabs";
import { chordText, matchShortcut, modifierLabel } from "./shortcuts";

describe("palette field scores", () => {
  it.each([
    ["git", "git", 1000],
    ["git", "打开 git 变更", 860],
    ["打开", "打开git 变更", 780],
    ["sna", "open snapshot", 740],
    ["spht", "snapshot", 200],
    ["qz", "snapshot", 0],
    ["hot", "snapshot", 600],
    ["snpashot", "timeline snapshot", 360],
    // A letter too many or too few is a typo of the word ("ResNet" finds the zoom reset), a wrong letter is not.
    ["resnet", "zoom-reset", 360],
    ["rset", "zoom-reset", 360],
    ["resat", "zoom-reset", 0],
    ["zoo", "x", 0],
    ["tl", "time-line", 160 + 80 * 2 / 6],
    ["变更", "打开git变更", 600],
  ])("%s in %s", (term, field, expected) => {
    expect(fieldScore(term, field)).toBeCloseTo(expected);
  });
});

const command = (id: string, label: string, category: string, extra: Partial<ScoredCommand> = {}) => ({
  id,
  label,
  category,
  keywords: [],
  ...extra,
});

describe("palette ranking", () => {
  const commands = [
    command("zoom-in", "放大界面", "settings"),
    command("zoom-out", "缩小界面", "settings"),
    command("git-changes", "打开 Git 变更与提交历史", "workspace", { keywords: ["git", "diff", "changes", "提交"] }),
    command("snapshots", "打开快照时间线", "workspace", { keywords: ["snapshot", "diff"] , detail: "对比工作区" }),
    command("settings", "设置", "settings", { keywords: ["preferences"] }),
    command("hidden", "仅搜索可见", "settings", { searchOnly: true }),
    command("fork", "分叉当前对话", "conversation", { disabled: true, keywords: ["fork", "branch"] }),
  ];
  const order = ["conversation", "model", "workspace", "settings", "task"];

  it("diff ranks the Git changes first through its aliases", () => {
    const ranked = rankCommands(commands, "diff", order);
    expect(ranked[0].commands[0].command.id).toBe("git-changes");
  });

  it("'>zoom' lists only commands, the zoom ones first", () => {
    const ranked = rankCommands(commands, ">zoom", order);
    expect(ranked.flatMap((g) => g.commands.map((c) => c.command.id)).slice(0, 2)).toEqual(["zoom-in", "zoom-out"]);
  });

  it("without a query: every command 1, disabled 0.5, search-only hidden, categories in their fixed order (one of only disabled commands too)", () => {
    expect(scoreCommand(commands[6], "")).toBe(0.5);
    expect(scoreCommand(commands[5], "  ")).toBeNull();
    expect(rankCommands(commands, "", order).map((g) => g.category)).toEqual(["conversation", "workspace", "settings"]);
  });

  it("a term that matches nothing excludes; several terms add the whole-query bonus", () => {
    expect(scoreCommand(commands[2], "git qqqq")).toBeNull();
    const split = scoreCommand(commands[2], "git 提交")!;
    const oneTerm = scoreCommand(commands[2], "git")! + scoreCommand(commands[2], "提交")!;
    expect(split).toBe(oneTerm);
    expect(scoreCommand(commands[3], "打开快照 时间线")).toBe(scoreCommand(commands[3], "打开快照")! + scoreCommand(commands[3], "时间线")!);
    expect(scoreCommand(command("a", "Open Git Log", "x"), "git log")).toBe(
      scoreCommand(command("a", "Open Git Log", "x"), "git")! + scoreCommand(command("a", "Open Git Log", "x"), "log")! + 350,
    );
  });

  it("a slash command is tried without its slash", () => {
    expect(scoreCommand(commands[4], "/settings")).toBe(Math.round(1000 * 1.1));
  });
});

describe("file-mode queries", () => {
  it.each([
    ["src/app.ts:42", { path: "src/app.ts", line: 42, column: null }],
    ["src/app.ts:42:7", { path: "src/app.ts", line: 42, column: 7 }],
    ["app.ts", { path: "app.ts", line: null, column: null }],
    [":42", { path: ":42", line: null, column: null }],
    ["src/:42", { path: "src/:42", line: null, column: null }],
    ["http://localhost:3000", { path: "http://localhost:3000", line: null, column: null }],
    ["a.ts:0", { path: "a.ts:0", line: null, column: null }],
  ])("%s", (query, expected) => {
    expect(parseFileQuery(query)).toEqual(expected);
  });
});

describe("shortcuts", () => {
  const key = (k: string, extra: Partial<{ meta: boolean; ctrl: boolean; shift: boolean; alt: boolean; repeat: boolean; composing: boolean }> = {}) => ({
    key: k,
    metaKey: extra.meta ?? false,
    ctrlKey: extra.ctrl ?? false,
    shiftKey: extra.shift ?? false,
    altKey: extra.alt ?? false,
    repeat: extra.repeat ?? false,
    isComposing: extra.composing ?? false,
  });
  it.each([
    ["Ctrl+K", key("k", { ctrl: true }), false, "search"],
    ["⌘K on macOS", key("k", { meta: true }), true, "search"],
    ["Ctrl+K on macOS is not it", key("k", { ctrl: true }), true, null],
    ["Ctrl+Shift+F", key("F", { ctrl: true, shift: true }), false, "workspaceSearch"],
    ["Ctrl+F", key("f", { ctrl: true }), false, "find"],
    ["Ctrl++ (shifted)", key("+", { ctrl: true, shift: true }), false, "zoomIn"],
    ["Ctrl+-", key("-", { ctrl: true }), false, "zoomOut"],
    ["Ctrl+0", key("0", { ctrl: true }), false, "zoomReset"],
    ["Ctrl+Alt+K", key("k", { ctrl: true, alt: true }), false, null],
    ["repeated", key("k", { ctrl: true, repeat: true }), false, null],
    ["while composing", key("k", { ctrl: true, composing: true }), false, null],
    ["Ctrl+Shift+\\ gives |", key("|", { ctrl: true, shift: true }), false, "studioPaneToggle"],
  ])("%s", (_, event, mac, expected) => {
    expect(matchShortcut(event, mac)).toBe(expected);
  });
});

const project = (id: string, conversations: Array<Partial<ProjectSummary["conversations"][number]> & { conversation_id: string }>): ProjectSummary => ({
  project_id: id,
  name: `项目${id}`,
  workspace: "",
  status: "idle",
  open: true,
  is_scratch: false,
  default_conversation_id: null,
  conversations: conversations.map((c) => ({
    name: c.conversation_id,
    pinned: false,
    archived: false,
    status: "idle",
    coordinator_runtime: null,
    coordinator_label: null,
    ...c,
  })),
});

describe("chord text", () => {
  it.each([
    [false, "Shift+O", "Ctrl+Shift+O"],
    [false, "K", "Ctrl+K"],
    [true, "Shift+O", "⌘Shift+O"],
    [true, "1", "⌘1"],
  ])("mac %s, %s", (mac, rest, expected) => {
    expect(chordText(modifierLabel(mac), rest)).toBe(expected);
  });
});

describe("session tabs", () => {
  const projects = [
    project("a", [
      { conversation_id: "a1" },
      { conversation_id: "a2", archived: true },
      { conversation_id: "a3", pinned: true },
      { conversation_id: "a4", status: "running" },
      { conversation_id: "a5", pending_count: 1 },
    ]),
    project("b", [{ conversation_id: "b1" }, { conversation_id: "b2", archived: true }]),
  ];
  const current = { projectId: "a", conversationId: "a1", projectName: "项目a", conversationName: "a1" };
  const recent = [
    { projectId: "b", conversationId: "b1", projectName: "项目b", conversationName: "b1", coordinatorRuntime: null, coordinatorLabel: null },
    { projectId: "b", conversationId: "b2", projectName: "项目b", conversationName: "b2", coordinatorRuntime: null, coordinatorLabel: null },
  ];

  it("project conversations, then recent ones of other projects; archived and hidden (the current one too) skipped; pinned first", () => {
    const tabs = buildSessionTabs(projects, current, recent, new Set(["a::a1"]));
    expect(tabs.map((t) => t.key)).toEqual(["a::a3", "a::a4", "a::a5", "b::b1"]);
    expect(tabs.map((t) => t.status)).toEqual(["idle", "working", "needs_you", "idle"]);
  });

  it("the current conversation takes the 16th place of a full strip", () => {
    const many = project("m", Array.from({ length: 20 }, (_, i) => ({ conversation_id: `m${i}` })));
    const tabs = buildSessionTabs([many], { projectId: "m", conversationId: "x", projectName: "m", conversationName: "x" }, [], new Set());
    expect(tabs).toHaveLength(SESSION_TAB_LIMIT);
    expect(tabs.at(-1)?.key).toBe("m::x");
  });

  it("a project without conversations has a 'default' tab", () => {
    const tabs = buildSessionTabs([project("e", [])], { projectId: "e", conversationId: null, projectName: "e", conversationName: null }, [], new Set());
    expect(tabs.map((t) => [t.key, t.hasConversations])).toEqual([["e::default", false]]);
  });

  const tabs = buildSessionTabs(projects, current, recent, new Set());
  it.each([
    ["closing the current tab selects the next", "a::a1", "one", "a::a1", ["a::a1"], "a::a4"],
    ["closing the last selects the previous", "b::b1", "one", "b::b1", ["b::b1"], "a::a5"],
    ["others keeps pinned and the given one", "a::a4", "others", "a::a4", ["a::a1", "a::a5", "b::b1"], "stay"],
    ["to the right", "a::a4", "right", "a::a1", ["a::a5", "b::b1"], "stay"],
    ["idle tabs other than the current, unpinned", "a::a1", "idle", "a::a4", ["a::a1", "b::b1"], "stay"],
  ] as const)("%s", (_, key, mode, currentKey, hide, next) => {
    const result = closeTabs(tabs, key, mode, currentKey);
    expect(result.hide).toEqual(hide);
    expect(typeof result.next === "string" ? result.next : result.next?.key).toBe(next);
  });

  it("closing the only tab returns to the entry", () => {
    const only = buildSessionTabs([project("e", [])], { projectId: "e", conversationId: null, projectName: "e", conversationName: null }, [], new Set());
    expect(closeTabs(only, "e::default", "one", "e::default").next).toBe("entry");
  });
});

describe("figures and texts", () => {
  it.each([
    [12_345_678, "12.3M"],
    [1_500, "1.5k"],
    [2_500_000, "2.5M"],
    [1_000_000, "1M"],
    [150_000, "150k"],
    [2_000, "2k"],
    [999, "999"],
    [0, "0"],
    [999_500, "1M"],
  ])("tokens %d → %s", (value, text) => {
    expect(formatTokens(value)).toBe(text);
  });

  it.each([
    [0, "$0.00"],
    [0.0042, "$0.0042"],
    [3.5, "$3.50"],
    [123.45, "$123.5"],
    [99.996, "$100.0"],
  ])("cost %d → %s", (value, text) => {
    expect(formatCost(value)).toBe(text);
  });

  it.each([
    ["decimal text tokens and a numeric cost", { reported_budget: { reported_tokens: "12345678", reported_cost_usd: 1.5 } }, { tokens: 12345678, costUsd: 1.5 }],
    ["a cost given as text", { reported_budget: { reported_tokens: "1500", reported_cost_usd: "0.0042" } }, { tokens: 1500, costUsd: 0.0042 }],
    ["no report", {}, { tokens: 0, costUsd: null }],
    ["unreadable figures", { reported_budget: { reported_tokens: "many", reported_cost_usd: -2 } }, { tokens: 0, costUsd: null }],
  ])("reported usage: %s", (_name, record, expected) => {
    expect(reportedUsage(record)).toEqual(expected);
  });

  it("Git summary and per-file letters", () => {
    const git = {
      branch: "main",
      ahead: 2,
      behind: 1,
      staged_count: 1,
      untracked_count: 1,
      dirty_count: 3,
      files: [
        { path: "./a.py", staged: "M", unstaged: "" },
        { path: "b.py", staged: "A", unstaged: "D" },
        { path: "c.csv", untracked: true },
        { path: "d", staged: "", unstaged: "" },
      ],
    };
    expect(gitSummary(git)).toBe("分支 main · 3 处变更（1 暂存 · 1 未跟踪） · 领先 2 · 落后 1");
    expect(gitSummary({ branch: "x", detached: true, dirty_count: 0 })).toBe("HEAD (x) · 无变更");
    expect(gitFileMap(git)).toEqual({ "a.py": "M", "b.py": "D", "c.csv": "U", d: "M" });
    expect(activitySummary(2, 0, 1)).toBe("2 运行中 · 1 异常");
  });

  it.each([
    [30_000, "刚刚", "刚刚"],
    [50_000, "刚刚", "1 分钟前"],
    [5 * 60_000, "5m", "5 分钟前"],
    [3 * 3_600_000, "3h", "3 小时前"],
    [2 * 86_400_000, "2d", "2 天前"],
    [45 * 86_400_000, "1mo", null],
    [400 * 86_400_000, "1y", null],
  ])("%d ms ago → %s / %s", (ago, short, notice) => {
    const now = Date.UTC(2026, 5, 30, 12);
    expect(shortAge(now - ago, now)).toBe(short);
    if (notice) expect(notificationAge(now - ago, now)).toBe(notice);
    else expect(notificationAge(now - ago, now)).toMatch(/^\d+\/\d+$/);
  });

  it.each([
    ['实验: a/b "对比"?', "实验-a-b-对比"],
    ["", "conversation"],
    ["x".repeat(60), "x".repeat(48)],
  ])("export file name of %s", (title, base) => {
    expect(exportFileName(title, new Date(2026, 0, 5, 9, 7), "md")).toBe(`${base}-20260105-0907.md`);
  });
});

describe("countUpdates", () => {
  it("names the agents with an update by their display names", () => {
    const items = [
      { agent_id: "claude", update_available: true, latest_version: "2.1.0" },
      { agent_id: "grok-build", update_available: true, latest_version: "0.4.0" },
      { agent_id: "some-new-agent", update_available: true, latest_version: "1.0.0" },
      { agent_id: "codex", update_available: true, latest_version: null },
      { agent_id: "kimi", update_available: false, latest_version: "3.0.0" },
    ];
    expect(countUpdates(items)).toEqual({ count: 3, names: ["Claude Code", "Grok Build", "some-new-agent"] });
  });
});
