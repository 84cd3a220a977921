import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors";
import { formFromChannel } from "./channelRules";
import {
  changedLine,
  checkCodeText,
  checkRequest,
  checkStateLabel,
  checkWarnings,
  consentText,
  deleteRefusal,
  editorTitle,
  filterDrafts,
  magpieAddressProblem,
  magpieAuthHint,
  magpieImportBody,
  previewValueText,
  saveErrorSummary,
  savedAnnouncement,
  submitLabel,
  type CheckPreview,
} from "./channelTexts";
import { afterSave, keepEditing, mergeHeaderRows } from "./editorState";
import { savedChannel } from "./testing";

const channel = savedChannel({ version: "4", header_masks: { "x-team": "te…am" }, http_proxy: "http://proxy:3128" });

describe("editor texts", () => {
  it.each([
    [channel, null, "编辑渠道 · 主渠道"],
    [{ ...channel, version: "0" }, "kimi", "为 Kimi Code 新建渠道"],
    [null, null, "新建渠道"],
  ])("title %#", (c, runtime, title) => {
    expect(editorTitle(c, runtime)).toBe(title);
  });

  it.each([
    [["claude", "codex"], null, "已保存“主渠道”，Claude Code、Codex 重新应用后生效。"],
    [[], "codex", "已保存“主渠道”，可继续应用到 Codex。"],
    [[], null, "已保存“主渠道”。"],
  ])("announcement %#", (users, runtime, text) => {
    expect(savedAnnouncement("主渠道", users, runtime)).toBe(text);
  });

  it("labels the submit button and explains conflicts", () => {
    expect([submitLabel(true, "claude"), submitLabel(false), submitLabel(true)]).toEqual(["保存并继续", "保存修改", "创建渠道"]);
    expect(saveErrorSummary(new ApiError("version_conflict", "x", 409))).toBe("渠道已在别处修改或删除，你的填写内容仍保留。");
    expect(saveErrorSummary(new ApiError("busy", "x", 503))).toBeUndefined();
  });
});

describe("conflict answers", () => {
  it("rebases header rows onto the latest masks", () => {
    const rows = mergeHeaderRows(
      [
        { kind: "saved", name: "x-old", mask: "o", action: "replace", value: "new-value" },
        { kind: "saved", name: "x-gone", mask: "g", action: "keep", value: "" },
        { kind: "new", name: "X-Team", value: "typed" },
      ],
      { "x-team": "te…am", "x-extra": "ex…ra" },
    );
    expect(rows).toEqual([
      { kind: "new", name: "x-old", value: "new-value" },
      { kind: "saved", name: "x-team", mask: "te…am", action: "replace", value: "typed" },
      { kind: "saved", name: "x-extra", mask: "ex…ra", action: "keep", value: "" },
    ]);
  });

  it("keeps the form on the latest version and takes an untouched proxy", () => {
    const form = { ...formFromChannel({ ...channel, version: "3", http_proxy: null }), name: "改过的名字", key: "sk-typed" };
    const kept = keepEditing(form, channel);
    expect(kept).toMatchObject({ baseVersion: "4", name: "改过的名字", key: "sk-typed", proxy: "http://proxy:3128" });
    expect(keepEditing({ ...form, proxy: "", proxyTouched: true }, channel).proxy).toBe("");
  });

  it("empties the typed key after a save", () => {
    const saved = afterSave({ ...formFromChannel(channel), key: "sk-typed" }, { ...channel, version: "5" });
    expect(saved).toMatchObject({ key: "", baseVersion: "5", hasSavedKey: true });
  });
});

describe("channel checks", () => {
  it("asks only what each kind needs", () => {
    expect(checkRequest(channel, "local_conditions", "claude", "copy_local", "m1")).toMatchObject({ runtime: "claude", source: "copy_local", model: null });
    expect(checkRequest(channel, "local_conditions", null, "copy_local", "m1")).toMatchObject({ runtime: null, source: null });
    expect(checkRequest(channel, "minimal_request", "claude", "copy_local", "m1")).toMatchObject({ runtime: null, source: null, model: "m1" });
  });

  it.each([
    [{ kind: "http_proxy", origin: "http://proxy:3128" }, channel, "我确认经 CONNECT 代理 http://proxy:3128 向 https://api.example.com/v1/models 发送请求，并使用此渠道的密钥"],
    [{ kind: "direct" }, { ...channel, auth: "none" as const }, "我确认直连向 https://api.example.com/v1/models 发送请求"],
  ])("consent names route and target %#", (route, c, text) => {
    const preview = { target_origin: "https://api.example.com", target_path: "/v1/models", connection_route: route } as CheckPreview;
    expect(consentText(preview, c)).toBe(text);
  });

  it("reads results", () => {
    expect(checkCodeText("rate_limited")?.text).toBe("提供方限流（429），请稍后再试。");
    expect(checkCodeText("weird")).toEqual({ text: "检查结果无法识别，原始代码见详情。", detail: "weird" });
    expect(checkStateLabel("failed", "conditions_unknown")).toBe("未发现阻断");
    expect(
      checkWarnings({ check_id: "c", state: "outcome_unknown", request: { kind: "minimal_request" }, connection_route: { kind: "http_proxy" } }),
    ).toEqual(["不会自动改为直连重发。", "上次请求可能已经发送并计费。"]);
  });
});

describe("writes, deletion and imports", () => {
  it("describes receipts and preview values", () => {
    expect(changedLine({ command_id: "c", change: { changed_fields: 3 }, backup_id: "b" })).toBe("已修改 3 个字段，写入前已备份原文件。");
    expect(changedLine({ command_id: "c", change: null })).toBe("本机文件内容无需修改，已记录当前状态。");
    expect([previewValueText({ kind: "absent" }), previewValueText({ kind: "masked" }), previewValueText({ kind: "value", value: { a: 1 } })]).toEqual([
      "（无）",
      "已掩码",
      '{"a":1}',
    ]);
    expect(deleteRefusal(["claude"])).toBe("此渠道正被 Claude Code 使用，不能删除；请先切换渠道、恢复原配置或停止管理。");
  });

  it.each([
    ["http://127.0.0.1:3425", null],
    ["https://gw.local", null],
    ["127.0.0.1:3425", "请填写完整的网关地址（例如 http://127.0.0.1:3425）"],
    ["http://", "请填写完整的网关地址（例如 http://127.0.0.1:3425）"],
  ])("gateway address %s", (address, problem) => {
    expect(magpieAddressProblem(address)).toBe(problem);
  });

  it("sends the key and the address only when given or changed", () => {
    expect(magpieImportBody("c", "anthropic-messages", "", "http://127.0.0.1:3425", "http://127.0.0.1:3425", false)).toEqual({
      command_id: "c",
      protocol: "anthropic-messages",
    });
    expect(magpieImportBody("c", "openai-chat", "k", "http://127.0.0.1:3426", "http://127.0.0.1:3425", true)).toMatchObject({
      api_key: "k",
      base_url: "http://127.0.0.1:3426",
    });
    expect(magpieAuthHint("kktqps-spawkxeg")).toBe("留空时自动使用本机默认调用令牌。");
  });

  it("drops drafts that point at the gateway", () => {
    const found = filterDrafts(
      [{ base_url: "http://127.0.0.1:3425/" }, { base_url: "http://127.0.0.1:3425/v1" }, { base_url: "https://other.example.com" }],
      ["http://127.0.0.1:3425"],
    );
    expect(found).toEqual({ drafts: [{ base_url: "https://other.example.com" }], dropped: 2 });
  });
});
