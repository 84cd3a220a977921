// 协作偏好: the default collaboration team. Every change is saved at once and
// shown before the reply; a failed save puts back the team the service last
// confirmed (not the one on screen when it started, which may be unsaved).
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { ALL_INSTALLED_NOTE, MEMBER_MODES, ROLE_LIMIT, cutRole, type MemberState } from "../teams/teamRules";
import { Badge, Button, Callout, ErrorState, Input, Section, Switch } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { INTEGRATION_LABEL, type Integration } from "./agentList";
import {
  DETECTING,
  NewestSave,
  ROLE_SAVE_DELAY_MS,
  SAVED_MS,
  SAVE_FAILED,
  SCOPE_NOTE,
  SLOW_DETECTION_MS,
  STILL_DETECTING,
  allInstalled,
  isMember,
  modelIds,
  noneSelected,
  preferencesInput,
  readPreferences,
  setMemberField,
  switchMember,
  teamAgents,
  type TeamAgent,
  type TeamPreferences,
} from "./collaboration";
import { useAgentData, useReport, useRequest } from "./useAgentData";

type SaveStatus = "idle" | "saving" | "saved" | "failed";

function useSlowNotice(active: boolean): string {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!active) {
      setSlow(false);
      return;
    }
    const timer = setTimeout(() => setSlow(true), SLOW_DETECTION_MS);
    return () => clearTimeout(timer);
  }, [active]);
  return slow ? STILL_DETECTING : DETECTING;
}

export interface CollaborationPanelProps {
  /** Bumped by the settings toolbar's "刷新设置": read the team and the agents again. */
  refreshRequest?: number;
}

export default function CollaborationPanel({ refreshRequest }: CollaborationPanelProps = {}) {
  const { agentConfigClient, connected, toast } = useWorkbench();
  const report = useReport();
  const { load, error, data, reload } = useAgentData();
  const [prefs, setPrefs] = useState<TeamPreferences | null>(null);
  const [prefsError, setPrefsError] = useState("");
  const [status, setStatus] = useState<SaveStatus>("idle");
  const current = useRef<TeamPreferences | null>(null);
  // What the service last confirmed (a read or a save's reply), and the save that confirmed it.
  const confirmed = useRef<{ prefs: TeamPreferences; ticket: number } | null>(null);
  const saves = useRef(new NewestSave());
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const detecting = useSlowNotice(load === "loading");

  const show = (next: TeamPreferences) => {
    current.current = next;
    setPrefs(next);
  };

  const readPrefs = useCallback(async () => {
    setPrefsError("");
    try {
      const read = readPreferences(await agentConfigClient.getTeamPreferences());
      confirmed.current = { prefs: read, ticket: confirmed.current?.ticket ?? 0 };
      show(read);
    } catch (err) {
      setPrefsError(report(err));
    }
  }, [agentConfigClient, report]);

  useEffect(() => {
    if (connected) void readPrefs();
  }, [connected, readPrefs]);
  useRequest(refreshRequest, () => {
    void readPrefs();
    void reload();
  });

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const save = (next: TeamPreferences) => {
    if (!current.current) return;
    show(next);
    setStatus("saving");
    clearTimeout(savedTimer.current);
    const ticket = saves.current.start();
    agentConfigClient.saveTeamPreferences(preferencesInput(next)).then(
      (reply) => {
        const saved = readPreferences(reply);
        if (!confirmed.current || ticket > confirmed.current.ticket) confirmed.current = { prefs: saved, ticket };
        if (!saves.current.counts(ticket)) return;
        show(saved);
        setStatus("saved");
        savedTimer.current = setTimeout(() => setStatus("idle"), SAVED_MS);
      },
      (err) => {
        if (!saves.current.counts(ticket)) return;
        report(err);
        if (confirmed.current) show(confirmed.current.prefs);
        setStatus("failed");
        toast({ message: SAVE_FAILED, tone: "error" });
      },
    );
  };

  const agents = teamAgents(data.agents, data.runtimes, data.scan);
  const installed = agents.filter((a) => a.installed).map((a) => a.id);

  let body;
  if (prefsError) body = <ErrorState message={prefsError} onRetry={() => void readPrefs()} />;
  else if (load === "failed") body = <ErrorState message={error} onRetry={() => void reload()} />;
  else if (!prefs || load === "loading") body = <p className="text-sm text-fg-muted" role="status">{detecting}</p>;
  else {
    const modeLabel = MEMBER_MODES.find((m) => m.value === prefs.mode)?.label ?? "";
    body = (
      <div className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm text-fg">成员方式：{modeLabel}</span>
          <span className="text-xs text-fg-muted" role="status" aria-live="polite">
            {status === "saved" ? "已保存" : status === "failed" ? "保存失败" : status === "saving" ? "正在保存…" : ""}
          </span>
          <span className="flex-1" />
          <Button size="sm" variant="secondary" onClick={() => save(allInstalled(prefs, installed))}>
            全部接入
          </Button>
          <Button size="sm" variant="secondary" onClick={() => save(noneSelected(prefs, agents.map((a) => a.id)))}>
            全部取消
          </Button>
        </div>
        {prefs.mode === "all_installed" && <Callout tone="info">{ALL_INSTALLED_NOTE}</Callout>}
        <ul className="flex flex-col divide-y divide-line rounded-card border border-line" aria-label="默认团队成员">
          {agents.map((agent) => (
            <MemberRow
              key={agent.id}
              agent={agent}
              member={prefs.members[agent.id]}
              enabled={isMember(prefs, agent.id, agent.installed)}
              onEnabled={(on) => save(switchMember(prefs, agent.id, on, installed))}
              onField={(field, value) => {
                const latest = current.current ?? prefs;
                save(setMemberField(latest, agent.id, field, value));
              }}
            />
          ))}
        </ul>
      </div>
    );
  }

  return (
    <Section title="默认协作团队" description={SCOPE_NOTE}>
      {body}
    </Section>
  );
}

/**
 * A field's typed text beside its saved value: a saved value that arrives replaces the text,
 * unless it is a refusal of what was just sent (then the typed text stays for another try)
 * or the user has typed on since sending.
 */
function useDraft(saved: string, normalise: (value: string) => string) {
  const [draft, setDraft] = useState(saved);
  const sent = useRef<string | null>(null);
  const typing = useRef(false);
  useEffect(() => {
    const attempted = sent.current;
    if (attempted !== null && normalise(attempted) !== saved) {
      sent.current = null;
      return;
    }
    if (!typing.current) setDraft(saved);
  }, [saved]);
  const type = (value: string) => {
    typing.current = true;
    setDraft(value);
  };
  const send = (value: string, save: () => void) => {
    typing.current = false;
    sent.current = value;
    save();
  };
  return [draft, type, send] as const;
}

const TONE: Record<Integration, "success" | "warning" | "neutral"> = {
  integrated: "success",
  experimental: "warning",
  driver_pending: "neutral",
  not_integrated: "neutral",
};

function MemberRow({
  agent,
  member,
  enabled,
  onEnabled,
  onField,
}: {
  agent: TeamAgent;
  member: MemberState | undefined;
  enabled: boolean;
  onEnabled(on: boolean): void;
  onField(field: "defaultModel" | "roleDescription", value: string): void;
}) {
  const { agentConfigClient } = useWorkbench();
  const [models, setModels] = useState<string[] | null>(null);
  const listId = useId();
  const readModels = () => {
    if (models !== null) return;
    setModels([]);
    agentConfigClient.agentModels(agent.id).then(
      (reply) => setModels(modelIds(reply)),
      () => setModels([]),
    );
  };
  const savedModel = member?.defaultModel ?? "";
  const savedRole = member?.roleDescription ?? "";
  const [model, setModel, sendModel] = useDraft(savedModel, (v) => v.trim());
  const [role, setRole, sendRole] = useDraft(savedRole, (v) => cutRole(v.trim()));
  const roleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // A typed model or role not yet sent is unsaved input: a reload or the exit asks first.
  useTrackWork(`${agent.name} 默认模型与分工`, "draft", enabled && (model.trim() !== savedModel || cutRole(role.trim()) !== savedRole));
  // A role still waiting for its pause, and a model typed but not yet left, are saved when the
  // row goes away (the screen is left).
  const waitingRole = useRef<string | null>(null);
  const waitingModel = useRef<string | null>(null);
  const commitWaiting = useRef<{ role(value: string): void; model(value: string): void }>({ role: () => undefined, model: () => undefined });
  useEffect(
    () => () => {
      clearTimeout(roleTimer.current);
      if (waitingRole.current !== null) commitWaiting.current.role(waitingRole.current);
      if (waitingModel.current !== null) commitWaiting.current.model(waitingModel.current);
    },
    [],
  );

  const commitModel = (value = model) => {
    waitingModel.current = null;
    if (value.trim() !== savedModel) sendModel(value, () => onField("defaultModel", value));
  };
  const commitRole = (value: string) => {
    clearTimeout(roleTimer.current);
    waitingRole.current = null;
    if (cutRole(value.trim()) !== savedRole) sendRole(value, () => onField("roleDescription", value));
  };
  useEffect(() => {
    commitWaiting.current = { role: commitRole, model: commitModel };
  });

  return (
    <li className="flex flex-col gap-2 px-3 py-2.5">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium text-fg">{agent.name}</span>
        <Badge tone={agent.installed ? "success" : "neutral"}>{agent.installed ? "已安装" : "未检测到"}</Badge>
        <Badge tone={TONE[agent.integration]}>{INTEGRATION_LABEL[agent.integration]}</Badge>
        <span className="flex-1" />
        <Switch label={`${agent.name} 加入默认团队`} checked={enabled} onCheckedChange={onEnabled} />
      </div>
      {enabled && (
        <div className="flex flex-wrap gap-2">
          <Input
            aria-label={`${agent.name} 默认模型`}
            className="w-56"
            placeholder="自定义模型…（留空为自动）"
            list={listId}
            onFocus={readModels}
            value={model}
            onChange={(e) => {
              setModel(e.target.value);
              waitingModel.current = e.target.value;
            }}
            onBlur={() => commitModel()}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitModel();
            }}
          />
          <datalist id={listId}>
            {(models ?? []).map((id) => (
              <option key={id} value={id} />
            ))}
          </datalist>
          <Input
            aria-label={`${agent.name} 分工`}
            className="min-w-0 flex-1"
            placeholder="例如：代码审查（可留空）"
            value={role}
            onChange={(e) => {
              const value = e.target.value;
              setRole(value);
              waitingRole.current = value;
              clearTimeout(roleTimer.current);
              roleTimer.current = setTimeout(() => commitRole(value), ROLE_SAVE_DELAY_MS);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitRole(role);
            }}
          />
          {Array.from(role).length > ROLE_LIMIT && (
            <span className="self-center text-xs text-warning">{`分工超过 ${ROLE_LIMIT} 字，保存时截断`}</span>
          )}
        </div>
      )}
    </li>
  );
}
