// Recovery of the coordinator's native session and pending coordinator wake-ups.

import type { ApiClient } from "../api";
import { ApiError } from "../api/errors";
import type { ActionIds } from "../api/commandId";
import { Button } from "../ui/Button";
import type { ProjectRecord } from "./types";

type Json = Record<string, unknown>;

export const RECOVERY_REFUSED = {
  notNeeded: "此对话已不需要恢复，请关闭后查看最新状态。",
  agentsOff: "Agent 使用已关闭，请先在用量设置中开启。",
  disconnected: "连接中断，请读取最新项目状态后再核对恢复。",
} as const;

export function recoveryRefusal(record: ProjectRecord, connected: boolean): string | null {
  const recovery = record.recovery as Json | null | undefined;
  if (!recovery || recovery.needed === false) return RECOVERY_REFUSED.notNeeded;
  if (!record.authorization?.native_config || !record.authorization?.model_calls) return RECOVERY_REFUSED.agentsOff;
  if (!connected) return RECOVERY_REFUSED.disconnected;
  return null;
}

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
  if (!needsRecovery && !pendingWakeup) return null;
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
