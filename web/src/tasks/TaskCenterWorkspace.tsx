import { lazy, Suspense, useMemo } from "react";
import { Button, EmptyState, LoadingState, ScreenHeader, Tabs } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps, TaskCenterState } from "../workbench/routes";
import { KeptPanes, type KeptPane } from "./KeptPanes";
import { PlansView } from "./PlansView";
import { SessionsView, WorkspaceView } from "./SessionsView";
import { TaskManagement } from "./TaskManagement";
import { TeamMonitor } from "./TeamMonitor";
import { UsageView } from "./UsageView";
import { TASK_CENTER_TABS, centreSubtitle } from "./taskCenter";

const SharedMaterialWorkspace = lazy(() => import("../materials/SharedMaterialWorkspace"));

const MATERIALS_VIEWS = [
  ["shared", "共享资料"],
  ["sessions", "Tess 会话"],
  ["workspace", "工作区信息"],
] as const;

const MONITOR_VIEWS = [
  ["monitor", "跨对话监控"],
  ["usage", "用量统计"],
] as const;

/** A tab's row of sub-view buttons above its sub-views, each kept once shown. */
function SubViews<V extends string>({
  label,
  views,
  value,
  onChange,
  panes,
}: {
  label: string;
  views: readonly (readonly [V, string])[];
  value: V;
  onChange: (view: V) => void;
  panes: readonly KeptPane[];
}) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex gap-1 border-b border-line px-6 py-2" role="group" aria-label={label}>
        {views.map(([view, text]) => (
          <Button key={view} size="sm" variant={value === view ? "secondary" : "ghost"} aria-pressed={value === view} onClick={() => onChange(view)}>
            {text}
          </Button>
        ))}
      </div>
      <div className="min-h-0 flex-1">
        <KeptPanes shown={value} panes={panes} />
      </div>
    </div>
  );
}

export default function TaskCenterWorkspace({ taskCenter, active }: ScreenProps) {
  const { project, serviceClient, navigation, connected } = useWorkbench();
  const projectId = project?.projectId ?? null;
  const client = useMemo(() => (projectId ? serviceClient.forProject(projectId) : null), [serviceClient, projectId]);
  // The workspace's facts are those of the conversation open beside it, not of the project's default one.
  const conversationId = project?.conversationId ?? null;
  const conversationClient = useMemo(
    () => (projectId && conversationId ? serviceClient.forConversation(projectId, conversationId) : client),
    [serviceClient, projectId, conversationId, client],
  );

  const { projectList } = useWorkbench();
  const subtitle = centreSubtitle(project, projectList.projects.find((p) => p.project_id === projectId)?.is_scratch === true);
  const quickOpen = projectList.projects.filter((p) => !p.is_scratch).slice(0, 6);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader
        title="任务中心"
        description={subtitle}
        actions={
          <Tabs
            label="任务中心视图"
            value={taskCenter.tab}
            onValueChange={(tab) => navigation.openTaskCenter(tab as TaskCenterState["tab"])}
            items={TASK_CENTER_TABS.map((t) => ({ value: t.id, label: t.label }))}
          />
        }
      />
      <div className="min-h-0 flex-1">
        {!client || !projectId ? (
          <EmptyState
            title={taskCenter.tab === "monitor" ? "选择项目以查看监控与用量" : "尚未打开项目工作区"}
            description="打开一个项目后，即可在此统一查看全部任务与运行、跨对话监控与用量、计划与模板，以及共享资料与 Tess 会话。"
            actions={
              <div className="flex flex-col items-center gap-3">
                <Button variant="primary" onClick={() => navigation.openEntry()}>
                  选择项目
                </Button>
                {quickOpen.length > 0 && (
                  <div role="group" aria-label="快速打开已有项目" className="flex flex-col items-center gap-1">
                    <span className="text-xs text-fg-muted">快速打开已有项目</span>
                    <div className="flex flex-wrap justify-center gap-1">
                      {quickOpen.map((p) => (
                        <Button key={p.project_id} size="sm" variant="ghost" onClick={() => void navigation.openProject(p.project_id)}>
                          {p.name}
                        </Button>
                      ))}
                    </div>
                  </div>
                )}
              </div>
            }
          />
        ) : (
          // Each tab (and each sub-view) stays mounted once shown, so coming back finds its
          // filters, search, open task and scroll where they were; hidden ones stop polling.
          <KeptPanes
            key={projectId}
            shown={taskCenter.tab}
            panes={[
              {
                id: "tasks",
                render: (visible) => (
                  <TaskManagement client={client} projectId={projectId} connected={connected} initialTask={taskCenter.taskId ?? null} active={active && visible} />
                ),
              },
              {
                id: "monitor",
                render: (visible) => (
                  <SubViews
                    label="监控视图"
                    views={MONITOR_VIEWS}
                    value={taskCenter.monitorView}
                    onChange={(view) => navigation.openTaskCenter("monitor", { monitorView: view })}
                    panes={[
                      { id: "monitor", render: (shown) => <TeamMonitor client={client} projectId={projectId} active={active && visible && shown} taskCenter={taskCenter} /> },
                      { id: "usage", render: () => <UsageView client={client} projectId={projectId} /> },
                    ]}
                  />
                ),
              },
              {
                id: "plans",
                render: () => <PlansView client={client} projectId={projectId} onTasksCreated={() => navigation.openTaskCenter("tasks")} />,
              },
              {
                id: "materials",
                render: (visible) => (
                  <SubViews
                    label="资料与会话视图"
                    views={MATERIALS_VIEWS}
                    value={taskCenter.materialsView}
                    onChange={(view) => navigation.openTaskCenter("materials", { materialsView: view })}
                    panes={[
                      { id: "sessions", render: (shown) => <SessionsView client={client} active={active && visible && shown} /> },
                      { id: "workspace", render: (shown) => <WorkspaceView client={conversationClient ?? client} active={active && visible && shown} /> },
                      {
                        id: "shared",
                        render: () => (
                          <Suspense fallback={<LoadingState />}>
                            <SharedMaterialWorkspace client={client} projectId={projectId} />
                          </Suspense>
                        ),
                      },
                    ]}
                  />
                ),
              },
            ]}
          />
        )}
      </div>
    </div>
  );
}
