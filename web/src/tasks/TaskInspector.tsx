import { X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Badge, Button, IconButton, Section, type BadgeTone } from "../ui";
import {
  STATUS_TEXTS,
  TABS,
  controlActions,
  latestRunLine,
  nextTab,
  runFacts,
  runState,
  statusLabel,
  type RunRecord,
  type RunTone,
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
  submissions?: Array<{ submission_id: string; revision?: number; summary?: string; outcome?: string }>;
  review_candidate?: { submission_id: string; revision: number } | null;
  [key: string]: unknown;
}

const TONES: Record<RunTone, BadgeTone> = { amber: "warning", red: "danger", neutral: "neutral", teal: "info", muted: "neutral" };

interface Props {
  task: TaskDetail;
  connected: boolean;
  /** The project's agent instances by id, for their labels (ids stand in until they are read). */
  agentLabels?: ReadonlyMap<string, string> | null;
  onAction(action: string): void;
  onReview(): void;
  onClose(): void;
}

export function TaskInspector({ task, connected, agentLabels, onAction, onReview, onClose }: Props) {
  const agentLabel = (id: string) => agentLabels?.get(id) ?? id;
  const [tab, setTab] = useState<TabId>("overview");
  const tabRefs = useRef(new Map<TabId, HTMLButtonElement>());
  const requirements = task.current_revision?.requirements ?? {};
  const runs = task.runs ?? [];
  const latest = runs[runs.length - 1];
  const actions = controlActions(task.available_actions ?? [], connected);
  const canRevise = (task.available_actions ?? []).includes("revise");
  const candidate = task.review_candidate ? (task.submissions ?? []).find((s) => s.submission_id === task.review_candidate!.submission_id) : undefined;

  useEffect(() => setTab("overview"), [task.id]);

  const onTabKey = (event: KeyboardEvent) => {
    const next = nextTab(tab, event.key);
    if (next === tab) return;
    event.preventDefault();
    setTab(next);
    tabRefs.current.get(next)?.focus();
  };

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
            onClick={() => setTab(t.id)}
            className={tab === t.id ? "border-b-2 border-accent px-3 py-2 text-sm font-medium text-fg" : "border-b-2 border-transparent px-3 py-2 text-sm text-fg-muted hover:text-fg"}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="min-h-0 flex-1 overflow-auto px-4 py-3 text-sm">
        {tab === "overview" && (
          <div className="flex flex-col gap-4">
            <Section title="当前工作" level={3}>
              <p className="text-fg-muted">{STATUS_TEXTS[task.status] ?? task.status}</p>
              {!connected && <p className="mt-1 text-warning">连接已中断，暂不能提交操作。</p>}
            </Section>
            {candidate && (
              <Section title="当前待验收" level={3}>
                <p className="text-xs text-fg-subtle">{`提交 r${candidate.revision ?? task.review_candidate?.revision}`}</p>
                {candidate.summary && <p className="mt-1 text-fg">{candidate.summary}</p>}
                <div className="mt-2 flex gap-2">
                  <Button size="sm" variant="primary" disabled={!connected} onClick={onReview}>
                    验收当前提交
                  </Button>
                  <Button size="sm" variant="link" onClick={() => setTab("deliveries")}>
                    查看提交与验收依据
                  </Button>
                </div>
              </Section>
            )}
            <Section title="最近运行" level={3}>
              {latest ? (
                <>
                  <p className="text-fg">{latestRunLine(latest)}</p>
                  <p className="text-xs text-fg-subtle">{`共 ${runs.length} 次运行`}</p>
                </>
              ) : (
                <p className="text-fg-muted">尚未派发。</p>
              )}
            </Section>
            <details className="rounded-control border border-line px-3 py-2">
              <summary className="cursor-pointer text-fg">{`完整要求 · r${task.current_revision?.number ?? "?"}`}</summary>
              <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
                <dt className="text-fg-subtle">工作范围</dt>
                <dd>{requirements.work_scope}</dd>
                <dt className="text-fg-subtle">交付内容</dt>
                <dd>{(requirements.deliverables ?? []).join("；")}</dd>
                <dt className="text-fg-subtle">完成标准</dt>
                <dd>{(requirements.acceptance_criteria ?? []).join("；")}</dd>
                <dt className="text-fg-subtle">任务 ID</dt>
                <dd className="font-mono">{task.id}</dd>
                <dt className="text-fg-subtle">记录版本</dt>
                <dd>{task.version}</dd>
              </dl>
            </details>
          </div>
        )}
        {tab === "runs" &&
          (runs.length === 0 ? (
            <p className="text-fg-muted">还没有运行记录</p>
          ) : (
            <ul className="flex flex-col gap-3">
              {runs.map((run, index) => {
                const state = runState(run);
                return (
                  <li key={run.id} className="rounded-control border border-line p-3">
                    <div className="flex items-center gap-2">
                      <span className="font-medium text-fg">{run.instance_id ? agentLabel(String(run.instance_id)) : "执行者"}</span>
                      <Badge tone={TONES[state.tone]}>{state.label}</Badge>
                    </div>
                    <p className="text-xs text-fg-subtle">{`第 ${index + 1} 次 · 派发 r${run.dispatched_revision ?? "?"}`}</p>
                    <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 text-xs">
                      {runFacts(run).map(([label, value]) => (
                        <div key={label} className="contents">
                          <dt className="text-fg-subtle">{label}</dt>
                          <dd>{value}</dd>
                        </div>
                      ))}
                    </dl>
                  </li>
                );
              })}
            </ul>
          ))}
        {tab === "deliveries" &&
          ((task.submissions ?? []).length === 0 ? (
            <p className="text-fg-muted">还没有提交</p>
          ) : (
            <ul className="flex flex-col gap-2">
              {(task.submissions ?? []).map((s) => (
                <li key={s.submission_id} className="rounded-control border border-line p-3">
                  <p className="text-xs text-fg-subtle">{`提交 r${s.revision ?? "?"}`}</p>
                  <p className="text-fg">{s.summary}</p>
                </li>
              ))}
            </ul>
          ))}
        {tab === "history" && (
          <ol className="flex flex-col gap-2">
            {[...(task.revisions ?? [])].reverse().map((revision) => (
              <li key={revision.number} className="rounded-control border border-line p-3">
                <div className="flex items-center gap-2">
                  <span className="font-medium">{`r${revision.number}`}</span>
                  {revision.number === task.current_revision?.number && <Badge tone="accent">当前要求</Badge>}
                </div>
                <p className="text-xs text-fg-muted">{revision.reason || "首次记录任务要求"}</p>
                <p className="mt-1 text-fg">{revision.requirements?.goal}</p>
              </li>
            ))}
          </ol>
        )}
      </div>
    </aside>
  );
}
