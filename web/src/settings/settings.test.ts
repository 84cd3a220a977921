import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { changelogLines, createUpdateStore, downloadProgress, formatSize, updateButtonLabel, type UpdateClient } from "./appUpdate";
import { readReleaseNotes } from "./releaseNotes";
import { developerTap, openEntry, resolveTab, searchSettings, type Capability, type VisibilityContext } from "./settingsIndex";

const ctx = (patch: Partial<VisibilityContext> = {}): VisibilityContext => ({
  desktop: false,
  features: false,
  capabilities: new Set<Capability>(),
  developerMode: false,
  ...patch,
});
const desktopWithTray = ctx({ desktop: true, features: true, capabilities: new Set<Capability>(["tray"]) });

describe("the settings index", () => {
  it.each([
    ["托盘 desktop", desktopWithTray, ["desktop-window", "close-behavior"]],
    ["托盘 desktop", ctx(), []],
    ["托盘 desktop", ctx({ desktop: true, features: true }), ["desktop-window"]],
    ["dark", ctx(), ["appearance"]],
    ["深色", ctx(), ["appearance"]],
    ["zoom", ctx(), ["ui-zoom"]],
    ["密钥", ctx(), ["channels"]],
    ["api key", ctx(), ["channels"]],
    ["backup", ctx(), ["backups"]],
    ["退出", ctx(), ["close-behavior", "tess-exit"].filter((id) => id !== "close-behavior")],
    ["退出", ctx({ desktop: true }), []],
    ["   ", ctx(), []],
    ["深色模式", ctx(), ["appearance"]],
    ["夜间模式", ctx(), ["appearance"]],
    ["语言", ctx(), ["appearance"]],
    ["字体大小", ctx(), ["font-size"]],
    ["通知声音", ctx(), ["notification-sound"]],
    ["导出诊断", ctx(), ["tess-service"]],
    ["检查更新", ctx(), ["tess-service", "about-updates"]],
    ["自动更新", ctx(), ["tess-service", "about-updates"]],
    ["check update", ctx(), ["tess-service", "about-updates"]],
    ["i18n", ctx({ developerMode: true }), ["dev-i18n"]],
    ["i18n", ctx(), []],
  ])("%j finds %j", (query, context, ids) => {
    expect(searchSettings(query, context).map((e) => e.id)).toEqual(ids);
  });

  it.each([
    ["team", false, "collaboration"],
    ["channels", false, "providers"],
    ["data", false, "system"],
    ["nonsense", false, "general"],
    [null, false, "general"],
    ["dev-usage", false, "about"],
    ["dev-usage", true, "dev-usage"],
  ])("a link to %s (developer %s) opens %s", (name, developer, tab) => {
    expect(resolveTab(name, developer)).toBe(tab);
  });

  it("opens entries through their aliases, never the exit in desktop mode", () => {
    expect(openEntry("close-to-tray", desktopWithTray)).toEqual({ tab: "general", scrollTop: false, highlight: true, providersView: undefined });
    expect(openEntry("channels", ctx())).toMatchObject({ tab: "providers", providersView: "channels", scrollTop: true, highlight: false });
    expect(openEntry("agent-config", ctx())).toMatchObject({ tab: "agents", scrollTop: true, highlight: false });
    expect(openEntry("tess-exit", ctx({ desktop: true }))).toBeNull();
  });

  it("turns developer mode on after five quick taps; a pause restarts the count", () => {
    let taps: number[] = [];
    let result = developerTap(taps, 0);
    for (const at of [500, 1000, 1500]) result = developerTap((taps = result.taps), at);
    expect(result).toMatchObject({ enable: false, message: "再点击 1 次开启开发者模式" });
    const late = developerTap(result.taps, 1500 + 3001);
    expect(late).toMatchObject({ taps: [4501], enable: false, message: null });
    expect(developerTap(result.taps, 2000)).toMatchObject({ enable: true });
  });
});

describe("the update store", () => {
  let now = 0;
  const pending = new Map<number, { fn: () => void; at: number }>();
  let next = 1;
  const timers = {
    now: () => now,
    set: (fn: () => void, ms: number) => {
      pending.set(next, { fn, at: now + ms });
      return next++;
    },
    clear: (handle: unknown) => pending.delete(handle as number),
  };
  const advance = async (ms: number) => {
    now += ms;
    for (const [id, t] of [...pending]) {
      if (t.at <= now) {
        pending.delete(id);
        t.fn();
        await Promise.resolve();
        await Promise.resolve();
        await Promise.resolve();
      }
    }
  };
  beforeEach(() => {
    now = 0;
    pending.clear();
  });
  afterEach(() => vi.restoreAllMocks());

  it("shares one running check and keeps an available view when a quiet check fails", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const client: UpdateClient = { appUpdate: vi.fn(), checkAppUpdate: vi.fn(() => new Promise((r) => (answer = r))) };
    const store = createUpdateStore(timers);
    store.setClient(client, true);
    const a = store.check(false);
    const b = store.check(false);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(1);
    answer({ status: "available", latest_version: "2.0.0", current_version: "1.0.0" });
    await Promise.all([a, b]);
    expect(updateButtonLabel(store.getSnapshot().view, false)).toBe("发现新版本 v2.0.0");
    client.checkAppUpdate = vi.fn(() => Promise.reject(new ApiError("network_error", "无法连接", 0)));
    await store.check(true);
    expect(store.getSnapshot().view?.status).toBe("available");
    await store.check(false);
    expect(store.getSnapshot().view).toMatchObject({ status: "error", error: "无法连接", latest_version: "2.0.0" });
  });

  it("checks 1.5 s after a control mounts, then every six hours, only while connected", async () => {
    const client: UpdateClient = { appUpdate: vi.fn(), checkAppUpdate: vi.fn(async () => ({ status: "up_to_date", current_version: "v1.2" })) };
    const store = createUpdateStore(timers);
    store.setClient(client, false);
    const unmount = store.mount();
    await advance(5000);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(0);
    store.setClient(client, true);
    await advance(1499);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(0);
    await advance(1);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(1);
    expect(updateButtonLabel(store.getSnapshot().view, false)).toBe("已是最新（v1.2）");
    await advance(6 * 3600 * 1000);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(2);
    unmount();
    await advance(6 * 3600 * 1000);
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["launched", "installing", "已启动安装程序，请按向导完成升级", false],
    ["not launched", "ready", "安装程序没有启动，可以再次安装。", false],
  ])("never resends an install whose reply timed out: the update state says it was %s", async (_, phase, notice, unsettled) => {
    const view = { status: "available" as const, can_in_app_install: true, download: { phase: "ready" as const } };
    const client: UpdateClient = {
      appUpdate: vi.fn().mockRejectedValueOnce(new ApiError("request_timeout", "本地服务响应超时，请稍后重试。", 0)).mockResolvedValue({ ...view, download: { phase } }),
      checkAppUpdate: vi.fn(async () => view),
      installAppUpdate: vi.fn(() => Promise.reject(new ApiError("request_timeout", "本地服务响应超时，请稍后重试。", 0))),
    };
    const store = createUpdateStore(timers);
    store.setClient(client, true);
    await store.check(false);
    await Promise.all([store.install(), store.install()]);
    expect(store.getSnapshot().installUnsettled).toBe(true);
    await store.install();
    expect(client.installAppUpdate).toHaveBeenCalledTimes(1);
    expect(client.appUpdate).toHaveBeenCalledTimes(2);
    expect(store.getSnapshot()).toMatchObject({ installUnsettled: unsettled, notice });
  });
});

describe("update texts and release notes", () => {
  it.each([
    [512, "512 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024 + 1, "5.0 MB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("clamps the download percentage", () => {
    expect(downloadProgress({ download: { phase: "downloading", progress_percent: 130 } })).toBe("正在下载安装包（100%）");
    expect(downloadProgress({ install_action: "open_dmg", download: { phase: "downloading" } })).toBe("正在下载更新包…");
  });

  it("reads notes and drops every link that is not http or https", () => {
    const blocks = readReleaseNotes("## 新功能\n- 支持 `drawio`\n- **更快** 启动\n\n见 [说明](https://example.com/a) 与 [脚本](data:text/html,x)\n---\n1. 一\n2. 二");
    expect(blocks.map((b) => b.kind)).toEqual(["heading", "list", "paragraph", "rule", "list"]);
    const paragraph = blocks[2];
    expect(paragraph.kind === "paragraph" && paragraph.content).toEqual([
      { kind: "text", text: "见 " },
      { kind: "link", text: "说明", href: "https://example.com/a" },
      { kind: "text", text: " 与 " },
      { kind: "text", text: "脚本" },
    ]);
    expect(readReleaseNotes("")).toEqual([]);
  });

  it.each([
    ["[脚本](javascript:alert(1)) 结束", [{ kind: "text", text: "脚本" }, { kind: "text", text: " 结束" }]],
    ["[维基](https://zh.wikipedia.org/wiki/A_(B))。", [{ kind: "link", text: "维基", href: "https://zh.wikipedia.org/wiki/A_(B)" }, { kind: "text", text: "。" }]],
  ])("ends a link at the bracket that closes its address: %s", (line, content) => {
    expect(readReleaseNotes(line)).toEqual([{ kind: "paragraph", content }]);
  });
});

describe("the changelog", () => {
  it("marks the installed version, whatever its leading v", () => {
    const view = {
      current_version: "V1.2.0",
      changelog: [
        { version: "1.3.0", title: "新的计划视图", date: "2026-12-01T08:00:00Z", notes: "- 更快" },
        { version: "v1.2.0", title: "首个版本" },
      ],
    };
    expect(changelogLines(view).map((e) => e.heading)).toEqual(["v1.3.0 · 新的计划视图 · 2026-12-01", "v1.2.0 · 当前 · 首个版本"]);
  });
});
