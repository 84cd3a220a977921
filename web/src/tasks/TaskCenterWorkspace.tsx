import { Plus, RefreshCw } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { REFRESH_PRESETS, projectTopicMatch } from "../live/refreshPresets";
import { useRefreshScheduler } from "../live/refreshScheduler";
import { Badge, Button, Callout, EmptyState, ErrorState, Input, LoadingState, ScreenHeader, Select, Tabs } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps, TaskCenterState } from "../workbench/routes";
import { AcceptanceDialog } from "./AcceptanceDialog";
import { TaskFormDialog, type TaskFormMode } from "./TaskFormDialog";
import { PlansView } from "./PlansView";
import { TaskInspector, type TaskDetail } from "./TaskInspector";
import { SessionsView, WorkspaceView } from "./SessionsView";
import { TeamMonitor } from "./TeamMonitor";
import { UsageView } from "./UsageView";
import {
  ATTENTION_ORDER,
  TASK_CENTER_TABS,
  centreSubtitle,
  mergeTasks,
  sortTasks,
  taskMatchesFilter,
  taskMatchesSearch,
  taskRowFacts,
  type TaskFilter,
  type TaskRecord,
} from "./taskCenter";
import { statusLabel } from "./taskInspector";

const SharedMaterialWorkspace = lazy(() => import("../materials/SharedMaterialWorkspace"));

const MATERIALS_VIEWS = [
  ["shared", "共享资料"],
  ["sessions", "Tess 会话"],
  ["workspace", "工作区信息"],
] as const;

const FILTERS: Array<{ value: TaskFilter; label: string }> = [
  { value: "all", label: "全部" },
  { value: "attention", label: "需处理" },
  { value: "open", label: "未完成" },
  { value: "completed", label: "已完成" },
];

export default function TaskCenterWorkspace({ taskCenter, active }: ScreenProps) {
  const { project, serviceClient, navigation, connected } = useWorkbench();
  const projectId = project?.projectId ?? null;
  const client = useMemo(() => (projectId ? serviceClient.forProject(projectId) : null), [serviceClient, projectId]);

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
        ) : taskCenter.tab === "tasks" ? (
          <TaskManagement key={projectId} client={client} projectId={projectId} connected={connected} initialTask={taskCenter.taskId ?? null} active={active} />
        ) : taskCenter.tab === "monitor" ? (
          <div className="flex h-full min-h-0 flex-col">
            <div className="flex gap-1 border-b border-line px-6 py-2" role="group" aria-label="监控视图">
              {(
                [
                  ["monitor", "跨对话监控"],
                  ["usage", "用量统计"],
                ] as const
              ).map(([view, label]) => (
                <Button
                  key={view}
                  size="sm"
                  variant={taskCenter.monitorView === view ? "secondary" : "ghost"}
                  aria-pressed={taskCenter.monitorView === view}
                  onClick={() => navigation.openTaskCenter("monitor", { monitorView: view })}
                >
                  {label}
                </Button>
              ))}
            </div>
            <div className="min-h-0 flex-1">
              {taskCenter.monitorView === "usage" ? (
                <UsageView key={projectId} client={client} projectId={projectId} />
              ) : (
                <TeamMonitor key={projectId} client={client} projectId={projectId} active={active} taskCenter={taskCenter} />
              )}
            </div>
          </div>
        ) : taskCenter.tab === "plans" ? (
          <PlansView key={projectId} client={client} projectId={projectId} onTasksCreated={() => navigation.openTaskCenter("tasks")} />
        ) : (
          <div className="flex h-full min-h-0 flex-col">
            <div className="flex gap-1 border-b border-line px-6 py-2" role="group" aria-label="资料与会话视图">
              {MATERIALS_VIEWS.map(([view, label]) => (
                <Button
                  key={view}
                  size="sm"
                  variant={taskCenter.materialsView === view ? "secondary" : "ghost"}
                  aria-pressed={taskCenter.materialsView === view}
                  onClick={() => navigation.openTaskCenter("materials", { materialsView: view })}
                >
                  {label}
                </Button>
              ))}
            </div>
            <div className="min-h-0 flex-1">
              {taskCenter.materialsView === "sessions" ? (
                <SessionsView key={projectId} client={client} active={active} />
              ) : taskCenter.materialsView === "workspace" ? (
                <WorkspaceView key={projectId} client={client} active={active} />
              ) : (
                <Suspense fallback={<LoadingState />}>
                  <SharedMaterialWorkspace key={projectId} client={client} projectId={projectId} />
                </Suspense>
              )}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

function TaskManagement({ client, projectId, connected, initialTask, active }: { client: ApiClient; projectId: string; connected: boolean; initialTask: string | null; active: boolean }) {
  const { onFailure, toast } = useWorkbench();
  const [tasks, setTasks] = useState<TaskRecord[]>([]);
  const [nextAfter, setNextAfter] = useState<string | null>(null);
  const [load, setLoad] = useState<"loading" | "failed" | "ready">("loading");
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [filter, setFilter] = useState<TaskFilter>("all");
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("");
  const [selected, setSelected] = useState<string | null>(initialTask);
  const [detail, setDetail] = useState<TaskDetail | null>(null);
  const [form, setForm] = useState<TaskFormMode | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const pages = useRef(1);
  const [labels, setLabels] = useState<ReadonlyMap<string, string> | null>(null);

  useEffect(() => {
    let live = true;
    client.instances(projectId).then(
      (reply) => {
        const items = Array.isArray(reply.items) ? (reply.items as Array<Record<string, unknown>>) : [];
        if (live) setLabels(new Map(items.map((i) => [String(i.id ?? i.instance_id), String(i.label ?? i.id ?? i.instance_id)])));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client, projectId]);

  /** Only a doubtful outcome puts the connection in question; other refusals stay on this screen. */
  const report = useCallback(
    (error: unknown) => {
      const api = toApiError(error);
      if (api.status === 0 || api.status >= 500 || api.status === 401 || api.status === 403) onFailure(error);
      return api.message;
    },
    [onFailure],
  );

  const reload = useCallback(async () => {
    try {
      let after: string | undefined;
      let merged: TaskRecord[] = [];
      let next: string | null = null;
      for (let page = 0; page < pages.current; page += 1) {
        const reply = await client.tasks(after);
        const items = Array.isArray(reply.items) ? (reply.items as TaskRecord[]) : [];
        merged = mergeTasks(merged, items);
        next = typeof reply.next_after === "string" ? reply.next_after : null;
        if (!next) break;
        after = next;
      }
      setTasks((current) => mergeTasks(current, merged));
      setNextAfter(next);
      setLoad("ready");
      setRefreshError(null);
    } catch (error) {
      const message = report(error);
      setLoad((state) => (state === "ready" ? state : "failed"));
      setRefreshError(message);
    }
  }, [client, report]);


  const readDetail = useCallback(
    async (taskId: string) => {
      try {
        const task = (await client.task(taskId)) as TaskDetail;
        setDetail(task);
        setTasks((list) => mergeTasks(list, [task as TaskRecord]));
      } catch (error) {
        report(error);
      }
    },
    [client, report],
  );

  useEffect(() => {
    if (selected) void readDetail(selected);
    else setDetail(null);
  }, [selected, readDetail]);

  // Shown, then on this project's conversation and project events, and by the fallback interval.
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  useRefreshScheduler({
    ...REFRESH_PRESETS.taskCentreDetail,
    match: projectTopicMatch(projectId),
    onRefresh: () => {
      void reload();
      if (selectedRef.current) void readDetail(selectedRef.current);
    },
    enabled: active,
    scopeKey: projectId,
  });

  const shown = useMemo(
    () => sortTasks(tasks.filter((t) => taskMatchesFilter(t, filter) && (status === "" || t.status === status) && taskMatchesSearch(t, search)), "attention"),
    [tasks, filter, status, search],
  );
  const counts = useMemo(() => Object.fromEntries(FILTERS.map((f) => [f.value, tasks.filter((t) => taskMatchesFilter(t, f.value)).length])), [tasks]);

  const finished = (task: Record<string, unknown> | null, message: string) => {
    setForm(null);
    setReviewing(false);
    toast({ message, tone: "success", durationMs: 6000 });
    if (task && typeof task.id === "string") {
      setTasks((list) => mergeTasks(list, [task as TaskRecord]));
      setSelected(task.id);
      setDetail(task as TaskDetail);
    }
    void reload();
  };

  return (
    <div className="grid h-full min-h-0 grid-cols-[minmax(0,1fr)_auto]">
      <div className="flex min-h-0 flex-col">
        <div className="flex flex-wrap items-center gap-2 border-b border-line px-6 py-3">
          <div role="group" aria-label="筛选任务" className="flex gap-1">
            {FILTERS.map((f) => (
              <Button key={f.value} size="sm" variant={filter === f.value ? "secondary" : "ghost"} aria-pressed={filter === f.value} onClick={() => setFilter(f.value)}>
                {`${f.label} ${counts[f.value] ?? 0}`}
              </Button>
            ))}
          </div>
          <Select
            aria-label="按状态筛选"
            value={status}
            onChange={(e) => setStatus(e.target.value)}
            options={[{ value: "", label: "全部状态" }, ...ATTENTION_ORDER.map((value) => ({ value, label: statusLabel(value) }))]}
            className="w-32"
          />
          <Input aria-label="搜索任务" placeholder="搜索目标、范围或任务 ID" value={search} onChange={(e) => setSearch(e.target.value)} className="w-64" />
          <span className="flex-1" />
          <Button size="sm" variant="ghost" icon={<RefreshCw />} onClick={() => void reload()}>
            刷新
          </Button>
          <Button size="sm" variant="primary" icon={<Plus />} disabled={!connected} onClick={() => setForm({ kind: "create" })}>
            新建任务
          </Button>
        </div>
        {refreshError && load === "ready" && (
          <div className="px-6 pt-3">
            <Callout tone="warning">{`工作状态未刷新，请重试。（${refreshError}）`}</Callout>
          </div>
        )}
        <div className="min-h-0 flex-1 overflow-auto px-6 py-3">
          {load === "loading" ? (
            <LoadingState />
          ) : load === "failed" ? (
            <ErrorState message={refreshError ?? "工作状态没有载入，请重试。"} onRetry={() => void reload()} />
          ) : shown.length === 0 ? (
            <EmptyState title={tasks.length === 0 ? "还没有任务" : "没有符合条件的任务"} description="任务由对话中的主控或这里的“新建任务”创建；创建不会启动 Agent。" />
          ) : (
            <ul className="flex flex-col gap-2" aria-label="任务列表">
              {shown.map((task) => {
                const facts = taskRowFacts(task, labels);
                return (
                  <li key={task.id}>
                    <button
                      type="button"
                      aria-current={selected === task.id ? "true" : undefined}
                      onClick={() => setSelected(task.id)}
                      className={
                        selected === task.id
                          ? "flex w-full flex-col gap-1 rounded-card border border-accent bg-selected px-4 py-3 text-left"
                          : "flex w-full flex-col gap-1 rounded-card border border-line bg-raised px-4 py-3 text-left hover:bg-hover"
                      }
                    >
                      <div className="flex items-center gap-2">
                        <span className="flex-1 truncate text-sm font-medium text-fg">{task.current_revision?.requirements?.goal ?? task.id}</span>
                        <Badge tone={facts.tone}>{statusLabel(task.status)}</Badge>
                      </div>
                      <span className="truncate text-xs text-fg-muted">{task.current_revision?.requirements?.work_scope}</span>
                      <span className="text-xs text-fg-subtle">
                        {[
                          `修订 r${task.current_revision?.number ?? "?"}`,
                          Number(task.run_count ?? 0) > 0 ? `${task.run_count} 次运行` : "尚无运行",
                          `${Number(task.submission_count ?? 0)} 份提交`,
                          facts.owner,
                          facts.next,
                        ].join(" · ")}
                      </span>
                      {facts.failure && <span className="text-xs text-danger">{facts.failure}</span>}
                      {facts.question && <span className="truncate text-xs text-warning">{facts.question}</span>}
                      {facts.submission && <span className="truncate text-xs text-fg-muted">{facts.submission}</span>}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          {nextAfter && (
            <div className="mt-3 flex justify-center">
              <Button
                variant="secondary"
                onClick={() => {
                  pages.current += 1;
                  void reload();
                }}
              >
                加载更多
              </Button>
            </div>
          )}
        </div>
      </div>
      {detail && (
        <div className="w-[26rem] min-h-0">
          <TaskInspector
            task={detail}
            connected={connected}
            onClose={() => setSelected(null)}
            onReview={() => setReviewing(true)}
            onAction={(action) =>
              setForm(action === "revise" ? { kind: "revise", task: detail } : { kind: "control", task: detail, action: action as "pause" | "resume" | "cancel" | "reopen" })
            }
          />
        </div>
      )}
      <TaskFormDialog open={form !== null} mode={form ?? { kind: "create" }} client={client} projectId={projectId} onClose={() => setForm(null)} onDone={finished} />
      {reviewing && detail?.review_candidate && (
        <AcceptanceDialog task={detail} client={client} onClose={() => setReviewing(false)} onDone={(task) => finished(task, "验收已保存")} />
      )}
    </div>
  );
}
