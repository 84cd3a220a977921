import { describe, expect, it } from "vitest";
import { attemptText, channelText, mergeSessions, modelText } from "./sessions";

describe("agent sessions", () => {
  it.each([
    [null, "未记录（此尝试早于渠道观察）"],
    [{ source: "external" }, "本机外部配置（未使用 Tess 渠道）"],
    [{ source: "external_modified" }, "本机外部配置/未知（Tess 渠道字段已在外部修改）"],
    [{ source: "pending_reapply" }, "本机外部配置/未知（渠道已保存新版本，尚未重新应用）"],
    [{ source: "private" }, "Tess 私有配置（不受渠道写入影响）"],
    [{ source: "unavailable" }, "未知（渠道管理不可用）"],
    [{ source: "channel", channel_name: "中转", host: "relay.example.net" }, "Tess 渠道「中转」 · relay.example.net"],
    [{ source: "channel" }, "未知"],
    [{ source: "something-new" }, "未知"],
  ])("channel of %j", (observation, text) => {
    expect(channelText(observation)).toBe(text);
  });

  it.each([
    [{ observed_model: "m1", requested_model: "m2", channel_model: "m3" }, "m1（原生确认）"],
    [{ requested_model: "m2", channel_model: "m3" }, "m2（请求）"],
    [{ channel_model: "m3" }, "m3（渠道配置）"],
    [{ observed_model: "  " }, "默认/未知"],
    [null, "默认/未知"],
  ])("model of %j", (observation, text) => {
    expect(modelText(observation)).toBe(text);
  });

  it("names the attempt and keeps the newer record across pages", () => {
    expect(attemptText({ session_id: "s", attempt_count: 3, current_attempt: { kind: "creation" } })).toBe("创建 · 共 3 次");
    expect(attemptText({ session_id: "s", attempt_count: 2, current_attempt: { kind: "resume" } })).toBe("恢复 · 共 2 次");
    const merged = mergeSessions([{ session_id: "s", version: "10", status: "active" }], [{ session_id: "s", version: "9", status: "planned" }]);
    expect(merged).toEqual([{ session_id: "s", version: "10", status: "active" }]);
  });
});
