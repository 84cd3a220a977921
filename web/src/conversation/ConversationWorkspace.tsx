// One open conversation: its transcript, pending requests, queue and
// composer, with the dialogs for approvals, questions, usage, the coordinator
// and the team. Kept mounted while other routes are shown.

import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { type ApiError, formatApiError, toApiError } from "../api/errors";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { answerText } from "../api/endpoints/coordinator";
import { ApprovalDialog } from "../approvals/ApprovalDialog";
import type { DecisionChoice } from "../approvals/approvalRules";
import { CoordinatorDialog } from "../approvals/CoordinatorDialog";
import { ANSWER_FAILED, DECIDE_FAILED, decideApproval } from "../approvals/decide";
import { PendingRequestsPanel } from "../approvals/PendingRequestsPanel";
import { QuestionDialog } from "../approvals/QuestionDialog";
import { pendingItems } from "../approvals/questionRules";
import { TeamSettingsDialog } from "../approvals/TeamSettingsDialog";
import { UsageDialog } from "../approvals/UsageDialog";
import { turnUsage } from "../approvals/usageRules";
import { DraftStatus } from "../drafts/DraftStatus";
import { draftStore } from "../drafts/draftStore";
import { toast as showToast } from "../notifications";
import { attachDroppedFiles, DROP_FILES_EVENT, DROPPED_FILES_TOAST, type DropFiles } from "../preferences/dropBridge";
import { setDropContext } from "../preferences/desktopIntegrations";
import { addFileRefs } from "./attachments";
import { useDraft } from "../drafts/useDrafts";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { ConfirmDialog } from "../ui/Dialog";
import { RenderContext, type RenderSurroundings } from "../rendering/renderContext";
import { conversationFromReply } from "../rendering/references";
import { clampComposer } from "./composer";
import { Composer } from "./Composer";
import type { Member } from "./mentions";
import { staleMentions } from "./mentions";
import { QueuePanel } from "./QueuePanel";
import { RecoveryCallout } from "./RecoveryCallout";
import { SidePanel } from "./SidePanel";
import { STOP_PROJECT_LABEL, STOP_PROJECT_WARNING, PROJECT_SCOPE, stopTargets, type StopScope } from "./stopControls";
import { Transcript } from "./Transcript";
import type { Approval, ProjectRecord, Question } from "./types";
import { useAttachments } from "./useAttachments";
import { useConversation, type ConversationEnv, type Settlement } from "./useConversation";
import type { WorkspaceCommand } from "./slashMenu";

export interface ConversationWorkspaceProps extends ConversationEnv {
  /** Opens a panel of the right-hand work area ("browser", "files", "git", "tasks", "team", ...). */
  onSideLayout?(layout: string): void;
  /** Text from a work-area panel for the composer (a new `seq` for each). */
  inbox?: { text: string; seq: number } | null;
  onExport?(): void;
  onOpenConversation?(projectId: string, conversationId: string): void;
  onOpenLibrary?(): void;
  browserMode?: boolean;
}

type DialogState =
  | { kind: "approval"; approval: Approval }
  | { kind: "question"; question: Question }
  | { kind: "usage" }
  | { kind: "coordinator" }
  | { kind: "team" }
  | { kind: "side" }
  | { kind: "stop-project" }
  | null;

const APPROVAL_GONE = "此请求已不再等待批准，请关闭并查看最新状态。";
const QUESTION_GONE = "此问题已不再等待答复，无需重试原请求。";
const STATUS_LABEL: Record<string, string> = { running: "运行中", paused: "已暂停", idle: "空闲", needs_attention: "需要处理" };
const SINGLE_KEYS: Record<string, string> = { b: "browser", t: "timeline", f: "files", d: "git", s: "summary" };

interface QuestionDrafts {
  drafts: Record<string, { answer: string }>;
  collapsed: string[];
}

export function ConversationWorkspace(props: ConversationWorkspaceProps) {
  const [dialog, setDialog] = useState<DialogState>(null);
  // The attachments of full answers being written, by question: they outlive the closed dialog.
  const [answerPaths, setAnswerPaths] = useState<Record<string, string[]>>({});
  const model = useConversation({ ...props, onAgentConfig: () => setDialog({ kind: "coordinator" }) });
  const { client, projectId, connected, toast } = props;
  const record = model.record;
  // The inline failure of the last decision or answer belongs to its request: another request
  // shown in its place (the first one settled meanwhile) does not inherit it.
  const [failure, setFailure] = useState<{ text: string; item: string | null } | null>(null);
  const failureFor = (item: string) => (failure && (failure.item === null || failure.item === item) ? failure.text : null);
  const [scroll, setScroll] = useState<{ direction: 1 | -1; at: number } | null>(null);
  const [stopRequested, setStopRequested] = useState(false);
  const notify = useCallback((text: string) => toast(text, "info"), [toast]);
  const attachments = useAttachments(client, projectId, model.updateReferences, notify);
  const [questionDrafts, updateQuestionDrafts] = useDraft<QuestionDrafts>(model.scope, "questions");

  const items = useMemo(() => pendingItems(record), [record]);
  const members: Member[] = useMemo(
    () =>
      ((record?.instances as Array<{ id: string; label?: string }> | undefined) ?? [])
        .filter((i) => i.label)
        .map((i) => ({ instance_id: i.id, label: i.label as string })),
    [record],
  );
  const stale = useMemo(() => {
    const error = model.submission.error;
    if (!error || !["member_not_in_team", "member_renamed", "stale_member_refs"].includes(error.code)) return [];
    return staleMentions(model.composer, model.references.members ?? [], members);
  }, [model.submission.error, model.composer, model.references.members, members]);

  const run = useCallback(
    async (
      action: (ids: import("../api/commandId").ActionIds) => Promise<unknown>,
      failureText: string | null,
      onSuccess?: (reply: unknown) => void,
      item: string | null = null,
      settle: Settlement | null = null,
    ) => {
      setFailure(null);
      await model.controller.execute(
        action,
        (reply) => {
          const fresh = reply && typeof reply === "object" && typeof (reply as ProjectRecord).version === "string" ? (reply as ProjectRecord) : null;
          if (fresh) model.setRecord(fresh);
          onSuccess?.(reply);
        },
        settle,
      );
      const error = model.controller.snapshot().error;
      if (error && failureText) setFailure({ text: `${failureText}\n${formatApiError(error)}`, item });
      return error;
    },
    [model],
  );

  // A decision or an answer refused with 404 or 409: the service may no longer wait for it. The
  // record is read again, and a request that is gone leaves the panel (and its question's
  // dialog) with the service's reason as a notice, instead of offering to send it again.
  const settleRefused = useCallback(
    async (error: ApiError | null, stillPending: (fresh: ProjectRecord) => boolean) => {
      if (!error || error.uncertain || (error.status !== 404 && error.status !== 409)) return;
      const fresh = await model.reload().catch(() => null);
      if (!fresh || stillPending(fresh)) return;
      setFailure(null);
      model.controller.clear();
      setDialog((d) => (d?.kind === "question" ? null : d));
      notify(error.message);
    },
    [model, notify],
  );

  const decide = useCallback(
    (approval: Approval, choice: DecisionChoice) =>
      run(
        (ids) =>
          decideApproval(
            {
              decide: (id, body) => client.decide(projectId, id, body as Record<string, unknown> & { decision: "allow" | "deny" }),
              reload: async () => (await model.reload()) ?? (record as ProjectRecord),
              flushReason: async () => {
                await draftStore.flush(model.scope, "approvals", approval.id);
                return String((draftStore.read(model.scope, "approvals", approval.id) as { reason?: string } | null)?.reason ?? "");
              },
            },
            approval,
            choice,
            ids,
          ),
        DECIDE_FAILED[choice.decision],
        () => {
          draftStore.update(model.scope, "approvals", () => ({ reason: "" }), approval.id);
          setDialog((d) => (d?.kind === "approval" ? null : d));
        },
        approval.id,
        // Gone from the record, the approval waits for no decision any more, whichever was taken.
        (fresh) => ((fresh.pending_approvals ?? []).some((a) => a.id === approval.id) ? null : { closed: APPROVAL_GONE }),
      ).then((error) => settleRefused(error, (fresh) => (fresh.pending_approvals ?? []).some((a) => a.id === approval.id))),
    [run, client, projectId, model, record, settleRefused],
  );

  const answer = useCallback(
    (question: Question, reply: { text?: string; attachmentPaths?: string[]; cancel?: boolean }) =>
      run(
        (ids) => client.answer(projectId, question.id, { ...reply, command_id: ids.command("command", "answer") }),
        ANSWER_FAILED,
        () => {
          updateQuestionDrafts((old) => {
            const drafts = { ...(old?.drafts ?? {}) };
            delete drafts[question.id];
            return { drafts, collapsed: old?.collapsed ?? [] };
          });
          setAnswerPaths((old) => {
            const { [question.id]: _sent, ...rest } = old;
            return rest;
          });
          setDialog((d) => (d?.kind === "question" ? null : d));
        },
        question.id,
        (fresh) => {
          if (pendingItems(fresh).some((item) => item.kind === "question" && item.id === question.id)) return null;
          // Closed with this very answer, the lost reply is as good as received; closed otherwise,
          // the answer has nothing left to do, and its draft stays.
          const closed = [...(fresh.pending_questions ?? []), ...((fresh.question_history as Question[] | undefined) ?? [])].find((q) => q?.id === question.id);
          // The answer as sent: with its attachments' paths appended.
          const sent = answerText(reply.text ?? "", reply.attachmentPaths);
          const ours = reply.cancel ? closed?.closed_reason === "cancelled" : typeof closed?.answer === "string" && closed.answer.trim() === sent.trim();
          if (ours) return { applied: fresh };
          return { closed: QUESTION_GONE, then: () => setDialog((d) => (d?.kind === "question" && d.question.id === question.id ? null : d)) };
        },
      ).then((error) => settleRefused(error, (fresh) => pendingItems(fresh).some((item) => item.kind === "question" && item.id === question.id))),
    [run, client, projectId, updateQuestionDrafts, settleRefused],
  );

  const answerDraft = (id: string) => questionDrafts?.drafts?.[id]?.answer ?? "";
  const setAnswerDraft = (id: string, text: string) =>
    updateQuestionDrafts((old) => ({ drafts: { ...(old?.drafts ?? {}), [id]: { answer: text } }, collapsed: old?.collapsed ?? [] }));

  // One resolver per client: chips look each conversation up once per resolver, so it
  // must not change when the record is read again.
  const resolveConversation = useCallback(
    (id: string) => client.resolveConversation(id).then((reply) => conversationFromReply(id, reply), () => null),
    [client],
  );
  const publishHtml = useCallback((html: string, title: string) => client.publishHtmlSandbox(html, title), [client]);
  const surroundings: RenderSurroundings = useMemo(
    () => ({
      currentProjectId: projectId,
      openConversation: props.onOpenConversation,
      instances: ((record?.instances as Array<{ id: string; label?: string; runtime?: string; model?: string }> | undefined) ?? []).map(
        (i) => ({ id: i.id, label: i.label, runtime: i.runtime, model: i.model ?? undefined }),
      ),
      resolveConversation,
      publishHtml,
    }),
    [projectId, props.onOpenConversation, record?.instances, resolveConversation, publishHtml],
  );

  // The "@" menu's other entries: workspace files and the project's conversations.
  const searchFiles = useCallback(
    async (text: string) => {
      const reply = (await client.workspaceFileSearch(projectId, text)) as Record<string, unknown>;
      const items = Array.isArray(reply.items) ? reply.items : Array.isArray(reply.entries) ? reply.entries : [];
      return (items as Array<Record<string, unknown>>)
        .filter((item) => typeof item?.path === "string" && item.type !== "dir" && item.kind !== "dir")
        .map((item) => ({ path: item.path as string, name: typeof item.name === "string" ? item.name : undefined }));
    },
    [client, projectId],
  );
  const loadConversations = useCallback(async () => {
    const reply = (await client.conversations(projectId)) as Record<string, unknown>;
    const items = Array.isArray(reply.items) ? (reply.items as Array<Record<string, unknown>>) : [];
    return items
      .filter((item) => typeof item?.conversation_id === "string" || typeof item?.id === "string")
      .map((item) => {
        const id = String(item.conversation_id ?? item.id);
        return { id, name: typeof item.name === "string" && item.name ? item.name : typeof item.conversation_name === "string" ? item.conversation_name : id };
      });
  }, [client, projectId]);

  const onCommand = useCallback(
    (command: WorkspaceCommand) => {
      if (command === "btw") setDialog({ kind: "side" });
      else if (command === "team") setDialog({ kind: "team" });
      else if (command === "model") setDialog({ kind: "coordinator" });
      else if (command === "new") props.onNewConversation?.();
      else if (command === "export") props.onExport?.();
      else if (command === "tasks" || command === "files" || command === "focus") props.onSideLayout?.(command);
    },
    [props],
  );

  // Single-letter keys open work-area panels while connected and idle.
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || event.nativeEvent.isComposing) return;
    if (target.closest("input, textarea, select, [contenteditable='true'], [role='menu'], [role='listbox'], dialog")) return;
    const layout = SINGLE_KEYS[event.key];
    if (!layout || !connected || model.turnRunning || model.submission.busy) return;
    event.preventDefault();
    props.onSideLayout?.(layout);
  };

  // Text a work-area panel quoted ("引用到对话") joins the draft, once per request.
  const takenInbox = useRef(props.inbox?.seq ?? 0);
  const { updateComposer } = model;
  useEffect(() => {
    const inbox = props.inbox;
    if (!inbox || inbox.seq === takenInbox.current) return;
    takenInbox.current = inbox.seq;
    updateComposer((old) => clampComposer(old.trim() ? `${old}\n\n${inbox.text}` : inbox.text));
  }, [props.inbox, updateComposer]);

  const turnRunningNow = useRef(model.turnRunning);
  turnRunningNow.current = model.turnRunning;
  useEffect(() => {
    if (!model.turnRunning) setStopRequested(false);
  }, [model.turnRunning]);

  // While the composer is shown it takes files dropped on the window: workspace files and the
  // shell's uploads join this message's references.
  const sectionRef = useRef<HTMLElement>(null);
  const canAttachFiles = connected && !props.ending && !model.submission.locked;
  const workspace = typeof record?.workspace === "string" ? record.workspace : null;
  useEffect(() => {
    if (!props.routeShown || !workspace) return undefined;
    return setDropContext({ projectId, workspace, canAttachFiles });
  }, [props.routeShown, projectId, workspace, canAttachFiles]);
  const dropState = useRef({ canAttachFiles, fileCount: 0 });
  dropState.current = { canAttachFiles, fileCount: model.references.files?.length ?? 0 };
  const { updateReferences } = model;
  useEffect(() => {
    if (!props.routeShown) return undefined;
    const onFiles = (event: Event) => {
      const files = (event as CustomEvent<DropFiles>).detail;
      if (!files || !dropState.current.canAttachFiles) return;
      const outcome = attachDroppedFiles(dropState.current.fileCount, files);
      if (outcome.added.length > 0) {
        const refs = outcome.added.map((path) => ({ path, name: path.split(/[\\/]/).pop() || path }));
        updateReferences((old) => addFileRefs(old, refs).refs);
      }
      if (outcome.error) showToast({ id: DROPPED_FILES_TOAST, message: outcome.error, tone: "error", durationMs: 4200 });
      else if (outcome.success) {
        showToast({ id: DROPPED_FILES_TOAST, message: outcome.success, tone: "success", durationMs: 2400 });
        sectionRef.current?.querySelector<HTMLTextAreaElement>("textarea[aria-label='消息']")?.focus();
      }
    };
    window.addEventListener(DROP_FILES_EVENT, onFiles);
    return () => window.removeEventListener(DROP_FILES_EVENT, onFiles);
  }, [props.routeShown, updateReferences]);

  // The composer's shortcuts: the agent and model picker and the execution mode live in the coordinator dialog.
  useEffect(() => {
    if (!props.routeShown) return undefined;
    const onShortcut = (event: Event) => {
      const action = (event as CustomEvent<{ action?: string }>).detail?.action;
      if (action === "modelPicker" || action === "toggleMode") setDialog({ kind: "coordinator" });
    };
    window.addEventListener("tessoric:composer-shortcut", onShortcut);
    return () => window.removeEventListener("tessoric:composer-shortcut", onShortcut);
  }, [props.routeShown]);

  const submissionNotice = (
    <SubmissionNotice
      controller={model.controller}
      state={model.submission}
      disconnected={!connected}
      browserMode={props.browserMode}
      onReview={async () => void (await model.reload())}
    />
  );

  const status = model.turnRunning && record?.status !== "paused" ? "running" : (record?.status ?? "idle");
  const processState = record?.coordinator_process?.state;
  // The stop's own controller decides its label: "待核对" only for a stop that was sent and whose
  // outcome is unknown, "正在请求停止" while one is in flight or was accepted during this turn.
  const stopState = model.stopSubmission;
  const stopLabel = stopState.uncertain
    ? "停止结果待核对"
    : processState === "stopping"
      ? "正在停止"
      : stopState.busy || stopRequested
        ? "正在请求停止"
        : "停止本轮";
  const stops = stopTargets(record, model.turnRunning);
  const requestStop = (scope: StopScope) => {
    void model.control("stop", scope).then(() => {
      // The turn button's own states follow a stop only while a turn runs; they reset when it ends.
      // The turn is asked about when the reply arrives: one that ended before it must not leave
      // the next turn's button reading as a stop already requested.
      if (turnRunningNow.current && !model.stopController.snapshot().error) setStopRequested(true);
    });
  };
  const stopNotice = (
    <SubmissionNotice
      controller={model.stopController}
      state={stopState}
      disconnected={!connected}
      browserMode={props.browserMode}
      onReview={async () => void (await model.reload())}
    />
  );
  const auth = record?.authorization;
  const disabledReason = !connected ? "连接中断，草稿已保留。重连后再继续。" : props.ending ? "后台退出流程已启动；草稿保留，不能继续发送。" : null;

  return (
    <RenderContext.Provider value={surroundings}>
    <section ref={sectionRef} aria-label="对话工作区" className="flex h-full min-h-0 flex-col bg-canvas text-fg" onKeyDown={onKeyDown}>
      <header className="flex flex-wrap items-center gap-2 border-b border-line px-4 py-2">
        <h2 className="min-w-0 truncate text-sm font-semibold">{record?.conversation_name || "对话"}</h2>
        <Badge tone={status === "running" ? "accent" : status === "paused" ? "warning" : "neutral"}>{STATUS_LABEL[status] ?? status}</Badge>
        {auth ? <span className="text-[12px] text-fg-muted">{turnUsage(auth.used_turns ?? 0, auth.max_turns ?? 0)}</span> : null}
        <span className="ml-auto flex flex-wrap gap-1">
          <Button size="sm" variant="ghost" onClick={() => setDialog({ kind: "coordinator" })} disabled={!record}>
            主控：{record?.coordinator?.label ?? "未设置"}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setDialog({ kind: "team" })} disabled={!record}>
            调整团队
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setDialog({ kind: "usage" })} disabled={!record}>
            用量设置
          </Button>
          {status === "paused" ? (
            <Button size="sm" onClick={() => void model.control("resume")} disabled={!connected || model.submission.locked}>
              恢复推进
            </Button>
          ) : (
            <Button size="sm" onClick={() => void model.control("pause")} disabled={!connected || model.submission.locked || !record}>
              暂停推进
            </Button>
          )}
          {stops.turn ? (
            <Button
              size="sm"
              variant="danger"
              disabled={!connected || stopState.locked || stopRequested}
              onClick={() => stops.turn && requestStop(stops.turn)}
            >
              {stopLabel}
            </Button>
          ) : null}
          {stops.project ? (
            <Button
              size="sm"
              variant="ghost"
              disabled={!connected || stopState.locked}
              onClick={() => setDialog({ kind: "stop-project" })}
            >
              {STOP_PROJECT_LABEL}
            </Button>
          ) : null}
        </span>
      </header>
      {record ? <RecoveryCallout record={record} connected={connected} client={client} projectId={projectId} submit={(action, onSuccess) => void run(action, null, onSuccess)} busy={model.submission.locked} notify={notify} /> : null}
      <Transcript
        messages={model.messages}
        loaded={model.feed.loaded}
        error={model.feed.visibleError}
        onRetry={model.feed.retry}
        scrollRequest={scroll}
        turns={model.feed.feed.turns}
        memoryKey={`${projectId}:${props.conversationId ?? ""}`}
        running={status === "running"}
        history={{
          cursor: model.feed.feed.history,
          loading: model.feed.loadingEarlier,
          disabled: !connected,
          error: model.feed.earlierError !== null,
          load: () => void model.feed.loadEarlier(),
        }}
        onRedeliver={(turnId) =>
          void run((ids) => client.redeliverTurn(projectId, turnId, record?.version ?? "0", ids.command("command", "redeliver")), null)
        }
        onReuse={(text) => model.updateComposer((old) => clampComposer(old.trim() ? `${old}\n\n${text}` : text))}
        onQueueNext={(message) =>
          void run((ids) => client.queueCurrentMessageNext(projectId, message.id, record?.version ?? "0", ids.command("command", "next")), null)
        }
      />
      {/* Toasts keep clear of the composer and the requests above it. */}
      <div className="flex flex-col gap-2 border-t border-line px-4 py-3" data-toast-clear="">
        <DraftStatus scope={model.scope} kinds={["composer", "references", "queue", "questions", "approvals"]} />
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-2 empty:hidden">
          {dialog ? null : submissionNotice}
          {stopNotice}
        </div>
        <PendingRequestsPanel
          items={items}
          busy={model.submission.locked}
          failure={failure?.text ?? null}
          failureItem={failure?.item ?? null}
          onDecide={(approval, decision) => void decide(approval, { decision })}
          onOpenApproval={(approval) => {
            setDialog({ kind: "approval", approval });
            model.reload().catch(() => {});
          }}
          onAnswer={(question, text) => void answer(question, { text })}
          onOpenQuestion={(question) => setDialog({ kind: "question", question })}
          answerDraft={answerDraft}
          setAnswerDraft={setAnswerDraft}
        />
        <QueuePanel
          queue={model.queue}
          waiting={model.queueWaiting}
          canInsertCurrent={model.turnRunning && !!record?.current_turn_target}
          locked={model.submission.locked}
          onContinue={model.continueQueue}
          onEdit={model.editQueued}
          onRemove={model.removeQueued}
          onSendCurrent={(id) => void model.sendQueuedNow(id)}
        />
        <Composer
          model={model}
          attachments={attachments}
          members={members}
          sideQuestionsAvailable={record?.side_questions_available !== false}
          disabledReason={disabledReason}
          onCommand={onCommand}
          onOpenSidePanel={() => setDialog({ kind: "side" })}
          onScroll={(direction) => setScroll({ direction, at: Date.now() })}
          notify={notify}
          staleMentions={stale}
          loadResources={async () => {
            const reply = (await client.resources()) as Record<string, unknown>;
            const items = Array.isArray(reply.items) ? reply.items : Array.isArray(reply.resources) ? reply.resources : [];
            return items.filter((item): item is Record<string, unknown> => !!item && typeof item === "object");
          }}
          onOpenLibrary={props.onOpenLibrary}
          searchFiles={searchFiles}
          loadConversations={loadConversations}
        />
      </div>
      {dialog?.kind === "approval" ? (
        <ApprovalDialogHost notice={submissionNotice} model={model} approval={dialog.approval} failure={failureFor(dialog.approval.id)} onDecide={decide} onClose={() => setDialog(null)} />
      ) : null}
      {dialog?.kind === "question" ? (
        <QuestionDialog
          notice={submissionNotice}
          question={dialog.question}
          busy={model.submission.locked}
          failure={failureFor(dialog.question.id)}
          text={answerDraft(dialog.question.id)}
          setText={(text) => setAnswerDraft(dialog.question.id, text)}
          onAnswer={(question, reply) => void answer(question, reply)}
          paths={answerPaths[dialog.question.id] ?? []}
          setPaths={(change) => setAnswerPaths((old) => ({ ...old, [dialog.question.id]: change(old[dialog.question.id] ?? []) }))}
          upload={async (files) => {
            const paths: string[] = [];
            for (const file of files) {
              try {
                const reply = await client.uploadAttachment(projectId, file, file.name);
                if (typeof reply?.path === "string") paths.push(reply.path);
              } catch (error) {
                notify(`未能保存：${file.name}（${toApiError(error).message}）`);
              }
            }
            return paths;
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "usage" && record ? (
        <UsageDialog
          notice={submissionNotice}
          record={record}
          busy={model.submission.locked}
          onSave={(body) => void run(() => client.authorize(projectId, body), null, () => setDialog(null))}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "coordinator" && record ? (
        <CoordinatorDialog
          notice={submissionNotice}
          client={client}
          projectId={projectId}
          record={record}
          connected={connected}
          busy={model.submission.locked}
          submit={(action) => void run(action, null)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "team" ? (
        <TeamSettingsDialog
          notice={submissionNotice}
          client={client}
          projectId={projectId}
          busy={model.submission.locked}
          submit={(action, onSuccess) => void run(action, null, (reply) => onSuccess?.(reply as Record<string, unknown>))}
          onClose={() => setDialog(null)}
        />
      ) : null}
      <ConfirmDialog
        open={dialog?.kind === "stop-project"}
        title={STOP_PROJECT_LABEL}
        description={STOP_PROJECT_WARNING}
        confirmLabel={STOP_PROJECT_LABEL}
        onCancel={() => setDialog(null)}
        onConfirm={() => {
          setDialog(null);
          requestStop(PROJECT_SCOPE);
        }}
      />
      {dialog?.kind === "side" ? (
        <SidePanel
          record={record}
          available={record?.side_questions_available !== false}
          busy={model.submission.locked}
          notice={submissionNotice}
          onAsk={(question, onAnswered) => void model.askSideQuestion(question, onAnswered)}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </section>
    </RenderContext.Provider>
  );
}

function ApprovalDialogHost({
  notice,
  model,
  approval,
  failure,
  onDecide,
  onClose,
}: {
  notice: ReactNode;
  model: ReturnType<typeof useConversation>;
  approval: Approval;
  failure: string | null;
  onDecide(approval: Approval, choice: DecisionChoice): void;
  onClose(): void;
}) {
  const [draft, update] = useDraft<{ reason: string }>(model.scope, "approvals", approval.id);
  return (
    <ApprovalDialog
      approval={approval}
      record={model.record}
      busy={model.submission.locked}
      failure={failure}
      notice={notice}
      reason={draft?.reason ?? ""}
      setReason={(reason) => update(() => ({ reason }))}
      onDecide={onDecide}
      onClose={onClose}
    />
  );
}


