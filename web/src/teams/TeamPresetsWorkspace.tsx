import { Copy, Pencil, Plus, Star, Trash2, Users } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createFromForm, holdCreate, isUnsettled, sendOnce, takeHeldCreate } from "../api/unsettledCommands";
import { toApiError } from "../api";
import { KeyReentry } from "../api/SubmissionNotice";
import type { PresetInput } from "../api/sideClients/teamPresets";
import {
  Badge,
  Button,
  ConfirmDialog,
  Dialog,
  EmptyState,
  ErrorState,
  Field,
  IconButton,
  Input,
  LoadingState,
  Panel,
  ScreenHeader,
  Section,
  Select,
  Switch,
  Textarea,
  Callout,
} from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { DisconnectedInDialog } from "../workbench/DisconnectedInDialog";
import type { ScreenProps } from "../workbench/routes";
import { useInFlight } from "../workbench/useInFlight";
import {
  ALL_INSTALLED_NOTE,
  CONTROL_MODES,
  DELETE_NOTE,
  MEMBER_MODES,
  OFFLINE_SAVE,
  PARALLEL_LIMIT,
  ROLE_LIMIT,
  ROLE_TAGS,
  clampParallelLimit,
  coordinatorCandidates,
  coordinatorLine,
  copyName,
  cutRole,
  emptyPresetForm,
  formFromPreset,
  modelGroups,
  moreAgentsLabel,
  presetInput,
  presetMatches,
  setMemberEnabled,
  toggleRoleTag,
  type AgentChoice,
  type PresetFormState,
  type PresetRecord,
} from "./teamRules";

type Load = "loading" | "failed" | "ready";

function readAgents(reply: unknown): AgentChoice[] {
  const items = reply && typeof reply === "object" && Array.isArray((reply as { items?: unknown }).items)
    ? ((reply as { items: Array<Record<string, unknown>> }).items)
    : [];
  return items
    .filter((item) => typeof item.runtime === "string")
    .map((item) => {
      const detection = (item.detection && typeof item.detection === "object" ? item.detection : {}) as Record<string, unknown>;
      const roles = Array.isArray(item.roles) ? (item.roles as unknown[]) : ["coordinator", "executor"];
      return {
        id: item.runtime as string,
        name: typeof item.display_name === "string" ? item.display_name : (item.runtime as string),
        installed: detection.status === "found",
        supported: item.integration_status !== "not_integrated",
        coordinator: roles.includes("coordinator"),
      };
    });
}

const CREATE = "team-preset-create";

/** A changed form whose earlier create was answered without saying which preset it made. */
function unplacedChange(name: string): string {
  return `已创建团队预设「${name}」，但没有找到它的记录，修改尚未保存。请关闭后在列表中编辑它。`;
}

export default function TeamPresetsWorkspace(_props: ScreenProps) {
  const { teamPresetClient, serviceClient, connected, onFailure, toast, navigation, project } = useWorkbench();
  const [load, setLoad] = useState<Load>("loading");
  const [presets, setPresets] = useState<PresetRecord[]>([]);
  const [defaultId, setDefaultId] = useState<string | null>(null);
  const [agents, setAgents] = useState<AgentChoice[]>([]);
  const [filter, setFilter] = useState("");
  const [editing, setEditing] = useState<{ id: string | null; form: PresetFormState } | null>(null);
  const [deleting, setDeleting] = useState<PresetRecord | null>(null);
  const inFlight = useInFlight();
  // The open editor's create: what it sent without learning whether it landed, and the preset it made.
  const creating = useRef<{ editor: object | null; unsettled: PresetInput | null; madeId: string | null }>({ editor: null, unsettled: null, madeId: null });

  const openNew = () => {
    // An editor closed while its create was unknown is opened again with its form as typed, still settling
    // that create first.
    const held = takeHeldCreate<{ form: PresetFormState; unsettled: PresetInput }>(CREATE);
    const next = { id: null, form: held?.form ?? emptyPresetForm() };
    if (held) creating.current = { editor: next, unsettled: held.unsettled, madeId: null };
    setEditing(next);
  };

  const report = useCallback(
    (error: unknown) => {
      const api = toApiError(error);
      if (api.status === 401 || api.status === 0) onFailure(error);
      return api.message;
    },
    [onFailure],
  );

  // The latest list read; changes the screen made from writes' replies, which a list read meanwhile may not show.
  const generation = useRef(0);
  const wrote = useRef(0);
  const reload = useCallback(async () => {
    const mine = ++generation.current;
    let writes = wrote.current;
    let [list, runtimes] = await Promise.allSettled([teamPresetClient.list(), serviceClient.agentRuntimes()]);
    // The runtime list can take long: a write answered meanwhile is read again with the list.
    while (mine === generation.current && list.status === "fulfilled" && wrote.current !== writes) {
      writes = wrote.current;
      [list] = await Promise.allSettled([teamPresetClient.list()]);
    }
    if (mine !== generation.current) return;
    if (runtimes.status === "fulfilled") setAgents(readAgents(runtimes.value));
    if (list.status === "rejected") {
      report(list.reason);
      setLoad("failed");
      return;
    }
    setPresets(list.value.items as PresetRecord[]);
    setDefaultId(list.value.default_preset_id);
    setLoad("ready");
  }, [teamPresetClient, serviceClient, report]);

  useEffect(() => {
    if (connected) void reload();
  }, [connected, reload]);


  const nameOf = useCallback((id: string) => agents.find((a) => a.id === id)?.name ?? id, [agents]);
  const shown = useMemo(() => presets.filter((p) => presetMatches(p, filter, nameOf)), [presets, filter, nameOf]);

  const setDefault = (preset: PresetRecord) => inFlight.run("default", async () => {
    const next = defaultId === preset.id ? null : preset.id;
    try {
      await teamPresetClient.setDefault(next);
      wrote.current++;
      setDefaultId(next);
      toast({ message: next ? `已将「${preset.name}」设为默认团队` : "已取消默认团队预设", tone: "success" });
    } catch (error) {
      toast({ message: report(error), tone: "error" });
    }
  });

  const copy = (preset: PresetRecord) => inFlight.run(`copy:${preset.id}`, async () => {
    const form = formFromPreset(preset);
    const name = copyName(form.name);
    try {
      // A copy whose outcome is unknown, pressed again, is the same copy.
      const input = presetInput({ ...form, name });
      await sendOnce(CREATE, input, (commandId) => teamPresetClient.create(input, commandId));
      toast({ message: `已复制为「${name}」`, tone: "success" });
      await reload();
    } catch (error) {
      toast({ message: report(error), tone: "error" });
    }
  });

  /**
   * The preset `made` made, from the list read again: the one preset of its name and description (the
   * list may have read it already, so it is not told apart as new).
   */
  const findMade = async (made: PresetInput): Promise<string | null> => {
    try {
      const found = (await teamPresetClient.list()).items.filter(
        (p) => p.name === made.name && (p.description === undefined || (p.description || null) === (made.description || null)),
      );
      return found.length === 1 ? String(found[0].id) : null;
    } catch {
      return null;
    }
  };

  const remove = (preset: PresetRecord) => inFlight.run(`remove:${preset.id}`, async () => {
    try {
      const reply = await teamPresetClient.remove(preset.id);
      if (!reply.deleted) {
        toast({ message: "删除失败，请重试", tone: "error" });
        return;
      }
      setDefaultId((reply.default_preset_id as string | null) ?? null);
    } catch (error) {
      if (toApiError(error).status !== 404) {
        toast({ message: report(error), tone: "error" });
        return;
      }
      // Not found: it is gone already, also when an earlier delete's reply was lost.
      setDefaultId((current) => (current === preset.id ? null : current));
    }
    wrote.current++;
    setPresets((list) => list.filter((p) => p.id !== preset.id));
    setDeleting(null);
    toast({ message: `已删除预设「${preset.name}」`, tone: "success" });
  });

  // "用于新对话": the preset goes onto the conversation just made. The screen is left for the
  // conversation as it opens, so this must not wait for the screen to see it.
  const startWith = (preset: PresetRecord) =>
    inFlight.run("start", async () => {
      const created = await navigation.newConversation();
      if (!created) return;
      try {
        await teamPresetClient.applyToConversation(created.projectId, preset.id, created.conversationId);
        toast({ message: `新对话已使用团队「${preset.name}」`, tone: "success" });
      } catch (error) {
        toast({ message: report(error), tone: "error" });
      }
    });

  let body;
  if (!connected && load !== "ready") {
    body = <EmptyState title="本地服务未连接" description="连接恢复后即可查看和编辑团队预设。" />;
  } else if (load === "loading") {
    body = <LoadingState />;
  } else if (load === "failed") {
    body = (
      <ErrorState
        title="团队预设没有载入"
        message="本地服务暂时没有返回团队预设列表，请确认服务仍在运行后重试。"
        onRetry={() => void reload()}
      />
    );
  } else if (presets.length === 0) {
    body = (
      <EmptyState
        icon={<Users />}
        title="还没有团队预设"
        description="把常用的主控、成员与分工存成预设，新对话一键套用。"
        actions={
          <Button variant="primary" onClick={() => openNew()}>
            新建团队预设
          </Button>
        }
      />
    );
  } else {
    body = (
      <ul className="grid grid-cols-1 gap-3 xl:grid-cols-2" aria-label="团队预设">
        {shown.map((preset) => (
          <PresetCard
            key={preset.id}
            preset={preset}
            isDefault={preset.id === defaultId}
            nameOf={nameOf}
            canStart={project !== null && connected}
            onStart={() => void startWith(preset)}
            onDefault={() => void setDefault(preset)}
            copying={inFlight.has(`copy:${preset.id}`)}
            onCopy={() => void copy(preset)}
            onEdit={() => setEditing({ id: preset.id, form: formFromPreset(preset) })}
            onDelete={() => setDeleting(preset)}
          />
        ))}
      </ul>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader
        title="团队"
        description={`${presets.length} 个预设`}
        actions={
          <>
            <Input
              aria-label="筛选团队预设"
              placeholder="按名称、说明、主控或成员筛选"
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
              className="w-64"
            />
            <Button variant="primary" icon={<Plus />} onClick={() => openNew()}>
              新建团队预设
            </Button>
          </>
        }
      />
      <div className="min-h-0 flex-1 overflow-auto px-6 py-4">{body}</div>
      {editing && (
        <PresetEditor
          editing={editing}
          agents={agents}
          connected={connected}
          onClose={(form) => {
            const session = creating.current;
            if (editing.id === null && session.editor === editing && session.unsettled && session.madeId === null) {
              holdCreate(CREATE, { form, unsettled: session.unsettled });
            }
            setEditing(null);
          }}
          onSaved={(name, created) => {
            setEditing(null);
            toast({ message: created ? `已创建团队预设「${name}」` : `已更新预设「${name}」`, tone: "success" });
            void reload();
          }}
          save={async (id, form) => {
            const input = presetInput(form);
            if (creating.current.editor !== editing) creating.current = { editor: editing, unsettled: null, madeId: null };
            const session = creating.current;
            const target = id ?? session.madeId;
            if (target) {
              await teamPresetClient.update(target, input);
              return null;
            }
            // Saving the same form again, also after leaving the screen or a reload, reuses the command id of a create
            // whose outcome is unknown; a form changed since settles that create first and updates the preset it made.
            const earlier = session.unsettled;
            try {
              const { reply, made } = await createFromForm(CREATE, input, earlier, (sent, commandId) => teamPresetClient.create(sent, commandId));
              session.unsettled = null;
              const answered = (reply ?? {}) as { id?: unknown; preset?: { id?: unknown } };
              const repliedId = answered.preset?.id ?? answered.id;
              if (made === input) return null;
              // A reply without its preset (a repeated command may get one): the list read again shows it.
              const madeId = typeof repliedId === "string" && repliedId !== "" ? repliedId : await findMade(made);
              if (madeId === null) {
                void reload();
                return unplacedChange(made.name ?? "");
              }
              session.madeId = madeId;
              await teamPresetClient.update(madeId, input);
              return null;
            } catch (error) {
              if (session.madeId === null) session.unsettled = [earlier, input].find((sent) => sent !== null && isUnsettled(CREATE, sent)) ?? null;
              // The resent create made its preset even though the change put onto it failed: the list shows it.
              else void reload();
              throw error;
            }
          }}
          report={report}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={deleting ? `删除预设「${deleting.name}」？` : ""}
        description={DELETE_NOTE}
        confirmLabel="删除"
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}

interface CardProps {
  preset: PresetRecord;
  isDefault: boolean;
  nameOf(id: string): string;
  canStart: boolean;
  onStart(): void;
  onDefault(): void;
  /** A copy of this preset is being made. */
  copying: boolean;
  onCopy(): void;
  onEdit(): void;
  onDelete(): void;
}

function PresetCard({ preset, isDefault, nameOf, canStart, copying, onStart, onDefault, onCopy, onEdit, onDelete }: CardProps) {
  const form = formFromPreset(preset);
  const members = Object.entries(form.members).filter(([, m]) => m.enabled);
  const control = CONTROL_MODES.find((c) => c.value === form.controlMode)!;
  const mode = MEMBER_MODES.find((m) => m.value === form.mode)!;
  return (
    <li>
      <Panel className="flex h-full flex-col gap-3 p-4">
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <h3 className="truncate text-sm font-semibold text-fg">{preset.name}</h3>
              {isDefault && <Badge tone="accent">默认</Badge>}
            </div>
            <p className="mt-1 text-[13px] text-fg-muted">{preset.description || "未填写说明"}</p>
          </div>
          <div className="flex gap-1">
            <IconButton label="复制" disabled={copying} onClick={onCopy}>
              <Copy />
            </IconButton>
            <IconButton label="编辑" onClick={onEdit}>
              <Pencil />
            </IconButton>
            <IconButton label="删除" onClick={onDelete}>
              <Trash2 />
            </IconButton>
          </div>
        </div>
        <p className="text-xs text-fg">{coordinatorLine(preset, nameOf)}</p>
        <div className="flex flex-wrap gap-1.5">
          <Badge>{mode.label}</Badge>
          <Badge>{control.label}</Badge>
          <Badge>{`并行上限 ${form.parallelLimit}`}</Badge>
        </div>
        {form.mode === "all_installed" ? (
          <p className="text-xs text-fg-muted">启动时自动纳入本机全部已安装 Agent</p>
        ) : members.length === 0 ? (
          <p className="text-xs text-fg-muted">暂未选定执行成员</p>
        ) : (
          <ul className="flex flex-col gap-1 text-xs" aria-label={`${preset.name} 的成员`}>
            {members.map(([id, member]) => (
              <li key={id} className="flex gap-2">
                <span className="font-medium text-fg">{nameOf(id)}</span>
                <span className="text-fg-subtle">{member.defaultModel || "跟随默认"}</span>
                {member.roleDescription && <span className="truncate text-fg-muted">{member.roleDescription}</span>}
              </li>
            ))}
          </ul>
        )}
        <div className="mt-auto flex gap-2 pt-1">
          <Button size="sm" variant="primary" onClick={onStart} disabled={!canStart}>
            用于新对话
          </Button>
          <Button size="sm" variant="secondary" icon={<Star />} onClick={onDefault}>
            {isDefault ? "取消默认" : "设为默认"}
          </Button>
        </div>
      </Panel>
    </li>
  );
}

interface EditorProps {
  editing: { id: string | null; form: PresetFormState };
  agents: AgentChoice[];
  connected: boolean;
  /** Closes the editor; `form` is what it holds at that moment. */
  onClose(form: PresetFormState): void;
  onSaved(name: string, created: boolean): void;
  /** Resolves with what to tell when the form stays open though nothing was refused. */
  save(id: string | null, form: PresetFormState): Promise<string | null>;
  report(error: unknown): string;
}

function PresetEditor({ editing, agents, connected, onClose, onSaved, save, report }: EditorProps) {
  const { desktop } = useWorkbench();
  const [form, setForm] = useState(editing.form);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The last save was refused as unauthorised: in browser mode the key can be entered again here.
  const [unauthorised, setUnauthorised] = useState(false);
  const [search, setSearch] = useState("");
  useTrackWork(editing.id ? "编辑团队预设" : "新建团队预设", "dialog", true);
  const installed = agents.filter((a) => a.installed && a.supported).map((a) => a.id);
  const candidates = coordinatorCandidates(agents);
  // The custom limit is typed as text: an emptied or half-typed field keeps the last valid limit.
  const [customLimit, setCustomLimit] = useState(() => !(PARALLEL_LIMIT.quick as readonly number[]).includes(form.parallelLimit));
  const [limitText, setLimitText] = useState(String(form.parallelLimit));
  const typeLimit = (text: string) => {
    setLimitText(text);
    if (/^\d+$/.test(text.trim())) setForm((current) => ({ ...current, parallelLimit: clampParallelLimit(Number(text.trim())) }));
  };
  const memberAgents = agents.filter((a) => a.name.toLowerCase().includes(search.trim().toLowerCase()) || a.id.includes(search.trim().toLowerCase()));
  const memberOn = (id: string) => (form.mode === "all_installed" ? installed.includes(id) : form.members[id]?.enabled === true);

  const submit = async () => {
    if (form.name.trim() === "") {
      setError("请填写预设名称。");
      return;
    }
    if (!connected) {
      setError(OFFLINE_SAVE);
      return;
    }
    setBusy(true);
    setError(null);
    setUnauthorised(false);
    try {
      const unsaved = await save(editing.id, form);
      if (unsaved) setError(unsaved);
      else onSaved(form.name.trim(), editing.id === null);
    } catch (failure) {
      setError(report(failure));
      setUnauthorised(toApiError(failure).status === 401);
    } finally {
      setBusy(false);
    }
  };

  const enabledMembers = form.mode === "all_installed" ? installed : Object.entries(form.members).filter(([, m]) => m.enabled).map(([id]) => id);
  const nameOf = (id: string) => agents.find((a) => a.id === id)?.name ?? id;

  return (
    <Dialog
      open
      size="lg"
      onClose={() => onClose(form)}
      dismissable={!busy}
      title={editing.id ? "编辑团队预设" : "新建团队预设"}
      footer={
        <>
          <Button variant="secondary" onClick={() => onClose(form)} disabled={busy}>
            取消
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void submit()}>
            保存预设
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <Section title="基础信息" level={3}>
          <div className="grid grid-cols-2 gap-3">
            <Field label="名称">{(ids) => <Input {...ids} value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />}</Field>
            <Field label="说明（可选）">
              {(ids) => <Input {...ids} value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />}
            </Field>
          </div>
        </Section>
        <Section title="执行模式" level={3}>
          <div role="radiogroup" aria-label="执行模式" className="grid grid-cols-2 gap-2">
            {CONTROL_MODES.map((mode) => (
              <ChoiceCard key={mode.value} checked={form.controlMode === mode.value} label={mode.label} hint={mode.hint} onPick={() => setForm({ ...form, controlMode: mode.value })} />
            ))}
          </div>
        </Section>
        <Section title="并行与成员策略" level={3}>
          <div className="flex flex-col gap-3">
            <Field label="并行上限">
              {(ids) => (
                <div className="flex items-center gap-2">
                  <Select
                    {...ids}
                    value={customLimit ? "custom" : String(form.parallelLimit)}
                    onChange={(e) => {
                      const custom = e.target.value === "custom";
                      const limit = custom ? Math.max(9, form.parallelLimit) : Number(e.target.value);
                      setCustomLimit(custom);
                      setLimitText(String(limit));
                      setForm({ ...form, parallelLimit: limit });
                    }}
                    options={[...PARALLEL_LIMIT.quick.map((n) => ({ value: String(n), label: String(n) })), { value: "custom", label: "自定义" }]}
                  />
                  {customLimit && (
                    <Input
                      aria-label="自定义并行上限"
                      type="number"
                      min={PARALLEL_LIMIT.min}
                      max={PARALLEL_LIMIT.max}
                      value={limitText}
                      onChange={(e) => typeLimit(e.target.value)}
                      onBlur={() => setLimitText(String(form.parallelLimit))}
                      className="w-24"
                    />
                  )}
                </div>
              )}
            </Field>
            <div role="radiogroup" aria-label="成员策略" className="grid grid-cols-2 gap-2">
              {MEMBER_MODES.map((mode) => (
                <ChoiceCard key={mode.value} checked={form.mode === mode.value} label={mode.label} hint={mode.hint} onPick={() => setForm({ ...form, mode: mode.value })} />
              ))}
            </div>
            {form.mode === "all_installed" && <Callout tone="info">{ALL_INSTALLED_NOTE}</Callout>}
          </div>
        </Section>
        <Section title="选择主控 Agent" description="所有正式接入的 Agent 均可担任主控，负责拆解目标、分派任务与汇总验收" level={3}>
          <div className="grid grid-cols-2 gap-3">
            <Field label="主控">
              {(ids) => (
                <Select
                  {...ids}
                  value={form.coordinatorRuntime}
                  onChange={(e) => setForm({ ...form, coordinatorRuntime: e.target.value })}
                  options={[
                    { value: "", label: "自动默认" },
                    ...candidates.ready.map((a) => ({ value: a.id, label: a.name })),
                    ...(candidates.more.length > 0 ? [{ value: "__more", label: moreAgentsLabel(candidates.more.length), disabled: true }] : []),
                    ...candidates.more.map((a) => ({ value: a.id, label: `${a.name}（未就绪）`, disabled: true })),
                  ]}
                />
              )}
            </Field>
            <Field label="主控模型" hint="留空时跟随默认。">
              {(ids) => <Input {...ids} value={form.coordinatorModel} onChange={(e) => setForm({ ...form, coordinatorModel: e.target.value })} />}
            </Field>
          </div>
        </Section>
        <Section
          title="协作成员与模型分工"
          level={3}
          actions={
            <div className="flex gap-2">
              <Input aria-label="搜索成员" placeholder="搜索" value={search} onChange={(e) => setSearch(e.target.value)} className="h-7 w-36" />
              <Button
                size="sm"
                variant="secondary"
                onClick={() =>
                  setForm({
                    ...form,
                    mode: "selected",
                    members: Object.fromEntries(installed.map((id) => [id, { enabled: true, defaultModel: form.members[id]?.defaultModel ?? "", roleDescription: form.members[id]?.roleDescription ?? "" }])),
                  })
                }
              >
                全选已安装
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setForm({ ...form, mode: "selected", members: {} })}>
                清空
              </Button>
            </div>
          }
        >
          <ul className="flex flex-col divide-y divide-line rounded-control border border-line" aria-label="协作成员">
            {memberAgents.map((agent) => {
              const member = form.members[agent.id];
              return (
                <li key={agent.id} className="flex flex-col gap-2 px-3 py-2">
                  <div className="flex items-center gap-2">
                    <span className="flex-1 text-sm text-fg">
                      {agent.name}
                      {!agent.installed && <span className="ml-2 text-xs text-fg-subtle">未检测到</span>}
                    </span>
                    <Switch
                      checked={memberOn(agent.id)}
                      disabled={!agent.installed || !agent.supported}
                      onCheckedChange={(on) => setForm(setMemberEnabled(form, agent.id, on, installed))}
                      label={`${agent.name} 加入团队`}
                    />
                  </div>
                  {memberOn(agent.id) && form.mode === "selected" && (
                    <div className="flex flex-col gap-1.5">
                      <div className="flex flex-wrap gap-1">
                        {ROLE_TAGS.map((tag) => (
                          <Button
                            key={tag}
                            size="sm"
                            variant={(member?.roleDescription ?? "").split("、").includes(tag) ? "primary" : "subtle"}
                            aria-pressed={(member?.roleDescription ?? "").split("、").includes(tag)}
                            onClick={() =>
                              setForm({
                                ...form,
                                members: { ...form.members, [agent.id]: { ...member!, roleDescription: toggleRoleTag(member?.roleDescription ?? "", tag) } },
                              })
                            }
                          >
                            {tag}
                          </Button>
                        ))}
                      </div>
                      <MemberModel
                        agentId={agent.id}
                        agentName={agent.name}
                        value={member?.defaultModel ?? ""}
                        onChange={(defaultModel) => setForm((current) => ({ ...current, members: { ...current.members, [agent.id]: { ...current.members[agent.id]!, defaultModel } } }))}
                      />
                      <Textarea
                        aria-label={`${agent.name} 的分工`}
                        rows={2}
                        maxLength={ROLE_LIMIT}
                        value={member?.roleDescription ?? ""}
                        onChange={(e) =>
                          setForm({ ...form, members: { ...form.members, [agent.id]: { ...member!, roleDescription: cutRole(e.target.value) } } })
                        }
                      />
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        </Section>
        <Panel className="flex flex-col gap-1 bg-sunken p-3 text-xs" aria-label="实时编队预览">
          <p className="font-medium text-fg">实时编队预览</p>
          <p className="text-fg-muted">
            {`主控：${form.coordinatorRuntime ? nameOf(form.coordinatorRuntime) : "自动默认"} · ${form.controlMode === "fine" ? "审批派工" : "并行分派"} · 最多 ${clampParallelLimit(form.parallelLimit)} 并行`}
          </p>
          <p className="text-fg-muted">{enabledMembers.length > 0 ? `成员：${enabledMembers.map(nameOf).join("、")}` : "暂未选定执行成员"}</p>
        </Panel>
        {error && (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        )}
        {!desktop && unauthorised && error && <KeyReentry />}
        {!connected && <DisconnectedInDialog />}
      </div>
    </Dialog>
  );
}

function ChoiceCard({ checked, label, hint, onPick }: { checked: boolean; label: string; hint: string; onPick(): void }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      onClick={onPick}
      className={
        checked
          ? "flex flex-col items-start gap-0.5 rounded-control border border-accent bg-accent-soft px-3 py-2 text-left"
          : "flex flex-col items-start gap-0.5 rounded-control border border-line bg-raised px-3 py-2 text-left hover:bg-hover"
      }
    >
      <span className="text-sm font-medium text-fg">{label}</span>
      <span className="text-xs text-fg-muted">{hint}</span>
    </button>
  );
}

/** A member's model: its configured models by source, or following the agent's own default. */
function MemberModel({ agentId, agentName, value, onChange }: { agentId: string; agentName: string; value: string; onChange(model: string): void }) {
  const { agentConfigClient, navigation } = useWorkbench();
  const [groups, setGroups] = useState<ReturnType<typeof modelGroups> | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setFailed(false);
    agentConfigClient.agentModels(agentId).then(
      (reply) => live && setGroups(modelGroups(reply)),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [agentConfigClient, agentId, attempt]);
  if (failed) {
    return (
      <p className="flex items-center gap-2 text-xs text-danger">
        未能读取模型列表
        <Button size="sm" variant="ghost" onClick={() => setAttempt((n) => n + 1)}>
          重试
        </Button>
      </p>
    );
  }
  if (!groups) return <p className="text-xs text-fg-subtle">正在读取模型…</p>;
  if (groups.length === 0) {
    return (
      <p className="flex items-center gap-2 text-xs text-fg-muted">
        需先配置 API 渠道或本机模型
        <Button size="sm" variant="link" onClick={() => navigation.openSettings({ section: "channels" })}>
          前往配置模型
        </Button>
      </p>
    );
  }
  const known = groups.some((g) => g.models.includes(value));
  return (
    <Field label="已配置" hint={value ? undefined : `沿用 ${agentName} 当前默认配置`}>
      {(ids) => (
        <Select
          {...ids}
          aria-label={`${agentName} 的模型`}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          options={[
            { value: "", label: "跟随默认" },
            ...(value && !known ? [{ value, label: value }] : []),
            ...groups.flatMap((g) => [{ value: `__${g.source}`, label: g.source, disabled: true }, ...g.models.map((m) => ({ value: m, label: m }))]),
          ]}
        />
      )}
    </Field>
  );
}
