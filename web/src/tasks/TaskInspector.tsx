import { X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { toApiError, type ApiClient } from "../api";
import { Badge, Button, IconButton, Section, Select, type BadgeTone } from "../ui";
import {
  STATUS_TEXTS,
  TABS,
  acceptedBasis,
  auditLine,
  controlActions,
  latestRunLine,
  nextTab,
  runFacts,
  runState,
  runUsageText,
  statusLabel,
  submissionFacts,
  type AuditEntry,
  type ReviewRecord,
  type RunRecord,
  type RunTone,
  type SubmissionRecord,
  type TabId,
} from "./taskInspector";

export interface TaskDetail {
  id: string;
  version: string;
  status: string;
  coordinator_id?: string | null;
  available_actions?: string[];
  current_revision?: {
    number?: number;
    requirements?: {
      goal?: string;
      work_scope?: string;
      deliverables?: string[];
      acceptance_criteria?: string[];
      fine_rules?: unknown;
    };
  };
  revisions?: Array<{ number: number; reason?: string | null; requirements?: { goal?: string; work_scope?: string; deliverables?: string[]; acceptance_criteria?: string[] } }>;
  runs?: RunRecord[];
  submissions?: SubmissionRecord[];
  reviews?: ReviewRecord[];
  review_candidate?: { submission_id: string; revision: number } | null;
  [key: string]: unknown;
}

const TONES: Record<RunTone, BadgeTone> = { amber: "warning", red: "danger", neutral: "neutral", teal: "info", muted: "neutral" };

interface Props {
  task: TaskDetail;
  connected: boolean;
  /** The project's agent instances by id, for their labels (ids stand in until they are read). */
  agentLabels?: ReadonlyMap<string, string> | null;
  /** Reads the task's activity; without it the activity view is not offered. */
  client?: ApiClient;
  onAction(action: string): void;
  onReview(): void;
  onClose(): void;
  /** The caller's word on what comes next for this task, shown under the controls. */
  nextStep?: ReactNode;
}

type HistoryView = "revisions" | "activity";

function AgentName({ label }: { label: string }) {
  return (
    <span className="flex min-w-0 items-center gap-1.5">
      <span aria-hidden className="flex size-5 shrink-0 items-center justify-center rounded-full bg-accent-soft text-[10px] font-semibold text-accent-text">
        {label.slice(0, 1).toUpperCase()}
      </span>
      <span className="truncate font-medium text-fg">{label}</span>
    </span>
  );
}

export function TaskInspector({ task, connected, agentLabels, client, onAction, onReview, onClose, nextStep }: Props) {
  const agentLabel = (id: string) => agentLabels?.get(id) ?? id;
  const [tab, setTab] = useState<TabId>("overview");
  // Each tab keeps its sub-view and its scroll position.
  const [requirementsOpen, setRequirementsOpen] = useState(false);
  const [selectedRun, setSelectedRun] = useState("");
  const [historyView, setHistoryView] = useState<HistoryView>("revisions");
  const scrolls = useRef<Partial<Record<TabId, number>>>({});
  const panel = useRef<HTMLDivElement>(null);
  const tabRefs = useRef(new Map<TabId, HTMLButtonElement>());
  const requirements = task.current_revision?.requirements ?? {};
  const runs = task.runs ?? [];
  const latest = runs[runs.length - 1];
  const actions = controlActions(task.available_actions ?? [], connected);
  const canRevise = (task.available_actions ?? []).includes("revise");
  const candidate = task.review_candidate ? (task.submissions ?? []).find((s) => s.submission_id === task.review_candidate!.submission_id) : undefined;
  const basis = candidate ? null : acceptedBasis(task.reviews);

  useEffect(() => {
    setTab("overview");
    setRequirementsOpen(false);
    setSelectedRun("");
    setHistoryView("revisions");
    scrolls.current = {};
  }, [task.id]);

  const show = (next: TabId) => {
    if (panel.current) scrolls.current[tab] = panel.current.scrollTop;
    setTab(next);
  };
  useLayoutEffect(() => {
    if (panel.current) panel.current.scrollTop = scrolls.current[tab] ?? 0;
  }, [tab]);

  const onTabKey = (event: KeyboardEvent) => {
    const next = nextTab(tab, event.key);
    if (next === tab) return;
    event.preventDefault();
    show(next);
    tabRefs.current.get(next)?.focus();
  };
  const openRun = (runId: string) => {
    setSelectedRun(runId);
    show("runs");
  };
  const shownRuns = selectedRun ? runs.filter((r) => r.id === selectedRun) : runs;
  const runMissing = selectedRun !== "" && shownRuns.length === 0;

  return (
    <aside
      aria-label="任务详情"
      className="flex h-full min-h-0 flex-col border-l border-line bg-surface"
      onKeyDown={(event) => {
        const target = event.target as HTMLElement;
        if (event.key === "Escape" && !["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) && !target.closest("dialog")) onClose();
      }}
    >
      <div className="flex flex-col gap-2 border-b border-line px-4 py-3">
        <div className="flex items-center gap-2">
          <span className="text-xs font-medium text-fg-subtle">任务详情</span>
          <span className="flex-1" />
          {canRevise && (
            <Button size="sm" variant="secondary" disabled={!connected} onClick={() => onAction("revise")}>
              修订要求
            </Button>
          )}
          <IconButton label="关闭任务详情" onClick={onClose}>
            <X />
          </IconButton>
        </div>
        <h2 className="text-base font-semibold text-fg">{requirements.goal || task.id}</h2>
        <div className="flex flex-wrap gap-1.5">
          <Badge tone="accent">{statusLabel(task.status)}</Badge>
          {latest?.startup_failure && <Badge tone="danger">最近启动失败</Badge>}
          <Badge>{`修订 r${task.current_revision?.number ?? "?"}`}</Badge>
          <Badge>{task.coordinator_id ? `主控 ${agentLabel(task.coordinator_id)}` : "未指定主控"}</Badge>
        </div>
        {actions.length > 0 && (
          <div role="group" aria-label="任务控制" className="flex flex-wrap gap-2">
            {actions.map((a) => (
              <Button key={a.action} size="sm" variant={a.tone === "danger" ? "danger" : a.tone === "secondary" ? "secondary" : "subtle"} disabled={a.disabled} onClick={() => onAction(a.action)}>
                {a.label}
              </Button>
            ))}
          </div>
        )}
        {nextStep && (
          <div role="group" aria-label="当前任务下一步" className="flex flex-wrap items-center gap-2 text-xs text-fg-muted">
            {nextStep}
          </div>
        )}
      </div>
      <div role="tablist" aria-label="任务视图" className="flex gap-1 border-b border-line px-3" onKeyDown={onTabKey}>
        {TABS.map((t) => (
          <button
            key={t.id}
            ref={(node) => {
              if (node) tabRefs.current.set(t.id, node);
            }}
            role="tab"
            type="button"
            aria-selected={tab === t.id}
            tabIndex={tab === t.id ? 0 : -1}
            onClick={() => show(t.id)}
            className={tab === t.id ? "border-b-2 border-accent px-3 py-2 text-sm font-medium text-fg" : "border-b-2 border-transparent px-3 py-2 text-sm text-fg-muted hover:text-fg"}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div ref={panel} role="tabpanel" aria-label={TABS.find((t) => t.id === tab)?.label} className="min-h-0 flex-1 overflow-auto px-4 py-3 text-sm">
        {tab === "overview" && (
          <div className="flex flex-col gap-4">
            <Section title="当前工作" level={3}>
              <p className="text-fg-muted">{STATUS_TEXTS[task.status] ?? task.status}</p>
              {!connected && <p className="mt-1 text-warning">连接已中断，暂不能提交操作。</p>}
            </Section>
            {candidate && <CandidateSection candidate={candidate} fallbackRevision={task.review_candidate?.revision} connected={connected} onReview={onReview} onDeliveries={() => show("deliveries")} />}
            {basis && (
              <Section title="当前验收依据" level={3}>
                <p className="text-xs text-fg-subtle">{`r${basis.revision ?? "?"}`}</p>
                {basis.rationale && <p className="mt-1 text-fg">{basis.rationale}</p>}
                <Button size="sm" variant="link" onClick={() => show("deliveries")}>
                  查看正式提交与验收
                </Button>
              </Section>
            )}
            <Section title="最近运行" level={3}>
              {latest ? (
                <button type="button" onClick={() => openRun(latest.id)} className="flex w-full flex-col gap-1 rounded-control border border-line p-2 text-left hover:bg-hover">
                  <AgentName label={latest.instance_id ? agentLabel(String(latest.instance_id)) : "执行者"} />
                  <span className="text-fg">{latestRunLine(latest)}</span>
                  <span className="text-xs text-fg-subtle">{`共 ${runs.length} 次运行`}</span>
                </button>
              ) : (
                <p className="text-fg-muted">尚未派发。</p>
              )}
            </Section>
            <details open={requirementsOpen} onToggle={(e) => setRequirementsOpen(e.currentTarget.open)} className="rounded-control border border-line px-3 py-2">
              <summary className="cursor-pointer text-fg">{`完整要求 · r${task.current_revision?.number ?? "?"}`}</summary>
              <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
                <RequirementFacts requirements={requirements} />
                <dt className="text-fg-subtle">关联与实例</dt>
                <dd>{taskLinks(task, agentLabel)}</dd>
                <dt className="text-fg-subtle">任务 ID</dt>
                <dd className="font-mono">{task.id}</dd>
                <dt className="text-fg-subtle">记录版本</dt>
                <dd>{task.version}</dd>
                <dt className="text-fg-subtle">项目助手 ID</dt>
                <dd className="font-mono">{task.coordinator_id ?? "未指定"}</dd>
              </dl>
            </details>
          </div>
        )}
        {tab === "runs" &&
          (runs.length === 0 && !selectedRun ? (
            <p className="text-fg-muted">还没有运行记录</p>
          ) : (
            <div className="flex flex-col gap-3">
              {(runs.length > 1 || selectedRun) && (
                <Select
                  aria-label="查看运行"
                  value={selectedRun}
                  onChange={(e) => setSelectedRun(e.target.value)}
                  options={[
                    { value: "", label: `全部运行 · ${runs.length} 次` },
                    ...runs.map((run, index) => ({ value: run.id, label: `第 ${index + 1} 次 · ${run.instance_id ? agentLabel(String(run.instance_id)) : "执行者"} · ${runState(run).label}` })),
                    ...(runMissing ? [{ value: selectedRun, label: "所选运行记录未载入" }] : []),
                  ]}
                />
              )}
              {runMissing && <p className="text-warning">{`未找到来源运行，未切换到其他运行。（${selectedRun}）`}</p>}
              <ul className="flex flex-col gap-3">
                {shownRuns.map((run) => {
                  const index = runs.indexOf(run);
                  const state = runState(run);
                  return (
                    <li key={run.id} className="rounded-control border border-line p-3">
                      <div className="flex items-center gap-2">
                        <AgentName label={run.instance_id ? agentLabel(String(run.instance_id)) : "执行者"} />
                        <Badge tone={TONES[state.tone]}>{state.label}</Badge>
                        <span className="flex-1" />
                        {selectedRun !== run.id && (
                          <Button size="sm" variant="link" onClick={() => setSelectedRun(run.id)}>
                            查看运行记录
                          </Button>
                        )}
                      </div>
                      <p className="text-xs text-fg-subtle">{`第 ${index + 1} 次 · 派发 r${run.dispatched_revision ?? "?"}`}</p>
                      {run.startup_failure && (
                        <p className="mt-1 text-xs text-danger">
                          {["启动失败", run.startup_failure.category, (run.startup_failure as { message?: string }).message].filter(Boolean).join(" · ")}
                        </p>
                      )}
                      <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 text-xs">
                        {runFacts(run).map(([label, value]) => (
                          <div key={label} className="contents">
                            <dt className="text-fg-subtle">{label}</dt>
                            <dd>{value}</dd>
                          </div>
                        ))}
                        <dt className="text-fg-subtle">用量与价格</dt>
                        <dd>{runUsageText(run)}</dd>
                      </dl>
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        {tab === "deliveries" &&
          ((task.submissions ?? []).length === 0 ? (
            <p className="text-fg-muted">还没有提交</p>
          ) : (
            <ul className="flex flex-col gap-2">
              {(task.submissions ?? []).map((s) => {
                const facts = submissionFacts(s);
                const review = [...(task.reviews ?? [])].reverse().find((r) => r.submission_id === s.submission_id);
                return (
                  <li key={s.submission_id} className="rounded-control border border-line p-3">
                    <p className="text-xs text-fg-subtle">{[`提交 r${s.revision ?? "?"}`, ...facts.marks].join(" · ")}</p>
                    <p className="text-fg">{s.summary}</p>
                    <p className="text-xs text-fg-muted">{facts.counts}</p>
                    {facts.openItems && <p className="text-xs text-warning">{facts.openItems}</p>}
                    {review?.rationale && <p className="mt-1 text-xs text-fg">{`验收说明：${review.rationale}`}</p>}
                  </li>
                );
              })}
            </ul>
          ))}
        {tab === "history" && (
          <div className="flex flex-col gap-3">
            {client && (
              <div role="group" aria-label="历史视图" className="flex gap-1">
                {(["revisions", "activity"] as const).map((view) => (
                  <Button key={view} size="sm" variant={historyView === view ? "secondary" : "ghost"} aria-pressed={historyView === view} onClick={() => setHistoryView(view)}>
                    {view === "revisions" ? "修订记录" : "活动"}
                  </Button>
                ))}
              </div>
            )}
            {historyView === "activity" && client ? (
              <ActivityView client={client} taskId={task.id} />
            ) : (
              <ol className="flex flex-col gap-2">
                {[...(task.revisions ?? [])].reverse().map((revision) => {
                  const current = revision.number === task.current_revision?.number;
                  return (
                    <li key={revision.number} className="rounded-control border border-line p-3">
                      <details open={current}>
                        <summary className="flex cursor-pointer items-center gap-2">
                          <span className="font-medium">{`r${revision.number}`}</span>
                          {current && <Badge tone="accent">当前要求</Badge>}
                          <span className="truncate text-xs text-fg-muted">{revision.reason || "首次记录任务要求"}</span>
                        </summary>
                        <p className="mt-1 text-fg">{revision.requirements?.goal}</p>
                        {current ? (
                          <Button
                            size="sm"
                            variant="link"
                            onClick={() => {
                              setRequirementsOpen(true);
                              show("overview");
                            }}
                          >
                            查看当前完整要求
                          </Button>
                        ) : (
                          <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
                            <RequirementFacts requirements={revision.requirements ?? {}} />
                          </dl>
                        )}
                      </details>
                    </li>
                  );
                })}
              </ol>
            )}
          </div>
        )}
      </div>
    </aside>
  );
}

function RequirementFacts({ requirements }: { requirements: { work_scope?: string; deliverables?: string[]; acceptance_criteria?: string[] } }) {
  return (
    <>
      <dt className="text-fg-subtle">工作范围</dt>
      <dd>{requirements.work_scope}</dd>
      <dt className="text-fg-subtle">交付内容</dt>
      <dd>{(requirements.deliverables ?? []).join("；")}</dd>
      <dt className="text-fg-subtle">完成标准</dt>
      <dd>{(requirements.acceptance_criteria ?? []).join("；")}</dd>
    </>
  );
}

/** The task's conversation and the instances that worked on it. */
function taskLinks(task: TaskDetail, agentLabel: (id: string) => string): string {
  const links = Array.isArray(task.links) ? (task.links as Array<{ label?: string }>).map((l) => l.label).filter((l): l is string => !!l) : [];
  const instances = [...new Set([task.coordinator_id, ...(task.runs ?? []).map((r) => r.instance_id)].filter((id): id is string => typeof id === "string" && id !== ""))].map(agentLabel);
  return [...links, ...instances].join("；") || "无";
}

function CandidateSection({
  candidate,
  fallbackRevision,
  connected,
  onReview,
  onDeliveries,
}: {
  candidate: SubmissionRecord;
  fallbackRevision?: number;
  connected: boolean;
  onReview(): void;
  onDeliveries(): void;
}) {
  const facts = submissionFacts(candidate);
  return (
    <Section title="当前待验收" level={3}>
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="text-xs text-fg-subtle">{`提交 r${candidate.revision ?? fallbackRevision ?? "?"}`}</span>
        {facts.marks.map((mark) => (
          <Badge key={mark} tone={mark === "受阻" ? "warning" : "neutral"}>
            {mark}
          </Badge>
        ))}
      </div>
      {candidate.summary && <p className="mt-1 text-fg">{candidate.summary}</p>}
      <p className="text-xs text-fg-muted">{facts.counts}</p>
      {facts.openItems && <p className="text-xs text-warning">{facts.openItems}</p>}
      <div className="mt-2 flex gap-2">
        <Button size="sm" variant="primary" disabled={!connected} onClick={onReview}>
          验收当前提交
        </Button>
        <Button size="sm" variant="link" onClick={onDeliveries}>
          查看提交与验收依据
        </Button>
      </div>
    </Section>
  );
}

/** The task's audit entries, page by page. */
function ActivityView({ client, taskId }: { client: ApiClient; taskId: string }) {
  const [entries, setEntries] = useState<AuditEntry[]>([]);
  const [next, setNext] = useState<string | null>(null);
  const [state, setState] = useState<"loading" | "failed" | "ready">("loading");
  const read = useCallback(
    async (after: string | null, signal?: { live: boolean }) => {
      setState("loading");
      try {
        const reply = await client.audit(taskId, after ?? undefined);
        if (signal && !signal.live) return;
        const items = Array.isArray(reply.items) ? (reply.items as AuditEntry[]) : [];
        setEntries((current) => (after ? [...current, ...items] : items));
        setNext(typeof reply.next_after === "string" ? reply.next_after : null);
        setState("ready");
      } catch (failure) {
        if (signal && !signal.live) return;
        if (toApiError(failure).code !== "aborted") setState("failed");
      }
    },
    [client, taskId],
  );
  useEffect(() => {
    const signal = { live: true };
    void read(null, signal);
    return () => {
      signal.live = false;
    };
  }, [read]);

  return (
    <div className="flex flex-col gap-2">
      {entries.length === 0 && state === "ready" && <p className="text-fg-muted">暂无活动记录</p>}
      {entries.length > 0 && (
        <ol aria-label="活动记录" className="flex flex-col gap-1.5">
          {entries.map((entry, index) => {
            const line = auditLine(entry);
            return (
              <li key={`${entry.sequence ?? index}`} className="rounded-control border border-line px-3 py-2">
                <div className="flex items-center gap-2">
                  <span className="font-medium text-fg">{line.label}</span>
                  <span className="text-xs text-fg-subtle">{line.order}</span>
                </div>
                {line.command && <p className="truncate font-mono text-xs text-fg-muted">{line.command}</p>}
              </li>
            );
          })}
        </ol>
      )}
      {state === "loading" && <p className="text-fg-muted">正在读取活动…</p>}
      {state === "failed" && (
        <p className="flex items-center gap-2 text-danger">
          活动记录没有载入，请稍后重试。
          <Button size="sm" variant="ghost" onClick={() => void read(entries.length > 0 ? next : null)}>
            重试
          </Button>
        </p>
      )}
      {state === "ready" && next && (
        <Button size="sm" variant="secondary" onClick={() => void read(next)}>
          加载更多活动
        </Button>
      )}
    </div>
  );
}
