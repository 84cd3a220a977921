// Fills the channel settings with the agent configuration: catalogue,
// presets, channels and detections together, then each runtime's applied
// state on its own. A partial refresh started later (channels only, one
// runtime) is never overwritten by an older full read; a service that is
// still preparing its private directory is asked again on a growing delay.
import { AgentConfigError, toAgentConfigError, type ApiError } from "../api/errors";
import type { Channel, Preset } from "./channelRules";

export interface AppliedState {
  version: string;
  status: "unmanaged" | "managed" | "restored" | "released" | string;
  channel_id?: string | null;
  released_channel_id?: string | null;
  target_path?: string | null;
  /** An interrupted write waits to be rolled back. */
  pending?: boolean;
  [key: string]: unknown;
}

export interface CatalogAgent {
  id: string;
  display_name?: string;
  config_writer?: string;
  [key: string]: unknown;
}

export interface LoaderSource {
  catalog(): Promise<unknown>;
  presets(): Promise<unknown>;
  channels(): Promise<unknown>;
  detections(): Promise<unknown>;
  applied(runtime: string): Promise<unknown>;
}

export type LoadPhase = "idle" | "loading" | "ready" | "failed";

export interface LoaderSnapshot {
  phase: LoadPhase;
  /** Something was read at least once. */
  loaded: boolean;
  agents: CatalogAgent[];
  presets: Preset[];
  channels: Channel[];
  detections: unknown;
  /** The configuration writers of the catalogue, in its order. */
  runtimes: string[];
  applied: Record<string, AppliedState>;
  /** Parts that failed in the last refresh: "channels" or a runtime id. */
  partErrors: Record<string, ApiError>;
  failure: AgentConfigError | null;
  /** Automatic attempts made while the service is starting. */
  attempts: number;
}

export interface LoaderDeps {
  source: LoaderSource;
  onFailure(error: ApiError): void;
  isHidden(): boolean;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

const EMPTY: LoaderSnapshot = {
  phase: "idle",
  loaded: false,
  agents: [],
  presets: [],
  channels: [],
  detections: null,
  runtimes: [],
  applied: {},
  partErrors: {},
  failure: null,
  attempts: 0,
};

const items = <T>(reply: unknown): T[] => {
  if (Array.isArray(reply)) return reply as T[];
  const list = (reply as { items?: unknown; agents?: unknown } | null)?.items ?? (reply as { agents?: unknown } | null)?.agents;
  return Array.isArray(list) ? (list as T[]) : [];
};

/** The distinct configuration writers of the catalogue's agents. */
export function configWriters(agents: readonly CatalogAgent[]): string[] {
  const out: string[] = [];
  for (const agent of agents) {
    const writer = agent.config_writer;
    if (writer && writer !== "none" && !out.includes(writer)) out.push(writer);
  }
  return out;
}

/** The automatic retry delay while the configuration is starting. */
export function startingDelay(attempts: number): number {
  return Math.min(1000 * Math.max(1, attempts), 5000);
}

export const UNAVAILABLE_REASONS: Record<string, string> = {
  acl_unavailable: "无法为私有配置目录设置仅本人可访问的权限。",
  invalid_root: "渠道配置根目录不安全，或与工作区、私有状态目录重叠。",
  storage_schema_unsupported: "私有配置文件来自不受支持的版本，为避免覆盖未读取。",
  storage_unavailable: "私有配置文件无法读取或已损坏。",
  worker_unavailable: "初始化任务异常结束。",
};

/** The title and text of a failed load. */
export function failureText(failure: AgentConfigError, attempts: number, loaded: boolean): { title: string; text: string; retry: boolean } {
  switch (failure.code) {
    case "agent_config_starting":
      return {
        title: "渠道配置正在初始化",
        text: `后台正在准备用户级私有配置目录，页面会自动重试（已重试 ${attempts} 次）；Tess 的任务与聊天等功能可以正常使用。`,
        retry: false,
      };
    case "agent_config_unavailable": {
      const reason = UNAVAILABLE_REASONS[failure.reason ?? ""] ?? failure.message;
      return { title: "渠道配置不可用", text: `${reason.replace(/。$/, "")}；本次 Tess 进程不会自动重试，修复后重启 Tess。`, retry: false };
    }
    case "agent_config_not_configured":
      return { title: "本次启动未启用渠道配置", text: "", retry: false };
    default:
      return { title: "无法读取渠道配置", text: loaded ? "已保留上次读取的配置与未提交的填写，请重试。" : failure.message, retry: true };
  }
}

export class SettingsLoader {
  private snapshot: LoaderSnapshot = EMPTY;
  private listeners = new Set<() => void>();
  private seq = 0;
  private fullSeq = 0;
  private channelsStamp = 0;
  private appliedStamps: Record<string, number> = {};
  private timer: unknown = null;
  private disposed = false;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly deps: LoaderDeps) {
    this.setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  }

  getSnapshot = (): LoaderSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private emit(patch: Partial<LoaderSnapshot>): void {
    if (this.disposed) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }

  private fail(error: unknown): ApiError {
    const apiError = toAgentConfigError(error);
    this.deps.onFailure(apiError);
    return apiError;
  }

  /** Reads everything again. */
  async load(): Promise<void> {
    this.cancelTimer();
    const stamp = ++this.seq;
    this.fullSeq = stamp;
    this.emit({ phase: "loading" });
    let catalog: unknown, presets: unknown, channels: unknown, detections: unknown;
    try {
      [catalog, presets, channels, detections] = await Promise.all([
        this.deps.source.catalog(),
        this.deps.source.presets(),
        this.deps.source.channels(),
        this.deps.source.detections(),
      ]);
    } catch (error) {
      if (stamp !== this.fullSeq) return;
      const failure = toAgentConfigError(this.fail(error));
      const starting = failure.code === "agent_config_starting";
      this.emit({ phase: "failed", failure, attempts: starting ? this.snapshot.attempts : 0 });
      if (starting) this.scheduleStarting();
      return;
    }
    if (stamp !== this.fullSeq || this.disposed) return;
    const agents = items<CatalogAgent>(catalog);
    const runtimes = configWriters(agents);
    const patch: Partial<LoaderSnapshot> = {
      phase: "ready",
      loaded: true,
      agents,
      presets: items<Preset>(presets),
      detections,
      runtimes,
      failure: null,
      attempts: 0,
    };
    const partErrors = { ...this.snapshot.partErrors };
    if (stamp > this.channelsStamp) {
      this.channelsStamp = stamp;
      patch.channels = items<Channel>(channels);
      delete partErrors.channels;
    }
    patch.partErrors = partErrors;
    this.emit(patch);
    await Promise.all(runtimes.map((runtime) => this.readApplied(runtime, stamp)));
  }

  private async readApplied(runtime: string, stamp: number): Promise<void> {
    try {
      const record = (await this.deps.source.applied(runtime)) as AppliedState;
      if (stamp <= (this.appliedStamps[runtime] ?? 0)) return;
      this.appliedStamps[runtime] = stamp;
      const partErrors = { ...this.snapshot.partErrors };
      delete partErrors[runtime];
      this.emit({ applied: { ...this.snapshot.applied, [runtime]: record }, partErrors });
    } catch (error) {
      const apiError = this.fail(error);
      if (stamp <= (this.appliedStamps[runtime] ?? 0)) return;
      this.emit({ partErrors: { ...this.snapshot.partErrors, [runtime]: apiError } });
    }
  }

  /** Reads the channel list alone (after a save, a delete or an import). */
  async refreshChannels(): Promise<Channel[] | null> {
    const stamp = ++this.seq;
    try {
      const list = items<Channel>(await this.deps.source.channels());
      if (stamp > this.channelsStamp) {
        this.channelsStamp = stamp;
        const partErrors = { ...this.snapshot.partErrors };
        delete partErrors.channels;
        this.emit({ channels: list, partErrors });
      }
      return list;
    } catch (error) {
      const apiError = this.fail(error);
      if (stamp > this.channelsStamp) this.emit({ partErrors: { ...this.snapshot.partErrors, channels: apiError } });
      return null;
    }
  }

  /** Reads one runtime's applied state (after a native write). */
  refreshApplied(runtime: string): Promise<void> {
    return this.readApplied(runtime, ++this.seq);
  }

  /** Puts a channel from a write receipt into the list at once. */
  acceptChannel(channel: Channel): void {
    const list = this.snapshot.channels;
    const index = list.findIndex((c) => c.id === channel.id);
    const next = index < 0 ? [...list, channel] : list.map((c, i) => (i === index ? channel : c));
    this.emit({ channels: next });
  }

  dropChannel(channelId: string): void {
    this.emit({ channels: this.snapshot.channels.filter((c) => c.id !== channelId) });
  }

  private startingFailure(): boolean {
    return this.snapshot.phase === "failed" && this.snapshot.failure?.code === "agent_config_starting";
  }

  private scheduleStarting(): void {
    this.cancelTimer();
    if (this.disposed || this.deps.isHidden()) return;
    const attempts = this.snapshot.attempts + 1;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.emit({ attempts });
      void this.load();
    }, startingDelay(attempts));
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  /** A "service", "agents" or "resync" event, or the page shown again: retry at once while starting. */
  nudge(): void {
    if (this.disposed || this.deps.isHidden() || !this.startingFailure()) return;
    this.emit({ attempts: this.snapshot.attempts + 1 });
    void this.load();
  }

  /** The page was hidden: no retry runs until it shows again. */
  visibilityChanged(): void {
    if (this.deps.isHidden()) this.cancelTimer();
    else this.nudge();
  }

  /** Starts (or, after a stop, restarts) reading while the settings are shown. */
  start(): Promise<void> {
    this.disposed = false;
    return this.load();
  }

  /** The settings are no longer shown: no retry runs and late replies are dropped. */
  dispose(): void {
    this.cancelTimer();
    this.fullSeq = ++this.seq;
    this.disposed = true;
  }
}

export { AgentConfigError };
