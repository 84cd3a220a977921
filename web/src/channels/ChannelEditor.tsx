// The channel editor dialog: preset, name, protocol, endpoint, authentication
// and key, models with their capabilities, extra headers and the check proxy;
// validated on submit and saved through the write controller. The typed key
// lives in an uncontrolled password field, so it never becomes an attribute.
import { ChevronDown, ChevronRight, Plus, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { AgentConfigClient } from "../api";
import { newCommandId } from "../api/commandId";
import { toApiError } from "../api/errors";
import { Badge, Button, Checkbox, Dialog, Field, IconButton, Input, SecretInput, Select, Textarea, cn, redactSecrets } from "../ui";
import { useTrackWork } from "../workbench/context";
import {
  AUTH_MODES,
  EFFORT_LEVELS,
  PROTOCOLS,
  addModel,
  applyPreset,
  authAfterProtocolChange,
  bulkModelLines,
  formFromChannel,
  formSecrets,
  mergeModels,
  removeModel,
  runtimeName,
  saveBody,
  thinkingMode,
  validateChannel,
  type AuthMode,
  type Channel,
  type ChannelField,
  type ChannelForm,
  type ChannelModel,
  type HeaderRow,
  type Preset,
  type Problem,
  type Protocol,
} from "./channelRules";
import { AUTH_LABELS, MODEL_ORIGINS, editorTitle, footerNote, protocolLabel, saveErrorSummary, submitLabel, usedByLine } from "./channelTexts";
import { afterSave, fillFromNativeDraft, keepEditing, takeLatest, type NativeChannelDraft } from "./editorState";
import { WriteNotice, useWriteController } from "./WriteNotice";
import type { OperationRecord } from "./writeController";
import { OfflineNote, offlineProps, useOffline } from "./offline";

export interface SaveReceipt {
  command_id?: string;
  channel: Channel;
}

export interface ChannelEditorProps {
  open: boolean;
  client: AgentConfigClient;
  presets: readonly Preset[];
  /** The channel to edit; null for a new one (or a draft to fill a new one). */
  channel: Channel | null;
  importedModels?: ChannelModel[];
  /** Made for this runtime: its defaults, and the apply dialog follows. */
  runtime?: string | null;
  /** Runtimes that use the channel. */
  users: readonly string[];
  /** Runtimes whose own configuration a new channel can be made from. */
  localSources?: readonly string[];
  onClose(): void;
  onSaved(channel: Channel): void;
}

type Conflict =
  | { phase: "loading" }
  | { phase: "absent" }
  | { phase: "failed" }
  | { phase: "shown"; latest: Channel };

const MORE_FIELDS: ChannelField[] = ["provider", "headers", "proxy"];

export function ChannelEditor(props: ChannelEditorProps) {
  if (!props.open) return null;
  return <ChannelEditorDialog {...props} />;
}

function ChannelEditorDialog({ client, presets, channel, importedModels, runtime, users, localSources = [], onClose, onSaved }: ChannelEditorProps) {
  const [form, setForm] = useState<ChannelForm>(() => formFromChannel(channel, runtime, importedModels ?? []));
  const [problem, setProblem] = useState<Problem | null>(null);
  const [focusTick, setFocusTick] = useState(0);
  const [moreOpen, setMoreOpen] = useState(() => (channel ? Object.keys(channel.header_masks ?? {}).length > 0 || !!channel.http_proxy : false));
  const [sentSecrets, setSentSecrets] = useState<readonly string[]>([]);
  const [keyMask, setKeyMask] = useState<string | null>(channel?.key_mask ?? null);
  const [modelNote, setModelNote] = useState<string | null>(null);
  const [modelError, setModelError] = useState<string | null>(null);
  const [bulkOpen, setBulkOpen] = useState(false);
  const [bulkText, setBulkText] = useState("");
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState<string | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const [conflictNote, setConflictNote] = useState<string | null>(null);
  const [controller, state] = useWriteController<SaveReceipt>(client);
  const importNote = useMemo(() => {
    if (!importedModels || importedModels.length === 0) return null;
    const merged = mergeModels(channel?.models ?? [], importedModels);
    return `已合并导入的模型：新增 ${merged.added} 个，更新 ${merged.updated} 个${merged.skipped > 0 ? `，超出上限跳过 ${merged.skipped} 个` : ""}。`;
  }, [channel, importedModels]);
  const fields = useRef<Partial<Record<ChannelField, HTMLElement | null>>>({});
  const reveal = useRef<HTMLLIElement | null>(null);
  const locked = state.locked;
  const offline = useOffline();

  useTrackWork("渠道编辑窗口", "dialog", true);

  useEffect(() => {
    if (problem) fields.current[problem.field]?.focus();
  }, [problem, focusTick]);

  useEffect(() => {
    reveal.current?.scrollIntoView?.({ block: "nearest" });
  }, [form.models.length]);

  const update = (patch: Partial<ChannelForm>) => setForm((current) => ({ ...current, ...patch }));
  const bind = (field: ChannelField) => (element: HTMLElement | null) => {
    fields.current[field] = element;
  };
  const errorFor = (field: ChannelField) => (problem?.field === field ? problem.message : undefined);
  // Whatever a failed save sent stays hidden, even after the fields have changed.
  const redact = (text: string) => redactSecrets(text, [...sentSecrets, ...formSecrets(form)]);

  const title = editorTitle(channel && channel.version !== "0" ? channel : null, runtime);
  const usedBy = channel && channel.version !== "0" ? usedByLine(users) : null;
  const isHttp = form.baseUrl.toLowerCase().startsWith("http://");

  const submit = () => {
    if (offline) return;
    const found = validateChannel(form);
    setConflictNote(null);
    if (found) {
      if (MORE_FIELDS.includes(found.field)) setMoreOpen(true);
      setProblem(found);
      setFocusTick((n) => n + 1);
      return;
    }
    setProblem(null);
    setConflict(null);
    const commandId = newCommandId("command");
    const body = saveBody(form, commandId);
    setSentSecrets(formSecrets(form));
    const channelId = form.channelId;
    controller.run(
      commandId,
      () => client.putChannel(channelId, body) as Promise<unknown> as Promise<SaveReceipt>,
      (record: OperationRecord) =>
        record.kind === "channel_write" && record.receipt?.command_id === commandId ? (record.receipt as unknown as SaveReceipt) : null,
      (receipt) => {
        const saved = receipt.channel;
        setForm((current) => afterSave(current, saved));
        setKeyMask(saved.key_mask ?? null);
        onSaved(saved);
      },
    );
  };

  const loadLatest = async () => {
    setConflict({ phase: "loading" });
    try {
      const reply = (await client.channels()) as { items?: Channel[] };
      const latest = (reply.items ?? []).find((c) => c.id === form.channelId);
      setConflict(latest ? { phase: "shown", latest } : { phase: "absent" });
    } catch {
      setConflict({ phase: "failed" });
    }
  };

  const choose = (latest: Channel, keep: boolean) => {
    if (keep) {
      setForm((current) => keepEditing(current, latest));
      setKeyMask(latest.key_mask ?? null);
      setConflictNote("已核对最新版本，下一次保存将使用当前表单。");
    } else {
      setForm(takeLatest(latest, runtime));
      setKeyMask(latest.key_mask ?? null);
      setConflictNote("已载入最新内容，可继续编辑。");
    }
    setConflict(null);
    controller.clear();
  };

  const [nativeSource, setNativeSource] = useState("");
  const [nativeDrafts, setNativeDrafts] = useState<{ drafts: NativeChannelDraft[]; notices: string[] } | null>(null);
  const [nativeNote, setNativeNote] = useState<string | null>(null);
  const nativeReads = useRef(0);
  const readNativeDrafts = async (source: string) => {
    setNativeSource(source);
    setNativeDrafts(null);
    setNativeNote(null);
    if (!source) return;
    const mine = ++nativeReads.current;
    try {
      const reply = (await client.nativeChannelDrafts(source)) as { items?: NativeChannelDraft[]; drafts?: NativeChannelDraft[]; notices?: string[] };
      if (mine !== nativeReads.current) return;
      const drafts = reply.items ?? reply.drafts ?? [];
      setNativeDrafts({ drafts, notices: (reply.notices ?? []).filter((n) => typeof n === "string") });
      if (drafts.length === 0) setNativeNote("这份配置没有可用的渠道字段。");
    } catch (thrown) {
      if (mine === nativeReads.current) setNativeNote(toApiError(thrown).message);
    }
  };
  const adoptDraft = (draft: NativeChannelDraft) => {
    const next = fillFromNativeDraft(form, draft);
    setForm(next);
    setProblem(null);
    const needsKey = next.auth !== "none";
    setNativeNote(needsKey ? "已填入本机连接信息，请填写密钥。" : "已填入本机连接信息。");
    setNextFocus({ field: needsKey ? "key" : "name" });
  };
  // The field to fill next takes the focus once the form shows the draft.
  const [nextFocus, setNextFocus] = useState<{ field: ChannelField } | null>(null);
  useEffect(() => {
    if (nextFocus) fields.current[nextFocus.field]?.focus();
  }, [nextFocus]);

  const onPreset = (preset: Preset | null) => update(applyPreset(form, preset, presets));
  const onProtocol = (protocol: Protocol) =>
    update({ protocol, auth: authAfterProtocolChange(form.protocol, protocol, form.auth) });

  const addTyped = () => {
    const result = addModel(form, form.typedModel);
    if (!result.ok) {
      setModelError(result.message);
      setModelNote(null);
      return;
    }
    setForm(result.form);
    setModelError(null);
    setModelNote("已添加 1 个模型");
  };

  const bulk = useMemo(() => bulkModelLines(bulkText, form.models, form.key), [bulkText, form.models, form.key]);
  const bulkNew = bulk.lines.filter((line) => line.state === "新增");
  const addBulk = () => {
    const models = [...form.models, ...bulkNew.map((line) => ({ id: line.id, origin: "manual", label: null }))];
    update({ models, defaultModel: form.defaultModel ?? models[0]?.id ?? null });
    setModelNote(`已添加 ${bulkNew.length} 个模型`);
    setBulkText("");
    setBulkOpen(false);
  };

  const setModel = (id: string, patch: Partial<ChannelModel>) =>
    update({ models: form.models.map((m) => (m.id === id ? { ...m, ...patch } : m)) });

  const shownModels =
    form.models.length > 8 && search.trim() !== ""
      ? form.models.filter((m) => `${m.id} ${m.label ?? ""}`.toLowerCase().includes(search.trim().toLowerCase()))
      : form.models;

  const setHeader = (index: number, row: HeaderRow) => update({ headers: form.headers.map((h, i) => (i === index ? row : h)) });
  const hasHeaders = form.headers.length > 0;

  return (
    <Dialog
      open
      size="lg"
      onClose={() => {
        if (!locked) onClose();
      }}
      dismissable={!locked}
      title={title}
      description={usedBy ?? undefined}
      footer={
        <div className="flex w-full flex-wrap items-center gap-2">
          <p className="mr-auto text-xs text-fg-subtle">{footerNote(hasHeaders)}</p>
          <Button variant="secondary" disabled={locked} onClick={onClose}>
            取消
          </Button>
          <Button variant="primary" busy={state.busy} disabled={locked || offline} {...offlineProps(offline)} onClick={submit}>
            {submitLabel(form.isNew, runtime)}
          </Button>
        </div>
      }
    >
      <form
        className="flex flex-col gap-4"
        aria-label="渠道设置"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <OfflineNote />
        {importNote && (
          <p role="status" className="text-xs text-fg-muted">
            {importNote}
          </p>
        )}
        <fieldset disabled={locked} className="flex flex-col gap-4">
          {form.isNew && localSources.length > 0 && (
            <section aria-label="从本机配置创建" className="flex flex-col gap-1.5 rounded-card border border-line p-2">
              <p className="text-xs font-medium text-fg-muted">从本机配置创建</p>
              <Select
                aria-label="从本机配置创建"
                value={nativeSource}
                options={[{ value: "", label: "选择一个 Agent…" }, ...localSources.map((r) => ({ value: r, label: runtimeName(r) }))]}
                onChange={(e) => void readNativeDrafts(e.target.value)}
              />
              {(nativeDrafts?.notices ?? []).map((notice) => (
                <p key={notice} className="text-xs text-fg-muted">
                  {notice}
                </p>
              ))}
              {(nativeDrafts?.drafts ?? []).map((draft, i) => (
                <div key={`${draft.source_id ?? ""}-${i}`} className="flex items-center gap-2 text-xs">
                  <span className="min-w-0 flex-1 truncate">
                    {draft.name || "（未命名）"} · {draft.base_url ?? ""}
                  </span>
                  <Button type="button" size="sm" variant="secondary" onClick={() => adoptDraft(draft)}>
                    采用
                  </Button>
                </div>
              ))}
              {nativeNote && (
                <p role="status" className="text-xs">
                  {nativeNote}
                </p>
              )}
            </section>
          )}
          <div role="group" aria-label="提供方预设" className="flex flex-wrap gap-1.5">
            {presets.map((preset) => (
              <Button
                key={preset.id}
                type="button"
                size="sm"
                variant={form.presetId === preset.id ? "primary" : "secondary"}
                aria-pressed={form.presetId === preset.id}
                onClick={() => onPreset(preset)}
              >
                {preset.name}
              </Button>
            ))}
            <Button
              type="button"
              size="sm"
              variant={form.presetId === null ? "primary" : "secondary"}
              aria-pressed={form.presetId === null}
              onClick={() => onPreset(null)}
            >
              自定义
            </Button>
          </div>

          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <Field label="渠道名称" error={errorFor("name")}>
              {(ids) => <Input {...ids} ref={bind("name")} value={form.name} onChange={(e) => update({ name: e.target.value })} />}
            </Field>
            <Field label="协议">
              {(ids) => (
                <Select
                  {...ids}
                  value={form.protocol}
                  options={PROTOCOLS.map((p) => ({ value: p.value, label: p.label }))}
                  onChange={(e) => onProtocol(e.target.value as Protocol)}
                />
              )}
            </Field>
          </div>

          <Field label="端点地址" hint="例如 https://api.example.com/v1" error={errorFor("endpoint")}>
            {(ids) => (
              // A key or password pasted into the address is refused, but must not become an attribute meanwhile.
              <SecretInput {...ids} shown ref={bind("endpoint")} value={form.baseUrl} onValueChange={(baseUrl) => update({ baseUrl })} />
            )}
          </Field>
          {isHttp && (
            <div className="flex flex-col gap-1">
              <Checkbox
                ref={bind("loopback") as (el: HTMLInputElement | null) => void}
                checked={form.loopbackConfirmed}
                onCheckedChange={(checked) => update({ loopbackConfirmed: checked })}
                aria-invalid={problem?.field === "loopback" ? true : undefined}
                label="确认使用本机回环 HTTP 端点（明文，仅限本机）"
              />
              {problem?.field === "loopback" && (
                <p role="alert" className="text-xs text-danger">
                  {problem.message}
                </p>
              )}
            </div>
          )}

          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <Field label="认证方式">
              {(ids) => (
                <Select
                  {...ids}
                  value={form.auth}
                  options={AUTH_MODES.map((a) => ({ value: a.value, label: a.label }))}
                  onChange={(e) => update({ auth: e.target.value as AuthMode })}
                />
              )}
            </Field>
            {form.auth !== "none" && (
              <Field
                label="API 密钥"
                hint={form.hasSavedKey ? `已保存 ${keyMask ?? "（已掩码）"}；留空保留现有密钥` : "仅保存在本机"}
                error={errorFor("key")}
              >
                {(ids) => (
                  <SecretInput
                    {...ids}
                    ref={bind("key")}
                    value={form.key}
                    placeholder={form.hasSavedKey ? "留空保留现有密钥" : "输入密钥"}
                    onValueChange={(key) => update({ key })}
                  />
                )}
              </Field>
            )}
          </div>

          <section aria-label="模型" className="flex flex-col gap-2">
            <div className="flex items-center gap-2">
              <h3 className="text-xs font-medium text-fg-muted">模型（{form.models.length}）</h3>
              <Button type="button" size="sm" variant="ghost" className="ml-auto" onClick={() => setBulkOpen((v) => !v)} aria-expanded={bulkOpen}>
                批量添加模型
              </Button>
            </div>
            {form.models.length > 8 && (
              <Input aria-label="搜索模型" placeholder="按编号或名称搜索" value={search} onChange={(e) => setSearch(e.target.value)} />
            )}
            {form.models.length > 0 && (
              <ul className="flex max-h-56 flex-col gap-1 overflow-auto rounded-control border border-line p-1">
                {shownModels.map((model, index) => (
                  <li
                    key={model.id}
                    ref={index === shownModels.length - 1 ? reveal : undefined}
                    className="rounded-control px-2 py-1 hover:bg-hover"
                  >
                    <div className="flex items-center gap-2">
                      <input
                        type="radio"
                        name="default-model"
                        aria-label={`设为默认模型：${model.id}`}
                        checked={form.defaultModel === model.id}
                        onChange={() => update({ defaultModel: model.id })}
                      />
                      <span className="min-w-0 flex-1 truncate font-mono text-xs">{model.id}</span>
                      {model.label && <span className="truncate text-xs text-fg-muted">{model.label}</span>}
                      {model.origin && MODEL_ORIGINS[model.origin] && <Badge>{MODEL_ORIGINS[model.origin]}</Badge>}
                      {form.defaultModel === model.id && <Badge tone="accent">默认</Badge>}
                      <IconButton
                        type="button"
                        size="sm"
                        label={expanded === model.id ? `收起能力：${model.id}` : `能力设置：${model.id}`}
                        aria-expanded={expanded === model.id}
                        onClick={() => setExpanded(expanded === model.id ? null : model.id)}
                      >
                        {expanded === model.id ? <ChevronDown /> : <ChevronRight />}
                      </IconButton>
                      <IconButton type="button" size="sm" label={`移除模型：${model.id}`} onClick={() => setForm(removeModel(form, model.id))}>
                        <Trash2 />
                      </IconButton>
                    </div>
                    {expanded === model.id && <ModelCapabilities model={model} onChange={(patch) => setModel(model.id, patch)} />}
                  </li>
                ))}
              </ul>
            )}
            <div className="flex items-start gap-2">
              <Input
                ref={bind("models")}
                aria-label="添加模型编号"
                placeholder="输入模型编号后添加"
                value={form.typedModel}
                spellCheck={false}
                onChange={(e) => update({ typedModel: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    addTyped();
                  }
                }}
              />
              <Button type="button" variant="secondary" icon={<Plus />} onClick={addTyped}>
                添加
              </Button>
            </div>
            {(modelError || errorFor("models")) && (
              <p role="alert" className="text-xs text-danger">
                {modelError ?? errorFor("models")}
              </p>
            )}
            {modelNote && (
              <p role="status" className="text-xs text-fg-muted">
                {modelNote}
              </p>
            )}
            {bulkOpen && (
              <div className="flex flex-col gap-2 rounded-control border border-line p-2">
                <Textarea aria-label="批量添加模型（每行一个）" value={bulkText} onChange={(e) => setBulkText(e.target.value)} />
                {bulk.lines.length > 0 && (
                  <ul className="max-h-32 overflow-auto text-xs">
                    {bulk.lines.map((line, i) => (
                      <li key={i} className="flex gap-2">
                        <Badge tone={line.state === "错误" ? "danger" : line.state === "重复" ? "neutral" : "success"}>{line.state}</Badge>
                        <span className="font-mono">{line.hidden ? "含密钥的内容已隐藏" : line.id}</span>
                        {line.message && <span className="text-danger">{line.message}</span>}
                      </li>
                    ))}
                  </ul>
                )}
                {bulk.error && <p className="text-xs text-danger">{bulk.error}</p>}
                <div>
                  <Button type="button" size="sm" disabled={bulk.error !== null || bulkNew.length === 0} onClick={addBulk}>
                    加入 {bulkNew.length} 个模型
                  </Button>
                </div>
              </div>
            )}
          </section>

          <section className="flex flex-col gap-3">
            <button
              type="button"
              aria-expanded={moreOpen}
              className="flex items-center gap-1 self-start text-xs font-medium text-fg-muted hover:text-fg"
              onClick={() => setMoreOpen((v) => !v)}
            >
              {moreOpen ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
              更多设置
            </button>
            {moreOpen && (
              <div className="flex flex-col gap-3 border-l border-line pl-3">
                <Field label="提供方名称" hint={form.isNew ? "留空时使用渠道名称" : undefined} error={errorFor("provider")}>
                  {(ids) => (
                    <Input {...ids} ref={bind("provider")} value={form.providerLabel} onChange={(e) => update({ providerLabel: e.target.value })} />
                  )}
                </Field>
                <HeaderRows
                  rows={form.headers}
                  error={errorFor("headers")}
                  bindFirst={bind("headers")}
                  onChange={setHeader}
                  onRemove={(index) => update({ headers: form.headers.filter((_, i) => i !== index) })}
                  onAdd={() => update({ headers: [...form.headers, { kind: "new", name: "", value: "" }] })}
                />
                <Field label="Tess 检查代理（可选）" error={errorFor("proxy")} hint="只用于 Tess 的渠道检查，例如 http://127.0.0.1:7890">
                  {(ids) => (
                    // A proxy typed with an account and password is refused, but what was typed must not become an attribute.
                    <SecretInput
                      {...ids}
                      shown
                      ref={bind("proxy")}
                      placeholder="留空直连"
                      value={form.proxy}
                      onValueChange={(proxy) => update({ proxy, proxyTouched: true })}
                    />
                  )}
                </Field>
              </div>
            )}
          </section>
        </fieldset>

        {conflictNote && (
          <p role="status" className="text-xs text-fg-muted">
            {conflictNote}
          </p>
        )}
        <WriteNotice controller={controller} state={state} summary={state.error ? saveErrorSummary(state.error) : undefined} redact={redact}>
          {state.error?.code === "version_conflict" && (
            <ConflictView conflict={conflict} onLoad={() => void loadLatest()} onChoose={choose} />
          )}
        </WriteNotice>
        <button type="submit" hidden aria-hidden="true" tabIndex={-1} />
      </form>
    </Dialog>
  );
}

function ConflictView({
  conflict,
  onLoad,
  onChoose,
}: {
  conflict: Conflict | null;
  onLoad(): void;
  onChoose(latest: Channel, keep: boolean): void;
}) {
  if (!conflict || conflict.phase === "failed" || conflict.phase === "loading") {
    return (
      <div className="mt-2 flex flex-col gap-1">
        {conflict?.phase === "failed" && <p>暂时无法读取最新版本，请稍后再试。</p>}
        <div>
          <Button type="button" size="sm" variant="secondary" busy={conflict?.phase === "loading"} onClick={onLoad}>
            载入最新版本
          </Button>
        </div>
      </div>
    );
  }
  if (conflict.phase === "absent") return <p className="mt-2">此渠道已不存在，无法保存这些修改。</p>;
  const latest = conflict.latest;
  const headers = Object.keys(latest.header_masks ?? {});
  return (
    <div className="mt-2 flex flex-col gap-2 rounded-control border border-line bg-surface p-2">
      <p className="font-medium">最新保存版本 v{latest.version}</p>
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-xs">
        <dt className="text-fg-muted">名称</dt>
        <dd>{latest.name}</dd>
        <dt className="text-fg-muted">提供方</dt>
        <dd>{latest.provider_label}</dd>
        <dt className="text-fg-muted">协议</dt>
        <dd>{protocolLabel(latest.protocol)}</dd>
        <dt className="text-fg-muted">认证</dt>
        <dd>{AUTH_LABELS[latest.auth] ?? latest.auth}</dd>
        <dt className="text-fg-muted">密钥</dt>
        <dd>{latest.key_mask ?? "（无）"}</dd>
        <dt className="text-fg-muted">端点</dt>
        <dd className="break-all">{latest.base_url}</dd>
        <dt className="text-fg-muted">代理</dt>
        <dd>{latest.http_proxy ?? "（无）"}</dd>
        <dt className="text-fg-muted">请求头</dt>
        <dd>{headers.length > 0 ? `${headers.join("、")}（值已掩码）` : "（无）"}</dd>
        <dt className="text-fg-muted">模型</dt>
        <dd className="break-all">{latest.models.map((m) => m.id).join("、") || "（无）"}</dd>
      </dl>
      <p>你的修改仍保留，请核对最新内容后选择要使用的版本。</p>
      <div className="flex flex-wrap gap-2">
        <Button type="button" size="sm" onClick={() => onChoose(latest, true)}>
          保留当前编辑
        </Button>
        <Button type="button" size="sm" variant="secondary" onClick={() => onChoose(latest, false)}>
          改用最新内容
        </Button>
      </div>
    </div>
  );
}

function HeaderRows({
  rows,
  error,
  bindFirst,
  onChange,
  onRemove,
  onAdd,
}: {
  rows: readonly HeaderRow[];
  error?: string;
  bindFirst(element: HTMLElement | null): void;
  onChange(index: number, row: HeaderRow): void;
  onRemove(index: number): void;
  onAdd(): void;
}) {
  return (
    <div className="flex flex-col gap-1.5">
      <p className="text-xs font-medium text-fg-muted">额外请求头</p>
      {rows.map((row, index) => (
        <div key={index} className="flex items-center gap-2">
          {row.kind === "saved" ? (
            <>
              <span className="w-40 truncate font-mono text-xs">{row.name}</span>
              <span className="text-xs text-fg-subtle">{row.mask}</span>
              <Select
                ref={index === 0 ? (bindFirst as (el: HTMLSelectElement | null) => void) : undefined}
                aria-label={`请求头 ${row.name} 的处理`}
                className="w-32"
                value={row.action}
                options={[
                  { value: "keep", label: "保留现有值" },
                  { value: "replace", label: "替换为新值" },
                  { value: "remove", label: "移除请求头" },
                ]}
                onChange={(e) => onChange(index, { ...row, action: e.target.value as "keep" | "replace" | "remove" })}
              />
              {row.action === "replace" && (
                <SecretInput aria-label={`请求头 ${row.name} 的新值`} value={row.value} onValueChange={(value) => onChange(index, { ...row, value })} />
              )}
            </>
          ) : (
            <>
              <Input
                ref={index === 0 ? (bindFirst as (el: HTMLInputElement | null) => void) : undefined}
                aria-label="新请求头名称"
                placeholder="新请求头"
                className="w-40"
                value={row.name}
                spellCheck={false}
                onChange={(e) => onChange(index, { ...row, name: e.target.value })}
              />
              <SecretInput aria-label="新请求头的值" value={row.value} onValueChange={(value) => onChange(index, { ...row, value })} />
              <IconButton type="button" size="sm" label="删除此请求头" onClick={() => onRemove(index)}>
                <Trash2 />
              </IconButton>
            </>
          )}
        </div>
      ))}
      {error && (
        <p role="alert" className="text-xs text-danger">
          {error}
        </p>
      )}
      <div>
        <Button type="button" size="sm" variant="ghost" icon={<Plus />} onClick={onAdd}>
          添加请求头
        </Button>
      </div>
    </div>
  );
}

const MODES = [
  { value: "auto", label: "跟随上游自动" },
  { value: "custom", label: "自定义档位" },
  { value: "disabled", label: "关闭推理" },
] as const;

function ModelCapabilities({ model, onChange }: { model: ChannelModel; onChange(patch: Partial<ChannelModel>): void }) {
  const mode = thinkingMode(model);
  const efforts = model.custom_efforts ?? [];
  const setMode = (next: "auto" | "custom" | "disabled") => {
    if (next === "disabled") onChange({ reasoning_disabled: true });
    else if (next === "auto") onChange({ reasoning_disabled: false, custom_efforts: [] });
    else {
      const start = efforts.length > 0 ? efforts : (model.reasoning_efforts?.length ? model.reasoning_efforts : ["medium"]);
      onChange({ reasoning_disabled: false, custom_efforts: start });
    }
  };
  const toggle = (level: string) => {
    const next = efforts.includes(level) ? efforts.filter((e) => e !== level) : [...efforts, level];
    onChange({ custom_efforts: EFFORT_LEVELS.filter((l) => next.includes(l)) });
  };
  return (
    <div className="mt-1 flex flex-col gap-2 rounded-control bg-sunken p-2 text-xs">
      <div role="radiogroup" aria-label={`思考模式：${model.id}`} className="flex flex-wrap gap-1.5">
        {MODES.map((m) => (
          <Button key={m.value} type="button" size="sm" role="radio" aria-checked={mode === m.value} variant={mode === m.value ? "primary" : "secondary"} onClick={() => setMode(m.value)}>
            {m.label}
          </Button>
        ))}
      </div>
      {mode === "custom" && (
        <div role="group" aria-label="档位" className="flex flex-wrap gap-1">
          {EFFORT_LEVELS.map((level) => (
            <button
              key={level}
              type="button"
              aria-pressed={efforts.includes(level)}
              className={cn(
                "rounded-full border px-2 py-0.5",
                efforts.includes(level) ? "border-accent bg-accent-soft text-accent-text" : "border-line text-fg-muted",
              )}
              onClick={() => toggle(level)}
            >
              {level}
            </button>
          ))}
        </div>
      )}
      <Checkbox checked={!!model.fast_offered} onCheckedChange={(checked) => onChange({ fast_offered: checked })} label="支持 Fast 快速档" />
      {(model.reasoning_efforts?.length ?? 0) > 0 && <p className="text-fg-muted">上游返回：{model.reasoning_efforts!.join("、")}</p>}
    </div>
  );
}

