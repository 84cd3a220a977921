// Recovery of the coordinator's native session and pending coordinator wake-ups.

import type { ApiClient } from "../api";
import { ApiError } from "../api/errors";
import type { ActionIds } from "../api/commandId";
import { Button } from "../ui/Button";
import type { ProjectRecord } from "./types";
import { RECOVERY_REFUSED, recoveryRefusal } from "../approvals/recoveryRules";

type Json = Record<string, unknown>;

export function RecoveryCallout({
  record,
  connected,
  client,
  projectId,
  busy,
  submit,
  notify,
}: {
  record: ProjectRecord;
  connected: boolean;
  client: ApiClient;
  projectId: string;
  busy: boolean;
  submit(action: (ids: ActionIds) => Promise<unknown>, onSuccess?: () => void): void;
  notify(text: string): void;
}) {
  const recovery = record.recovery as Json | null | undefined;
  const wakeup = record.coordinator_wakeup as Json | null | undefined;
  const needsRecovery = !!recovery && recovery.needed !== false;
  const pendingWakeup = !!wakeup && Number(wakeup.pending ?? 0) > 0;
  const sessions = (Array.isArray(record.recovery_items) ? record.recovery_items : []).filter(
    (item): item is Json => !!item && typeof item === "object" && typeof (item as Json).session_id === "string",
  );
  if (!needsRecovery && !pendingWakeup && sessions.length === 0) return null;
  const recoverOne = (session: Json, action: string) =>
    submit((ids) => {
      if (!record.authorization?.native_config || !record.authorization?.model_calls) {
        return Promise.reject(new ApiError("recovery_refused", RECOVERY_REFUSED.agentsOff, 409));
      }
      if (!connected) return Promise.reject(new ApiError("recovery_refused", RECOVERY_REFUSED.disconnected, 409));
      return client.recoverSession(projectId, {
        command_id: ids.command("command", `session-${String(session.session_id)}`),
        expected_version: record.version,
        session_id: String(session.session_id),
        action,
        ...(action === "confirm_ended" && session.notify_coordinator !== false ? { notify_coordinator: true } : {}),
      });
    });
  const recover = () =>
    submit((ids) => {
      const refusal = recoveryRefusal(record, connected);
      if (refusal) return Promise.reject(new ApiError("recovery_refused", refusal, 409));
      return client.recoverProject(projectId, {
        command_id: ids.command("command", "recover"),
        expected_version: record.version,
        session_id: String(recovery?.session_id ?? ""),
      });
    });
  const wake = (action: "send" | "dismiss" | "auto") =>
    submit((ids) =>
      action === "auto"
        ? client.coordinatorWakeup(projectId, { action: "set_mode", mode: "auto", command_id: ids.command("wakeup-auto") })
        : client.coordinatorWakeup(projectId, {
            action,
            up_to_sequence: wakeup?.up_to_sequence ?? null,
            command_id: ids.command(action === "send" ? "wakeup-send" : "wakeup-dismiss"),
          }),
      action === "dismiss" ? () => notify("已暂缓唤醒主控") : undefined,
    );
  return (
    <div className="mx-4 mt-2 flex flex-wrap items-center gap-2 rounded-card border border-warning bg-warning-soft px-3 py-2 text-[13px]">
      {needsRecovery ? (
        <>
          <span>主控的原生会话需要恢复后才能继续。</span>
          <Button size="sm" variant="primary" disabled={busy} onClick={recover}>
            恢复主控原生会话
          </Button>
        </>
      ) : null}
      {sessions.map((session) => (
        <span key={String(session.session_id)} className="flex items-center gap-1">
          <span>{String(session.label ?? (session.kind === "executor" ? "执行者会话" : "主控会话"))}需要核对</span>
          <Button size="sm" disabled={busy} onClick={() => recoverOne(session, "continue")}>
            继续会话
          </Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => recoverOne(session, "confirm_ended")}>
            确认已结束
          </Button>
        </span>
      ))}
      {pendingWakeup ? (
        <>
          <span>有 {String(wakeup?.pending)} 条消息等待唤醒主控。</span>
          <Button size="sm" disabled={busy} onClick={() => wake("send")}>
            立即唤醒
          </Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => wake("dismiss")}>
            暂缓
          </Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => wake("auto")}>
            自动处理
          </Button>
        </>
      ) : null}
    </div>
  );
}
