// The project's registered agent sessions, page by page, and the workspace's
// own facts: two views of the task centre's "共享资料与会话" tab.
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { folderName } from "../api/endpoints/projects";
import { Badge, Button, Callout, EmptyState, ErrorState, LoadingState, Panel } from "../ui";
import { useWorkbench } from "../workbench/context";
import { SESSION_STATUS, attemptText, channelText, mergeSessions, modelText, sessionFailure, type SessionRecord } from "./sessions";

const doubtful = (status: number) => status === 0 || status >= 500 || status === 401 || status === 403;

function useReport() {
  const { onFailure } = useWorkbench();
  return useCallback(
    (failure: unknown) => {
      const api = toApiError(failure);
      if (doubtful(api.status)) onFailure(failure);
      return api.message;
    },
    [onFailure],
  );
}

/** Reads while the view is on show; a failure stays on the view (and doubts go to the workbench). */
function useShownRead(active: boolean, body: () => Promise<void>) {
  const report = useReport();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const read = useCallback(async () => {
    setBusy(true);
    try {
      await body();
      setError(null);
    } catch (failure) {
      setError(report(failure));
    } finally {
      setBusy(false);
    }
  }, [body, report]);
  useEffect(() => {
    if (active) void read();
  }, [active, read]);
  return { read, error, busy };
}

export function SessionsView({ client, active }: { client: ApiClient; active: boolean }) {
  const { navigation } = useWorkbench();
  const [sessions, setSessions] = useState<SessionRecord[] | null>(null);
  const [nextAfter, setNextAfter] = useState<string | null>(null);
  const pages = useRef(1);

  /** Reads as many pages as were shown before. */
  const readPages = useCallback(async () => {
    let merged: SessionRecord[] = [];
    let after: string | undefined;
    let next: string | null = null;
    for (let page = 0; page < pages.current; page += 1) {
      const reply = await client.sessions(after);
      merged = mergeSessions(merged, Array.isArray(reply.items) ? (reply.items as SessionRecord[]) : []);
      next = typeof reply.next_after === "string" && reply.next_after !== "" ? reply.next_after : null;
      if (!next) break;
      after = next;
    }
    setSessions((current) => mergeSessions(current ?? [], merged));
    setNextAfter(next);
  }, [client]);
  const { read, error, busy } = useShownRead(active, readPages);

  if (sessions === null) return error ? <ErrorState message={error} onRetry={() => void read()} /> : <LoadingState />;

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 overflow-auto px-6 py-4">
      <div className="flex items-center gap-2">
        <p className="flex-1 text-xs text-fg-muted">Tess 为此项目登记的 Agent 会话；每次创建或恢复都记为一次尝试。</p>
        <Button size="sm" variant="ghost" icon={<RefreshCw />} busy={busy} onClick={() => void read()}>
          刷新
        </Button>
      </div>
      {error && (
        <Callout tone="warning" actions={<Button size="sm" onClick={() => void read()}>重试</Button>}>
          {`连接已中断，显示上次读取的内容。（${error}）`}
        </Callout>
      )}
      {sessions.length === 0 ? (
        <EmptyState title="还没有登记的 Tess 会话" description="派发任务或启动主控后，会话会在这里登记。" />
      ) : (
        <ul className="flex flex-col gap-2" aria-label="Tess 会话">
          {sessions.map((session) => {
            const failure = sessionFailure(session);
            const binding = session.current_attempt?.run_binding;
            const observation = session.current_attempt?.observation ?? null;
            return (
              <li key={session.session_id}>
                <Panel className="flex flex-col gap-1.5 p-4">
                  <div className="flex items-center gap-2">
                    <span className="flex-1 truncate font-mono text-xs text-fg">{session.session_id}</span>
                    <Badge tone={session.status === "reconcile" ? "warning" : session.status === "active" ? "success" : "neutral"}>
                      {SESSION_STATUS[session.status ?? ""] ?? session.status ?? "未知"}
                    </Badge>
                  </div>
                  <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-xs">
                    <dt className="text-fg-muted">原生身份</dt>
                    <dd className="text-fg">{session.native_confirmed ? "已确认" : "未确认"}</dd>
                    <dt className="text-fg-muted">当前尝试</dt>
                    <dd className="text-fg">{attemptText(session)}</dd>
                    <dt className="text-fg-muted">渠道 · 模型</dt>
                    <dd className="text-fg">{`${channelText(observation)} · ${modelText(observation)}`}</dd>
                    <dt className="text-fg-muted">记录版本</dt>
                    <dd className="tabular-nums text-fg">{session.version ?? "—"}</dd>
                  </dl>
                  {failure && <p className="text-xs text-danger">{failure}</p>}
                  {binding?.task && (
                    <div>
                      <Button size="sm" variant="link" onClick={() => navigation.openTaskCenter("tasks", { taskId: binding.task, runId: binding.run ?? null })}>
                        {`查看关联任务 · r${binding.revision ?? "?"}`}
                      </Button>
                    </div>
                  )}
                </Panel>
              </li>
            );
          })}
        </ul>
      )}
      {nextAfter && (
        <div className="flex justify-center">
          <Button
            variant="secondary"
            busy={busy}
            onClick={() => {
              pages.current += 1;
              void read();
            }}
          >
            加载更多会话
          </Button>
        </div>
      )}
    </div>
  );
}

interface WorkspaceRecord {
  project_id?: string;
  workspace?: string;
  conversation_id?: string;
  conversation_name?: string;
  capabilities?: Record<string, boolean>;
}

const CAPABILITIES: Array<[string, string]> = [
  ["task_editing", "任务编辑"],
  ["agent_execution", "Agent 执行"],
  ["coordinator_chat", "主控对话"],
];

export function WorkspaceView({ client, active }: { client: ApiClient; active: boolean }) {
  const [record, setRecord] = useState<WorkspaceRecord | null>(null);
  const readWorkspace = useCallback(async () => setRecord((await client.workspace()) as WorkspaceRecord), [client]);
  const { read, error, busy } = useShownRead(active, readWorkspace);

  if (record === null) return error ? <ErrorState message={error} onRetry={() => void read()} /> : <LoadingState />;
  const path = record.workspace ?? "";
  const facts: Array<[string, string]> = [
    ["工作区路径", path || "—"],
    ["项目 ID", record.project_id ?? "—"],
    ["当前对话", record.conversation_name ?? record.conversation_id ?? "—"],
    ...CAPABILITIES.map(([key, label]): [string, string] => [label, record.capabilities?.[key] ? "可用" : "不可用"]),
  ];

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 overflow-auto px-6 py-4">
      {error && (
        <Callout tone="warning" actions={<Button size="sm" onClick={() => void read()}>重试</Button>}>
          {`连接已中断，显示上次读取的内容。（${error}）`}
        </Callout>
      )}
      <Panel className="flex flex-col gap-3 p-4">
        <div className="flex items-center gap-2">
          <div className="min-w-0 flex-1">
            <p className="truncate text-sm font-semibold text-fg">{path ? folderName(path) : "—"}</p>
            <p className="text-xs text-fg-muted">本地工作区</p>
          </div>
          <Button size="sm" variant="secondary" icon={<RefreshCw />} busy={busy} onClick={() => void read()}>
            刷新工作区
          </Button>
        </div>
        <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-1.5 text-xs" aria-label="工作区信息">
          {facts.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-fg-muted">{label}</dt>
              <dd className="break-all text-fg">{value}</dd>
            </div>
          ))}
        </dl>
      </Panel>
    </div>
  );
}
