// Records of a project feed as the page reads them. Only the keys named here
// are relied on; everything else is carried along untouched.

export type Rev = string;

export interface OutputPreview {
  text?: string;
  total_bytes?: number;
  truncated?: boolean;
  [key: string]: unknown;
}

export interface FeedMessage {
  id: string;
  rev: Rev;
  target_run?: unknown;
  recipient?: string | null;
  author?: string;
  kind?: string;
  text?: string;
  task_id?: string | null;
  run_id?: string | null;
  turn_id?: string | null;
  role?: string | null;
  effective_pending?: unknown;
  retirement?: unknown;
  delivery_view_rev?: Rev | null;
  current_delivery?: unknown;
  [key: string]: unknown;
}

export interface FeedActivity {
  id: string;
  rev: Rev;
  status?: string;
  turn_id?: string | null;
  order?: Rev;
  kind?: string;
  role?: string | null;
  task_id?: string | null;
  run_id?: string | null;
  output_preview?: OutputPreview | null;
  input?: Array<{ value?: string | null; [key: string]: unknown }> | null;
  [key: string]: unknown;
}

export interface FeedTurn {
  id: string;
  rev: Rev;
  state?: string;
  order?: Rev;
  role?: string | null;
  task_id?: string | null;
  run_id?: string | null;
  [key: string]: unknown;
}

export interface FeedRun {
  task_id: string;
  run_id: string;
  turn_state?: string;
  latest_activity?: FeedActivity | null;
  seen_rev?: Rev | null;
  [key: string]: unknown;
}

export interface Feed {
  rev: Rev | null;
  history: Rev | null;
  messages: ReadonlyMap<string, FeedMessage>;
  activities: ReadonlyMap<string, FeedActivity>;
  turns: ReadonlyMap<string, FeedTurn>;
  runs: ReadonlyMap<string, FeedRun>;
}

export interface FeedPage {
  rev?: Rev | null;
  more?: boolean;
  history_before?: Rev | null;
  messages?: FeedMessage[];
  delivery_updates?: FeedMessage[];
  activities?: FeedActivity[];
  turns?: FeedTurn[];
  runs?: FeedRun[];
}

export type FeedScope = { kind: "main" } | { kind: "run"; task: string; run: string };

export const EMPTY_FEED: Feed = Object.freeze({
  rev: null,
  history: null,
  messages: new Map(),
  activities: new Map(),
  turns: new Map(),
  runs: new Map(),
});

export const ACTIVE_STATES = new Set(["writing", "accepted", "running"]);
export const FINAL_ACTIVITY_STATUSES = new Set(["completed", "failed", "declined", "unresolved"]);

export function runKey(taskId: string, runId: string): string {
  return `${taskId}\n${runId}`;
}
