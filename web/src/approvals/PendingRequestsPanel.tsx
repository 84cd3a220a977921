// The pending requests above the composer: one approval or question at a
// time, decided or answered inline when it can be, else opened in detail.

import { ChevronDown, ChevronUp } from "lucide-react";
import { type KeyboardEvent, useEffect, useMemo, useState } from "react";
import type { Approval, Question } from "../conversation/types";
import { Badge } from "../ui/Badge";
import { Button, IconButton } from "../ui/Button";
import { RISK_LABEL, canDeny, detailRequired, riskTier, IGNORED_APPROVE } from "./approvalRules";
import { choiceAnswer, DEAD_APPROVAL, DEAD_QUESTION, type PendingItem } from "./questionRules";
import { useKeyGuard } from "./useKeyGuard";

export interface PendingRequestsPanelProps {
  items: PendingItem[];
  busy: boolean;
  /** The inline failure of the last decision or answer, with its details. */
  failure: string | null;
  /** The request the failure belongs to (none: it belongs to whichever is shown). */
  failureItem?: string | null;
  onDecide(approval: Approval, decision: "allow" | "deny"): void;
  onOpenApproval(approval: Approval): void;
  onAnswer(question: Question, text: string): void;
  onOpenQuestion(question: Question): void;
  answerDraft(questionId: string): string;
  setAnswerDraft(questionId: string, text: string): void;
}

const TONE = { high: "danger", review: "warning", routine: "neutral" } as const;

export function PendingRequestsPanel(props: PendingRequestsPanelProps) {
  const { items } = props;
  // The request shown is followed by its id: one that arrives or leaves meanwhile does not put
  // another in its place under the user's hand; when it leaves, its neighbour is shown.
  const [selected, setSelected] = useState<{ id: string | null; index: number }>({ id: null, index: 0 });
  const [collapsed, setCollapsed] = useState(false);
  const found = selected.id === null ? -1 : items.findIndex((entry) => entry.id === selected.id);
  const index = found >= 0 ? found : Math.max(0, Math.min(selected.index, items.length - 1));
  const shownId = items[index]?.id ?? null;
  useEffect(() => {
    if (shownId !== null && (shownId !== selected.id || index !== selected.index)) setSelected({ id: shownId, index });
  }, [shownId, index, selected]);
  const select = (i: number) => setSelected({ id: items[i]?.id ?? null, index: i });
  if (items.length === 0) return null;
  const item = items[index];

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest("input, textarea")) return;
    const n = Number(event.key);
    if (Number.isInteger(n) && n >= 1 && n <= items.length && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      select(n - 1);
    }
  };

  return (
    <section aria-label="待处理请求" className="mx-auto w-full max-w-3xl rounded-card border border-warning bg-warning-soft px-3 py-2" onKeyDown={onKeyDown}>
      <div className="flex items-center gap-2 text-[12px]">
        <span className="font-medium text-fg">待处理请求 {items.length}</span>
        {items.length > 1 ? (
          <span className="flex gap-1" role="tablist" aria-label="切换待处理请求">
            {items.map((entry, i) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={i === index}
                className="rounded-control px-1.5 text-fg-muted aria-selected:bg-raised aria-selected:text-fg"
                onClick={() => select(i)}
              >
                {i + 1}
              </button>
            ))}
          </span>
        ) : null}
        <span className="text-fg-subtle">数字键切换 · Ctrl+Enter 提交</span>
        <IconButton className="ml-auto" size="sm" label={collapsed ? "展开待处理请求" : "收起待处理请求"} onClick={() => setCollapsed(!collapsed)}>
          {collapsed ? <ChevronDown /> : <ChevronUp />}
        </IconButton>
      </div>
      {collapsed ? null : item.kind === "approval" ? (
        <InlineApproval key={item.id} item={item} {...props} />
      ) : (
        <InlineQuestion key={item.id} item={item} {...props} />
      )}
      {props.failure && !collapsed && (!props.failureItem || props.failureItem === item.id) ? (
        <p role="alert" className="mt-1 whitespace-pre-line text-[12px] text-danger">
          {props.failure}
        </p>
      ) : null}
    </section>
  );
}

function Heading({ agent, goal }: { agent: string; goal: string | null }) {
  return (
    <p className="text-[12px] text-fg-muted">
      {agent}
      {goal ? ` · ${goal}` : ""}
    </p>
  );
}

function InlineApproval({ item, busy, onDecide, onOpenApproval }: { item: Extract<PendingItem, { kind: "approval" }> } & PendingRequestsPanelProps) {
  const approval = item.approval;
  const tier = riskTier(approval);
  const detail = detailRequired(approval);
  const identity = useMemo(() => JSON.stringify(approval), [approval]);
  const guard = useKeyGuard(identity, IGNORED_APPROVE);
  const dead = !item.live;
  return (
    <div className="mt-1">
      <Heading agent={item.agent} goal={item.goal} />
      <div className="flex items-start gap-2">
        <Badge tone={TONE[tier]}>{RISK_LABEL[tier]}</Badge>
        <p className="min-w-0 flex-1 break-words text-[13px] text-fg">{approval.summary || "等待批准的请求"}</p>
      </div>
      {dead ? <p className="text-[12px] text-danger">{DEAD_APPROVAL}</p> : null}
      {detail ? <p className="text-[12px] text-fg-muted">{detail}</p> : null}
      {guard.ignored ? (
        <p role="status" className="text-[12px] text-warning">
          {guard.ignored}
        </p>
      ) : null}
      <div className="mt-1 flex gap-2">
        <Button
          size="sm"
          variant={tier === "high" ? "danger" : "primary"}
          disabled={busy || dead || !!detail}
          {...guard.buttonKeys(() => onDecide(approval, "allow"))}
        >
          批准
        </Button>
        <Button size="sm" disabled={busy || dead || !canDeny(approval)} {...guard.buttonKeys(() => onDecide(approval, "deny"))}>
          拒绝
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onOpenApproval(approval)}>
          查看详情
        </Button>
      </div>
    </div>
  );
}

function InlineQuestion({
  item,
  busy,
  onAnswer,
  onOpenQuestion,
  answerDraft,
  setAnswerDraft,
}: { item: Extract<PendingItem, { kind: "question" }> } & PendingRequestsPanelProps) {
  const question = item.question;
  const options = question.options ?? [];
  const [chosen, setChosen] = useState<string[]>([]);
  const guard = useKeyGuard(JSON.stringify(question), "按键已忽略，请核对后再确认。");
  const custom = answerDraft(question.id);
  const dead = !item.live;
  const keyOf = (i: number) => options[i].key ?? String(i);
  const toggle = (key: string) =>
    setChosen((old) => (question.multiple ? (old.includes(key) ? old.filter((k) => k !== key) : [...old, key]) : [key]));
  const submitChoice = () => chosen.length > 0 && onAnswer(question, choiceAnswer(options, chosen));
  const submitCustom = () => custom.trim() && onAnswer(question, custom);
  return (
    <div className="mt-1">
      <Heading agent={item.agent} goal={item.goal} />
      <p className="whitespace-pre-wrap text-[13px] text-fg">{question.text}</p>
      {dead ? <p className="text-[12px] text-danger">{DEAD_QUESTION}</p> : null}
      {options.length > 0 ? (
        <fieldset className="mt-1" disabled={busy || dead}>
          <legend className="text-[12px] text-fg-muted">{question.multiple ? "选择一项或多项答复" : "选择一项答复"}</legend>
          <div className="flex flex-wrap gap-2">
            {options.map((option, i) => (
              <label key={keyOf(i)} className="flex items-center gap-1 text-[13px]">
                <input
                  type={question.multiple ? "checkbox" : "radio"}
                  name={`question-${question.id}`}
                  checked={chosen.includes(keyOf(i))}
                  onChange={() => toggle(keyOf(i))}
                />
                {option.label ?? option.key}
              </label>
            ))}
            <Button size="sm" variant="primary" disabled={chosen.length === 0} onClick={submitChoice}>
              提交所选
            </Button>
          </div>
        </fieldset>
      ) : null}
      <div className="mt-1 flex gap-2">
        <input
          aria-label="自定义答复"
          data-confirm-chord="true"
          className="h-8 min-w-0 flex-1 rounded-control border border-line-strong bg-raised px-2 text-[13px]"
          placeholder="或输入自定义答复…"
          value={custom}
          disabled={busy || dead}
          onChange={(event) => setAnswerDraft(question.id, event.target.value)}
          onKeyDown={guard.chordKeys(submitCustom)}
        />
        <Button size="sm" disabled={busy || dead || !custom.trim()} onClick={submitCustom}>
          答复
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onOpenQuestion(question)}>
          打开完整回复（支持附件）
        </Button>
      </div>
      {guard.ignored ? <p className="text-[12px] text-warning">{guard.ignored}</p> : null}
    </div>
  );
}
