import { describe, expect, it } from "vitest";
import {
  INITIAL_VIEW,
  changeView,
  chosenScopes,
  callbackPortError,
  conflictOutcome,
  importAllMessage,
  mcpCheckMessage,
  offered,
  onRoutingChanged,
  pageOf,
  publishRouting,
  routingOf,
  setOffset,
  validatePrompt,
  type ResourceRecord,
} from "./libraryRules";
import {
  MASK,
  MESSAGES,
  emptyMcpForm,
  formFromDefinition,
  formFromJson,
  formToJson,
  mcpDefinition,
  readStrictJson,
  saveSummary,
  validateMcp,
  type McpForm,
} from "./mcpRules";
import { URL_MISSING, URL_REFUSED, mcpUrlError } from "./mcpUrl";
import { SKILL_MESSAGES, buildBundle, checkChosen } from "./skillPackage";

describe("MCP addresses", () => {
  it.each([
    ["https with a path", "https://mcp.example.com/v1/sse", null],
    ["plain http on localhost with a port and a path", "http://localhost:8931/mcp", null],
    ["plain http on 127.0.0.1", "http://127.0.0.1:3000", null],
    ["plain http on [::1]", "http://[::1]:9000/mcp", null],
    ["https on an IPv6 address", "https://[2001:db8::1]/x", null],
    ["a harmless escape", "https://a.example/%7Euser", null],
    ["empty", "  ", URL_MISSING],
    ["no host", "https://", URL_MISSING],
    ["plain http on a private LAN address", "http://192.168.1.20:8080/mcp", URL_REFUSED],
    ["plain http on a name", "http://mcp.example.com/", URL_REFUSED],
    ["credentials", "https://user:pw@mcp.example.com/", URL_REFUSED],
    ["a percent-encoded @", "https://mcp.example.com/a%40b", URL_REFUSED],
    ["an encoded control character", "https://mcp.example.com/%0a", URL_REFUSED],
    ["a broken escape", "https://mcp.example.com/%zz", URL_REFUSED],
    ["a query", "https://mcp.example.com/?k=1", URL_REFUSED],
    ["a fragment", "https://mcp.example.com/#x", URL_REFUSED],
    ["a backslash", "https://mcp.example.com\\x", URL_REFUSED],
    ["port 0", "https://mcp.example.com:0/", URL_REFUSED],
    ["port 65536", "https://mcp.example.com:65536/", URL_REFUSED],
    ["a label ending in a hyphen", "https://bad-.example.com/", URL_REFUSED],
    ["a label of 64 characters", `https://${"a".repeat(64)}.example/`, URL_REFUSED],
    ["another scheme", "ws://localhost:1/", URL_REFUSED],
    ["over 2048 bytes", `https://a.example/${"x".repeat(2040)}`, URL_REFUSED],
  ])("%s", (_name, url, expected) => {
    expect(mcpUrlError(url)).toBe(expected);
  });
});

const stdio = (extra: Partial<McpForm> = {}): McpForm => ({ ...emptyMcpForm(), name: "files", command: "npx", ...extra });
const http = (extra: Partial<McpForm> = {}): McpForm => ({ ...emptyMcpForm(), name: "remote", transport: "http", url: "https://m.example/mcp", ...extra });

describe("MCP form", () => {
  const savedArgs = { args: [MASK, MASK], env: ["TOKEN"], headers: [] };

  it.each([
    ["a plain stdio server", stdio({ args: "-y\nserver" }), {}],
    ["an edge space in the name", stdio({ name: " files" }), { name: MESSAGES.name }],
    ["a name of 241 bytes", stdio({ name: "名".repeat(81) }), { name: MESSAGES.name }],
    ["a name taken, ignoring case", stdio({ name: "Existing" }), { name: MESSAGES.duplicateName }],
    ["a control character in the description", stdio({ description: "a\u0007" }), { description: MESSAGES.description }],
    ["line breaks in the description", stdio({ description: "a\nb\tc" }), {}],
    ["no command", stdio({ command: "" }), { command: MESSAGES.command }],
    ["65 arguments", stdio({ args: Array(65).fill("x").join("\n") }), { args: MESSAGES.args }],
    ["headers on stdio", stdio({ headers: [{ name: "A", value: "b" }] }), { headers: MESSAGES.stdioHeaders }],
    ["a url on stdio", stdio({ url: "https://x.example" }), { form: MESSAGES.mixed }],
    ["a command on http", http({ command: "npx" }), { form: MESSAGES.mixed }],
    ["a repeated variable", stdio({ env: [{ name: "A", value: "1" }, { name: "A", value: "2" }] }), { env: MESSAGES.fieldCount }],
    ["a variable name with a dot", stdio({ env: [{ name: "A.B", value: "1" }] }), { env: MESSAGES.fieldName }],
    ["a value with a line break", http({ headers: [{ name: "X-Key", value: "a\nb" }] }), { headers: MESSAGES.fieldValue }],
    ["a mask for a new name", stdio({ env: [{ name: "NEW", value: MASK }] }), { env: MESSAGES.newMasked }],
    ["a mask for a saved name", stdio({ env: [{ name: "TOKEN", value: MASK }] }), {}],
    ["changing one of several masked arguments", stdio({ args: `${MASK}\n--changed` }), { args: MESSAGES.maskedArgs }],
  ])("%s", (_name, form, expected) => {
    expect(validateMcp(form, savedArgs, ["existing"])).toEqual(expected);
  });

  it("keeps masked values unchanged and sets the others", () => {
    const form = stdio({ args: `${MASK}\n${MASK}`, env: [{ name: "TOKEN", value: MASK }, { name: "MODE", value: "fast" }] });
    expect(mcpDefinition(form, savedArgs)).toEqual({
      kind: "mcp",
      name: "files",
      description: "",
      transport: "stdio",
      command: "npx",
      args: { op: "keep" },
      env: { TOKEN: { op: "keep" }, MODE: { op: "set", value: "fast" } },
    });
    expect(mcpDefinition(stdio({ args: "" }), savedArgs).args).toEqual({ op: "set", value: [] });
    expect(saveSummary(form, savedArgs).find((l) => l.label === "保留的私有字段")?.value).toBe("参数、环境变量 TOKEN");
  });

  it("reads a saved definition with its masks", () => {
    const { form, saved } = formFromDefinition({
      kind: "mcp",
      name: "n",
      transport: "http",
      url: "https://a.example",
      headers: { Authorization: MASK, "X-Plain": "v" },
    });
    expect(form.headers).toEqual([{ name: "Authorization", value: MASK }, { name: "X-Plain", value: "v" }]);
    expect(saved.headers).toEqual(["Authorization"]);
  });
});

describe("MCP JSON", () => {
  it.each([
    ["a key repeated inside a server", '{\n  "mcpServers": {\n    "a": {\n      "command": "x",\n      "command": "y"\n    }\n  }\n}', "第 5 行存在重复字段，请为每个资源或配置字段保留一个值。"],
    ["a server named twice", '{"mcpServers": {\n"a": {"command": "x"},\n"a": {"command": "y"}}}', "第 3 行存在重复字段，请为每个资源或配置字段保留一个值。"],
    ["broken syntax with its line", '{\n  "a": {\n    "command": "x",\n  }\n}', "JSON 格式不正确，请检查第 4 行附近。"],
    ["comments are not JSON", '{"a": {"command": "x"} // note\n}', "JSON 格式不正确，请检查第 1 行附近。"],
    ["empty input", "   ", "请粘贴一个 MCP 配置。"],
    ["an array", "[]", "MCP 配置需要是一个 JSON 对象。"],
    ["other keys beside mcpServers", '{"mcpServers": {"a": {"command": "x"}}, "theme": 1}', "根对象仅支持 mcpServers；其他字段仍保留在 JSON 中，请先确认后移除。"],
    ["no server", '{"mcpServers": {}}', "没有找到 MCP server，请至少填写一个有名称的配置。"],
    ["two servers", '{"a": {"command": "x"}, "b": {"command": "y"}}', "每次保存一个 MCP server。请保留本次要添加的一项。"],
    ["an unknown key", '{"a": {"command": "x", "cwd": "/"}}', "不支持的字段：cwd。"],
    ["args of numbers", '{"a": {"command": "x", "args": [1]}}', "args 需为文本数组。"],
    ["an unknown transport", '{"a": {"transport": "websocket", "url": "wss://x"}}', "传输方式仅支持 stdio 或 HTTP。"],
    ["type and transport disagreeing", '{"a": {"type": "http", "transport": "sse", "url": "https://x"}}', "type 与 transport 不一致，请只保留一个或让两者相同。"],
    ["stdio with a url", '{"a": {"transport": "stdio", "url": "https://x"}}', MESSAGES.mixed],
    ["a command and a url", '{"a": {"command": "x", "url": "https://x"}}', MESSAGES.mixed],
    ["a single empty argument", '{"a": {"command": "x", "args": [""]}}', "单个空参数无法用每行一项的表单表达；原 JSON 已保留，请核对后调整。"],
  ])("refuses %s", (_name, text, message) => {
    expect(formFromJson(text)).toEqual({ ok: false, message });
  });

  it.each([
    ["sse with a url becomes http", '{"mcpServers": {"r": {"transport": "sse", "url": "https://r.example/sse"}}}', { transport: "http", url: "https://r.example/sse" }],
    ["a bare url is http", '{"r": {"url": "http://localhost:1/mcp", "headers": {"X": "1"}}}', { transport: "http", headers: [{ name: "X", value: "1" }] }],
    ["streamable-http", '{"r": {"type": "streamable-http", "url": "https://r.example"}}', { transport: "http" }],
    ["a command is stdio", '{"r": {"command": "uvx", "args": ["a", "b"], "env": {"K": "v"}}}', { transport: "stdio", args: "a\nb", env: [{ name: "K", value: "v" }] }],
  ])("reads %s", (_name, text, expected) => {
    const read = formFromJson(text);
    expect(read.ok && read.form).toMatchObject({ name: "r", ...expected });
  });

  it("renders the form back to the same configuration", () => {
    const form = stdio({ description: "本地文件", args: "-y\n@srv/files", env: [{ name: "ROOT", value: "/data" }] });
    const text = formToJson(form);
    expect(text).toBe(
      '{\n  "mcpServers": {\n    "files": {\n      "description": "本地文件",\n      "type": "stdio",\n      "command": "npx",\n      "args": [\n        "-y",\n        "@srv/files"\n      ],\n      "env": {\n        "ROOT": "/data"\n      }\n    }\n  }\n}',
    );
    const back = formFromJson(text);
    expect(back.ok && back.form).toEqual(form);
    const remote = http({ allow_private_network: true, headers: [{ name: "Authorization", value: MASK }] });
    const again = formFromJson(formToJson(remote));
    expect(again.ok && again.form).toEqual(remote);
  });

  it("sees what the platform parser hides: nested duplicates in arrays of objects", () => {
    expect(readStrictJson('[{"a": 1}, {"a": 2}]').ok).toBe(true);
    expect(readStrictJson('[{"a": 1,\n"a": 2}]')).toEqual({ ok: false, message: "第 2 行存在重复字段，请为每个资源或配置字段保留一个值。" });
  });
});

describe("skill packages", () => {
  const file = (relativePath: string, size = 10) => ({ relativePath, size });

  it.each([
    ["a folder with SKILL.md at its root", [file("pkg/SKILL.md"), file("pkg/ref/notes.txt")], null],
    ["files chosen without a folder", [file("SKILL.md")], null],
    ["no files", [], SKILL_MESSAGES.count],
    ["65 files", [file("p/SKILL.md"), ...Array.from({ length: 64 }, (_, i) => file(`p/f${i}.md`))], SKILL_MESSAGES.count],
    ["more than 512 KiB in all", [file("p/SKILL.md"), ...Array.from({ length: 5 }, (_, i) => file(`p/f${i}.md`, 120 * 1024))], SKILL_MESSAGES.count],
    ["the entry only in a sub-folder", [file("pkg/docs/SKILL.md"), file("pkg/README.md")], SKILL_MESSAGES.entry],
    ["an image", [file("p/SKILL.md"), file("p/logo.png")], SKILL_MESSAGES.bounded],
    ["SKILL.md over 64 KiB", [file("p/SKILL.md", 64 * 1024 + 1)], SKILL_MESSAGES.bounded],
    ["another file over 128 KiB", [file("p/SKILL.md"), file("p/data.csv", 128 * 1024 + 1)], SKILL_MESSAGES.bounded],
    ["paths equal ignoring case", [file("p/SKILL.md"), file("p/a.md"), file("p/A.md")], SKILL_MESSAGES.duplicate],
  ])("%s", (_name, files, expected) => {
    expect(checkChosen(files)).toBe(expected);
  });

  it("decodes strict UTF-8 only and puts the entry first", () => {
    const enc = new TextEncoder();
    const ok = buildBundle([
      { ...file("p/z.md"), bytes: enc.encode("z") },
      { ...file("p/SKILL.md"), bytes: enc.encode("# 技能") },
    ]);
    expect(ok).toEqual({ ok: true, files: [{ path: "SKILL.md", text: "# 技能" }, { path: "z.md", text: "z" }] });
    const bad = buildBundle([{ ...file("p/SKILL.md"), bytes: new Uint8Array([0x23, 0xff, 0xfe]) }]);
    expect(bad).toEqual({ ok: false, message: `${SKILL_MESSAGES.encoding}SKILL.md` });
  });
});

describe("routing and the library's state", () => {
  const record = (resource_id: string, kind: string, extra: Partial<ResourceRecord> = {}): ResourceRecord => ({
    resource_id,
    version: "1",
    definition: { kind, name: resource_id },
    ...extra,
  });
  const storage = (value: string | null) => ({ getItem: () => value });

  it.each([
    ["an allowed MCP server", record("m1", "mcp"), true],
    ["an MCP server not allowed", record("m2", "mcp"), false],
    ["a skill switched off", record("s1", "skill"), false],
    ["a held skill", record("s2", "skill", { skill_import: { held: true } }), false],
    ["an ordinary skill", record("s3", "skill"), true],
    ["a prompt", record("p1", "prompt"), true],
  ])("offers %s: %s", (_name, resource, expected) => {
    const routing = routingOf({ mcp_allowed: ["m1"], skills_off: ["s1"], native_mcp_on_demand: true }, storage(null));
    expect(offered(resource, routing)).toBe(expected);
  });

  it.each([
    ["the service's value wins", { skills_auto_routing: false }, "true", false, true],
    ["the browser's value when the service has none", {}, "false", false, false],
    ["true when neither has one", {}, null, true, false],
  ])("reads the skill selection: %s", (_name, raw, stored, auto, fromService) => {
    const routing = routingOf(raw, storage(stored));
    expect([routing.skills_auto_routing, routing.auto_from_service]).toEqual([auto, fromService]);
  });

  it("publishes a routing change to listeners of the window event", () => {
    const target = new EventTarget();
    const seen: unknown[] = [];
    const off = onRoutingChanged((state) => seen.push(state), target);
    const state = routingOf({ mcp_allowed: ["m"] }, storage(null));
    publishRouting(state, target);
    publishRouting(undefined, target);
    off();
    publishRouting(state, target);
    expect(seen).toEqual([state, null]);
  });

  it("forgets offsets when the view changes and keeps prompts on saved", () => {
    const paged = setOffset(INITIAL_VIEW, "builtin", 24);
    expect(changeView(paged, { query: "" }).offsets).toEqual({ builtin: 24 });
    expect(changeView(paged, { query: "pdf" }).offsets).toEqual({});
    expect(changeView(paged, { kind: "prompt" }).source).toBe("saved");
    expect(pageOf(Array.from({ length: 13 }, (_, i) => i), 99)).toMatchObject({ offset: 12, items: [12], hasPrev: true, hasNext: false });
  });

  it.each([
    ["gone", [], "gone"],
    ["another kind", [record("r", "prompt")], "changed"],
    ["a newer version", [record("r", "mcp", { version: "4" })], "latest"],
  ])("a version conflict when the resource is %s", (_name, list, kind) => {
    expect(conflictOutcome(list, "r", "mcp").kind).toBe(kind);
  });

  it("checks prompts, ports, scopes and check replies", () => {
    expect(validatePrompt({ name: "周报", body: " " }, ["周报"])).toEqual({
      name: "资源库已有同名提示词，请换一个名称。",
      body: "请填写提示词正文。",
    });
    expect([callbackPortError(""), callbackPortError("8080"), callbackPortError("70000")]).toEqual([
      null,
      null,
      "回调端口需在1–65535之间，或留空自动选择。",
    ]);
    expect(chosenScopes(["read", "write"], " write  admin ")).toEqual(["read", "write", "admin"]);
    const tools = Array.from({ length: 9 }, (_, i) => ({ name: `t${i}` }));
    expect(mcpCheckMessage({ ok: true, tools }).message).toBe("连接成功，提供 9 个工具：t0、t1、t2、t3、t4、t5、t6、t7 等");
    expect(importAllMessage(2, ["a", "b"])).toBe("已加入按需范围 2 项；未能加入：a、b。");
  });
});
