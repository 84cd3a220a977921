// The approval detail: what is asked, its risk reasons, tool rules and plan,
// the deny reason (a draft of this conversation), and the decision itself
// under the same key guard as the inline buttons.

import { type ReactNode, useMemo, useState } from "react";
import type { Approval, ProjectRecord } from "../conversation/types";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import {
  IGNORED_CONFIRM,
  RISK_LABEL,
  canDeny,
  carriesToolRules,
  denyReasonProblem,
  detailRequired,
  riskTier,
  sameApprovalContent,
  type ContextAction,
  type DecisionChoice,
} from "./approvalRules";
import { useKeyGuard } from "./useKeyGuard";

export interface ApprovalDialogProps {
  approval: Approval;
  record: ProjectRecord | null;
  busy: boolean;
  failure: string | null;
  /** The workspace's submission notice (retry or review), shown inside the dialog. */
  notice?: ReactNode;
  reason: string;
  setReason(text: string): void;
  onDecide(approval: Approval, choice: DecisionChoice): void;
  onClose(): void;
}

function Json({ value }: { value: unknown }) {
  return <pre className="max-h-40 overflow-auto rounded-control bg-sunken p-2 text-[11px] text-fg-muted">{JSON.stringify(value, null, 2)}</pre>;
}

export function ApprovalDialog({ approval: opened, record, busy, failure, notice, reason, setReason, onDecide, onClose }: ApprovalDialogProps) {
  const current = (record?.pending_approvals ?? []).find((a) => a.id === opened.id) ?? null;
  const approval = current ?? opened;
  const [openedPlan] = useState(() => JSON.stringify(opened.proposed_plan ?? null));
  const planChanged = !!current && JSON.stringify(current.proposed_plan ?? null) !== openedPlan;
  const tier = riskTier(approval);
  const isPlan = approval.kind === "plan" || approval.proposed_plan != null;
  const committed = approval.execution_state === "authorization_committed";
  const denySaved = approval.recorded_decision === "deny";
  const guard = useKeyGuard(useMemo(() => JSON.stringify(approval), [approval]), IGNORED_CONFIRM);
  const [domains, setDomains] = useState<string[]>(() => (Array.isArray(approval.fine_domains) ? (approval.fine_domains as string[]) : []));
  const [contextAction, setContextAction] = useState<ContextAction>("keep_context");
  const compaction = record?.coordinator && (record.coordinator as Record<string, unknown>).supports_context_compaction === true;
  const reasonProblem = reason ? denyReasonProblem(reason) : null;
  const blocked = detailRequired(approval);
  const allowBlocked = approval.allow_available === false || (!!approval.plan_blocker && isPlan);
  const allow = () => onDecide(approval, { decision: "allow", fineDomains: domains, contextAction: isPlan ? contextAction : undefined });
  const deny = () => {
    if (busy || !canDeny(approval) || reasonProblem) return;
    onDecide(approval, { decision: "deny", reason });
  };

  const footer = !current ? (
    <Button onClick={onClose}>关闭</Button>
  ) : (
    <>
      {denySaved ? (
        <Button {...guard.buttonKeys(deny)} disabled={busy}>
          重试原拒绝
        </Button>
      ) : committed ? (
        <span className="text-[12px] text-fg-muted">授权已生效，不能拒绝</span>
      ) : (
        <Button {...guard.buttonKeys(deny)} disabled={busy || !canDeny(approval) || !!reasonProblem}>
          {isPlan ? "退回调整" : "拒绝"}
        </Button>
      )}
      {denySaved ? null : (
        <Button
          variant={tier === "high" ? "danger" : "primary"}
          {...guard.buttonKeys(allow)}
          disabled={busy || allowBlocked || planChanged}
        >
          {committed ? "完成授权" : isPlan ? "确认工作计划" : "批准"}
        </Button>
      )}
    </>
  );

  return (
    <Dialog open onClose={onClose} title={isPlan ? "确认工作计划" : "审批请求"} size="lg" dismissable={!busy} footer={footer}>
      <div className="flex flex-col gap-3 text-[13px]">
        {!current ? <p role="alert">此请求已不再等待批准，请关闭并查看最新状态。</p> : null}
        <div className="flex items-start gap-2">
          <Badge tone={tier === "high" ? "danger" : tier === "review" ? "warning" : "neutral"}>{RISK_LABEL[tier]}</Badge>
          <p className="min-w-0 flex-1 break-words">{approval.summary}</p>
        </div>
        {tier === "high" && (approval.risk_warnings?.length ?? 0) > 0 ? (
          <section aria-label="高危原因与潜在风险">
            <h3 className="text-[12px] font-medium text-danger">高危原因与潜在风险</h3>
            <ul className="list-disc pl-5">
              {approval.risk_warnings?.map((warning) => <li key={warning}>{warning}</li>)}
            </ul>
          </section>
        ) : null}
        {!isPlan ? <p className="text-[12px] text-fg-muted">批准只对本次请求有效，扩大范围需另行授权。</p> : null}
        {blocked && !isPlan ? <p className="text-[12px] text-warning">{blocked}</p> : null}
        {isPlan ? (
          <section aria-label="工作计划">
            {planChanged ? <p role="alert" className="text-danger">计划已变化，请关闭后重新打开。</p> : null}
            <p className="text-[12px] text-fg-muted">确认后生成这份计划的任务；每项任务执行前仍需批准派发。</p>
            <Json value={approval.proposed_plan} />
            <fieldset className="mt-2">
              <legend className="text-[12px] text-fg-muted">计划执行前的上下文</legend>
              <label className="mr-3">
                <input type="radio" name="context" checked={contextAction === "keep_context"} onChange={() => setContextAction("keep_context")} /> 保留完整讨论
              </label>
              <label title={compaction ? undefined : "当前主控运行时或模式暂不支持主动上下文压缩。"}>
                <input
                  type="radio"
                  name="context"
                  disabled={!compaction}
                  checked={contextAction === "compact_context"}
                  onChange={() => setContextAction("compact_context")}
                />{" "}
                先压缩讨论
              </label>
              {!compaction ? <p className="text-[12px] text-fg-subtle">当前主控运行时或模式暂不支持主动上下文压缩。</p> : null}
            </fieldset>
          </section>
        ) : null}
        {approval.execution_preview?.expected_configuration != null || approval.proposed_configuration != null ? (
          <section aria-label="执行配置">
            <h3 className="text-[12px] font-medium">执行配置</h3>
            <Json value={approval.execution_preview?.expected_configuration ?? approval.proposed_configuration} />
          </section>
        ) : null}
        {carriesToolRules(approval) ? (
          <section aria-label="工具规则">
            <h3 className="text-[12px] font-medium">工具规则</h3>
            {approval.requirements?.fine_rules ? <Json value={approval.requirements.fine_rules} /> : null}
            {Array.isArray(approval.fine_domains)
              ? (approval.fine_domains as string[]).map((domain) => (
                  <label key={domain} className="mr-3">
                    <input
                      type="checkbox"
                      checked={domains.includes(domain)}
                      onChange={(e) => setDomains((old) => (e.target.checked ? [...old, domain] : old.filter((d) => d !== domain)))}
                    />{" "}
                    预先允许 {domain}
                  </label>
                ))
              : null}
          </section>
        ) : null}
        {denySaved ? <p className="text-[12px] text-fg-muted">拒绝已保存。重试仅补送原拒绝通知，不会批准或执行此请求。</p> : null}
        {!committed && !denySaved && current ? (
          <label className="flex flex-col gap-1">
            <span className="text-[12px] text-fg-muted">{isPlan ? "退回理由（可选）" : "拒绝理由（可选）"}</span>
            <textarea
              data-confirm-chord="true"
              className="min-h-16 rounded-control border border-line-strong bg-raised px-2 py-1 text-[13px]"
              value={reason}
              aria-invalid={!!reasonProblem || undefined}
              onChange={(event) => setReason(event.target.value)}
              onKeyDown={guard.chordKeys(deny)}
            />
            {reasonProblem ? <span role="alert" className="text-[12px] text-danger">{reasonProblem}</span> : null}
          </label>
        ) : null}
        {guard.ignored ? <p role="status" className="text-[12px] text-warning">{guard.ignored}</p> : null}
        {failure ? <p role="alert" className="whitespace-pre-line text-[12px] text-danger">{failure}</p> : null}
        {notice}
        {current && opened !== current && !sameApprovalContent(opened, current) ? (
          <p className="text-[12px] text-warning">请求内容已更新，请核对后再决定。</p>
        ) : null}
      </div>
    </Dialog>
  );
}
