// Usage of the open project: every opened conversation's reported usage
// summed (tokens as big integers), and the activity of the last 52 weeks.
import { useEffect, useMemo, useState } from "react";
import { toApiError, type ApiClient } from "../api";
import { Callout, LoadingState, Panel, Section, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import { activityGrid, groupDigits, usageTotals, type ActivityKind, type OverviewItem, type UsageReport } from "./taskCenter";

interface Insight {
  conversationId: string;
  budget: UsageReport | null;
  activities: Array<{ atMs: number; kind: ActivityKind }>;
}

const LEVEL_CLASSES = ["bg-sunken", "bg-accent-soft", "bg-accent/40", "bg-accent/70", "bg-accent"];

/** Runs `work` over `items`, at most `limit` at a time. */
async function limited<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array(items.length);
  let next = 0;
  const run = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, run));
  return results;
}

function activitiesOf(project: Record<string, unknown>, workers: Record<string, unknown>): Insight["activities"] {
  const out: Insight["activities"] = [];
  const items = Array.isArray(workers.items) ? (workers.items as Array<Record<string, unknown>>) : [];
  for (const worker of items) {
    const at = (worker.stage as { last_activity_ms?: number } | undefined)?.last_activity_ms;
    if (typeof at === "number") out.push({ atMs: at, kind: "runs" });
  }
  const history = Array.isArray(project.question_history) ? (project.question_history as Array<Record<string, unknown>>) : [];
  for (const entry of history) {
    const at = entry.answered_at_ms;
    if (typeof at === "number") out.push({ atMs: at, kind: "answers" });
  }
  return out;
}

export function UsageView({ client, projectId }: { client: ApiClient; projectId: string }) {
  const { serviceClient, onFailure } = useWorkbench();
  const [insights, setInsights] = useState<Insight[] | null>(null);
  const [failed, setFailed] = useState(0);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const reply = (await client.teamOverview(projectId)) as { items?: OverviewItem[] };
        const opened = (reply.items ?? []).filter((i) => i.project_id === projectId && i.detail);
        let misses = 0;
        const read = await limited(opened, 4, async (item): Promise<Insight> => {
          const scoped = serviceClient.forConversation(projectId, item.conversation_id);
          try {
            const [project, workers] = await Promise.all([scoped.project(projectId), scoped.workers(projectId).catch(() => ({}))]);
            const budget = (project.reported_budget ?? null) as UsageReport | null;
            const hasReport = budget && (budget.reported_tokens != null || budget.reported_cost_usd != null || budget.estimated_cost_usd != null);
            return { conversationId: item.conversation_id, budget: hasReport ? budget : null, activities: activitiesOf(project, workers as Record<string, unknown>) };
          } catch {
            misses += 1;
            return { conversationId: item.conversation_id, budget: null, activities: [] };
          }
        });
        if (!live) return;
        setInsights(read);
        setFailed(misses);
      } catch (failure) {
        const api = toApiError(failure);
        if (api.status === 0 || api.status === 401) onFailure(failure);
        if (live) setError(api.message);
      }
    })();
    return () => {
      live = false;
    };
  }, [client, serviceClient, projectId, onFailure]);

  const totals = useMemo(() => usageTotals((insights ?? []).map((i) => i.budget)), [insights]);
  const grid = useMemo(() => activityGrid((insights ?? []).flatMap((i) => i.activities), new Date()), [insights]);

  if (error) return <div className="px-6 py-4"><Callout tone="danger">{error}</Callout></div>;
  if (!insights) return <LoadingState />;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-auto px-6 py-4">
      {failed > 0 && <Callout tone="warning">部分用量未读取。</Callout>}
      <div className="grid grid-cols-3 gap-3">
        <Panel className="flex flex-col gap-1 p-3">
          <span className="text-xs text-fg-muted">已报告 token</span>
          <span className="text-lg font-semibold tabular-nums text-fg">{groupDigits(totals.tokens)}</span>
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
    </div>
  );
}
