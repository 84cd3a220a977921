// The cross-conversation monitor of the open project: the team overview
// through the workbench's shared poller (every 5 s while the page is shown),
// each opened conversation's state and workers on the refresh schedule, the
// summary cards, filters and search (which reads every task of conversations
// with tasks, page by page).
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { REFRESH_PRESETS, projectTopicMatch } from "../live/refreshPresets";
import { useRefreshScheduler } from "../live/refreshScheduler";
import { teamOverviewPoller } from "../preferences/AttentionWatcher";
import { Badge, Button, Callout, Input, LoadingState, Panel, Select } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { TaskCenterState } from "../workbench/routes";
import { limited } from "./usage";
import {
  MONITOR_LABELS,
  SCOPE_MISMATCH,
  STATE_MISMATCH,
  coordinatorStateText,
  isExecuting,
  mergeTasks,
  monitorShown,
  needsAttention,
  overviewInScope,
  taskProgress,
  type MonitorFilter,
  type OverviewItem,
  type TaskRecord,
  type WorkItem,
} from "./taskCenter";

export const MONITOR_INTERVAL_MS = 5000;
const SHOWN_WORK = 3;

const doubtful = (status: number) => status === 0 || status >= 500 || status === 401;

interface Agent {
  label?: string;
  runtime?: string;
  model?: string | null;
}

export function TeamMonitor({ projectId, active, taskCenter }: { client: ApiClient; projectId: string; active: boolean; taskCenter: TaskCenterState }) {
  const { serviceClient, onFailure, navigation } = useWorkbench();
  const client = useMemo(() => serviceClient.forProject(projectId), [serviceClient, projectId]);
  const [items, setItems] = useState<OverviewItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [readAt, setReadAt] = useState<Date | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [filter, setFilter] = useState<MonitorFilter>(taskCenter.monitorFilter === "attention" ? "attention" : "all");
  const [conversation, setConversation] = useState<string | null>(taskCenter.monitorConversation);
  const [search, setSearch] = useState("");
  const [states, setStates] = useState<ReadonlyMap<string, Record<string, unknown>>>(new Map());
  const [stateError, setStateError] = useState<string | null>(null);
  const [searchTasks, setSearchTasks] = useState<ReadonlyMap<string, TaskRecord[]>>(new Map());
  const [searchIncomplete, setSearchIncomplete] = useState(false);
  // Counts the user's retries of an incomplete search, so the reads run again.
  const [searchRound, setSearchRound] = useState(0);
  const itemsRef = useRef<OverviewItem[] | null>(null);
  const insightRunning = useRef(false);

  const report = useCallback(
    (failure: unknown) => {
      const api = toApiError(failure);
      // A refusal (404, 409, …) stays on this line; only a doubtful outcome reaches the workbench.
      if (doubtful(api.status)) onFailure(failure);
      return api;
    },
    [onFailure],
  );

  const poller = useMemo(() => teamOverviewPoller(client, projectId), [client, projectId]);

  useEffect(() => {
    if (!active) return undefined;
    const stop = poller.subscribe({
      intervalMs: MONITOR_INTERVAL_MS,
      background: false,
      onReply: (reply) => {
        const list = reply as unknown as OverviewItem[];
        if (!overviewInScope({ items: list }, projectId)) {
          setError(SCOPE_MISMATCH);
          return;
        }
        itemsRef.current = list;
        setItems(list);
        setError(null);
        setReadAt(new Date());
        setRefreshing(false);
      },
      onError: (failure) => {
        const api = report(failure);
        setError(api.status === 0 ? "连接已中断，显示上次读取的内容。" : api.message);
        setRefreshing(false);
      },
    });
    // Another reader's older reply is not shown as this screen's first read.
    if (itemsRef.current === null) poller.forceRead();
    return stop;
  }, [active, poller, projectId, report]);

  /** Reads the state and workers of every opened conversation, four at a time. */
  const readStates = useCallback(async () => {
    const opened = (itemsRef.current ?? []).filter((i) => i.detail);
    if (insightRunning.current || opened.length === 0 || document.visibilityState !== "visible") return;
    insightRunning.current = true;
    let failed: string | null = null;
    try {
      const read = await limited(opened, 4, async (item) => {
        try {
          const state = await serviceClient.forConversation(projectId, item.conversation_id).project(projectId);
          if (typeof state.conversation_id === "string" && state.conversation_id !== item.conversation_id) {
            failed = STATE_MISMATCH;
            return null;
          }
          return [item.conversation_id, state] as const;
        } catch (failure) {
          failed = report(failure).message;
          return null;
        }
      });
      setStates((current) => {
        const next = new Map(current);
        for (const entry of read) if (entry) next.set(entry[0], entry[1]);
        return next;
      });
      setStateError(failed);
    } finally {
      insightRunning.current = false;
    }
  }, [serviceClient, projectId, report]);

  const detailKey = (items ?? []).filter((i) => i.detail).map((i) => i.conversation_id).join("\n");
  useRefreshScheduler({
    ...REFRESH_PRESETS.taskCentreOverview,
    match: projectTopicMatch(projectId),
    onRefresh: () => void readStates(),
    enabled: active && detailKey !== "",
    scopeKey: `${projectId}\n${detailKey}`,
  });

  // While searching, every task of the conversations with tasks is read, page by page.
  const searching = search.trim() !== "";
  const withTasksKey = (items ?? []).filter((i) => (i.detail?.total_tasks ?? 0) > 0).map((i) => i.conversation_id).join("\n");
  useEffect(() => {
    if (!searching || withTasksKey === "") return undefined;
    let live = true;
    void (async () => {
      let incomplete = false;
      const read = await limited(withTasksKey.split("\n"), 4, async (conversationId) => {
        const scoped = serviceClient.forConversation(projectId, conversationId);
        let tasks: TaskRecord[] = [];
        let after: string | undefined;
        try {
          for (let page = 0; page < 100; page += 1) {
            const reply = await scoped.tasks(after);
            tasks = mergeTasks(tasks, Array.isArray(reply.items) ? (reply.items as TaskRecord[]) : []);
            if (typeof reply.next_after !== "string" || reply.next_after === "") break;
            after = reply.next_after;
          }
        } catch (failure) {
          report(failure);
          incomplete = true;
        }
        return [conversationId, tasks] as const;
      });
      if (!live) return;
      setSearchTasks(new Map(read));
      setSearchIncomplete(incomplete);
    })();
    return () => {
      live = false;
    };
  }, [searching, withTasksKey, serviceClient, projectId, report, searchRound]);

  const shown = monitorShown(items ?? [], { filter, conversation, search, tasks: searching ? searchTasks : undefined });
  const withDetail = (items ?? []).filter((i) => i.detail);
  const sum = (key: "running" | "awaiting_review" | "completed") => withDetail.reduce((n, i) => n + (i.detail?.task_counts?.[key] ?? 0), 0);
  const closed = (items ?? []).length - withDetail.length;

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 overflow-auto px-6 py-4">
      {error && (
        <Callout
          tone="danger"
          actions={
            <Button size="sm" onClick={() => poller.forceRead()}>
              重试
            </Button>
          }
        >
          {error}
        </Callout>
      )}
      {stateError && (
        <Callout tone="warning" actions={<Button size="sm" onClick={() => void readStates()}>重试</Button>}>
          {`工作状态未刷新，请重试。（${stateError}）`}
        </Callout>
      )}
      <div className="grid grid-cols-5 gap-3">
        {[
          ["执行中任务", items ? String(sum("running")) : "—"],
          ["需处理对话", items ? String(items.filter(needsAttention).length) : "—"],
          ["待验收任务", items ? String(sum("awaiting_review")) : "—"],
          ["已完成任务", items ? String(sum("completed")) : "—"],
          ["更新于", readAt ? `${readAt.toLocaleTimeString("zh-CN", { hour12: false })}${refreshing ? " · 刷新中" : ""}` : "—"],
        ].map(([label, value]) => (
          <Panel key={label} className="flex flex-col gap-1 p-3">
            <span className="text-xs text-fg-muted">{label}</span>
            <span className="text-lg font-semibold text-fg">{value}</span>
          </Panel>
        ))}
      </div>
      {closed > 0 && <p className="text-xs text-fg-subtle">{`${closed} 个对话未打开，未计入统计。`}</p>}
      <div className="flex flex-wrap items-center gap-2">
        <div role="group" aria-label="筛选工作" className="flex gap-1">
          {(
            [
              ["all", "全部工作"],
              ["attention", "需要处理"],
              ["executing", "正在执行"],
            ] as const
          ).map(([value, label]) => (
            <Button key={value} size="sm" variant={filter === value ? "secondary" : "ghost"} aria-pressed={filter === value} onClick={() => setFilter(value)}>
              {label}
            </Button>
          ))}
        </div>
        <Select
          aria-label="筛选对话"
          value={conversation ?? ""}
          onChange={(e) => setConversation(e.target.value || null)}
          options={[{ value: "", label: "全部对话" }, ...(items ?? []).map((i) => ({ value: i.conversation_id, label: i.name ?? i.conversation_id }))]}
          className="w-44"
        />
        <Input aria-label="搜索工作、对话或 Agent" placeholder="搜索工作、对话或 Agent" value={search} onChange={(e) => setSearch(e.target.value)} className="w-64" />
        <span className="flex-1" />
        <Button
          size="sm"
          variant="ghost"
          icon={<RefreshCw />}
          onClick={() => {
            setRefreshing(true);
            poller.forceRead();
            void readStates();
          }}
        >
          刷新
        </Button>
      </div>
      {searching && searchIncomplete && (
        <Callout tone="warning" actions={<Button size="sm" onClick={() => setSearchRound((n) => n + 1)}>重试</Button>}>
          部分任务未读取，搜索结果不完整。
        </Callout>
      )}
      {items === null && !error ? (
        <LoadingState />
      ) : shown.length === 0 && items !== null ? (
        <p className="text-sm text-fg-subtle">{searching ? "没有符合搜索的对话。" : "没有符合条件的对话。"}</p>
      ) : (
        <ul className="grid grid-cols-1 gap-3 xl:grid-cols-2" aria-label="对话监控">
          {shown.map((item) => (
            <li key={item.conversation_id}>
              <ConversationCard
                item={item}
                state={states.get(item.conversation_id) ?? null}
                onOpen={() => void navigation.openConversation(projectId, item.conversation_id)}
                onTask={(taskId) => navigation.openTaskCenter("tasks", { taskId })}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ConversationCard({ item, state, onOpen, onTask }: { item: OverviewItem; state: Record<string, unknown> | null; onOpen(): void; onTask(taskId: string): void }) {
  const [expanded, setExpanded] = useState(false);
  const detail = item.detail;
  const work = ((detail?.work as WorkItem[] | undefined) ?? []).filter((w) => w.status !== "completed" && w.status !== "cancelled");
  const coordinator = detail?.coordinator as Agent | null | undefined;
  const collaborators = (detail?.collaborators as Agent[] | undefined) ?? [];
  const counts = detail?.task_counts ?? {};
  const waiting = (counts.awaiting_review ?? 0) + (counts.needs_attention ?? 0) + (counts.awaiting_authorization ?? 0);
  const openCount = waiting + (counts.running ?? 0) + (counts.pending_execution ?? 0);
  const agent = (a: Agent) => [a.label, a.model].filter(Boolean).join(" · ");
  return (
    <Panel className="flex flex-col gap-2 p-4">
      <div className="flex items-center gap-2">
        <span className="flex-1 truncate text-sm font-semibold text-fg">{item.name ?? item.conversation_id}</span>
        {needsAttention(item) && <Badge tone="warning">需处理</Badge>}
        {isExecuting(item) && <Badge tone="info">执行中</Badge>}
      </div>
      {detail ? (
        <>
          <p className="text-xs text-fg-muted">{`主控状态：${coordinatorStateText(state)}`}</p>
          {item.status === "paused" && <p className="text-xs text-warning">此对话已暂停，请在对话中恢复。</p>}
          <p className="text-xs text-fg-muted">{taskProgress(detail)}</p>
          <p className="text-xs text-fg-subtle">{[`已完成 ${counts.completed ?? 0}`, `执行中 ${counts.running ?? 0}`, `待关注 ${waiting}`].join(" · ")}</p>
          {(coordinator || collaborators.length > 0) && (
            <p className="truncate text-xs text-fg-subtle">
              {[coordinator ? `主控 · ${agent(coordinator)}` : null, collaborators.length > 0 ? `执行者 · ${collaborators.map(agent).join("、")}` : null].filter(Boolean).join("　")}
            </p>
          )}
          {work.length === 0 ? (
            <p className="text-xs text-fg-subtle">{(detail.total_tasks ?? 0) === 0 ? "还没有任务。" : isExecuting(item) ? "Agent 正在处理，没有未完成任务。" : "没有未完成任务。"}</p>
          ) : (
            <ul className="flex flex-col gap-1 text-xs">
              {(expanded ? work : work.slice(0, SHOWN_WORK)).map((w) => (
                <li key={w.task_id} className="flex items-center gap-2">
                  <span className="flex-1 truncate text-fg">{w.title ?? w.task_id}</span>
                  <Button size="sm" variant="link" aria-label={`${MONITOR_LABELS[w.status ?? ""] ?? "查看结果"}：${w.title ?? w.task_id}`} onClick={() => onTask(w.task_id)}>
                    {MONITOR_LABELS[w.status ?? ""] ?? "查看结果"}
                  </Button>
                </li>
              ))}
            </ul>
          )}
          {work.length > 0 && work.length < openCount && <p className="text-xs text-fg-subtle">部分任务未列出。</p>}
          {work.length > SHOWN_WORK && !expanded && (
            <div>
              <Button size="sm" variant="link" onClick={() => setExpanded(true)}>
                {`查看其余 ${work.length - SHOWN_WORK} 项工作`}
              </Button>
            </div>
          )}
        </>
      ) : (
        <div className="flex items-center gap-2 text-xs text-fg-muted">
          此对话尚未打开。
          <Button size="sm" variant="link" onClick={onOpen}>
            打开并查看
          </Button>
        </div>
      )}
    </Panel>
  );
}
