// The project record of an open conversation, as the workspace reads it. Only
// the keys named here are relied on; everything else is carried along.

export interface TurnRecord {
  id: string;
  state?: string;
  order?: string;
  role?: string | null;
  instance_id?: string | null;
  auto_continued_by?: string | null;
  continuation_of?: string | null;
  [key: string]: unknown;
}

export interface AgentInstance {
  id: string;
  label?: string;
  runtime?: string;
  model?: string | null;
  role?: string;
  available?: boolean;
  modes?: string[];
  version?: string;
  [key: string]: unknown;
}

export interface Approval {
  id: string;
  kind?: string;
  instance_id?: string | null;
  task_id?: string | null;
  summary?: string;
  high_risk?: boolean;
  risk_warnings?: string[];
  requirements?: { fine_rules?: { mode?: string; edit_roots?: string[]; test_commands?: string[] } | null; [key: string]: unknown } | null;
  proposed_plan?: unknown;
  plan_blocker?: unknown;
  plan_tasks_created?: unknown;
  proposed_configuration?: unknown;
  execution_preview?: { available?: boolean; blockers?: Array<{ message?: string }>; expected_configuration?: unknown } | null;
  dispatch_preview?: { status?: string; selection?: unknown; blockers?: Array<{ code?: string; message?: string }> } | null;
  proposed_selection?: unknown;
  dispatch_overlaps?: unknown[];
  dispatch_scope_paths?: unknown[];
  allow_available?: boolean;
  deny_available?: boolean;
  recorded_decision?: "allow" | "deny" | null;
  deny_reason?: string | null;
  deny_reason_command?: string | null;
  execution_state?: string | null;
  fine_preapproval?: unknown;
  fine_domains?: unknown;
  live?: boolean;
  [key: string]: unknown;
}

export interface QuestionOption {
  key?: string;
  label?: string;
  group?: string;
  [key: string]: unknown;
}

export interface Question {
  id: string;
  task_id?: string | null;
  text?: string;
  options?: QuestionOption[];
  multiple?: boolean;
  answer?: unknown;
  closed_reason?: string | null;
  native?: { input?: { kind?: string }; response_delivery?: string; cancelled?: boolean } | null;
  live?: boolean;
  [key: string]: unknown;
}

export interface ProjectRecord {
  project_id: string;
  conversation_id?: string;
  conversation_name?: string;
  name?: string;
  version: string;
  status?: string;
  mode?: "automatic" | "fine" | string;
  coordinator?: { instance_id?: string; label?: string; runtime?: string; id?: string; [key: string]: unknown } | null;
  executor_ids?: string[];
  coordinator_process?: { state?: string; alive?: boolean; [key: string]: unknown } | null;
  coordinator_queue_reason?: string | null;
  current_turn_target?: unknown;
  available_actions?: string[];
  stoppable_scopes?: Array<{ kind: string; task_id?: string; run_id?: string }>;
  handoff_pending?: boolean;
  recovery?: unknown;
  recovery_items?: unknown[];
  pending_approvals?: Approval[];
  pending_questions?: Question[];
  side_questions?: unknown[];
  authorization?: { native_config?: boolean; model_calls?: boolean; max_turns?: number; used_turns?: number } | null;
  reported_budget?: { blockers?: Array<{ message?: string } | string>; [key: string]: unknown } | null;
  turns?: TurnRecord[];
  instances?: AgentInstance[];
  tasks?: Array<{ id: string; goal?: string; executor_label?: string; worker_alive?: boolean; [key: string]: unknown }>;
  [key: string]: unknown;
}

export const hasAction = (record: Pick<ProjectRecord, "available_actions"> | null | undefined, action: string): boolean =>
  Array.isArray(record?.available_actions) && record.available_actions.includes(action);
