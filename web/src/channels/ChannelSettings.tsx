// The channel part of the "模型与服务商" settings tab: the configuration
// loader's states, the channel list with its editor, checks and deletion,
// each runtime's applied state with the native write dialogs, and the local
// imports (Magpie gateway, other agents' configurations).
import { FlaskConical, Pencil, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ProviderSourceClient } from "../api";

import { browserSignals } from "../live/pageSignals";
import { useServiceTopic } from "../live/useServiceEvents";
import { Badge, Button, Callout, ErrorState, IconButton, LoadingState, Section, Select } from "../ui";
import { useWorkbench } from "../workbench/context";
import { compatibilityProblem, isMagpieChannel, offeredPairs, runtimeName, type Channel, type ChannelModel } from "./channelRules";
import { APPLIED_STATUS, protocolShort, savedAnnouncement } from "./channelTexts";
import { ChannelEditor } from "./ChannelEditor";
import { ChannelCheckDialog } from "./ChannelCheckDialog";
import { DeleteChannelDialog, NativeWriteDialog, ReleaseDialog, type NativeDialogState } from "./NativeWriteDialog";
import { LocalImports } from "./LocalImports";
import { SettingsLoader, failureText, type AppliedState, type LoaderSnapshot } from "./settingsLoader";
import { settingsFailure } from "./WriteNotice";
import { OfflineNote, offlineProps, useOffline } from "./offline";

interface EditorRequest {
  channel: Channel | null;
  runtime?: string | null;
  imported?: ChannelModel[];
}

function useLoader() {
  const { agentConfigClient, onFailure } = useWorkbench();
  const loader = useMemo(
    () =>
      new SettingsLoader({
        source: agentConfigClient,
        onFailure: settingsFailure(onFailure),
        isHidden: () => !browserSignals.isVisible(),
      }),
    [agentConfigClient, onFailure],
  );
  useEffect(() => {
    void loader.start();
    const stopVisibility = browserSignals.onVisibilityChange(() => loader.visibilityChanged());
    return () => {
      stopVisibility();
      loader.dispose();
    };
  }, [loader]);
  const nudge = useCallback(() => loader.nudge(), [loader]);
  useServiceTopic("service", nudge);
  useServiceTopic("agents", nudge);
  useServiceTopic("resync", nudge);
  const snapshot = useSyncExternalStore(loader.subscribe, loader.getSnapshot, loader.getSnapshot);
  return [loader, snapshot] as const;
}

/** Runtimes whose files carry the channel now. */
function usersOf(applied: Record<string, AppliedState>, channelId: string): string[] {
  return Object.entries(applied)
    .filter(([, state]) => state.status === "managed" && state.channel_id === channelId)
    .map(([runtime]) => runtime);
}

export interface ChannelSettingsProps {
  /** Bumped by the settings toolbar's "刷新设置": read the configuration again. */
  refreshRequest?: number;
  /** Bumped by the settings toolbar's "新建渠道": open the editor for a new channel. */
  createRequest?: number;
  /** Set by that press until a section takes it, so a press made before this section mounted still counts. */
  createPending?: { pending: boolean };
}

/** Calls `act` once for each new value of `request`; the value seen at mount is not a request. */
function useRequest(request: number | undefined, act: () => void) {
  const seen = useRef(request);
  useEffect(() => {
    if (request === seen.current) return;
    seen.current = request;
    act();
    // `act` is read as it is when the request arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);
}

export default function ChannelSettings({ refreshRequest, createRequest, createPending }: ChannelSettingsProps = {}) {
  const { agentConfigClient: client, serviceClient, toast } = useWorkbench();
  const [loader, snap] = useLoader();
  const [editor, setEditor] = useState<EditorRequest | null>(null);
  const [checking, setChecking] = useState<Channel | null>(null);
  const [deleting, setDeleting] = useState<Channel | null>(null);
  const [native, setNative] = useState<NativeDialogState | null>(null);
  const [releasing, setReleasing] = useState<string | null>(null);
  const offline = useOffline();
  useRequest(refreshRequest, () => void loader.load());
  useEffect(() => {
    if (!createPending?.pending) return;
    createPending.pending = false;
    setEditor({ channel: null });
  }, [createRequest, createPending]);
  const providerSource = useMemo(
    () => new ProviderSourceClient({ token: serviceClient.token, transport: serviceClient.transport, apiOrigin: serviceClient.apiOrigin }),
    [serviceClient],
  );

  if (!snap.loaded) {
    if (snap.failure) {
      const text = failureText(snap.failure, snap.attempts, false);
      return (
        <Section title="API 渠道">
          {text.retry ? (
            <ErrorState title={text.title} message={text.text} retryLabel="重新读取" onRetry={() => void loader.load()} />
          ) : (
            <Callout tone={snap.failure.code === "agent_config_starting" ? "info" : "warning"} title={text.title}>
              {text.text}
            </Callout>
          )}
        </Section>
      );
    }
    return (
      <Section title="API 渠道">
        <LoadingState label="正在读取渠道配置…" />
      </Section>
    );
  }

  const afterSave = (saved: Channel) => {
    const users = usersOf(snap.applied, saved.id);
    loader.acceptChannel(saved);
    void loader.refreshChannels();
    const runtime = editor?.runtime ?? null;
    toast({ message: savedAnnouncement(saved.name, users, runtime), tone: "success", durationMs: 6000 });
    if (runtime) {
      setEditor(null);
      const state = snap.applied[runtime];
      const problem = compatibilityProblem(runtime, saved);
      if (problem) toast({ message: problem, tone: "warning" });
      else if (state) setNative({ action: "apply", runtime, applied: state, channel: saved, model: saved.default_model });
    }
  };

  return (
    <>
      <LoaderNotices snap={snap} onReload={() => void loader.load()} />
      <Section
        title="API 渠道"
        description="本机 Magpie 网关、API 提供方、端点、密钥与模型"
      >
        <div data-setting-id="channels" className="flex flex-col gap-3">
          <OfflineNote />
          <LocalImports
            providerSource={providerSource}
            channels={snap.channels}
            onImported={(channel) => {
              loader.acceptChannel(channel);
              void loader.refreshChannels();
            }}
            onDraft={(draft) => setEditor({ runtime: null, ...draft })}
          />
          {snap.channels.length === 0 ? (
            <p className="text-[13px] text-fg-muted">还没有渠道。新建一个渠道，或从上方导入本机配置。</p>
          ) : (
            <ul aria-label="渠道列表" className="flex flex-col gap-2">
              {snap.channels.map((channel) => (
                <ChannelRow
                  key={channel.id}
                  channel={channel}
                  users={usersOf(snap.applied, channel.id)}
                  offline={offline}
                  onEdit={() => setEditor({ channel })}
                  onCheck={() => setChecking(channel)}
                  onDelete={() => setDeleting(channel)}
                />
              ))}
            </ul>
          )}
        </div>
      </Section>

      <Section title="Agent 配置" description="把渠道写入 Agent 自己的配置文件；Tess 记录原值，可随时恢复。">
        <ul aria-label="Agent 配置" className="flex flex-col gap-2">
          {snap.runtimes.map((runtime) => (
            <RuntimeRow
              key={runtime}
              runtime={runtime}
              applied={snap.applied[runtime]}
              channels={snap.channels}
              offline={offline}
              onApply={(channel, model) => {
                const state = snap.applied[runtime];
                if (state) setNative({ action: "apply", runtime, applied: state, channel, model });
              }}
              onNewChannel={() => setEditor({ channel: null, runtime })}
              onNative={(action) => {
                const state = snap.applied[runtime];
                if (state) setNative({ action, runtime, applied: state, channel: null, model: null });
              }}
              onRelease={() => setReleasing(runtime)}
            />
          ))}
        </ul>
      </Section>

      <ChannelEditor
        open={editor !== null}
        client={client}
        presets={snap.presets}
        channel={editor?.channel ?? null}
        importedModels={editor?.imported}
        runtime={editor?.runtime ?? null}
        users={editor?.channel ? usersOf(snap.applied, editor.channel.id) : []}
        localSources={snap.runtimes}
        onClose={() => setEditor(null)}
        onSaved={afterSave}
      />
      {checking && (
        <ChannelCheckDialog
          client={client}
          channel={snap.channels.find((c) => c.id === checking.id) ?? checking}
          runtimes={snap.runtimes}
          onClose={() => setChecking(null)}
          onImportModels={(models) => {
            const channel = snap.channels.find((c) => c.id === checking.id) ?? checking;
            setChecking(null);
            setEditor({ channel, imported: models });
          }}
        />
      )}
      {deleting && (
        <DeleteChannelDialog
          client={client}
          channel={deleting}
          users={usersOf(snap.applied, deleting.id)}
          onClose={() => setDeleting(null)}
          onDeleted={() => {
            loader.dropChannel(deleting.id);
            toast({ message: `渠道“${deleting.name}”已删除；本机 Agent 配置未改变。`, tone: "success" });
            setDeleting(null);
            void loader.refreshChannels();
          }}
        />
      )}
      {native && (
        <NativeWriteDialog
          client={client}
          state={native}
          onClose={() => setNative(null)}
          onReload={async () => {
            const [, channels] = await Promise.all([loader.refreshApplied(native.runtime), loader.refreshChannels()]);
            const applied = loader.getSnapshot().applied[native.runtime];
            const channel = native.channel ? (channels ?? []).find((c) => c.id === native.channel!.id) ?? null : null;
            return applied ? { ...native, applied, channel: native.channel ? channel : null } : null;
          }}
          onWritten={() => void loader.refreshApplied(native.runtime)}
          onRelease={() => {
            setNative(null);
            setReleasing(native.runtime);
          }}
        />
      )}
      {releasing && snap.applied[releasing] && (
        <ReleaseDialog
          client={client}
          runtime={releasing}
          applied={snap.applied[releasing]}
          onClose={() => setReleasing(null)}
          onReleased={() => {
            void loader.refreshApplied(releasing);
          }}
        />
      )}
    </>
  );
}

function LoaderNotices({ snap, onReload }: { snap: LoaderSnapshot; onReload(): void }) {
  const parts = Object.entries(snap.partErrors);
  return (
    <>
      {snap.failure && (
        <Callout
          tone={snap.failure.code === "agent_config_starting" ? "info" : "warning"}
          title={failureText(snap.failure, snap.attempts, true).title}
          actions={
            failureText(snap.failure, snap.attempts, true).retry ? (
              <Button size="sm" onClick={onReload}>
                重新读取
              </Button>
            ) : undefined
          }
        >
          {failureText(snap.failure, snap.attempts, true).text}
        </Callout>
      )}
      {parts.length > 0 && (
        <Callout
          tone="warning"
          title="部分配置尚未刷新"
          actions={
            <Button size="sm" onClick={onReload}>
              重新读取配置
            </Button>
          }
        >
          <p>已保存的结果保留；未刷新的设置沿用上次记录。</p>
          <ul className="mt-1 list-disc pl-5">
            {parts.map(([part, error]) => (
              <li key={part}>
                {part === "channels" ? "渠道列表" : runtimeName(part)}：{error.message}
              </li>
            ))}
          </ul>
        </Callout>
      )}
    </>
  );
}

function ChannelRow({
  channel,
  users,
  offline,
  onEdit,
  onCheck,
  onDelete,
}: {
  channel: Channel;
  users: string[];
  offline: boolean;
  onEdit(): void;
  onCheck(): void;
  onDelete(): void;
}) {
  return (
    <li className="flex flex-wrap items-center gap-x-3 gap-y-1 rounded-card border border-line bg-raised px-3 py-2">
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-medium">{channel.name}</span>
          {isMagpieChannel(channel) && <Badge tone="info">Magpie</Badge>}
          <Badge>{protocolShort(channel.protocol)}</Badge>
          <span className="text-xs text-fg-muted">{channel.provider_label}</span>
          {users.map((runtime) => (
            <Badge key={runtime} tone="accent">
              {runtimeName(runtime)}
            </Badge>
          ))}
        </div>
        <p className="truncate text-xs text-fg-muted">
          {channel.base_url} · {channel.key_mask ? `密钥 ${channel.key_mask}` : "未保存密钥"} · {channel.models.length} 个模型
          {channel.default_model ? ` · 默认 ${channel.default_model}` : ""}
        </p>
      </div>
      <div className="flex gap-1">
        <IconButton label={`编辑渠道：${channel.name}`} onClick={onEdit}>
          <Pencil />
        </IconButton>
        <IconButton label={`测试渠道：${channel.name}`} disabled={offline} {...offlineProps(offline)} onClick={onCheck}>
          <FlaskConical />
        </IconButton>
        <IconButton label={`删除渠道：${channel.name}`} disabled={offline} {...offlineProps(offline)} onClick={onDelete}>
          <Trash2 />
        </IconButton>
      </div>
    </li>
  );
}

function RuntimeRow({
  runtime,
  applied,
  channels,
  offline,
  onApply,
  onNewChannel,
  onNative,
  onRelease,
}: {
  runtime: string;
  applied: AppliedState | undefined;
  channels: Channel[];
  offline: boolean;
  onApply(channel: Channel, model: string): void;
  onNewChannel(): void;
  onNative(action: "restore" | "rollback"): void;
  onRelease(): void;
}) {
  const pairs = useMemo(() => offeredPairs(runtime, channels), [runtime, channels]);
  const [choice, setChoice] = useState("");
  const status = applied ? APPLIED_STATUS[applied.status] : undefined;
  const current = applied?.channel_id ? channels.find((c) => c.id === applied.channel_id) : undefined;
  const selected = pairs.find((p) => `${p.channel.id}\n${p.model}` === choice) ?? pairs[0];
  const blocked = channels.length > 0 && pairs.length === 0 ? compatibilityProblem(runtime, channels[0]) : null;
  return (
    <li className="flex flex-col gap-1.5 rounded-card border border-line bg-raised px-3 py-2">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-medium">{runtimeName(runtime)}</span>
        {status && <Badge tone={applied?.status === "managed" ? "accent" : "neutral"}>{status.label}</Badge>}
        {applied?.pending && <Badge tone="warning">写入中断</Badge>}
        {applied?.target_path && <span className="truncate font-mono text-xs text-fg-subtle">{applied.target_path}</span>}
      </div>
      {status && <p className="text-xs text-fg-muted">{status.detail}</p>}
      {applied && (
        <p className="text-xs">
          当前：{applied.status === "managed" && current ? `${status?.current ?? ""} · ${current.name}` : (status?.current ?? applied.status)}
        </p>
      )}
      {!applied && <p className="text-xs text-fg-subtle">正在读取…</p>}
      {applied && (
        <div className="flex flex-wrap items-center gap-2">
          {pairs.length > 0 ? (
            <>
              <Select
                aria-label={`${runtimeName(runtime)} 使用的渠道与模型`}
                className="w-auto max-w-sm"
                value={selected ? `${selected.channel.id}\n${selected.model}` : ""}
                options={pairs.map((p) => ({ value: `${p.channel.id}\n${p.model}`, label: `${p.channel.name} · ${p.model}` }))}
                onChange={(e) => setChoice(e.target.value)}
              />
              <Button size="sm" variant="primary" disabled={!selected || offline} {...offlineProps(offline)} onClick={() => selected && onApply(selected.channel, selected.model)}>
                应用…
              </Button>
            </>
          ) : (
            <span className="text-xs text-fg-muted">{blocked ?? "还没有可用于此 Agent 的渠道。"}</span>
          )}
          <Button size="sm" variant="ghost" onClick={onNewChannel}>
            新建渠道…
          </Button>
          {applied.status === "managed" && (
            <>
              <Button size="sm" variant="secondary" disabled={offline} {...offlineProps(offline)} onClick={() => onNative("restore")}>
                恢复原配置…
              </Button>
              <Button size="sm" variant="ghost" disabled={offline} {...offlineProps(offline)} onClick={onRelease}>
                停止管理…
              </Button>
            </>
          )}
          {applied.pending && (
            <Button size="sm" variant="secondary" disabled={offline} {...offlineProps(offline)} onClick={() => onNative("rollback")}>
              撤销中断写入…
            </Button>
          )}
        </div>
      )}
    </li>
  );
}


