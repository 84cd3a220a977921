import { describe, expect, it, vi } from "vitest";
import { AgentConfigError } from "../api/errors";
import { SettingsLoader, configWriters, failureText, startingDelay, type LoaderSource } from "./settingsLoader";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const catalog = { agents: [{ id: "claude", config_writer: "claude" }, { id: "x", config_writer: "none" }, { id: "c2", config_writer: "claude" }, { id: "codex", config_writer: "codex" }] };
const channel = (id: string, version: string) => ({ id, version, name: id, models: [] });

function source(overrides: Partial<LoaderSource> = {}): LoaderSource {
  return {
    catalog: async () => catalog,
    presets: async () => ({ items: [] }),
    channels: async () => ({ items: [channel("a", "1")] }),
    detections: async () => ({ items: [] }),
    applied: async (runtime) => ({ version: "1", status: runtime === "claude" ? "managed" : "unmanaged" }),
    ...overrides,
  };
}

function timers() {
  const pending: Array<{ fn: () => void; ms: number }> = [];
  return {
    pending,
    setTimer: (fn: () => void, ms: number) => {
      const entry = { fn, ms };
      pending.push(entry);
      return entry;
    },
    clearTimer: (handle: unknown) => {
      const index = pending.indexOf(handle as (typeof pending)[number]);
      if (index >= 0) pending.splice(index, 1);
    },
  };
}

describe("the settings configuration loader", () => {
  it("reads applied once per distinct configuration writer", async () => {
    expect(configWriters(catalog.agents)).toEqual(["claude", "codex"]);
    const applied = vi.fn(async (_runtime: string) => ({ version: "1", status: "unmanaged" }));
    const loader = new SettingsLoader({ source: source({ applied }), onFailure: vi.fn(), isHidden: () => false });
    await loader.load();
    expect(applied.mock.calls.map((c) => c[0])).toEqual(["claude", "codex"]);
    expect(loader.getSnapshot()).toMatchObject({ phase: "ready", loaded: true, runtimes: ["claude", "codex"] });
  });

  it("keeps a failed runtime's previous value and reports it as a part", async () => {
    let fail = false;
    const loader = new SettingsLoader({
      source: source({
        applied: async (runtime) => {
          if (fail && runtime === "codex") throw new AgentConfigError("request_failed", "读不到", 500);
          return { version: fail ? "2" : "1", status: "unmanaged" };
        },
      }),
      onFailure: vi.fn(),
      isHidden: () => false,
    });
    await loader.load();
    fail = true;
    await loader.load();
    const snap = loader.getSnapshot();
    expect(snap.applied.codex.version).toBe("1");
    expect(snap.applied.claude.version).toBe("2");
    expect(Object.keys(snap.partErrors)).toEqual(["codex"]);
  });

  it("never lets an older full read overwrite a newer channel refresh", async () => {
    const full = deferred<unknown>();
    let calls = 0;
    const loader = new SettingsLoader({
      source: source({
        channels: () => {
          calls += 1;
          return calls === 1 ? full.promise : Promise.resolve({ items: [channel("a", "3")] });
        },
      }),
      onFailure: vi.fn(),
      isHidden: () => false,
    });
    const loading = loader.load();
    await loader.refreshChannels();
    full.resolve({ items: [channel("a", "1")] });
    await loading;
    expect(loader.getSnapshot().channels[0].version).toBe("3");
  });

  it("retries a starting configuration on a growing delay, at once on a nudge, never while hidden", async () => {
    let hidden = false;
    let starting = 2;
    const clock = timers();
    const loader = new SettingsLoader({
      source: source({
        catalog: async () => {
          if (starting-- > 0) throw new AgentConfigError("agent_config_starting", "初始化中", 503);
          return catalog;
        },
      }),
      onFailure: vi.fn(),
      isHidden: () => hidden,
      setTimer: clock.setTimer,
      clearTimer: clock.clearTimer,
    });
    await loader.load();
    expect(loader.getSnapshot().failure?.code).toBe("agent_config_starting");
    expect(clock.pending.map((t) => t.ms)).toEqual([1000]);
    clock.pending.shift()!.fn();
    await vi.waitFor(() => expect(clock.pending.map((t) => t.ms)).toEqual([2000]));
    expect(loader.getSnapshot().attempts).toBe(1);
    hidden = true;
    loader.visibilityChanged();
    expect(clock.pending).toEqual([]);
    loader.nudge();
    expect(loader.getSnapshot().attempts).toBe(1);
    hidden = false;
    loader.visibilityChanged();
    await vi.waitFor(() => expect(loader.getSnapshot().phase).toBe("ready"));
    expect(startingDelay(9)).toBe(5000);
  });

  it.each([
    ["agent_config_starting", undefined, "渠道配置正在初始化", "后台正在准备用户级私有配置目录，页面会自动重试（已重试 2 次）；Tess 的任务与聊天等功能可以正常使用。"],
    ["agent_config_unavailable", "invalid_root", "渠道配置不可用", "渠道配置根目录不安全，或与工作区、私有状态目录重叠；本次 Tess 进程不会自动重试，修复后重启 Tess。"],
    ["agent_config_not_configured", undefined, "本次启动未启用渠道配置", ""],
    ["request_failed", undefined, "无法读取渠道配置", "已保留上次读取的配置与未提交的填写，请重试。"],
  ])("%s reads as its own state", (code, reason, title, text) => {
    expect(failureText(new AgentConfigError(code, "x", 503, reason), 2, true)).toMatchObject({ title, text });
  });
});
