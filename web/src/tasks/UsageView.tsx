// Usage by scope: every project ("全局"), one workspace or the standalone
// conversations ("工作区"), or the open project's conversations ("对话"):
// reported usage summed (tokens as big integers), a per-workspace table and
// the activity of the last 52 weeks.
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { Button, Callout, LoadingState, Panel, Section, Select, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import { activityGrid, groupDigits, overviewInScope, type OverviewItem } from "./taskCenter";
import {
  insightActivities,
  limited,
  materialActivities,
  openedConversations,
  projectsOfScope,
  scopeView,
  usableReport,
  type ConversationUsage,
  type ProjectUsage,
  type UsageScope,
  type WorkspaceMeta,
} from "./usage";

const LEVEL_CLASSES = ["bg-sunken", "bg-accent-soft", "bg-accent/40", "bg-accent/70", "bg-accent"];
const SCRATCH_NAMES = new Set(["快速对话", "快捷对话", ""]);

const SCOPE_KINDS: Array<[UsageScope["kind"], string]> = [
  ["global", "全局"],
  ["workspace", "工作区"],
  ["conversation", "对话"],
];

const connectionDoubt = (status: number) => status === 0 || status >= 500 || status === 401;

export function UsageView({ projectId }: { client: ApiClient; projectId: string }) {
  const { serviceClient, onFailure, project, projectList } = useWorkbench();
  const [scope, setScope] = useState<UsageScope>({ kind: "workspace", projectId });
  // Another open project moves a workspace or conversation scope to it: the figures are never of
  // a project other than the one the screen names.
  const [scopeFor, setScopeFor] = useState(projectId);
  if (scopeFor !== projectId) {
    setScopeFor(projectId);
    setScope((current) =>
      current.kind === "workspace" ? { kind: "workspace", projectId } : current.kind === "conversation" ? { kind: "conversation", projectId, conversationId: null } : current,
    );
  }
  const [read, setRead] = useState<ReadonlyMap<string, ProjectUsage>>(new Map());
  const [loading, setLoading] = useState(false);
  const reading = useRef(new Set<string>());
  const generation = useRef(0);

  const workspaces = useMemo<WorkspaceMeta[]>(() => {
    const list = projectList.projects.map((p) => ({ projectId: p.project_id, name: p.name, scratch: p.is_scratch }));
    if (!list.some((w) => w.projectId === projectId)) {
      list.unshift({ projectId, name: project?.name ?? projectId, scratch: SCRATCH_NAMES.has(project?.name ?? "") });
    }
    return list;
  }, [projectList.projects, projectId, project?.name]);

  const readProject = useCallback(
    async (id: string): Promise<ProjectUsage> => {
      const scoped = serviceClient.forProject(id);
      const [overview, materials] = await Promise.allSettled([scoped.teamOverview(id), scoped.publishedMaterials(id)]);
      const doubt = [overview, materials].find((r) => r.status === "rejected" && connectionDoubt(toApiError(r.reason).status));
      if (doubt?.status === "rejected") onFailure(doubt.reason);
      // An overview that names another project is refused whole, as the monitor does.
      const foreign = overview.status === "fulfilled" && !overviewInScope(overview.value as { project_id?: string; items?: OverviewItem[] }, id);
      const items =
        overview.status === "fulfilled" && !foreign && Array.isArray((overview.value as { items?: unknown }).items)
          ? ((overview.value as { items: OverviewItem[] }).items)
          : [];
      const conversations = await limited(openedConversations(items, id), 4, async (item): Promise<ConversationUsage> => {
        const client = serviceClient.forConversation(id, item.conversation_id);
        try {
          const [state, workers] = await Promise.all([
            client.project(id),
            client.workers(id).then(
              (reply) => ({ reply, failed: false }),
              (failure: unknown) => {
                if (connectionDoubt(toApiError(failure).status)) onFailure(failure);
                return { reply: {}, failed: true };
              },
            ),
          ]);
          if (typeof state.conversation_id === "string" && state.conversation_id !== item.conversation_id) {
            return { conversationId: item.conversation_id, name: item.name ?? item.conversation_id, budget: null, activities: [], failed: true, mismatched: true };
          }
          return {
            conversationId: item.conversation_id,
            name: item.name ?? item.conversation_id,
            budget: usableReport(state.reported_budget),
            activities: insightActivities(state, workers.reply),
            failed: false,
            runsFailed: workers.failed,
          };
        } catch {
          return { conversationId: item.conversation_id, name: item.name ?? item.conversation_id, budget: null, activities: [], failed: true };
        }
      });
      return {
        projectId: id,
        failed: overview.status === "rejected" || foreign,
        mismatched: foreign,
        conversationCount: items.filter((i) => i.project_id === id).length,
        conversations,
        materials: materials.status === "fulfilled" ? materialActivities(materials.value) : [],
        materialsFailed: materials.status === "rejected",
      };
    },
    [serviceClient, onFailure],
  );

  /** Reads what the scope needs and has not been read yet (all of it when `fresh`). */
  const load = useCallback(
    async (wanted: UsageScope, fresh: boolean) => {
      const gen = fresh ? ++generation.current : generation.current;
      if (fresh) {
        reading.current.clear();
        setRead(new Map());
      }
      const missing = projectsOfScope(wanted, workspaces).filter((id) => fresh || (!read.has(id) && !reading.current.has(id)));
      if (missing.length === 0) return;
      for (const id of missing) reading.current.add(id);
      setLoading(true);
      await limited(missing, 4, async (id) => {
        const usage = await readProject(id);
        if (gen !== generation.current) return;
        reading.current.delete(id);
        setRead((current) => new Map(current).set(id, usage));
      });
      if (gen === generation.current && reading.current.size === 0) setLoading(false);
    },
    [workspaces, read, readProject],
  );

  useEffect(() => {
    void load(scope, false);
    // Only a change of scope asks for more reads; `load` changes with every reply.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope]);

  const view = useMemo(() => scopeView(scope, workspaces, read), [scope, workspaces, read]);
  const grid = useMemo(() => activityGrid(view.activities, new Date()), [view.activities]);
  const conversations = read.get(projectId)?.conversations ?? [];
  const shownProjects = projectsOfScope(scope, workspaces);
  const ready = shownProjects.every((id) => read.has(id));
  const totals = view.totals;

  const chooseKind = (kind: UsageScope["kind"]) => {
    if (kind === "global") setScope({ kind: "global" });
    else if (kind === "workspace") setScope({ kind: "workspace", projectId });
    else setScope({ kind: "conversation", projectId, conversationId: null });
  };
  const kind = scope.kind === "scratch" ? "workspace" : scope.kind;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-auto px-6 py-4">
      <div className="flex flex-wrap items-center gap-2">
        <div role="group" aria-label="用量范围" className="flex gap-1">
          {SCOPE_KINDS.map(([value, label]) => (
            <Button key={value} size="sm" variant={kind === value ? "secondary" : "ghost"} aria-pressed={kind === value} onClick={() => chooseKind(value)}>
              {label}
            </Button>
          ))}
        </div>
        {kind === "workspace" && (
          <Select
            aria-label="选择工作区"
            value={scope.kind === "scratch" ? "" : scope.kind === "workspace" ? scope.projectId : projectId}
            onChange={(e) => setScope(e.target.value === "" ? { kind: "scratch" } : { kind: "workspace", projectId: e.target.value })}
            options={[
              ...workspaces.filter((w) => !w.scratch).map((w) => ({ value: w.projectId, label: w.name })),
              ...(workspaces.some((w) => w.scratch) ? [{ value: "", label: "独立对话" }] : []),
            ]}
            className="w-48"
          />
        )}
        {scope.kind === "conversation" && (
          <Select
            aria-label="选择对话"
            value={scope.conversationId ?? ""}
            onChange={(e) => setScope({ kind: "conversation", projectId, conversationId: e.target.value || null })}
            options={[{ value: "", label: "全部对话" }, ...conversations.map((c) => ({ value: c.conversationId, label: c.name }))]}
            className="w-48"
          />
        )}
        <span className="flex-1" />
        <Button size="sm" variant="ghost" icon={<RefreshCw />} busy={loading} onClick={() => void load(scope, true)}>
          刷新
        </Button>
      </div>
      {!ready ? (
        <LoadingState />
      ) : (
        <>
          {view.workspaceErrors > 0 && (
            <Callout tone="warning" actions={<Button size="sm" onClick={() => void load(scope, true)}>重试</Button>}>
              {`${view.workspaceErrors} 个工作区没有载入，未计入合计。`}
            </Callout>
          )}
          {view.mismatches.map((text) => (
            <Callout key={text} tone="warning" actions={<Button size="sm" onClick={() => void load(scope, true)}>重试</Button>}>
              {text}
            </Callout>
          ))}
          {view.insightFailures > 0 && (
            <Callout tone="warning" actions={<Button size="sm" onClick={() => void load(scope, true)}>重试</Button>}>
              部分用量未读取。
            </Callout>
          )}
          <div className="grid grid-cols-3 gap-3">
            <Panel className="flex flex-col gap-1 p-3">
              <span className="text-xs text-fg-muted">已报告 token</span>
              <span className="text-lg font-semibold tabular-nums text-fg" data-testid="usage-tokens">{groupDigits(totals.tokens)}</span>
            </Panel>
            <Panel className="flex flex-col gap-1 p-3">
              <span className="text-xs text-fg-muted">原生费用</span>
              <span className="text-lg font-semibold tabular-nums text-fg">{`$${totals.nativeCost.toFixed(2)}`}</span>
            </Panel>
            <Panel className="flex flex-col gap-1 p-3">
              <span className="text-xs text-fg-muted">{`估算费用 · ${totals.estimatedTurns} 轮`}</span>
              <span className="text-lg font-semibold tabular-nums text-fg">{`$${totals.estimatedCost.toFixed(2)}`}</span>
            </Panel>
          </div>
          <p className="text-xs text-fg-muted">
            {[`在途 ${totals.inFlight} 轮`, `token 未知 ${totals.unknownTokens} 轮`, `费用未知 ${totals.unknownCost} 轮`].join(" · ")}
            {totals.unrecorded > 0 && ` · 另有 ${totals.unrecorded} 轮尚未记录用量。`}
          </p>
          {totals.withoutReport > 0 && <p className="text-xs text-fg-subtle">{`${totals.withoutReport} 个对话尚无可用报告，未计入合计。`}</p>}
          <Section title="近 52 周活动" description={grid.summary}>
            {view.runFailures > 0 && (
              <p className="mb-2 flex items-center gap-2 text-xs text-warning">
                运行信息未完整读取
                <Button size="sm" variant="ghost" onClick={() => void load(scope, true)}>
                  重试
                </Button>
              </p>
            )}
            {view.materialErrors > 0 && (
              <p className="mb-2 flex items-center gap-2 text-xs text-warning">
                {`${view.materialErrors} 个工作区的共享资料没有载入，热力图可能不全。`}
                <Button size="sm" variant="ghost" onClick={() => void load(scope, true)}>
                  重试
                </Button>
              </p>
            )}
            <div className="flex gap-[3px] overflow-x-auto" role="img" aria-label={`近 52 周活动：${grid.summary}`}>
              {grid.columns.map((column, c) => (
                <div key={c} className="flex flex-col gap-[3px]">
                  <span className="h-3 text-[9px] leading-3 text-fg-subtle">{grid.months[c] ?? ""}</span>
                  {column.map((day) => (
                    <span key={day.date} title={day.tooltip} className={cn("size-[11px] rounded-[2px]", day.future ? "bg-transparent" : LEVEL_CLASSES[day.level])} />
                  ))}
                </div>
              ))}
            </div>
          </Section>
          {scope.kind === "global" && (
            <Section title="各工作区用量明细">
              <table className="w-full text-left text-sm" aria-label="各工作区用量明细">
                <thead className="text-xs text-fg-muted">
                  <tr>
                    <th className="py-1 font-medium">工作区</th>
                    <th className="py-1 font-medium">对话</th>
                    <th className="py-1 font-medium">有报告</th>
                    <th className="py-1" />
                  </tr>
                </thead>
                <tbody>
                  {view.rows.map((row) => (
                    <tr key={row.projectId ?? "scratch"} className="border-t border-line">
                      <td className="py-1.5 text-fg">{row.failed ? `${row.name}（没有载入）` : row.name}</td>
                      <td className="py-1.5 tabular-nums text-fg-muted">{row.conversations}</td>
                      <td className="py-1.5 tabular-nums text-fg-muted">{row.reports}</td>
                      <td className="py-1.5 text-right">
                        <Button
                          size="sm"
                          variant="link"
                          onClick={() => setScope(row.projectId === null ? { kind: "scratch" } : { kind: "workspace", projectId: row.projectId })}
                        >
                          {row.projectId === null ? "仅看独立对话" : "仅看此工作区"}
                        </Button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </Section>
          )}
        </>
      )}
    </div>
  );
}
