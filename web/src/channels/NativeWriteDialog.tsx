// The native write dialogs (apply, restore, rollback) with their preview,
// the release confirmation and the channel deletion; every write goes
// through the dialog's write controller and is safe to retry.
import { useCallback, useEffect, useRef, useState } from "react";
import type { AgentConfigClient } from "../api";
import { newCommandId } from "../api/commandId";
import { toApiError, type ApiError } from "../api/errors";
import { Badge, Button, Callout, Dialog } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { runtimeName, type Channel } from "./channelRules";
import {
  CHANGE_LABELS,
  CODEX_RESTORE_WARNING,
  EFFECT_LABELS,
  NATIVE_CONFIRM,
  NATIVE_GUARANTEE,
  STALE_PREVIEW_CODES,
  changeCounts,
  changedLine,
  deleteErrorText,
  deleteRefusal,
  instanceLine,
  nativeSuccessTitle,
  nativeTitle,
  previewErrorText,
  previewValueText,
  type NativeAction,
  type PreviewValue,
  type WriteReceipt,
} from "./channelTexts";
import type { AppliedState } from "./settingsLoader";
import { WriteNotice, settingsFailure, useWriteController } from "./WriteNotice";
import type { OperationRecord } from "./writeController";
import { OfflineNote, offlineProps, useOffline } from "./offline";

export interface NativeDialogState {
  action: NativeAction;
  runtime: string;
  applied: AppliedState;
  channel: Channel | null;
  model: string | null;
}

interface NativePreview {
  expected_version: string;
  preview_id: string;
  target_path: string;
  additional_paths?: string[];
  changes: Array<{ path: string; change: string; before?: PreviewValue; after?: PreviewValue }>;
  warnings?: string[];
}

const acceptNative = (commandId: string) => (record: OperationRecord) =>
  record.kind === "native_write" && record.receipt?.command_id === commandId ? (record.receipt as unknown as WriteReceipt) : null;

export interface NativeWriteDialogProps {
  client: AgentConfigClient;
  state: NativeDialogState;
  onClose(): void;
  /** Re-reads the applied state and the channels; answers the refreshed dialog state. */
  onReload(): Promise<NativeDialogState | null>;
  onWritten(): void;
  onRelease(): void;
}

export function NativeWriteDialog({ client, state: initial, onClose, onReload, onWritten, onRelease }: NativeWriteDialogProps) {
  const { onFailure } = useWorkbench();
  const [state, setState] = useState(initial);
  const [preview, setPreview] = useState<NativePreview | null>(null);
  const [previewError, setPreviewError] = useState<ApiError | null>(null);
  const [loading, setLoading] = useState(false);
  const [stale, setStale] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const [receipt, setReceipt] = useState<WriteReceipt | null>(null);
  const [controller, write] = useWriteController<WriteReceipt>(client);
  const requests = useRef(0);
  const { action, runtime } = state;
  const name = runtimeName(runtime);

  useTrackWork("渠道写入窗口", "dialog", true);

  const load = useCallback(
    async (current: NativeDialogState) => {
      const mine = ++requests.current;
      setLoading(true);
      setPreviewError(null);
      setStale(false);
      setPreview(null);
      const body =
        current.action === "apply"
          ? {
              action: "apply",
              expected_version: current.applied.version,
              channel_id: current.channel?.id ?? null,
              channel_version: current.channel?.version ?? null,
              model: current.model ?? null,
            }
          : { action: current.action, expected_version: current.applied.version };
      try {
        const reply = (await client.preview(current.runtime, body)) as unknown as NativePreview;
        if (mine === requests.current) setPreview(reply);
      } catch (thrown) {
        const error = toApiError(thrown);
        settingsFailure(onFailure)(error);
        if (mine !== requests.current) return;
        setPreviewError(error);
        if (STALE_PREVIEW_CODES.has(error.code)) setStale(true);
      } finally {
        if (mine === requests.current) setLoading(false);
      }
    },
    [client, onFailure],
  );

  useEffect(() => {
    void load(initial);
    // The first preview only; later ones are asked for by the user.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The parent hands a new callback on every render; only a new refusal may call it.
  const written = useRef(onWritten);
  useEffect(() => {
    written.current = onWritten;
  }, [onWritten]);

  // A refused write decides what comes next, once per refusal.
  useEffect(() => {
    const error = write.error;
    if (!error || write.uncertain) return;
    if (STALE_PREVIEW_CODES.has(error.code)) setStale(true);
    if (error.code === "native_pending") setBlocked(true);
    if (error.code === "native_pending" || error.code === "native_aborted") written.current();
  }, [write.error, write.uncertain]);

  const reloadAndPreview = async () => {
    controller.clear();
    const next = await onReload();
    if (!next) {
      setPreviewError(toApiError(null));
      return;
    }
    setState(next);
    await load(next);
  };

  const confirm = () => {
    if (!preview) return;
    const commandId = newCommandId("command");
    const body = { command_id: commandId, expected_version: preview.expected_version, preview_id: preview.preview_id, confirm_native_write: true };
    const send = () =>
      (action === "apply" ? client.apply(runtime, body) : action === "restore" ? client.restore(runtime, body) : client.rollback(runtime, body)) as Promise<WriteReceipt>;
    controller.run(commandId, send, acceptNative(commandId), (done) => {
      setReceipt(done);
      onWritten();
    });
  };

  const locked = write.locked;
  const offline = useOffline();
  // A refusal counts from the render that shows it, not only once the effect above has run.
  const refused = write.error && !write.uncertain ? write.error.code : null;
  const isStale = stale || (refused !== null && STALE_PREVIEW_CODES.has(refused));
  const isBlocked = blocked || refused === "native_pending";
  const drift = previewError?.code === "config_drift" || write.error?.code === "config_drift";
  const changes = preview?.changes ?? [];

  const footer = receipt ? (
    <Button variant="primary" onClick={onClose}>
      完成
    </Button>
  ) : (
    <>
      <Button variant="secondary" disabled={locked} onClick={onClose}>
        取消
      </Button>
      <Button
        variant={action === "apply" ? "primary" : "danger"}
        busy={write.busy}
        disabled={!preview || isStale || isBlocked || locked || drift || offline}
        {...offlineProps(offline)}
        onClick={confirm}
      >
        {NATIVE_CONFIRM[action]}
      </Button>
    </>
  );

  return (
    <Dialog open size="lg" onClose={() => !locked && onClose()} dismissable={!locked} title={nativeTitle(action, runtime)} footer={footer}>
      {receipt ? (
        <NativeSuccess action={action} runtime={runtime} channelName={state.channel?.name ?? ""} receipt={receipt} target={preview?.target_path} />
      ) : (
        <div className="flex flex-col gap-3">
          <OfflineNote />
          {loading && <p role="status">正在生成预览…</p>}
          {drift ? (
            <Callout
              tone="warning"
              title="本机配置已在 Tess 外修改"
              actions={
                <div className="flex gap-2">
                  <Button
                    size="sm"
                    disabled={locked || loading}
                    onClick={() => {
                      // The refused write is over; the new preview decides again.
                      controller.clear();
                      void load(state);
                    }}
                  >
                    重新预览
                  </Button>
                  <Button size="sm" variant="ghost" onClick={onRelease}>
                    停止管理…
                  </Button>
                </div>
              }
            >
              这些字段未被覆盖；请在外部改回后重新预览，或停止管理。
            </Callout>
          ) : isStale ? (
            <Callout
              tone="warning"
              title="预览已失效，请重新载入并预览。"
              actions={
                <Button size="sm" onClick={() => void reloadAndPreview()}>
                  重新载入并预览
                </Button>
              }
            />
          ) : (
            previewError && (
              <Callout
                tone="danger"
                title={previewErrorText(previewError)}
                actions={
                  <Button size="sm" onClick={() => void load(state)}>
                    重试
                  </Button>
                }
              />
            )
          )}
          {preview && (
            <>
              <div>
                <p className="text-xs font-medium text-fg-muted">写入文件</p>
                <ul className="font-mono text-xs">
                  {[preview.target_path, ...(preview.additional_paths ?? [])].map((path) => (
                    <li key={path}>{path}</li>
                  ))}
                </ul>
              </div>
              {changes.length > 0 ? (
                <div>
                  <p className="text-xs font-medium text-fg-muted">{changeCounts(changes)}</p>
                  <ul className="mt-1 flex flex-col gap-1">
                    {changes.map((change) => (
                      <li key={change.path} className="rounded-control bg-sunken px-2 py-1 text-xs">
                        <div className="flex items-center gap-2">
                          <Badge tone={change.change === "remove" ? "danger" : change.change === "add" ? "success" : "info"}>
                            {CHANGE_LABELS[change.change] ?? change.change}
                          </Badge>
                          <span className="font-mono">{change.path}</span>
                        </div>
                        <p className="break-all text-fg-muted">
                          {previewValueText(change.before)} → {previewValueText(change.after)}
                        </p>
                      </li>
                    ))}
                  </ul>
                </div>
              ) : (
                <p>本机文件已与预期一致，没有字段需要修改。</p>
              )}
              <p className="text-xs">{NATIVE_GUARANTEE[action]}</p>
              {runtime === "codex" && action !== "apply" && <p className="text-xs text-warning">{CODEX_RESTORE_WARNING}</p>}
              {(preview.warnings ?? []).map((warning) => (
                <p key={warning} className="text-xs text-warning">
                  {warning}
                </p>
              ))}
            </>
          )}
          {!drift && (
            <WriteNotice
              controller={controller}
              state={write}
              summary={write.error && (write.error.code === "native_pending" || write.error.code === "native_aborted") ? write.error.message : undefined}
            />
          )}
          {isBlocked && <p className="text-xs">写入中断后需在 {name} 配置中预览撤销。</p>}
        </div>
      )}
    </Dialog>
  );
}

function NativeSuccess({
  action,
  runtime,
  channelName,
  receipt,
  target,
}: {
  action: NativeAction;
  runtime: string;
  channelName: string;
  receipt: WriteReceipt;
  target?: string;
}) {
  const restart = receipt.restart;
  const affected = restart?.affected ?? [];
  const needsRestart = affected.some((item) => item.effect === "restart_required");
  return (
    <div role="status" className="flex flex-col gap-2">
      <p className="font-medium">{nativeSuccessTitle(action, channelName)}</p>
      {target && <p className="font-mono text-xs">{target}</p>}
      <p>{changedLine(receipt)}</p>
      {action === "apply" && <p className="text-xs text-fg-muted">可在“配置详情与恢复”中随时切回原生账号。</p>}
      {restart ? (
        <Callout tone={needsRestart ? "warning" : "info"} title={needsRestart ? "相关实例需要重启" : "Tess 实例"}>
          {affected.length > 0 ? (
            <ul className="flex flex-col gap-0.5">
              {affected.map((item, i) => (
                <li key={i}>
                  {instanceLine(item)} · {EFFECT_LABELS[item.effect ?? "next_start"] ?? EFFECT_LABELS.next_start}
                </li>
              ))}
            </ul>
          ) : (
            <p>已打开的项目中没有直接读取此配置的 {runtimeName(runtime)} 实例。</p>
          )}
          {needsRestart && <p className="mt-1">需要重启的实例会在对话中提示“配置待重启”，本页不会重启进程。</p>}
          {(restart.unaffected ?? []).length > 0 && (
            <p className="mt-1">未确认读取此次配置：{restart.unaffected!.map(instanceLine).join("；")}</p>
          )}
          {(restart.unavailable_projects ?? []).length > 0 && (
            <p className="mt-1">
              未能通知：{restart.unavailable_projects!.map((p) => [p.project_name, p.conversation_name].filter(Boolean).join(" · ")).join("；")}。请在相应对话中核对相关实例。
            </p>
          )}
          {restart.terminal_hint && <p className="mt-1">{restart.terminal_hint}</p>}
        </Callout>
      ) : (
        <Callout tone="info">
          <p>读取此配置的运行中实例会在对话中提示“配置待重启”，本页不会重启进程。</p>
          <p className="mt-1">本机配置也影响普通终端；请自行结束并重新打开相应 Agent。已运行进程是否重读配置尚待验证。</p>
        </Callout>
      )}
    </div>
  );
}

export function ReleaseDialog({
  client,
  runtime,
  applied,
  onClose,
  onReleased,
}: {
  client: AgentConfigClient;
  runtime: string;
  applied: AppliedState;
  onClose(): void;
  onReleased(): void;
}) {
  const { toast } = useWorkbench();
  const [controller, write] = useWriteController<WriteReceipt>(client);
  const name = runtimeName(runtime);
  const offline = useOffline();
  useTrackWork("停止管理确认", "dialog", true);
  const confirm = () => {
    const commandId = newCommandId("command");
    const body = { command_id: commandId, expected_version: applied.version, confirm_release: true };
    controller.run(commandId, () => client.release(runtime, body) as Promise<WriteReceipt>, acceptNative(commandId), () => {
      toast({ message: `已停止由 Tess 管理 ${name} 的渠道字段。`, tone: "success" });
      onReleased();
      onClose();
    });
  };
  return (
    <Dialog
      open
      role="alertdialog"
      onClose={() => !write.locked && onClose()}
      dismissable={!write.locked}
      title={`停止由 Tess 管理 ${name} 的渠道字段`}
      footer={
        <>
          <Button variant="secondary" disabled={write.locked} onClick={onClose}>
            取消
          </Button>
          <Button variant="danger" busy={write.busy} disabled={write.locked || offline} {...offlineProps(offline)} onClick={confirm}>
            确认停止管理
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2">
        <OfflineNote />
        <p>停止管理不会读取或修改本机配置文件，文件保持当前内容。</p>
        <p>之后不能再用“恢复原配置”还原这些字段；原值备份仍保留在私有目录。</p>
        <WriteNotice controller={controller} state={write} summary="停止管理失败，请重试。" />
      </div>
    </Dialog>
  );
}

export function DeleteChannelDialog({
  client,
  channel,
  users,
  onClose,
  onDeleted,
}: {
  client: AgentConfigClient;
  channel: Channel;
  users: readonly string[];
  onClose(): void;
  onDeleted(): void;
}) {
  const [controller, write] = useWriteController<unknown>(client);
  const refusal = deleteRefusal(users);
  const offline = useOffline();
  useTrackWork("删除渠道确认", "dialog", true);
  const confirm = () => {
    const commandId = newCommandId("command");
    const body = { command_id: commandId, expected_version: channel.version };
    controller.run(
      commandId,
      () => client.deleteChannel(channel.id, body),
      (record) => (record.kind === "channel_delete" && record.receipt?.command_id === commandId ? record.receipt : null),
      () => onDeleted(),
    );
  };
  return (
    <Dialog
      open
      role="alertdialog"
      onClose={() => !write.locked && onClose()}
      dismissable={!write.locked}
      title={`删除渠道 · ${channel.name}`}
      footer={
        <>
          <Button variant="secondary" disabled={write.locked} onClick={onClose}>
            {refusal ? "关闭" : "取消"}
          </Button>
          {!refusal && (
            <Button variant="danger" busy={write.busy} disabled={write.locked || offline} {...offlineProps(offline)} onClick={confirm}>
              删除渠道
            </Button>
          )}
        </>
      }
    >
      <div className="flex flex-col gap-2">
        {!refusal && <OfflineNote />}
        <p>{refusal ?? "渠道和保存的密钥删除后无法恢复；Agent 本机配置和原值备份会保留。"}</p>
        <WriteNotice controller={controller} state={write} summary={write.error ? deleteErrorText(write.error) : undefined} />
      </div>
    </Dialog>
  );
}
