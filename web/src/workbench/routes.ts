// The workbench's routes and the screens registered for them. A screen
// registers itself in a `route.ts` of its own folder with one line:
//
//   registerScreen("task-center", () => import("./TaskCenterScreen"));
//
// The screen module is loaded on first use; a route without a screen shows
// the "not yet available" state.

import { type ComponentType, lazy, type LazyExoticComponent } from "react";

export const ROUTES = ["chat", "entry", "settings", "resources", "automations", "teams", "task-center"] as const;
export type RouteName = (typeof ROUTES)[number];

export type TaskCenterTab = "tasks" | "monitor" | "plans" | "materials";
export type MonitorView = "monitor" | "usage";
export type MonitorFilter = "all" | "attention";
export type MaterialsView = "shared" | "sessions" | "workspace";

export interface TaskCenterState {
  tab: TaskCenterTab;
  monitorView: MonitorView;
  monitorFilter: MonitorFilter;
  monitorConversation: string | null;
  materialsView: MaterialsView;
  /** A task (and run) to show, when the task centre was opened for one. */
  taskId?: string | null;
  runId?: string | null;
}

export const DEFAULT_TASK_CENTER: TaskCenterState = {
  tab: "tasks",
  monitorView: "monitor",
  monitorFilter: "all",
  monitorConversation: null,
  materialsView: "shared",
};

export interface SettingsTarget {
  section?: string;
  /** An agent runtime to preselect. */
  runtime?: string;
}

/** What a screen is told about the route it shows. */
export interface ScreenProps {
  route: RouteName;
  taskCenter: TaskCenterState;
  settings: SettingsTarget;
  /** Whether the route is the one on show (the conversation stays mounted behind others). */
  active: boolean;
}

export type ScreenModule = { default: ComponentType<ScreenProps> };

const screens = new Map<RouteName, LazyExoticComponent<ComponentType<ScreenProps>>>();

export function registerScreen(route: RouteName, load: () => Promise<ScreenModule>): void {
  screens.set(route, lazy(load));
}

export function screenFor(route: RouteName): LazyExoticComponent<ComponentType<ScreenProps>> | null {
  return screens.get(route) ?? null;
}

/** The route's name as the breadcrumb and the empty state say it. */
export const ROUTE_TITLES: Record<RouteName, string> = {
  chat: "对话",
  entry: "项目入口",
  settings: "设置",
  resources: "资源库",
  automations: "自动化",
  teams: "多 Agent 团队",
  "task-center": "任务中心",
};
