// A project's tasks: the filtered, paged list and the open task's inspector,
// with the task form and the acceptance dialog. The task centre shows it full
// width; the conversation's work area shows it narrow.

import { Plus, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { useDraftScope } from "../drafts/useDrafts";
import { REFRESH_PRESETS, projectTopicMatch } from "../live/refreshPresets";
import { useRefreshScheduler } from "../live/refreshScheduler";
import { Badge, Button, Callout, EmptyState, ErrorState, Input, LoadingState, Select, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import { AcceptanceDialog } from "./AcceptanceDialog";
import { TaskFormDialog, type TaskFormMode } from "./TaskFormDialog";
import { TaskInspector, type TaskDetail } from "./TaskInspector";
import {
  ATTENTION_ORDER,
  mergeTasks,
  sortTasks,
  taskMatchesFilter,
  taskMatchesSearch,
  taskRowFacts,
  type TaskFilter,
  type TaskRecord,
} from "./taskCenter";
import { statusLabel } from "./taskInspector";
import { OTHER_WORKSPACE_TEXT } from "./taskForm";

const DETAIL_MISMATCH = "返回的任务记录与所选任务不符，未显示。请重新读取。";
const RESULT_OF_OTHER_PROJECT = "，但返回的任务记录不属于这个项目，未显示。请在列表中核对。";
const RESULT_OF_OTHER_TASK = "，但返回的任务记录与所选任务不符，未显示。请在列表中核对。";

const FILTERS: Array<{ value: TaskFilter; label: string }> = [
  { value: "all", label: "全部" },
  { value: "attention", label: "需处理" },
  { value: "open", label: "未完成" },
  { value: "completed", label: "已完成" },
];


export interface TaskManagementProps {
  client: ApiClient;
  projectId: string;
  connected: boolean;
  initialTask: string | null;
  active: boolean;
  /** The narrow form beside a conversation: the open task takes the list's place. */
  compact?: boolean;
}

export function TaskManagement({ client, projectId, connected, initialTask, active, compact = false }: TaskManagementProps) {
  const { onFailure, toast, project } = useWorkbench();
  const [tasks, setTasks] = useState<TaskRecord[]>([]);
  const [nextAfter, setNextAfter] = useState<string | null>(null);
  const [load, setLoad] = useState<"loading" | "failed" | "ready">("loading");
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [filter, setFilter] = useState<TaskFilter>("all");
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("");
  const [selected, setSelected] = useState<string | null>(initialTask);
  // The list stays mounted between visits: a task asked for later still opens.
  const [askedFor, setAskedFor] = useState(initialTask);
  if (askedFor !== initialTask) {
    setAskedFor(initialTask);
    if (initialTask) setSelected(initialTask);
  }
  const [detail, setDetail] = useState<TaskDetail | null>(null);
  const [detailError, setDetailError] = useState<string | null>(null);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const [form, setForm] = useState<TaskFormMode | null>(null);
  // The task as it was when its acceptance dialog opened: the dialog outlives refreshes of the detail.
  const [reviewing, setReviewing] = useState<TaskDetail | null>(null);
  const pages = useRef(1);
  // Another folder or conversation of the workspace starts the list, the selection and the pages afresh.
  const workspace = `${project?.projectId ?? ""}\n${project?.workspace ?? ""}\n${project?.conversationId ?? ""}`;
  const [shownFor, setShownFor] = useState(workspace);
  if (shownFor !== workspace) {
    setShownFor(workspace);
    setTasks([]);
    setNextAfter(null);
    setSelected(null);
    setDetail(null);
    setLoad("loading");
  }
  // The task form and the acceptance dialog belong to one workspace: another one closes them,
  // their typed input staying in that project's drafts.
  const formWorkspace = `${projectId}\n${project?.projectId ?? ""}\n${project?.workspace ?? ""}`;
  const [formShownFor, setFormShownFor] = useState(formWorkspace);
  const formWorkspaceNow = useRef(formWorkspace);
  formWorkspaceNow.current = formWorkspace;
  const [closedBySwitch, setClosedBySwitch] = useState(0);
  if (formShownFor !== formWorkspace) {
    setFormShownFor(formWorkspace);
    if (form !== null || reviewing !== null) setClosedBySwitch((n) => n + 1);
    setForm(null);
    setReviewing(null);
  }
  useEffect(() => {
    if (closedBySwitch > 0) toast({ message: OTHER_WORKSPACE_TEXT, tone: "info", durationMs: 6000 });
  }, [closedBySwitch, toast]);
  const [labels, setLabels] = useState<ReadonlyMap<string, string> | null>(null);
  // The task form and the acceptance dialog keep their typed input in the project's drafts.
  const draftScope = useMemo(() => ({ projectId }), [projectId]);
  useDraftScope(draftScope, client, connected, "任务中心");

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
      // A task the service no longer lists is dropped; one read singly since keeps its newer version.
      setTasks((current) => mergeTasks(merged, current.filter((t) => merged.some((m) => m.id === t.id))));
      setNextAfter(next);
      setLoad("ready");
      setRefreshError(null);
      return true;
    } catch (error) {
      const message = report(error);
      setLoad((state) => (state === "ready" ? state : "failed"));
      setRefreshError(message);
      return false;
    }
  }, [client, report]);


  const readDetail = useCallback(
    async (taskId: string) => {
      try {
        const task = (await client.task(taskId)) as TaskDetail;
        // A reply about another task or project is not shown, nor acted on.
        const projectOf = (task as { project_id?: unknown }).project_id;
        if (task.id !== taskId || (typeof projectOf === "string" && projectOf !== projectId)) {
          if (selectedRef.current === taskId) setDetail(null);
          setDetailError(DETAIL_MISMATCH);
          return;
        }
        setDetailError(null);
        setDetail(task);
        setTasks((list) => mergeTasks(list, [task as TaskRecord]));
      } catch (error) {
        report(error);
      }
    },
    [client, report, projectId],
  );

  useEffect(() => {
    setDetailError(null);
    if (selected) void readDetail(selected);
    else setDetail(null);
  }, [selected, readDetail]);

  // Shown, then on this project's conversation and project events, and by the fallback interval.
  useEffect(() => {
    pages.current = 1;
  }, [workspace]);
  useRefreshScheduler({
    ...REFRESH_PRESETS.taskCentreDetail,
    match: projectTopicMatch(projectId),
    onRefresh: () => {
      void reload();
      if (selectedRef.current) void readDetail(selectedRef.current);
    },
    enabled: active,
    scopeKey: `${projectId}\n${workspace}`,
  });

  const shown = useMemo(
    () => sortTasks(tasks.filter((t) => taskMatchesFilter(t, filter) && (status === "" || t.status === status) && taskMatchesSearch(t, search)), "attention"),
    [tasks, filter, status, search],
  );
  const counts = useMemo(() => Object.fromEntries(FILTERS.map((f) => [f.value, tasks.filter((t) => taskMatchesFilter(t, f.value)).length])), [tasks]);

  const finished = (task: Record<string, unknown> | null, message: string) => {
    // A reply that arrives once another workspace is shown belongs to the one it was sent from:
    // it is told, and neither joins this list nor opens here.
    if (formWorkspaceNow.current !== formWorkspace) {
      toast({ message, tone: "success", durationMs: 6000 });
      return;
    }
    setForm(null);
    setReviewing(null);
    // The write was taken, but a record of another project, or of another task than the one
    // revised, controlled or accepted, is not this form's: it is told, neither listed nor opened,
    // and the list read again.
    const projectOf = task?.project_id;
    const asked = form ? (form.kind === "create" ? null : form.task.id) : (reviewing?.id ?? null);
    const foreignProject = typeof projectOf === "string" && projectOf !== projectId;
    if (task && (foreignProject || (asked !== null && task.id !== asked))) {
      toast({ message: `${message}${foreignProject ? RESULT_OF_OTHER_PROJECT : RESULT_OF_OTHER_TASK}`, tone: "warning", durationMs: 6000 });
      void reload();
      return;
    }
    if (task && typeof task.id === "string") {
      setTasks((list) => mergeTasks(list, [task as TaskRecord]));
      setSelected(task.id);
      setDetail(task as TaskDetail);
    }
    void reload().then((listed) =>
      toast(
        message === "任务已创建" && !listed
          ? { message: "任务已创建，列表刷新失败，请刷新重试。", tone: "warning", durationMs: 6000 }
          : { message, tone: "success", durationMs: 6000 },
      ),
    );
  };

  const pad = compact ? "px-3" : "px-6";
  return (
    <div className={compact ? "flex h-full min-h-0 flex-col" : "grid h-full min-h-0 grid-cols-[minmax(0,1fr)_auto]"}>
      <div className={cn("flex min-h-0 flex-col", compact && detail && "hidden")}>
        <div className={cn("flex flex-wrap items-center gap-2 border-b border-line py-3", pad)}>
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
          <Input aria-label="搜索任务" placeholder="搜索目标、范围或任务 ID" value={search} onChange={(e) => setSearch(e.target.value)} className={compact ? "w-full" : "w-64"} />
          <span className="flex-1" />
          <Button size="sm" variant="ghost" icon={<RefreshCw />} onClick={() => void reload()}>
            刷新
          </Button>
          <Button size="sm" variant="primary" icon={<Plus />} disabled={!connected} onClick={() => setForm({ kind: "create" })}>
            新建任务
          </Button>
        </div>
        {detailError && (
          <div className={cn("pt-3", pad)}>
            <Callout tone="warning" actions={selected ? <Button size="sm" onClick={() => void readDetail(selected)}>重新读取</Button> : undefined}>
              {detailError}
            </Callout>
          </div>
        )}
        {refreshError && load === "ready" && (
          <div className={cn("pt-3", pad)}>
            <Callout tone="warning">{`工作状态未刷新，请重试。（${refreshError}）`}</Callout>
          </div>
        )}
        <div className={cn("min-h-0 flex-1 overflow-auto py-3", pad)}>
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
        <div className={compact ? "flex min-h-0 flex-1 flex-col" : "w-[26rem] min-h-0"}>
          <TaskInspector
            task={detail}
            connected={connected}
            agentLabels={labels}
            client={client}
            onClose={() => setSelected(null)}
            onReview={() => setReviewing(detail)}
            nextStep={<NextStep facts={taskRowFacts(detail as TaskRecord, labels)} />}
            onAction={(action) =>
              setForm(action === "revise" ? { kind: "revise", task: detail } : { kind: "control", task: detail, action: action as "pause" | "resume" | "cancel" | "reopen" })
            }
          />
        </div>
      )}
      <TaskFormDialog open={form !== null} mode={form ?? { kind: "create" }} client={client} projectId={projectId} onClose={() => setForm(null)} onDone={finished} />
      {reviewing?.review_candidate && (
        <AcceptanceDialog
          task={reviewing}
          latest={detail?.id === reviewing.id ? detail : null}
          client={client}
          projectId={projectId}
          onStale={() => void readDetail(reviewing.id)}
          onClose={() => setReviewing(null)}
          onDone={(task) => finished(task, "验收已保存")}
        />
      )}
    </div>
  );
}

/** The next step the list shows for a task, with what holds it up. */
function NextStep({ facts }: { facts: ReturnType<typeof taskRowFacts> }) {
  return (
    <>
      <span className="font-medium text-fg">{facts.next}</span>
      {facts.failure && <span className="text-danger">{facts.failure}</span>}
      {facts.question && <span className="truncate text-warning">{facts.question}</span>}
    </>
  );
}
