// The usage authorization form: its limits, the request body, and how turn usage is shown.

export const MAX_TURNS = 10000;

export interface UsageForm {
  enabled: boolean;
  limitTurns: boolean;
  turns: string;
  limitTokens: boolean;
  tokens: string;
  limitCost: boolean;
  cost: string;
  countEstimates: boolean;
  continueWhenUnknown: boolean;
}

export function suggestedTurns(used: number): number {
  return Math.max(100, used + 10);
}

export function turnLimitProblem(text: string, used: number): string | null {
  const min = Math.max(1, used);
  if (!/^\d+$/.test(text.trim())) return "轮次上限须为整数。";
  const value = Number(text.trim());
  if (value < min || value > MAX_TURNS) return `轮次上限须在 ${min} 到 ${MAX_TURNS} 之间。`;
  return null;
}

export function tokenLimitProblem(text: string): string | null {
  return /^\d{1,20}$/.test(text.trim()) ? null : "token 上限只能是最多 20 位数字。";
}

export function costLimitProblem(text: string): string | null {
  const value = text.trim();
  return value.length <= 40 && /^\d+(\.\d{1,9})?$/.test(value) ? null : "费用上限须为数字，最多 9 位小数。";
}

export function usageProblems(form: UsageForm, used: number): string[] {
  const problems: string[] = [];
  if (form.limitTurns) {
    const p = turnLimitProblem(form.turns, used);
    if (p) problems.push(p);
  }
  if (form.limitTokens) {
    const p = tokenLimitProblem(form.tokens);
    if (p) problems.push(p);
  }
  if (form.limitCost) {
    const p = costLimitProblem(form.cost);
    if (p) problems.push(p);
  }
  return problems;
}

export function authorizeBody(form: UsageForm, version: string, commandId: string): Record<string, unknown> {
  return {
    command_id: commandId,
    expected_version: version,
    allow_native_config: form.enabled,
    allow_model_calls: form.enabled,
    max_turns: form.limitTurns ? Number(form.turns.trim()) : 0,
    reported_budget: {
      token_limit: form.limitTokens ? form.tokens.trim() : null,
      cost_limit_usd: form.limitCost ? form.cost.trim() : null,
      count_estimates: form.countEstimates,
      continue_when_cost_unknown: form.continueWhenUnknown,
    },
  };
}

export function turnUsage(used: number, max: number): string {
  return max > 0 ? `${used} / ${max} 轮` : `${used} 轮 · 不限轮次`;
}

/** Team settings send their defaults as null: 4 parallel executors, a 3 s gathering window. */
export const parallelLimitValue = (limit: number) => (limit === 4 ? null : limit);
export const returnGatherValue = (seconds: number) => (seconds === 3 ? null : seconds);
export const GATHER_CHOICES = [0, 2, 3, 5, 8];
