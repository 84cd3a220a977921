// The application update store: one per page, one check at a time, quiet
// checks every six hours while an update control is shown, the download and
// install steps, and the texts of the update row.
import { toApiError } from "../api/errors";

export interface UpdateDownload {
  phase?: "downloading" | "verifying" | "ready" | "installing" | "error";
  progress_percent?: number | null;
  downloaded_bytes?: number | null;
  verified_sha256?: string | null;
  error?: string | null;
}

export interface UpdateView {
  current_version?: string;
  status?: "idle" | "checking" | "available" | "up_to_date" | "error";
  latest_version?: string | null;
  release_notes?: string | null;
  release_date?: string | null;
  download_url?: string | null;
  release_page_url?: string | null;
  configured?: boolean;
  checked_at_ms?: number | null;
  error?: string | null;
  can_in_app_install?: boolean;
  install_action?: string | null;
  changelog?: Array<{ version: string; title?: string; date?: string; notes?: string; release_page_url?: string }>;
  download?: UpdateDownload | null;
}

export interface UpdateClient {
  appUpdate(): Promise<unknown>;
  checkAppUpdate(): Promise<unknown>;
  downloadAppUpdate?(): Promise<unknown>;
  installAppUpdate?(): Promise<unknown>;
  openAppUpdateDownload?(): Promise<unknown>;
}

export interface UpdateState {
  view: UpdateView | null;
  checking: boolean;
  downloading: boolean;
  /** An install whose reply never came: it is settled by reading the update state, never sent again. */
  installUnsettled: boolean;
  downloadError: string | null;
  notice: string | null;
  modalOpen: boolean;
  connected: boolean;
  modalHostCount: number;
}

export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
export const FIRST_CHECK_MS = 1500;
export const POLL_DOWNLOAD_MS = 500;

const UNSETTLED_INSTALL = "安装请求没有得到回复，尚未确认安装程序是否已启动；核对更新状态前不会再次启动安装。";

export interface UpdateTimers {
  now(): number;
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: UpdateTimers = {
  now: () => Date.now(),
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function createUpdateStore(timers: UpdateTimers = realTimers) {
  let state: UpdateState = {
    view: null,
    checking: false,
    downloading: false,
    installUnsettled: false,
    downloadError: null,
    notice: null,
    modalOpen: false,
    connected: false,
    modalHostCount: 0,
  };
  let client: UpdateClient | null = null;
  let running: Promise<void> | null = null;
  const lastCheck = new WeakMap<UpdateClient, number>();
  let mounted = 0;
  let timer: unknown = null;
  let pollTimer: unknown = null;
  const listeners = new Set<() => void>();

  function set(patch: Partial<UpdateState>): void {
    const next = { ...state, ...patch };
    const changed = (Object.keys(patch) as Array<keyof UpdateState>).some((key) => next[key] !== state[key]);
    if (!changed) return;
    state = next;
    for (const listener of listeners) listener();
  }

  function check(quiet: boolean): Promise<void> {
    if (running) return running;
    const asked = client;
    if (!asked) return Promise.resolve();
    set({ checking: true });
    running = (async () => {
      try {
        const view = (await asked.checkAppUpdate()) as UpdateView;
        lastCheck.set(asked, timers.now());
        if (asked === client) set({ view });
      } catch (thrown) {
        const error = toApiError(thrown);
        if (error.code === "aborted") return;
        lastCheck.set(asked, timers.now());
        if (quiet && state.view?.status === "available") return;
        set({ view: { ...(state.view ?? {}), status: "error", error: error.message, checked_at_ms: timers.now() } });
      } finally {
        running = null;
        set({ checking: false });
      }
    })();
    return running;
  }

  function schedule(): void {
    if (timer !== null) timers.clear(timer);
    timer = null;
    if (mounted === 0 || !state.connected || !client) return;
    const last = lastCheck.get(client);
    const delay = last === undefined ? FIRST_CHECK_MS : Math.max(1000, CHECK_EVERY_MS - (timers.now() - last));
    timer = timers.set(() => {
      timer = null;
      void check(true).then(schedule);
    }, delay);
  }

  function pollDownload(): void {
    if (pollTimer !== null) timers.clear(pollTimer);
    pollTimer = null;
    const phase = state.view?.download?.phase;
    if (!state.modalOpen || !state.connected || !client || (phase !== "downloading" && phase !== "verifying")) return;
    const asked = client;
    pollTimer = timers.set(async () => {
      pollTimer = null;
      try {
        const view = (await asked.appUpdate()) as UpdateView;
        if (asked === client) set({ view, downloadError: view.download?.phase === "error" ? view.download.error || "下载失败" : null });
      } catch {
        // The next read tries again.
      }
      pollDownload();
    }, POLL_DOWNLOAD_MS);
  }

  function launched(dmg: boolean): void {
    set({
      installUnsettled: false,
      view: { ...state.view, download: { ...(state.view?.download ?? {}), phase: "installing" } },
      notice: dmg ? "已打开磁盘映像，请将 Tessoric 拖入“应用程序”文件夹完成升级" : "已启动安装程序，请按向导完成升级",
    });
  }

  /**
   * Reads the update state for the install that was not answered: "installing"
   * means it was launched; another phase means it was not, and the user may
   * install again; a failed read leaves it unsettled.
   */
  async function settleInstall(): Promise<void> {
    const asked = client;
    if (!asked || state.downloading) return;
    set({ downloading: true });
    try {
      const view = (await asked.appUpdate()) as UpdateView;
      if (asked !== client) return;
      const dmg = view.install_action === "open_dmg";
      set({ view });
      if (view.download?.phase === "installing") launched(dmg);
      else set({ installUnsettled: false, notice: "安装程序没有启动，可以再次安装。" });
    } catch {
      set({ notice: UNSETTLED_INSTALL });
    } finally {
      set({ downloading: false });
    }
  }

  return {
    getSnapshot: (): UpdateState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setClient(next: UpdateClient | null, connected: boolean): void {
      client = next;
      set({ connected });
      schedule();
      pollDownload();
    },
    /** An update control came or went; automatic checks run while one is shown. */
    mount(): () => void {
      mounted += 1;
      schedule();
      return () => {
        mounted -= 1;
        schedule();
      };
    },
    check,
    openModal(open: boolean): void {
      set({ modalOpen: open });
      pollDownload();
    },
    async download(): Promise<void> {
      if (!client || state.downloading) return;
      const view = state.view;
      set({ downloading: true, downloadError: null, notice: null });
      try {
        if (view?.can_in_app_install && client.downloadAppUpdate && client.installAppUpdate) {
          const next = (await client.downloadAppUpdate()) as UpdateView;
          set({ view: next, downloadError: next.download?.phase === "error" ? next.download.error || "下载失败" : null });
          pollDownload();
        } else if (client.openAppUpdateDownload) {
          const reply = (await client.openAppUpdateDownload()) as { opened?: boolean; message?: string };
          set({ notice: reply.opened ? "已打开下载页面" : reply.message || "打开下载链接失败，请重试" });
        } else {
          set({ notice: "当前环境无法打开下载链接" });
        }
      } catch (thrown) {
        set({ downloadError: toApiError(thrown).message });
      } finally {
        set({ downloading: false });
      }
    },
    async install(): Promise<void> {
      if (!client || state.downloading) return;
      if (state.installUnsettled) return settleInstall();
      const dmg = state.view?.install_action === "open_dmg";
      if (!client.installAppUpdate) {
        set({ notice: dmg ? "当前环境不支持直接打开磁盘映像，请使用浏览器下载。" : "当前环境不支持直接启动安装程序，请使用浏览器下载。" });
        return;
      }
      set({ downloading: true, downloadError: null });
      try {
        const reply = (await client.installAppUpdate()) as { launched?: boolean };
        if (reply.launched) launched(dmg);
        else set({ notice: dmg ? "未能打开磁盘映像，请重试或在浏览器中手动下载安装。" : "未能启动安装程序，请尝试在浏览器中下载安装。" });
      } catch (thrown) {
        const error = toApiError(thrown);
        if (error.uncertain) set({ installUnsettled: true, downloadError: null, notice: UNSETTLED_INSTALL });
        else set({ downloadError: error.message });
      } finally {
        set({ downloading: false });
      }
      if (state.installUnsettled) await settleInstall();
    },
    clearNotice(): void {
      set({ notice: null });
    },
  };
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export const updateStore = createUpdateStore();

/** The changelog's entries as listed: version, the current one marked " · 当前", title and date. */
export function changelogLines(view: UpdateView | null | undefined): Array<{ key: string; heading: string; notes: string }> {
  const current = displayVersion(view?.current_version);
  return (view?.changelog ?? []).map((entry, index) => {
    const version = displayVersion(entry.version);
    const parts = [`${version}${current !== "" && version === current ? " · 当前" : ""}`, entry.title, releaseDate(entry.date)].filter((p) => p);
    return { key: `${entry.version}-${index}`, heading: parts.join(" · "), notes: entry.notes ?? "" };
  });
}

/** A version with one leading "v". */
export function displayVersion(version: string | null | undefined): string {
  if (!version) return "";
  return `v${version.replace(/^[vV]/, "")}`;
}

export function updateButtonLabel(view: UpdateView | null, checking: boolean): string {
  if (checking) return "检查更新中";
  const current = displayVersion(view?.current_version);
  switch (view?.status) {
    case "available":
      return view.latest_version ? `发现新版本 ${displayVersion(view.latest_version)}` : "发现新版本";
    case "up_to_date":
      return `已是最新（${current}）`;
    case "error":
      return "检查更新失败";
    default:
      return current ? `检查更新（${current}）` : "检查更新";
  }
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

export function releaseDate(date: string | null | undefined): string {
  if (!date) return "";
  return /^\d{4}-\d{2}-\d{2}/.test(date) ? date.slice(0, 10) : date;
}

export function downloadProgress(view: UpdateView | null): string | null {
  const download = view?.download;
  if (!download?.phase) return null;
  const dmg = view?.install_action === "open_dmg";
  switch (download.phase) {
    case "downloading": {
      const kind = dmg ? "更新包" : "安装包";
      const percent = download.progress_percent;
      return typeof percent === "number" && Number.isFinite(percent)
        ? `正在下载${kind}（${Math.round(Math.min(100, Math.max(0, percent)))}%）`
        : `正在下载${kind}…`;
    }
    case "verifying":
      return "正在校验 SHA-256 完整性…";
    case "ready": {
      const digest = download.verified_sha256 ?? "";
      return digest.length >= 24 ? `下载完成，SHA-256 校验通过（${digest.slice(0, 16)}…${digest.slice(-8)}）` : "下载完成，SHA-256 校验通过";
    }
    case "installing":
      return dmg ? "正在打开磁盘映像，请将 Tessoric 拖入“应用程序”文件夹完成升级" : "已启动安装程序，请按向导完成覆盖升级";
    case "error":
      return "应用内下载失败";
  }
}
