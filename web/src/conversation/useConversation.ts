// The conversation workspace's state: the project record, the main feed, the
// drafts of this conversation, one submission controller for every send,
// stop and answer, and the queue engine that releases queued messages.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ApiClient } from "../api";
import { newCommandId } from "../api/commandId";
import { ApiError, mismatchError, toApiError } from "../api/errors";
import { canControl, withVersionConflictRetry } from "../api/retries";
import type { WorkRegistrar } from "../api/submission";
import { useSubmission } from "../api/useSubmission";
import { draftStore, type DraftScopeRef } from "../drafts/draftStore";
import { useDraft, useDraftScope } from "../drafts/useDrafts";
import { useFeedSync } from "../live/feedSync";
import type { FeedScope } from "../live/feedTypes";
import { useServiceTopic } from "../live/useServiceEvents";
import { deriveTitle, isDefaultConversationName, renamedToast, renameFailedToast } from "./autoTitle";
import { parseSideQuestion } from "./composer";
import { mainFeedMessages, mainFeedTurns } from "./feedView";
import { addToHistory, historyScope, loadHistory, saveHistory } from "./promptHistory";
import {
  EMPTY_QUEUE,
  HOLD,
  blockedReason,
  evaluateQueue,
  heldOnOpen,
  latestCoordinatorTurn,
  queueReducer,
  turnIsActive,
  type QueueAction,
  type QueueState,
} from "./queue";
import { releaseQueued, type ReleaseEnv } from "./queueRelease";
import { prepareMessageText } from "./referencedConversations";
import { useConversationShellMetrics } from "../preferences/conversationMetrics";
import {
  EMPTY_REFERENCES,
  REFUSE,
  hasReferences,
  messageRequest,
  newAttempt,
  referencesAfterSend,
  runSend,
  sendRefusal,
  type PendingSend,
  type PendingSide,
  type MessageRequest,
  type References,
  type SendAttempt,
  type SendEnv,
} from "./sendPipeline";
import type { ProjectRecord } from "./types";
import { PROJECT_SCOPE, type StopScope } from "./stopControls";

export const LAST_LEAD_KEY = "tessoric:last-lead-runtime";

/**
 * How a record read again settles an action of the workspace whose outcome is unknown: the result
 * it would have had (the service carried it out), the text telling that what it answered was
 * closed without a known outcome (nothing is left to retry), or null while it may still matter.
 */
export type Settlement = (record: ProjectRecord) => { applied: unknown } | { closed: string; then?: () => void } | null;
const MAIN_SCOPE: FeedScope = { kind: "main" };
/** The composer's references emptied, keeping a side question whose outcome is not known yet. */
const clearedReferences = (old: References | null): References =>
  old?.pending_side ? { ...EMPTY_REFERENCES, pending_side: old.pending_side } : EMPTY_REFERENCES;


export interface ConversationEnv {
  /** The client narrowed to this conversation. */
  client: ApiClient;
  projectId: string;
  conversationId: string | null;
  connected: boolean;
  /** The conversation route is the one on show. */
  routeShown: boolean;
  /** The service is ending: drafts stay, nothing is sent. */
  ending: "ending" | "ended" | null;
  onFailure(error: unknown): void;
  toast(text: string, tone?: "info" | "success" | "warning" | "error"): void;
  registerWork?: WorkRegistrar;
  initialRecord?: ProjectRecord | null;
  /** Hands every newer project record to the workbench. */
  onRecord?(record: ProjectRecord): void;
  /** The agent picker, opened when no agent can lead. */
  onNoAssistant?(): void;
  onNewConversation?(): void;
  /** The agent configuration, opened when the chosen agent lacks what the mode needs. */
  onAgentConfig?(): void;
}

function readLastLead(): string | null {
  try {
    return globalThis.localStorage?.getItem(LAST_LEAD_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeLastLead(runtime: string): void {
  try {
    globalThis.localStorage?.setItem(LAST_LEAD_KEY, runtime);
  } catch {
    // Storage unavailable: the preference lasts for this page only.
  }
}

export const RECORD_SCOPE_MISMATCH_MESSAGE = "返回的对话记录不属于当前对话，已保留当前输入。";

/** A record that names a project or conversation other than the one shown. */
function foreignRecord(record: ProjectRecord, projectId: string, conversationId: string | null): boolean {
  const named = (value: unknown): value is string => typeof value === "string" && value !== "";
  if (named(record.project_id) && record.project_id !== projectId) return true;
  return named(record.conversation_id) && named(conversationId) && record.conversation_id !== conversationId;
}

const asRecord = (value: unknown): ProjectRecord | null =>
  value && typeof value === "object" && typeof (value as ProjectRecord).version === "string" ? (value as ProjectRecord) : null;

export function useConversation(env: ConversationEnv) {
  const { client, projectId, conversationId } = env;
  const latest = useRef(env);
  latest.current = env;
  const scope: DraftScopeRef = useMemo(() => ({ projectId, conversationId }), [projectId, conversationId]);

  // ---- the project record -----------------------------------------------------
  const [record, setRecordState] = useState<ProjectRecord | null>(env.initialRecord ?? null);
  const recordRef = useRef<ProjectRecord | null>(record);
  const setRecord = useCallback(
    (next: ProjectRecord) => {
      // A reply about another project or conversation never replaces this one's record: the
      // caller fails with the mismatch (the service answered, so the workbench stays connected).
      if (foreignRecord(next, projectId, conversationId)) throw mismatchError("conversation_scope_mismatch", RECORD_SCOPE_MISMATCH_MESSAGE);
      recordRef.current = next;
      setRecordState(next);
      latest.current.onRecord?.(next);
    },
    [projectId, conversationId],
  );
  const reload = useCallback(async () => {
    const fresh = asRecord(await client.project(projectId));
    if (fresh) setRecord(fresh);
    return fresh;
  }, [client, projectId, setRecord]);

  useEffect(() => {
    if (!env.connected) return;
    reload().catch((error) => latest.current.onFailure(error));
  }, [env.connected, reload]);

  const reloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scheduleReload = useCallback(() => {
    if (reloadTimer.current) clearTimeout(reloadTimer.current);
    reloadTimer.current = setTimeout(() => {
      reloadTimer.current = null;
      reload().catch((error) => {
        // A pushed change is read again later anyway; only a reply about another conversation is news.
        if (error instanceof ApiError && error.code === "conversation_scope_mismatch") latest.current.onFailure(error);
      });
    }, 250);
  }, [reload]);
  useEffect(() => () => void (reloadTimer.current && clearTimeout(reloadTimer.current)), []);
  useServiceTopic(
    "conversation",
    (payload) => {
      if (payload.project_id !== projectId) return;
      if (payload.conversation_id && conversationId && payload.conversation_id !== conversationId) return;
      scheduleReload();
    },
    env.connected,
  );

  // ---- the feed -------------------------------------------------------------------
  const feedSync = useFeedSync({
    client,
    projectId,
    scope: MAIN_SCOPE,
    // Kept through a lost connection, so the transcript stays on screen; failed reads back off by themselves.
    enabled: true,
    onInvalidate: scheduleReload,
  });
  const messages = useMemo(() => mainFeedMessages(feedSync.feed), [feedSync.feed]);
  const turns = useMemo(() => mainFeedTurns(feedSync.feed), [feedSync.feed]);
  const latestTurn = useMemo(() => latestCoordinatorTurn(turns), [turns]);
  const turnRunning = turnIsActive(latestTurn) || record?.status === "running";
  useConversationShellMetrics(record, turns, env.routeShown);

  // ---- drafts ---------------------------------------------------------------------
  useDraftScope(scope, client, env.connected, record?.conversation_name || undefined);
  const [composer, updateComposer] = useDraft<string>(scope, "composer");
  const [referencesValue, updateReferences] = useDraft<References>(scope, "references");
  const [queueValue, updateQueueDraft] = useDraft<QueueState>(scope, "queue");
  const references = referencesValue ?? EMPTY_REFERENCES;
  const queue = queueValue && Array.isArray(queueValue.items) ? queueValue : EMPTY_QUEUE;
  const dispatchQueue = useCallback(
    (action: QueueAction) => updateQueueDraft((old) => queueReducer(old, action)),
    [updateQueueDraft],
  );
  const draftsReady = draftStore.isReady(scope);
  // A message that joins the queue leaves the composer: the queue is written at once, and only
  // then the emptied composer, so a reload right after queuing finds the message in one of them
  // (never in neither, as a write still waiting for the typing pause would leave it).
  const saveQueuedNow = useCallback(() => {
    void (async () => {
      await draftStore.flush(scope, "queue");
      await Promise.all([draftStore.flush(scope, "composer"), draftStore.flush(scope, "references")]);
    })().catch(() => {
      // Not saved now: the draft store keeps the change and shows its saving state.
    });
  }, [scope]);
  // Once the drafts are read, a queue left with a prepared item waits for the user.
  const queueOpened = useRef<DraftScopeRef | null>(null);
  useEffect(() => {
    if (queueOpened.current === scope || !draftsReady) return;
    queueOpened.current = scope;
    updateQueueDraft((old) => heldOnOpen(old && Array.isArray(old.items) ? old : EMPTY_QUEUE));
  }, [scope, draftsReady, updateQueueDraft]);

  // ---- one submission controller, and one for stops ---------------------------------
  const { controller, state: submission } = useSubmission((error) => latest.current.onFailure(error), env.registerWork);
  // A stop never waits behind another uncertain action: it has its own controller, so it is
  // always sent (or its own uncertain stop is offered for retry).
  const { controller: stopController, state: stopSubmission } = useSubmission(
    (error) => latest.current.onFailure(error),
    env.registerWork,
  );
  // An answer, a decision or a side question whose reply was lost is settled by the record once it
  // shows the request closed: the composer is not left waiting for a retry that has nothing to do.
  useEffect(() => {
    if (!record || !submission.uncertain || submission.busy) return;
    const settle = controller.subject;
    if (typeof settle !== "function") return;
    const outcome = (settle as Settlement)(record);
    if (!outcome) return;
    if ("applied" in outcome) controller.confirmResult(outcome.applied);
    else if (controller.withdraw()) {
      latest.current.toast(outcome.closed, "info");
      outcome.then?.();
    }
  }, [record, submission, controller]);
  const [notice, setNotice] = useState<string | null>(null);
  const [timing, setTiming] = useState<"next" | "current">("next");

  const sendEnv = useCallback(
    (): SendEnv => ({
      client,
      projectId,
      record: () => recordRef.current as ProjectRecord,
      setRecord,
      lastLeadRuntime: readLastLead,
      rememberLead: writeLastLead,
    }),
    [client, projectId, setRecord],
  );

  const afterSend = useCallback(
    async (text: string, fresh: ProjectRecord, wasFirst: boolean) => {
      const current = latest.current;
      const scopeKey = historyScope(projectId, conversationId);
      saveHistory(
        addToHistory(loadHistory(), scopeKey, {
          text,
          conversationId: conversationId ?? "",
          conversationName: fresh.conversation_name ?? "",
        }),
      );
      if (!wasFirst || !conversationId || !isDefaultConversationName(fresh.conversation_name)) return;
      const title = deriveTitle(text);
      if (!title) return;
      try {
        const reply = await client.renameConversation(projectId, conversationId, title);
        current.toast(renamedToast(reply?.name ?? title), "success");
        setRecord({ ...(recordRef.current as ProjectRecord), conversation_name: reply?.name ?? title });
      } catch (error) {
        current.toast(renameFailedToast(toApiError(error).message), "warning");
      }
    },
    [client, projectId, conversationId, setRecord],
  );

  /**
   * The composer's send as a stored action: prepared once, and saved with the composer's drafts
   * before each request goes out (the first, and one that replaces it after a conflict), so a
   * reload while its outcome is unknown can offer "重试原请求" with the same command.
   */
  const composerSend = useCallback(
    (text: string, holder: { attempt: SendAttempt | null }, prepare: () => Promise<SendAttempt>) => async () => {
      if (!holder.attempt) holder.attempt = await prepare();
      const attempt = holder.attempt;
      const save = async () => {
        const pending: PendingSend = { text, attempt: { ...attempt, request: { ...attempt.request } } };
        draftStore.update(scope, "references", (old) => ({ ...((old as References | null) ?? EMPTY_REFERENCES), pending_send: pending }));
        try {
          await Promise.all([draftStore.flush(scope, "composer"), draftStore.flush(scope, "references")]);
        } catch {
          throw new ApiError("composer_draft_not_saved", REFUSE.notSaved, 422);
        }
      };
      try {
        if (!attempt.sent) await save();
        return await runSend(sendEnv(), attempt, save);
      } catch (error) {
        const apiError = toApiError(error);
        if (!apiError.uncertain) {
          draftStore.update(scope, "references", (old) => {
            const { pending_send: _dropped, ...rest } = (old as References | null) ?? EMPTY_REFERENCES;
            return rest;
          });
        }
        if (apiError.code === "no_assistant") latest.current.onNoAssistant?.();
        if (apiError.code === "native_profile_required") latest.current.onAgentConfig?.();
        if (attempt.request.timing === "current" && !apiError.uncertain && apiError.code !== "version_conflict") {
          throw new ApiError(apiError.code, REFUSE.currentTurn, apiError.status);
        }
        throw error;
      }
    },
    [scope, sendEnv],
  );

  const sent = useCallback(
    (text: string, fresh: ProjectRecord, wasFirst: boolean, request: MessageRequest | null | undefined) => {
      updateComposer((old) => (old === text ? "" : old));
      updateReferences((old) => referencesAfterSend(old, request));
      void afterSend(text.trim(), fresh, wasFirst);
    },
    [updateComposer, updateReferences, afterSend],
  );

  // A send left uncertain by an earlier page: found in the feed it was carried out; otherwise it
  // waits for "重试原请求", and Enter cannot send the text again under a new command id.
  const pendingSend = referencesValue?.pending_send ?? null;
  useEffect(() => {
    if (!pendingSend || !feedSync.loaded || !draftsReady || controller.hasAction) return;
    const commandId = pendingSend.attempt.request.command_id;
    if (messages.some((m) => m.author === "user" && m.command_id === commandId)) {
      updateComposer((old) => (old === pendingSend.text ? "" : old));
      updateReferences((old) => referencesAfterSend(old, pendingSend.attempt.request));
      return;
    }
    const wasFirst = !messages.some((m) => m.author === "user");
    const holder = { attempt: { ...pendingSend.attempt, sent: true } };
    controller.adopt(
      composerSend(pendingSend.text, holder, async () => holder.attempt),
      new ApiError("send_unconfirmed", REFUSE.unconfirmed, 0),
      (fresh) => sent(pendingSend.text, fresh as ProjectRecord, wasFirst, holder.attempt.request),
    );
  }, [pendingSend, feedSync.loaded, draftsReady, controller, messages, composerSend, sent, updateComposer, updateReferences]);

  /** Sends the composer's contents, or queues them while a turn runs. Answers whether the composer was handled. */
  const send = useCallback(
    async (options: { andNewConversation?: boolean } = {}): Promise<void> => {
      const current = latest.current;
      // Read at the moment of sending: uploads awaited before the send may have added references.
      const text = String(draftStore.read(scope, "composer") ?? composer);
      const references = (draftStore.read(scope, "references") as References | null) ?? EMPTY_REFERENCES;
      setNotice(null);
      const side = parseSideQuestion(text);
      if (side.kind !== "none") return;
      if (queue.editing) {
        dispatchQueue({ type: "saveEdit", text });
        updateComposer(() => queue.stashedDraft ?? "");
        saveQueuedNow();
        return;
      }
      // The text of a send saved before it went out and not settled since (in flight, uncertain,
      // or read back after a reload) neither goes out again under a new command nor joins the
      // queue: "重试原请求" is its only way out.
      const pending = references.pending_send;
      if (pending && pending.text === text && (controller.snapshot().locked || !feedSync.loaded)) {
        setNotice(controller.snapshot().locked ? REFUSE.locked : REFUSE.unconfirmed);
        return;
      }
      if (turnRunning && timing === "next" && (text.trim() || hasReferences(references))) {
        if (options.andNewConversation) {
          setNotice(REFUSE.sendAndNew);
          return;
        }
        dispatchQueue({
          type: "enqueue",
          item: {
            id: newCommandId("draft"),
            text,
            afterTurn: latestTurn?.id ?? null,
            references: hasReferences(references) ? { ...references, pending_send: undefined } : null,
          },
        });
        updateComposer(() => "");
        updateReferences(clearedReferences);
        saveQueuedNow();
        return;
      }
      const refusal = sendRefusal({
        text,
        references,
        connected: current.connected,
        ending: current.ending !== null,
        locked: controller.snapshot().locked || stopController.snapshot().locked,
        draftsReady: draftStore.isReady(scope, "composer") && draftStore.isReady(scope, "references"),
        record: recordRef.current,
      });
      if (refusal !== null) {
        if (refusal) setNotice(refusal);
        return;
      }
      const record0 = recordRef.current as ProjectRecord;
      const wasFirst = !messages.some((m) => m.author === "user");
      const currentTurn = timing === "current" ? record0.current_turn_target : undefined;
      const prepare = async () => {
        const prepared = await prepareMessageText(text.trim(), conversationId, (id) => client.resolveConversation(id, { includeExcerpt: true }));
        return newAttempt(messageRequest(prepared, references, record0.version, { currentTurn }));
      };
      const holder: { attempt: SendAttempt | null } = { attempt: null };
      await controller.execute(composerSend(text, holder, prepare), (fresh) => {
        sent(text, fresh, wasFirst, holder.attempt?.request);
        if (options.andNewConversation) latest.current.onNewConversation?.();
      });
    },
    [
      composerSend,
      sent,
      composer,
      feedSync.loaded,
      queue,
      turnRunning,
      timing,
      references,
      latestTurn,
      dispatchQueue,
      saveQueuedNow,
      updateComposer,
      updateReferences,
      controller,
      stopController,
      scope,
      messages,
      conversationId,
      client,
      sendEnv,
      afterSend,
    ],
  );

  // A side question is saved with the drafts before it goes out and until its outcome is known,
  // so a reload while it is unknown offers "重试原请求" with its command instead of asking anew.
  const dropPendingSide = useCallback(
    (commandId: string) =>
      draftStore.update(scope, "references", (old) => {
        const current = (old as References | null) ?? EMPTY_REFERENCES;
        if (current.pending_side?.command_id !== commandId) return current;
        const { pending_side: _dropped, ...rest } = current;
        return rest;
      }),
    [scope],
  );
  const sideQuestion = useCallback(
    (pending: PendingSide, onAnswered?: () => void) => {
      const { question, command_id: commandId } = pending;
      const action = async () => {
        draftStore.update(scope, "references", (old) => ({ ...((old as References | null) ?? EMPTY_REFERENCES), pending_side: pending }));
        await Promise.all([draftStore.flush(scope, "composer"), draftStore.flush(scope, "references")]).catch(() => {
          // Not saved now: the draft store keeps it and shows its saving state.
        });
        try {
          return await client.askSideQuestion(projectId, question, commandId);
        } catch (error) {
          if (!toApiError(error).uncertain) dropPendingSide(commandId);
          throw error;
        }
      };
      const answered = (reply: unknown) => {
        dropPendingSide(commandId);
        const fresh = asRecord((reply as Record<string, unknown>)?.project);
        if (fresh) setRecord(fresh);
        updateComposer((old) => (parseSideQuestion(old).kind === "ask" ? "" : old));
        onAnswered?.();
      };
      // Found among the record's side questions, it was asked: the reply's work is done with it.
      const settle: Settlement = (fresh) => {
        const asked = (fresh.side_questions ?? []).find((entry) => {
          const side = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : {};
          return side.id === commandId || side.command_id === commandId;
        });
        return asked ? { applied: { side_question: asked, project: fresh } } : null;
      };
      return { action, answered, settle };
    },
    [scope, client, projectId, setRecord, updateComposer, dropPendingSide],
  );

  /** Asks a side question; `onAnswered` runs once the service answered it, after a retry too. */
  const askSideQuestion = useCallback(
    async (question: string, onAnswered?: () => void) => {
      const trimmed = question.trim();
      if (!trimmed || controller.snapshot().locked) return;
      const { action, answered, settle } = sideQuestion({ question: trimmed, command_id: newCommandId("btw") }, onAnswered);
      await controller.execute(action, answered, settle);
    },
    [controller, sideQuestion],
  );

  // A side question left unknown by an earlier page waits for "重试原请求" with its command, or
  // for the record to show it asked.
  const pendingSide = referencesValue?.pending_side ?? null;
  useEffect(() => {
    if (!pendingSide || !draftsReady || controller.hasAction) return;
    const { action, answered, settle } = sideQuestion(pendingSide);
    controller.adopt(action, new ApiError("side_question_unconfirmed", REFUSE.sideUnconfirmed, 0), answered, settle);
  }, [pendingSide, draftsReady, controller, sideQuestion]);

  const control = useCallback(
    async (action: "pause" | "resume" | "stop", scope: StopScope = PROJECT_SCOPE) => {
      const base = recordRef.current;
      if (!base) return;
      await (action === "stop" ? stopController : controller).execute((ids) =>
          withVersionConflictRetry({
            version: base.version,
            ids,
            name: action,
            send: (id, version) =>
              client.controlProject(projectId, { command_id: id, expected_version: version, action, scope }),
            reload: async () => (await reload()) ?? base,
            stillAllowed: (fresh) => canControl(fresh, action, scope),
          }),
        (reply) => {
          const fresh = asRecord(reply);
          if (fresh) setRecord(fresh);
          if (action === "stop" && queue.items.length > 0) dispatchQueue({ type: "hold", reason: HOLD.stopped });
        },
      );
    },
    [controller, stopController, client, projectId, reload, setRecord, queue.items.length, dispatchQueue],
  );

  // ---- the queue engine --------------------------------------------------------------
  const pendingRequests = (record?.pending_approvals?.length ?? 0) + (record?.pending_questions?.filter((q) => q.answer == null && !q.closed_reason).length ?? 0);
  const blocked = blockedReason({
    routeShown: env.routeShown,
    draftsReady,
    connected: env.connected,
    feedLoaded: feedSync.loaded,
    status: record?.status,
    budgetBlocker: budgetBlocker(record),
    pendingRequests,
    coordinatorState: record?.coordinator_process?.state ?? null,
    queueReason: record?.coordinator_queue_reason ?? null,
  });
  const evaluation = useMemo(
    () =>
      evaluateQueue(queue, { turns, messages, idle: !submission.locked && !stopSubmission.locked && record?.status !== "running", blocked }),
    [queue, turns, messages, submission.locked, stopSubmission.locked, record?.status, blocked],
  );

  // Holds the outside world imposes: the coordinator changed, recovery, the service ending.
  const coordinatorId = record?.coordinator?.instance_id ?? null;
  const seenCoordinator = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (!record) return;
    // A record that does not carry the coordinator (the workbench's summary of the conversation,
    // naming it by label only) tells nothing about it: it neither sets nor changes the one seen.
    const named = record.coordinator !== undefined;
    const before = seenCoordinator.current;
    if (named) seenCoordinator.current = coordinatorId;
    if (queue.items.length === 0) return;
    if (named && before !== undefined && before !== coordinatorId) dispatchQueue({ type: "hold", reason: HOLD.coordinatorChanged });
    else if (record.handoff_pending || (record.recovery && typeof record.recovery === "object" && (record.recovery as { needed?: boolean }).needed !== false)) {
      if (!queue.hold) dispatchQueue({ type: "hold", reason: HOLD.recovery });
    }
  }, [record, coordinatorId, queue.items.length, queue.hold, dispatchQueue]);
  useEffect(() => {
    if (!env.ending || queue.items.length === 0) return;
    const reason = env.ending === "ended" ? HOLD.serviceEnded : HOLD.serviceEnding;
    if (queue.hold !== reason) dispatchQueue({ type: "hold", reason });
  }, [env.ending, queue.items.length, queue.hold, dispatchQueue]);

  const releaseEnv = useCallback(
    (): ReleaseEnv => ({
      ...sendEnv(),
      conversationId,
      readQueue: () => {
        const value = draftStore.read(scope, "queue") as QueueState | null;
        return value && Array.isArray(value.items) ? value : EMPTY_QUEUE;
      },
      updateQueue: (action) => draftStore.update(scope, "queue", (old) => queueReducer(old as QueueState, action)),
      flushQueue: () => draftStore.flush(scope, "queue"),
      resolveConversation: (id) => client.resolveConversation(id, { includeExcerpt: true }),
    }),
    [sendEnv, conversationId, scope, client],
  );

  const releasing = useRef(false);
  const releaseItem = useCallback(
    async (itemId: string, options: { currentTurn?: unknown } = {}) => {
      if (releasing.current) return;
      releasing.current = true;
      try {
        await controller.execute(
          () => releaseQueued(releaseEnv(), itemId, options),
          () => undefined,
        );
      } finally {
        releasing.current = false;
      }
    },
    [controller, releaseEnv],
  );

  useEffect(() => {
    if (evaluation.state !== queue) {
      updateQueueDraft(() => evaluation.state);
      return;
    }
    if (evaluation.release && !releasing.current && !latest.current.ending) void releaseItem(evaluation.release.id);
  }, [evaluation, queue, updateQueueDraft, releaseItem]);

  const continueQueue = useCallback(() => {
    dispatchQueue({ type: "continue", throughTurn: latestTurn?.id ?? null });
  }, [dispatchQueue, latestTurn]);

  /** Removes a queued message, written at once: a reload right after cannot bring it back to be sent. */
  const removeQueued = useCallback(
    (id: string) => {
      dispatchQueue({ type: "remove", id });
      saveQueuedNow();
    },
    [dispatchQueue, saveQueuedNow],
  );
  const editQueued = useCallback(
    (id: string) => {
      if (queue.editing) {
        setNotice(REFUSE.editingQueue);
        return;
      }
      const item = queue.items.find((i) => i.id === id);
      if (!item || item.request) return;
      dispatchQueue({ type: "startEdit", id, composer });
      updateComposer(() => item.text);
    },
    [queue, composer, dispatchQueue, updateComposer],
  );

  const cancelEdit = useCallback(() => {
    const stash = queue.stashedDraft ?? "";
    dispatchQueue({ type: "cancelEdit" });
    updateComposer(() => stash);
  }, [queue.stashedDraft, dispatchQueue, updateComposer]);

  return {
    scope,
    record,
    setRecord,
    reload,
    feed: feedSync,
    messages,
    turns,
    latestTurn,
    turnRunning,
    composer,
    updateComposer,
    references,
    updateReferences,
    queue,
    dispatchQueue,
    removeQueued,
    queueWaiting: evaluation.waiting ?? (queue.items.length > 0 ? blocked : null),
    controller,
    submission,
    stopController,
    stopSubmission,
    notice,
    setNotice,
    timing,
    setTiming,
    send,
    askSideQuestion,
    control,
    continueQueue,
    editQueued,
    cancelEdit,
    sendQueuedNow: (id: string) => releaseItem(id, { currentTurn: recordRef.current?.current_turn_target }),
    draftsReady,
  };
}

export type ConversationModel = ReturnType<typeof useConversation>;

function budgetBlocker(record: ProjectRecord | null): string | null {
  const blockers = record?.reported_budget?.blockers;
  if (!Array.isArray(blockers) || blockers.length === 0) return null;
  const first = blockers[0];
  const text = typeof first === "string" ? first : first?.message;
  return typeof text === "string" && text.trim() ? text.trim() : null;
}
