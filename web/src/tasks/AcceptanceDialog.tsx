import { useEffect, useRef, useState } from "react";
import type { ApiClient } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { useDraft } from "../drafts/useDrafts";
import { Button, Callout, Dialog, Field, Select, Textarea } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { DisconnectedInDialog } from "../workbench/DisconnectedInDialog";
import {
  EVIDENCE_SOURCES,
  OUTCOMES,
  VERDICTS,
  acceptanceProblem,
  acceptanceSummary,
  initialAssessments,
  reviewBody,
  reviewErrorText,
  reviewStanding,
  type AcceptanceProblem,
  type Assessment,
  type EvidenceSource,
  type Outcome,
  type Verdict,
} from "./taskForm";
import type { TaskDetail } from "./TaskInspector";

interface Props {
  /** The task as it was when the dialog opened. */
  task: TaskDetail;
  /** The latest known state of that task, which refreshes replace while the dialog stays open. */
  latest: TaskDetail | null;
  client: ApiClient;
  projectId: string;
  /** Reads the task again, so that a record changed under the dialog shows as such. */
  onStale?(): void;
  onDone(task: Record<string, unknown> | null): void;
  onClose(): void;
}

/** The verdict being written; kept in the project's drafts until it is saved or given up. */
export interface AcceptanceDraft {
  outcome: Outcome;
  assessments: Assessment[];
  rationale: string;
}

export function AcceptanceDialog({ task: opened, latest, client, projectId, onStale, onDone, onClose }: Props) {
  const { connected } = useWorkbench();
  // The record the verdict is about; "载入最新版本" moves it to the latest version.
  const [task, setTask] = useState(opened);
  const candidate = task.review_candidate!;
  const reviewed = (task.revisions ?? []).find((r) => r.number === candidate.revision)?.requirements ?? task.current_revision?.requirements;
  const criteria = reviewed?.acceptance_criteria ?? [];
  const standing = reviewStanding(task, latest);
  const [stored, updateStored] = useDraft<AcceptanceDraft | null>({ projectId }, "acceptance", `${opened.id}:${opened.review_candidate!.submission_id}`);
  const [fresh] = useState<AcceptanceDraft>(() => ({ outcome: "accepted", assessments: initialAssessments(criteria), rationale: "" }));
  const { outcome, assessments, rationale } = stored !== null && stored.assessments.length === criteria.length ? stored : fresh;
  const edit = (change: (old: AcceptanceDraft) => Partial<AcceptanceDraft>) =>
    updateStored((old) => {
      const base = old !== null && old.assessments.length === criteria.length ? old : fresh;
      return { ...base, ...change(base) };
    });
  const setOutcome = (value: Outcome) => edit(() => ({ outcome: value }));
  const setRationale = (value: string) => edit(() => ({ rationale: value }));
  const [problem, setProblem] = useState<AcceptanceProblem | null>(null);
  const { controller, state } = useSubmission();
  useTrackWork("验收当前提交", "dialog", true);
  // A verdict refused because the record moved on: the latest record is read, and the dialog
  // offers it ("载入最新版本") or sends the user back to the task.
  const staleCode = state.error && !state.uncertain && (state.error.code === "version_conflict" || state.error.code === "invalid_transition") ? state.error : null;
  const staleRef = useRef(onStale);
  staleRef.current = onStale;
  useEffect(() => {
    if (staleCode) staleRef.current?.();
  }, [staleCode]);

  const update = (index: number, patch: Partial<Assessment>) =>
    edit((old) => ({ assessments: old.assessments.map((a) => (a.criterion_index === index ? { ...a, ...patch } : a)) }));

  const submit = () => {
    if (standing !== "current") return;
    const found = acceptanceProblem(outcome, assessments, rationale);
    setProblem(found);
    if (found) return;
    let sent: Record<string, unknown> | null = null;
    void controller.execute(
      (ids) => {
        sent ??= reviewBody(ids.command(), { version: String(task.version), revision: candidate.revision, submissionId: candidate.submission_id }, outcome, rationale, assessments);
        return client.reviewTask(task.id, sent);
      },
      (reply) => {
        updateStored(() => null);
        onDone((reply as { task?: Record<string, unknown> }).task ?? null);
      },
    );
  };

  return (
    <Dialog
      open
      size="lg"
      title="验收当前提交"
      description={OUTCOMES.find((o) => o.value === outcome)?.help}
      dismissable={!state.locked}
      onClose={onClose}
      footer={
        <>
          <span className="mr-auto text-xs text-fg-muted">{acceptanceSummary(outcome, assessments)}</span>
          <Button variant="secondary" onClick={onClose} disabled={state.locked}>
            取消
          </Button>
          <Button variant="primary" busy={state.busy} disabled={state.locked || !connected || (standing !== "current" && !state.uncertain)} onClick={submit}>
            保存验收
          </Button>
        </>
      }
    >
      {!state.uncertain && standing === "changed" && <Callout tone="warning">待验收提交或任务状态已改变，请返回任务重新打开验收。</Callout>}
      {!state.uncertain && standing === "newer" && latest && (
        <Callout
          tone="info"
          actions={
            <Button
              size="sm"
              onClick={() => {
                setTask(latest);
                controller.clear();
              }}
            >
              载入最新版本
            </Button>
          }
        >
          任务记录已变化，先核对当前提交；你的判断与说明保持。
        </Callout>
      )}
      <fieldset disabled={state.locked} className="flex flex-col gap-3">
        <div role="radiogroup" aria-label="验收结论" className="grid grid-cols-3 gap-2">
          {OUTCOMES.map((o) => (
            <button
              key={o.value}
              type="button"
              role="radio"
              aria-checked={outcome === o.value}
              onClick={() => setOutcome(o.value)}
              className={outcome === o.value ? "rounded-control border border-accent bg-accent-soft px-3 py-2 text-sm font-medium" : "rounded-control border border-line px-3 py-2 text-sm hover:bg-hover"}
            >
              {o.label}
            </button>
          ))}
        </div>
        <ol className="flex flex-col gap-2">
          {criteria.map((criterion, index) => {
            const a = assessments[index];
            const here = problem?.criterion === index ? problem.message : undefined;
            return (
              <li key={index} className="rounded-control border border-line p-3">
                <p className="text-sm font-medium text-fg">{`${index + 1}. ${criterion}`}</p>
                <div className="mt-2 grid grid-cols-[10rem_10rem_1fr] gap-2">
                  <Select aria-label={`第 ${index + 1} 项判断`} value={a.verdict} onChange={(e) => update(index, { verdict: e.target.value as Verdict })} options={[...VERDICTS]} />
                  <Select
                    aria-label={`第 ${index + 1} 项依据来源`}
                    value={a.evidence[0]?.source ?? "user_confirmation"}
                    onChange={(e) => update(index, { evidence: [{ source: e.target.value as EvidenceSource, detail: a.evidence[0]?.detail ?? "" }] })}
                    options={[...EVIDENCE_SOURCES]}
                  />
                  <Textarea
                    aria-label={`第 ${index + 1} 项依据`}
                    aria-invalid={here ? true : undefined}
                    rows={1}
                    value={a.evidence[0]?.detail ?? ""}
                    onChange={(e) => update(index, { evidence: [{ source: a.evidence[0]?.source ?? "user_confirmation", detail: e.target.value }] })}
                  />
                </div>
                {here && (
                  <p role="alert" className="mt-1 text-xs text-danger">
                    {here}
                  </p>
                )}
              </li>
            );
          })}
        </ol>
        <Field label="验收说明" error={problem?.field === "rationale" ? problem.message : undefined}>
          {(ids) => <Textarea {...ids} rows={2} value={rationale} onChange={(e) => setRationale(e.target.value)} />}
        </Field>
      </fieldset>
      {state.error && (state.uncertain || standing === "current") && reviewErrorText(state.error.code, state.error.message) !== state.error.message && (
        <p role="alert" className="mt-3 text-sm text-danger">
          {reviewErrorText(state.error.code, state.error.message)}
        </p>
      )}
      {state.error && <SubmissionNotice controller={controller} state={state} disconnected={!connected} />}
      {state.error && !connected && <DisconnectedInDialog>连接已中断，输入已保留。恢复连接后可重试原请求。</DisconnectedInDialog>}
    </Dialog>
  );
}
