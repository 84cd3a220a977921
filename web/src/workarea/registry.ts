// The panels of the work area, each loaded on first use. A feature registers
// its panel in its own `workPanel.ts`; the area lists what is registered.

import type { ComponentType } from "react";
import type { WorkPanelId } from "./workArea";

export interface WorkPanelProps {
  projectId: string;
  conversationId: string | null;
  /** True while the panel is the one shown. */
  visible: boolean;
  /** A sub-request of the layout that opened the panel ("search"), changing with every request. */
  focus: { name: string | null; seq: number };
  /** Puts text into the conversation's composer. */
  quote(text: string): void;
  /** Asks the area to show another panel ("git" from the reader's diff). */
  openLayout(layout: string): void;
}

export interface WorkPanelEntry {
  id: WorkPanelId;
  label: string;
  load(): Promise<{ default: ComponentType<WorkPanelProps> }>;
}

const panels = new Map<WorkPanelId, WorkPanelEntry>();

export function registerWorkPanel(entry: WorkPanelEntry): void {
  panels.set(entry.id, entry);
}

export function workPanel(id: WorkPanelId): WorkPanelEntry | undefined {
  return panels.get(id);
}

export function workPanels(): WorkPanelEntry[] {
  return [...panels.values()];
}
