// Fixture builders of feed records for tests and the benchmark.

import type { FeedActivity, FeedMessage, FeedPage, FeedRun, FeedTurn } from "./feedTypes";

export const message = (id: string, rev: string, extra: Partial<FeedMessage> = {}): FeedMessage => ({
  id,
  rev,
  author: "user",
  kind: "text",
  text: `text ${id}`,
  target_run: null,
  recipient: null,
  ...extra,
});

export const activity = (id: string, rev: string, extra: Partial<FeedActivity> = {}): FeedActivity => ({
  id,
  rev,
  status: "completed",
  turn_id: "t1",
  order: rev,
  kind: "tool",
  output_preview: { text: "out", total_bytes: 3, truncated: false },
  input: [{ value: "in" }],
  ...extra,
});

export const turn = (id: string, rev: string, state = "completed", extra: Partial<FeedTurn> = {}): FeedTurn => ({
  id,
  rev,
  state,
  order: rev,
  ...extra,
});

export const run = (task: string, runId: string, extra: Partial<FeedRun> = {}): FeedRun => ({
  task_id: task,
  run_id: runId,
  turn_state: "completed",
  latest_activity: null,
  ...extra,
});

export const page = (rev: string, extra: FeedPage = {}): FeedPage => ({ rev, more: false, history_before: null, ...extra });
