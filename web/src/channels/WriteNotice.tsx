// A dialog's configuration write controller and the notice that shows where
// its write stands: uncertain (reconcile, resend as it was, abandon a write
// the service never recorded) or refused for certain.
import { useEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type { AgentConfigClient } from "../api";
import { formatApiError } from "../api/errors";
import { Button, Callout } from "../ui";
import { offlineProps, useOffline } from "./offline";
import { useWorkbench } from "../workbench/context";
import {
  UNCERTAIN_HINT,
  UNCERTAIN_HINT_NO_RETRY,
  UNCERTAIN_TITLE,
  WriteController,
  writeErrorSummary,
  type OperationRecord,
  type WriteState,
} from "./writeController";

/** The settings page hands the workbench only a lost connection or a refused key. */
export function settingsFailure(onFailure: (error: unknown) => void) {
  return (error: unknown) => {
    const status = (error as { status?: number } | null)?.status;
    if (status === 0 || status === 401) onFailure(error);
  };
}

export function useWriteController<R>(client: AgentConfigClient): [WriteController<R>, WriteState] {
  const { onFailure, work } = useWorkbench();
  const controller = useMemo(
    () =>
      new WriteController<R>({
        operation: (id) => client.operation(id) as Promise<OperationRecord>,
        onFailure: settingsFailure(onFailure),
        register: work.register,
      }),
    [client, onFailure, work],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot, controller.getSnapshot);
  return [controller, state];
}

export interface WriteNoticeProps {
  controller: Pick<WriteController<never>, "retry" | "reconcile" | "abandon">;
  state: WriteState;
  /** The caller's own summary of a certain error. */
  summary?: string;
  /** Retrying is not offered (the write is only reconciled). */
  noRetry?: boolean;
  /** Hides a secret the user typed, should the service echo it. */
  redact?(text: string): string;
  /** Extra content under a certain error (a conflict's choices). */
  children?: ReactNode;
}

export function WriteNotice({ controller, state, summary, noRetry, redact = (text) => text, children }: WriteNoticeProps) {
  const offline = useOffline();
  if (state.uncertain) {
    return (
      <Callout
        tone="warning"
        title={UNCERTAIN_TITLE}
        actions={
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="secondary" disabled={state.busy || offline} {...offlineProps(offline)} onClick={() => void controller.reconcile()}>
              核对结果
            </Button>
            {!noRetry && (
              <Button size="sm" disabled={state.busy || offline} {...offlineProps(offline)} onClick={() => controller.retry()}>
                重试同一请求
              </Button>
            )}
            {state.missing && (
              <Button size="sm" variant="ghost" disabled={state.busy} onClick={() => controller.abandon()}>
                放弃此请求
              </Button>
            )}
          </div>
        }
      >
        <p>{noRetry ? UNCERTAIN_HINT_NO_RETRY : UNCERTAIN_HINT}</p>
        {state.note && <p className="mt-1">{state.note}</p>}
      </Callout>
    );
  }
  if (!state.error) return null;
  return (
    <Callout tone="danger" title={writeErrorSummary(state.error, summary)}>
      <details className="mt-1 text-fg-muted">
        <summary className="cursor-pointer">详情</summary>
        <p className="whitespace-pre-line">{redact(formatApiError(state.error))}</p>
      </details>
      {children}
    </Callout>
  );
}
