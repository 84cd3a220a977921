// What a rendered message may reach in its surroundings: opening
// conversations, tasks, runs, approvals, questions and files, and the records
// that chips show. Every field is optional: a view without a target shows text.

import { createContext, useContext } from "react";
import type { FilePosition } from "./links";
import type { ConversationRef } from "./references";

export interface InstanceInfo {
  id: string;
  label?: string;
  runtime?: string;
  model?: string;
}

export interface WorkerInfo {
  instanceId?: string;
  taskId: string;
  runId?: string;
  label?: string;
  goal?: string;
  status?: string;
}

export interface TaskInfo {
  id: string;
  goal?: string;
  currentGoal?: string;
  status?: string;
}

export type ConversationResolver = (id: string) => Promise<ConversationRef | null>;

export interface RenderSurroundings {
  currentProjectId?: string;
  openConversation?: (projectId: string, conversationId: string) => void;
  openTask?: (taskId: string, runId?: string) => void;
  openRun?: (runId: string) => void;
  openApproval?: (id: string) => void;
  openQuestion?: (id: string) => void;
  openFile?: (path: string, position: FilePosition) => void;
  /** A conversation the surroundings already know. */
  lookupConversation?: (id: string) => ConversationRef | undefined;
  resolveConversation?: ConversationResolver;
  lookupTask?: (id: string) => TaskInfo | undefined;
  instances?: InstanceInfo[];
  workers?: WorkerInfo[];
  runtimeName?: (runtime: string) => string | undefined;
  /** Publishes an HTML text to the service's sandbox (an HTML block's preview). */
  publishHtml?: (html: string, title: string) => Promise<{ url: string; render_id?: string }>;
  /** Conversation identifiers that can be removed from a draft. */
  removeConversation?: (id: string) => void;
}

export const RenderContext = createContext<RenderSurroundings>({});

export const useRenderSurroundings = () => useContext(RenderContext);
