// Refresh settings of the screens that use the scheduler, and the topic
// filter they share.

import type { RefreshOptions } from "./refreshScheduler";
import type { TopicPayload } from "./serviceEvents";

type Preset = Pick<RefreshOptions, "topics" | "debounceMs" | "liveFallbackMs" | "fallbackMs" | "refreshOnFocus" | "immediate">;

export const REFRESH_PRESETS = {
  concurrencySettings: { topics: ["service", "conversation", "agents"], debounceMs: 600, liveFallbackMs: 30000, fallbackMs: 8000, refreshOnFocus: false },
  workPlans: { topics: ["conversation", "projects"], debounceMs: 600, liveFallbackMs: 45000, fallbackMs: 5000 },
  planConfirmation: { topics: ["conversation", "projects"], debounceMs: 500, liveFallbackMs: 45000, fallbackMs: 5000 },
  nativeQuota: { topics: ["conversation", "agents"], debounceMs: 800, liveFallbackMs: 45000, fallbackMs: 15000 },
  scheduledChecks: { topics: ["conversation", "automations"], debounceMs: 500, liveFallbackMs: 30000, fallbackMs: 8000, refreshOnFocus: false },
  materialComments: { topics: ["conversation", "projects"], debounceMs: 600, liveFallbackMs: 45000, fallbackMs: 8000 },
  experimentLedger: { topics: ["conversation", "projects"], debounceMs: 600, liveFallbackMs: 45000, fallbackMs: 8000 },
  projectConventions: { topics: ["conversation"], debounceMs: 500, liveFallbackMs: 45000, fallbackMs: 8000 },
  materialList: { topics: ["conversation", "projects"], debounceMs: 600, liveFallbackMs: 45000, fallbackMs: 8000, immediate: false },
  materialEditor: { topics: ["conversation"], debounceMs: 500, liveFallbackMs: 45000, fallbackMs: 8000, refreshOnFocus: false },
  /** Polls every 1.5 s while waiting for the service (give `getFallbackMs`), else every 8 s. */
  taskInputMaterials: { topics: ["conversation", "projects"], debounceMs: 500, liveFallbackMs: 45000, fallbackMs: 8000, refreshOnFocus: false },
  taskChangeRecords: { topics: ["conversation"], debounceMs: 600, liveFallbackMs: 45000, fallbackMs: 8000, refreshOnFocus: false },
  independentReview: { topics: ["conversation"], debounceMs: 500, liveFallbackMs: 45000, fallbackMs: 8000, refreshOnFocus: false },
  projectIndex: { topics: ["conversation", "projects"], debounceMs: 800, liveFallbackMs: 45000, fallbackMs: 15000 },
  sharedMaterials: { topics: ["projects", "conversation"], debounceMs: 800, liveFallbackMs: 45000, fallbackMs: 10000 },
  taskCentreOverview: { topics: ["conversation", "projects"], debounceMs: 2000, liveFallbackMs: null, fallbackMs: 45000 },
  taskCentreDetail: { topics: ["conversation", "projects"], debounceMs: 800, liveFallbackMs: 45000, fallbackMs: 15000 },
} satisfies Record<string, Preset>;

export const TASK_INPUT_WAITING_MS = 1500;

/**
 * The filter of the screens above: "conversation" events of the project (and,
 * for a screen of one conversation, of that conversation or none named), and
 * "projects" events of the project or of all projects.
 */
export function projectTopicMatch(projectId: string, conversationId?: string | null) {
  return (topic: string, payload: TopicPayload): boolean => {
    if (topic === "conversation") {
      if (payload.project_id !== projectId) return false;
      if (!conversationId) return true;
      return payload.conversation_id === undefined || payload.conversation_id === null || payload.conversation_id === conversationId;
    }
    if (topic === "projects") return payload.project_id === undefined || payload.project_id === null || payload.project_id === projectId;
    return true;
  };
}
