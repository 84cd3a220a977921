// The project's tasks as a panel of the conversation's work area.

import { useMemo } from "react";
import { useWorkbench } from "../workbench/context";
import type { WorkPanelProps } from "../workarea/registry";
import { TaskManagement } from "./TaskManagement";

export default function TaskWorkPanel({ projectId, visible }: WorkPanelProps) {
  const { serviceClient, connected } = useWorkbench();
  const client = useMemo(() => serviceClient.forProject(projectId), [serviceClient, projectId]);
  return <TaskManagement key={projectId} client={client} projectId={projectId} connected={connected} initialTask={null} active={visible} compact />;
}
