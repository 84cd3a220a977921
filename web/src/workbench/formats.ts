// Texts the frame shows: token and cost totals, Git summary, activity,
// relative times, file names of exports.

export function trimZeros(text: string): string {
  return text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** 12,345,678 → "12.3M"; 1,500 → "1.5k". */
export function formatTokens(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return "0";
  if (value >= 1_000_000) return `${trimZeros((value / 1_000_000).toFixed(value < 10_000_000 ? 2 : 1))}M`;
  if (value >= 1_000) {
    const k = value / 1_000;
    // A value that rounds up to a thousand k is shown in millions.
    if (Math.round(k) >= 1_000) return `${trimZeros((value / 1_000_000).toFixed(2))}M`;
    return `${value < 100_000 ? k.toFixed(1).replace(/\.0$/, "") : Math.round(k).toString()}k`;
  }
  return String(Math.round(value));
}

export function formatCost(usd: number | null | undefined): string {
  if (usd === null || usd === undefined || !Number.isFinite(usd) || usd <= 0) return "$0.00";
  if (usd < 0.01) return `$${usd.toFixed(4)}`;
  // The tier follows the rounded amount: 99.996 is "$100.0", not "$100.00".
  if (usd < 100 && usd.toFixed(2) !== "100.00") return `$${usd.toFixed(2)}`;
  return `$${usd.toFixed(1)}`;
}

/** A figure the service gives as a number or as decimal text; anything else (or below zero) is none. */
function figure(value: unknown): number | null {
  const number = typeof value === "number" ? value : typeof value === "string" && /^\s*\d+(\.\d+)?\s*$/.test(value) ? Number(value) : NaN;
  return Number.isFinite(number) && number >= 0 ? number : null;
}

/** The open conversation's reported tokens and cost (its `reported_budget`); zero tokens and no cost without one. */
export function reportedUsage(record: Record<string, unknown> | null | undefined): { tokens: number; costUsd: number | null } {
  const budget = record?.reported_budget;
  if (!budget || typeof budget !== "object") return { tokens: 0, costUsd: null };
  const report = budget as Record<string, unknown>;
  return { tokens: figure(report.reported_tokens) ?? 0, costUsd: figure(report.reported_cost_usd) };
}

export interface GitStatusLike {
  is_git_repo?: boolean;
  branch?: string | null;
  detached?: boolean;
  ahead?: number;
  behind?: number;
  staged_count?: number;
  untracked_count?: number;
  dirty_count?: number;
  files?: Array<{ path: string; staged?: string; unstaged?: string; untracked?: boolean }>;
}

/** "分支 main · 3 处变更（1 暂存 · 1 未跟踪） · 领先 2". */
export function gitSummary(git: GitStatusLike | null): string | null {
  if (!git || git.is_git_repo === false) return null;
  const parts: string[] = [];
  const branch = git.branch || "";
  parts.push(git.detached ? `HEAD (${branch || "detached"})` : `分支 ${branch || "—"}`);
  const changes = git.dirty_count ?? git.files?.length ?? 0;
  if (changes > 0) {
    const extra: string[] = [];
    if (git.staged_count) extra.push(`${git.staged_count} 暂存`);
    if (git.untracked_count) extra.push(`${git.untracked_count} 未跟踪`);
    parts.push(`${changes} 处变更${extra.length ? `（${extra.join(" · ")}）` : ""}`);
  } else parts.push("无变更");
  if (git.ahead) parts.push(`领先 ${git.ahead}`);
  if (git.behind) parts.push(`落后 ${git.behind}`);
  return parts.join(" · ");
}

/** Path → one status letter: "U" for untracked, else unstaged, else staged, else "M". */
export function gitFileMap(git: GitStatusLike | null): Record<string, string> {
  const map: Record<string, string> = {};
  for (const file of git?.files ?? []) {
    const path = file.path.replace(/^\.\//, "");
    map[path] = file.untracked ? "U" : (file.unstaged || "").trim() || (file.staged || "").trim() || "M";
  }
  return map;
}

export function activitySummary(running: number, pending: number, failures: number): string {
  return [
    running > 0 ? `${running} 运行中` : null,
    pending > 0 ? `${pending} 待处理` : null,
    failures > 0 ? `${failures} 异常` : null,
  ]
    .filter(Boolean)
    .join(" · ");
}

/** The sidebar's short ages: "刚刚", "5m", "3h", "2d", "4mo", "1y". */
export function shortAge(then: number, now: number): string {
  const seconds = Math.max(0, (now - then) / 1000);
  if (seconds < 60) return "刚刚";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo`;
  return `${Math.floor(days / 365) || 1}y`;
}

/** The notification list's times: "刚刚", "N 分钟前", "N 小时前", "N 天前", else month/day. */
export function notificationAge(then: number, now: number): string {
  const seconds = Math.max(0, (now - then) / 1000);
  if (seconds < 45) return "刚刚";
  const minutes = Math.max(1, Math.round(seconds / 60));
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days} 天前`;
  const date = new Date(then);
  return `${date.getMonth() + 1}/${date.getDate()}`;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** An exported conversation's file name: the title made safe, cut to 48, the local date and time. */
export function exportFileName(title: string, at: Date, extension: "md" | "json"): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = title.replace(/[\u0000-\u001f\u007f<>:"/\\|?*]/g, " ").trim().replace(/\s+/g, "-");
  const base = Array.from(cleaned).slice(0, 48).join("") || "conversation";
  const date = `${at.getFullYear()}${pad(at.getMonth() + 1)}${pad(at.getDate())}`;
  const time = `${pad(at.getHours())}${pad(at.getMinutes())}`;
  return `${base}-${date}-${time}.${extension}`;
}

export function diagnosticsFileName(at: Date): string {
  return `tessoric-diagnostics-${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}.json`;
}

/** The last path segment, else the project name, else "工作区". */
export function folderLabel(path: string | null | undefined, projectName?: string | null): string {
  const segment = (path ?? "").replace(/[\\/]+$/, "").split(/[\\/]/).pop();
  return segment || projectName || "工作区";
}
