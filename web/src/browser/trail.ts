// The agents' browser actions: merging what the list and the stream report,
// newest 200 kept, filters, and the trail as a message.

export type Phase = "running" | "done" | "error";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface AgentAction {
  tab_id: string;
  actor_label: string;
  tool: string;
  summary: string;
  phase: Phase;
  rect: Rect | null;
  timestamp_ms: number;
  updated_at_ms: number;
}

export const TRAIL_LIMIT = 200;

function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function rectOf(value: unknown): Rect | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  const x = num(r.x);
  const y = num(r.y);
  const width = num(r.width);
  const height = num(r.height);
  return x === null || y === null || width === null || height === null ? null : { x, y, width, height };
}

/** A service record read tolerantly; null without a tab or a time. */
export function actionOf(raw: unknown): AgentAction | null {
  if (!raw || typeof raw !== "object") return null;
  const value = raw as Record<string, unknown>;
  const timestamp = num(value.timestamp_ms);
  if (typeof value.tab_id !== "string" || timestamp === null) return null;
  const phase: Phase = value.phase === "done" || value.phase === "error" ? value.phase : "running";
  const label = typeof value.actor_label === "string" && value.actor_label.trim() ? value.actor_label.trim() : "Agent";
  return {
    tab_id: value.tab_id,
    actor_label: label,
    tool: typeof value.tool === "string" ? value.tool : "",
    summary: typeof value.summary === "string" ? value.summary.trim() : "",
    phase,
    rect: rectOf(value.rect),
    timestamp_ms: timestamp,
    updated_at_ms: num(value.updated_at_ms) ?? timestamp,
  };
}

function sameIdentity(a: AgentAction, b: AgentAction): boolean {
  return a.tab_id === b.tab_id && a.timestamp_ms === b.timestamp_ms && a.tool === b.tool && a.summary === b.summary;
}

const finished = (phase: Phase) => phase !== "running";

function combine(known: AgentAction, incoming: AgentAction): AgentAction {
  const later = incoming.updated_at_ms >= known.updated_at_ms ? incoming : known;
  const earlier = later === incoming ? known : incoming;
  let phase = later.phase;
  if (!finished(phase) && finished(earlier.phase)) phase = earlier.phase;
  return {
    ...later,
    phase,
    rect: later.rect ?? earlier.rect,
    updated_at_ms: Math.max(known.updated_at_ms, incoming.updated_at_ms),
  };
}

/** The trail after one reported action. */
export function mergeAction(trail: readonly AgentAction[], incoming: AgentAction): AgentAction[] {
  const next = [...trail];
  const same = next.findIndex((item) => sameIdentity(item, incoming));
  if (same >= 0) {
    next[same] = combine(next[same], incoming);
  } else if (finished(incoming.phase)) {
    let open = -1;
    for (let i = 0; i < next.length; i += 1) {
      const item = next[i];
      if (
        item.phase === "running" &&
        item.tab_id === incoming.tab_id &&
        item.actor_label === incoming.actor_label &&
        item.tool === incoming.tool &&
        item.summary === incoming.summary &&
        item.timestamp_ms <= incoming.timestamp_ms &&
        (open < 0 || item.timestamp_ms >= next[open].timestamp_ms)
      ) {
        open = i;
      }
    }
    if (open >= 0) {
      const item = next[open];
      next[open] = {
        ...item,
        phase: incoming.phase,
        rect: incoming.rect ?? item.rect,
        updated_at_ms: Math.max(item.updated_at_ms, incoming.updated_at_ms),
      };
    } else {
      next.push(incoming);
    }
  } else {
    next.push(incoming);
  }
  next.sort((a, b) => a.timestamp_ms - b.timestamp_ms);
  return next.length > TRAIL_LIMIT ? next.slice(next.length - TRAIL_LIMIT) : next;
}

/** The trail after a list read: every record merged in turn. */
export function mergeActions(trail: readonly AgentAction[], raw: unknown): AgentAction[] {
  const items = Array.isArray(raw)
    ? raw
    : raw && typeof raw === "object" && Array.isArray((raw as { items?: unknown }).items)
      ? ((raw as { items: unknown[] }).items)
      : [];
  let next = [...trail];
  for (const item of items) {
    const action = actionOf(item);
    if (action) next = mergeAction(next, action);
  }
  return next;
}

export type PhaseFilter = "all" | Phase;

export const PHASE_FILTERS: Array<{ value: PhaseFilter; label: string }> = [
  { value: "all", label: "全部" },
  { value: "running", label: "进行中" },
  { value: "done", label: "已完成" },
  { value: "error", label: "失败" },
];

export const ALL_AGENTS = "全部 Agent";

export function filterTrail(trail: readonly AgentAction[], phase: PhaseFilter, agent: string): AgentAction[] {
  return trail.filter(
    (item) => (phase === "all" || item.phase === phase) && (agent === ALL_AGENTS || item.actor_label === agent),
  );
}

const PHASE_WORDS: Record<Phase, string> = { running: " 正在执行 ", done: " 已完成 ", error: " 执行失败 " };

export function trailMessage(trail: readonly AgentAction[], pageTitle: string): string {
  if (trail.length === 0) return "暂无浏览器操作记录。";
  const lines = ["### 内置浏览器操作轨迹", `- 页面：${pageTitle}`, `- 记录数：${trail.length}`];
  for (const item of trail) lines.push(`- ${item.actor_label}${PHASE_WORDS[item.phase]}${item.summary}`);
  return lines.join("\n");
}
