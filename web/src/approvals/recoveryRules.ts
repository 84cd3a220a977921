// When recovering a conversation's native session is refused.

import type { ProjectRecord } from "../conversation/types";

export const RECOVERY_REFUSED = {
  notNeeded: "此对话已不需要恢复，请关闭后查看最新状态。",
  agentsOff: "Agent 使用已关闭，请先在用量设置中开启。",
  disconnected: "连接中断，请读取最新项目状态后再核对恢复。",
} as const;

export function recoveryRefusal(record: ProjectRecord, connected: boolean): string | null {
  const recovery = record.recovery as { needed?: boolean } | null | undefined;
  if (!recovery || recovery.needed === false) return RECOVERY_REFUSED.notNeeded;
  if (!record.authorization?.native_config || !record.authorization?.model_calls) return RECOVERY_REFUSED.agentsOff;
  if (!connected) return RECOVERY_REFUSED.disconnected;
  return null;
}
