// "用量设置": whether agents may work at all, and the turn, token and cost limits.

import { type ReactNode, useState } from "react";
import { newCommandId } from "../api/commandId";
import type { ProjectRecord } from "../conversation/types";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { authorizeBody, suggestedTurns, turnUsage, usageProblems, type UsageForm } from "./usageRules";

export interface UsageDialogProps {
  record: ProjectRecord;
  busy: boolean;
  /** The workspace's submission notice (retry or review), shown inside the dialog. */
  notice?: ReactNode;
  onSave(body: Record<string, unknown>): void;
  onClose(): void;
}

function initialForm(record: ProjectRecord): UsageForm {
  const auth = record.authorization ?? {};
  const budget = (record.reported_budget ?? {}) as Record<string, unknown>;
  const used = auth.used_turns ?? 0;
  return {
    enabled: !!auth.native_config && !!auth.model_calls,
    limitTurns: (auth.max_turns ?? 0) > 0,
    turns: String((auth.max_turns ?? 0) > 0 ? auth.max_turns : suggestedTurns(used)),
    limitTokens: typeof budget.token_limit === "string",
    tokens: typeof budget.token_limit === "string" ? budget.token_limit : "",
    limitCost: typeof budget.cost_limit_usd === "string",
    cost: typeof budget.cost_limit_usd === "string" ? budget.cost_limit_usd : "",
    countEstimates: budget.count_estimates !== false,
    continueWhenUnknown: budget.continue_when_cost_unknown === true,
  };
}

export function UsageDialog({ record, busy, notice, onSave, onClose }: UsageDialogProps) {
  const [form, setForm] = useState(() => initialForm(record));
  const used = record.authorization?.used_turns ?? 0;
  const problems = usageProblems(form, used);
  const set = (change: Partial<UsageForm>) => setForm((old) => ({ ...old, ...change }));
  const box = "h-8 rounded-control border border-line-strong bg-raised px-2 text-[13px]";
  return (
    <Dialog
      open
      onClose={onClose}
      title="用量设置"
      description={`已用 ${turnUsage(used, record.authorization?.max_turns ?? 0)}`}
      dismissable={!busy}
      footer={
        <Button variant="primary" disabled={busy || problems.length > 0} onClick={() => onSave(authorizeBody(form, record.version, newCommandId()))}>
          保存
        </Button>
      }
    >
      <div className="flex flex-col gap-2 text-[13px]">
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={form.enabled} onChange={(e) => set({ enabled: e.target.checked })} />
          Agent 使用开关（允许原生配置与模型调用）
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={form.limitTurns} onChange={(e) => set({ limitTurns: e.target.checked })} />
          <span className="w-28">设置轮次上限</span>
          <input aria-label="轮次上限" className={box} inputMode="numeric" disabled={!form.limitTurns} value={form.turns} onChange={(e) => set({ turns: e.target.value })} />
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={form.limitTokens} onChange={(e) => set({ limitTokens: e.target.checked })} />
          <span className="w-28">设置 token 上限</span>
          <input aria-label="累计 token 上限" className={box} inputMode="numeric" disabled={!form.limitTokens} value={form.tokens} onChange={(e) => set({ tokens: e.target.value })} />
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={form.limitCost} onChange={(e) => set({ limitCost: e.target.checked })} />
          <span className="w-28">设置费用上限</span>
          <input aria-label="累计费用上限（USD）" className={box} inputMode="decimal" disabled={!form.limitCost} value={form.cost} onChange={(e) => set({ cost: e.target.value })} />
        </label>
        {form.limitCost ? (
          <div className="flex gap-3 pl-6">
            <label>
              <input type="checkbox" checked={form.countEstimates} onChange={(e) => set({ countEstimates: e.target.checked })} /> 估算计入上限
            </label>
            <label>
              <input type="checkbox" checked={form.continueWhenUnknown} onChange={(e) => set({ continueWhenUnknown: e.target.checked })} /> 费用未知时继续
            </label>
          </div>
        ) : null}
        {notice}
        {problems.map((problem) => (
          <p key={problem} role="alert" className="text-[12px] text-danger">
            {problem}
          </p>
        ))}
      </div>
    </Dialog>
  );
}
