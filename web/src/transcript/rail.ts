// The navigation rail: one dot per user message, or per group of them when
// there are more messages than dots, and which dot is active.

export type RailStatus = "running" | "failed" | "interrupted" | "attention" | "completed" | "idle";

export const STATUS_RANK: Record<RailStatus, number> = {
  running: 5,
  failed: 4,
  interrupted: 3,
  attention: 2,
  completed: 1,
  idle: 0,
};

export const RAIL_STATUS_LABEL: Partial<Record<RailStatus, string>> = {
  running: "运行中",
  failed: "失败",
  interrupted: "已中断",
  attention: "待核对",
};

export interface RailEntry {
  index: number;
  id: string;
  anchor: string;
  userText: string;
  replyText: string;
  status: RailStatus;
}

export interface RailDot {
  from: number;
  to: number;
  entries: RailEntry[];
  first: RailEntry;
  status: RailStatus;
}

export const RAIL_MIN_WIDTH = 460;
export const NARROW_PAGE_WIDTH = 760;

export function railVisible(viewportWidth: number, pageWidth: number, userMessages: number): boolean {
  return viewportWidth >= RAIL_MIN_WIDTH && pageWidth > NARROW_PAGE_WIDTH && userMessages > 0;
}

export function dotCount(viewportHeight: number | null): number {
  if (viewportHeight === null) return 28;
  return Math.min(28, Math.max(8, Math.floor((viewportHeight - 96) / 13)));
}

export function railDots(entries: RailEntry[], dots: number): RailDot[] {
  const n = entries.length;
  if (n === 0) return [];
  const groups: RailEntry[][] = [];
  if (n <= dots) for (const e of entries) groups.push([e]);
  else {
    for (let i = 0; i < dots; i++) {
      const from = Math.floor((i * n) / dots);
      const to = Math.max(from + 1, Math.floor(((i + 1) * n) / dots));
      groups.push(entries.slice(from, to));
    }
  }
  return groups.map((group) => ({
    from: group[0].index,
    to: group[group.length - 1].index,
    entries: group,
    first: group[0],
    status: group.reduce<RailStatus>((best, e) => (STATUS_RANK[e.status] > STATUS_RANK[best] ? e.status : best), "idle"),
  }));
}

/** The line below the viewport's top that decides the active dot. */
export function activeLine(clientHeight: number): number {
  return Math.min(120, Math.max(36, 0.28 * clientHeight));
}

/**
 * The active dot from the tops of each dot's first message relative to the
 * viewport's top: the last at or above the line; the last dot at the bottom.
 */
export function activeDot(tops: number[], clientHeight: number, fromBottom: number, scrollable: boolean): number {
  if (tops.length === 0) return -1;
  if (scrollable && fromBottom <= 24) return tops.length - 1;
  const line = activeLine(clientHeight);
  let active = 0;
  tops.forEach((top, i) => {
    if (top <= line) active = i;
  });
  return active;
}

export function dotName(dot: RailDot): string {
  const text = dot.first.userText.trim().slice(0, 60);
  const head = dot.from === dot.to ? `跳转到第 ${dot.from} 条提问` : `跳转到第 ${dot.from} 至 ${dot.to} 条提问`;
  return text ? `${head}：${text}` : head;
}

export function dotTitle(dot: RailDot): string {
  return dot.from === dot.to ? `#${dot.from}` : `#${dot.from}–${dot.to}`;
}

export function jumpAnnouncement(dot: RailDot): string {
  return dot.from === dot.to ? `已跳转到第 ${dot.from} 条消息` : `已跳转到第 ${dot.from}–${dot.to} 条消息`;
}

/** How often the rail re-reads the messages. */
export const railRefreshMs = (running: boolean) => (running ? 800 : 180);

/**
 * Alt+Arrow jumps: the index of the user message to move to, given each
 * message's top relative to the viewport's top.
 */
export function keyboardJump(tops: number[], direction: "up" | "down"): number {
  if (tops.length === 0) return -1;
  if (direction === "up") {
    let target = -1;
    tops.forEach((top, i) => {
      if (top < 8) target = i;
    });
    return target >= 0 ? target : 0;
  }
  const next = tops.findIndex((top) => top > 28);
  return next >= 0 ? next : tops.length - 1;
}
