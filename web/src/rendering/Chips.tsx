// Conversation and contract chips: the links that identifiers in messages
// become.

import { useSyncExternalStore, type ReactNode } from "react";
import { lookupConversation, subscribeLookups, type LookupState } from "./conversationLookup";
import {
  shortContractId,
  shortConversationId,
  statusLabel,
  type ContractRef,
} from "./identifiers";
import { useRenderSurroundings, type ConversationResolver } from "./renderContext";
import { useCopy } from "./useCopy";

const noResolver: ConversationResolver = async () => null;
const noSubscribe = () => () => {};

export function RuntimeAvatar({ runtime }: { runtime?: string }) {
  const letter = (runtime ?? "?").trim().charAt(0).toUpperCase() || "?";
  return (
    <span aria-hidden="true" className="chip-avatar" data-runtime={runtime}>
      {letter}
    </span>
  );
}

function useConversation(id: string): LookupState {
  const { lookupConversation: local, resolveConversation } = useRenderSurroundings();
  const known = local?.(id);
  const resolver = resolveConversation ?? noResolver;
  const state = useSyncExternalStore(
    known || !resolveConversation ? noSubscribe : (l) => subscribeLookups(resolver, l),
    () => (known ? null : resolveConversation ? lookupConversation(resolver, id) : null),
  );
  if (known) return { state: "resolved", record: known };
  return state ?? { state: "missing" };
}

export function ConversationChip({ id, inDraft = false }: { id: string; inDraft?: boolean }) {
  const surroundings = useRenderSurroundings();
  const lookup = useConversation(id);
  const short = shortConversationId(id);
  let body: ReactNode;
  let title: string;
  let open: (() => void) | undefined;
  let name = id;
  if (lookup.state === "loading") {
    body = (
      <>
        <span className="chip-muted">正在识别对话…</span>
        <span className="chip-id">{short}</span>
      </>
    );
    title = `正在识别对话 · ${id}`;
  } else if (lookup.state === "missing") {
    body = <span className="chip-id">{id.length > 20 ? short : id}</span>;
    title = `未找到对应对话 · ${id}`;
  } else {
    const r = lookup.record;
    name = r.name || "未命名对话";
    const otherProject = r.projectId && surroundings.currentProjectId && r.projectId !== surroundings.currentProjectId;
    const projectId = r.projectId;
    if (projectId && surroundings.openConversation) open = () => surroundings.openConversation!(projectId, id);
    body = (
      <>
        <RuntimeAvatar runtime={r.coordinatorRuntime} />
        <span className="chip-name">{name}</span>
        {otherProject && r.projectName ? <span className="chip-muted">{r.projectName}</span> : null}
        <span className="chip-id">{short}</span>
      </>
    );
    title = [name, r.projectName, r.coordinatorLabel || r.coordinatorRuntime, id].filter(Boolean).join(" · ");
    if (open) title += "（点击打开）";
  }
  const chip = open ? (
    <button type="button" className="chip chip-conversation" title={title} aria-label={title} onClick={open}>
      {body}
    </button>
  ) : (
    <span className="chip chip-conversation" title={title} role="note" aria-label={title}>
      {body}
    </span>
  );
  if (!inDraft || !surroundings.removeConversation) return chip;
  return (
    <span className="chip-group">
      {chip}
      <button
        type="button"
        className="chip-remove"
        title="从草稿中移除此对话引用"
        aria-label={`移除对话引用 ${lookup.state === "resolved" ? name : id}`}
        onClick={() => surroundings.removeConversation!(id)}
      >
        ×
      </button>
    </span>
  );
}

const COPY_KINDS = { submission: "提交记录", material: "项目材料", call_turn: "调用记录" } as const;

function StatusDot({ status }: { status: string }) {
  const known = statusLabel(status);
  return <span aria-hidden="true" className="chip-dot" data-tone={known?.tone ?? "neutral"} />;
}

export function ContractChip({ refValue, text }: { refValue: ContractRef; text?: ReactNode }) {
  const s = useRenderSurroundings();
  const { state: copied, copy } = useCopy(1400);
  const { kind, id } = refValue;
  const short = shortContractId(kind, id);

  if (kind === "status") {
    const known = statusLabel(id);
    if (!known) return <code>{text ?? id}</code>;
    return (
      <span className="chip chip-status" data-tone={known.tone} title={`契约状态：${id}`} role="note" aria-label={`契约状态：${known.label}`}>
        <StatusDot status={id} />
        {known.label}
      </span>
    );
  }

  if (kind === "instance") {
    const instance = s.instances?.find((i) => i.id === id);
    const runtime = instance?.runtime ?? (id.startsWith("auto-") ? id.slice(5) : undefined);
    const label = instance?.label ?? (runtime ? s.runtimeName?.(runtime) : undefined) ?? id;
    const worker = s.workers?.find((w) => w.instanceId === id);
    const title = [label, instance?.model, id, worker && s.openTask ? "点击查看该助手任务" : ""].filter(Boolean).join(" · ");
    const body = (
      <>
        <RuntimeAvatar runtime={runtime} />
        <span className="chip-name">{label}</span>
      </>
    );
    return worker && s.openTask ? (
      <button type="button" className="chip" title={title} aria-label={title} onClick={() => s.openTask!(worker.taskId, worker.runId)}>
        {body}
      </button>
    ) : (
      <span className="chip" title={title} role="note" aria-label={title}>
        {body}
      </span>
    );
  }

  if (kind === "task" || kind === "run") {
    const worker = s.workers?.find((w) => (kind === "task" ? w.taskId === id : w.runId === id));
    const task = s.lookupTask?.(kind === "task" ? id : (worker?.taskId ?? ""));
    const goal = task?.currentGoal || task?.goal || worker?.goal;
    const status = worker?.status ?? task?.status;
    const statusText = status ? (statusLabel(status)?.label ?? status) : "";
    let label: string;
    if (kind === "task") label = goal ? (goal.length > 44 ? `${goal.slice(0, 44)}…` : goal) : `任务 ${short}`;
    else {
      const instance = worker?.instanceId ? s.instances?.find((i) => i.id === worker.instanceId) : undefined;
      const who = instance?.label ?? worker?.label;
      label = who ? `${who} · 运行` : `运行 ${short}`;
    }
    const opens = kind === "task" ? !!s.openTask : !!(s.openRun || s.openTask);
    const action = kind === "task" ? (opens ? "点击打开任务详情" : "点击复制任务 ID") : opens ? "点击打开运行详情" : "点击复制运行 ID";
    const title = [
      kind === "task" ? `任务：${goal || "Tessoric 任务"}` : goal || "Tessoric 运行实例",
      statusText,
      id,
      action,
    ]
      .filter(Boolean)
      .join(" · ");
    const onClick = () => {
      if (kind === "task" && s.openTask) s.openTask(id);
      else if (kind === "run" && s.openRun) s.openRun(id);
      else if (kind === "run" && s.openTask && worker) s.openTask(worker.taskId, id);
      else void copy(id);
    };
    return (
      <button type="button" className="chip" title={title} aria-label={title} onClick={onClick}>
        <span className="chip-name">{copied === "done" ? "已复制" : label}</span>
        {status ? (
          <span className="chip-badge" data-tone={statusLabel(status)?.tone ?? "neutral"}>
            {statusText}
          </span>
        ) : null}
      </button>
    );
  }

  if (kind === "approval" || kind === "question") {
    const approval = kind === "approval";
    const open = approval ? s.openApproval : s.openQuestion;
    const title = `${approval ? "审批单" : "协作提问"} · ${id}${open ? (approval ? " · 点击查看审批" : " · 点击查看提问") : " · 点击复制 ID"}`;
    return (
      <button type="button" className="chip" title={title} aria-label={title} onClick={() => (open ? open(id) : void copy(id))}>
        <span className="chip-name">{copied === "done" ? "已复制" : approval ? "审批" : "提问"}</span>
        <span className="chip-id">{short}</span>
      </button>
    );
  }

  const label = COPY_KINDS[kind];
  const title = `${label} · ${id}（点击复制完整 ID）`;
  return (
    <button type="button" className="chip" title={title} aria-label={title} onClick={() => void copy(id)}>
      <span className="chip-name">{copied === "done" ? "已复制" : label}</span>
      <span className="chip-id">{short}</span>
    </button>
  );
}
