// Team settings of a conversation: parallel executors, the return gathering
// window, and checks of the team and of its runtimes' logins.

import { type ReactNode, useEffect, useState } from "react";
import type { ApiClient } from "../api";
import type { ActionIds } from "../api/commandId";
import { toApiError } from "../api/errors";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { GATHER_CHOICES, parallelLimitValue, returnGatherValue } from "./usageRules";

type Json = Record<string, unknown>;

export interface TeamSettingsDialogProps {
  client: ApiClient;
  projectId: string;
  busy: boolean;
  /** The workspace's submission notice (retry or review), shown inside the dialog. */
  notice?: ReactNode;
  /** Runs a change through the workspace's submission controller; its command id comes from `ids`. */
  submit(action: (ids: ActionIds) => Promise<Json>, onSuccess?: (reply: Json) => void): void;
  onClose(): void;
}

export function TeamSettingsDialog({ client, projectId, busy, notice, submit, onClose }: TeamSettingsDialogProps) {
  const [team, setTeam] = useState<Json | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    client
      .team(projectId)
      .then(setTeam)
      .catch((e) => setError(toApiError(e).message));
  }, [client, projectId]);
  const readBack = (reply: Json) => {
    if (reply.team && typeof reply.team === "object") setTeam(reply.team as Json);
  };
  const limit = Number(team?.parallel_limit ?? 4);
  const gather = Number(team?.return_gather_seconds ?? 3);
  const members = Array.isArray(team?.members) ? (team?.members as Json[]) : [];
  const box = "h-8 rounded-control border border-line-strong bg-raised px-2";
  return (
    <Dialog open onClose={onClose} title="调整团队" dismissable={!busy} footer={<Button onClick={onClose}>关闭</Button>}>
      <div className="flex flex-col gap-2 text-[13px]">
        {notice}
        {error ? <p role="alert" className="text-danger">{error}</p> : null}
        <label className="flex items-center gap-2">
          并行执行者
          <select
            className={box}
            value={limit}
            disabled={busy || !team}
            onChange={(e) => {
              const value = parallelLimitValue(Number(e.target.value));
              submit((ids) => client.setParallelLimit(projectId, value, ids.command()), readBack);
            }}
          >
            {[1, 2, 3, 4, 5, 6, 8].map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <label className="flex items-center gap-2">
          汇总等待（秒）
          <select
            className={box}
            value={gather}
            disabled={busy || !team}
            onChange={(e) => {
              const value = returnGatherValue(Number(e.target.value));
              submit((ids) => client.setReturnGather(projectId, value, ids.command()), readBack);
            }}
          >
            {GATHER_CHOICES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <div className="flex gap-2">
          <Button
            size="sm"
            disabled={busy || members.length === 0}
            onClick={() => submit(() => client.checkTeam(projectId, members.map((m) => String(m.instance_id ?? m.id))), readBack)}
          >
            检查团队
          </Button>
          <Button
            size="sm"
            disabled={busy}
            onClick={() =>
              submit(async () => {
                const runtimes = [...new Set(members.map((m) => String(m.runtime ?? "")).filter(Boolean))];
                await client.agentRuntimeLogin(runtimes, projectId);
                return client.teamLogin(projectId);
              }, readBack)
            }
          >
            检查登录
          </Button>
        </div>
        {members.length > 0 ? (
          <ul className="text-[12px] text-fg-muted">
            {members.map((m, i) => (
              <li key={i}>
                {String(m.label ?? m.instance_id ?? "")} {m.runtime ? `· ${String(m.runtime)}` : ""}
              </li>
            ))}
          </ul>
        ) : null}
      </div>
    </Dialog>
  );
}
