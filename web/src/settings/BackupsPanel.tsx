// Local backups (only after a preview and a confirmation; a restore is shown,
// never performed) and the service's storage places.
import { useCallback, useEffect, useRef, useState } from "react";
import { toApiError } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { Badge, Button, Callout, Checkbox, Panel, Section } from "../ui";
import { useWorkbench } from "../workbench/context";
import {
  LAST_RESTORE,
  STORAGE_KINDS,
  STORAGE_STATUS,
  backupTime,
  binarySize,
  configSummary,
  createdBackup,
  fileOperationText,
  orderPlaces,
  outcomeLabel,
  selectionLabel,
  terminalStep,
  type BackupItem,
  type ConfigSummary,
  type RestoreFile,
  type Selection,
  type StoragePlace,
} from "./backups";

type Json = Record<string, unknown>;

function CommandBox({ command }: { command: string }) {
  const { toast } = useWorkbench();
  return (
    <div className="flex gap-2">
      <textarea
        readOnly
        aria-label="命令"
        rows={2}
        value={command}
        onFocus={(e) => e.currentTarget.select()}
        className="min-w-0 flex-1 resize-none rounded-control border border-line bg-sunken px-2 py-1 font-mono text-xs text-fg"
      />
      <Button
        size="sm"
        variant="secondary"
        onClick={() =>
          navigator.clipboard.writeText(command).then(
            () => toast({ message: "已复制命令", tone: "success" }),
            () => toast({ message: "请在下方选中完整命令复制。", tone: "warning" }),
          )
        }
      >
        复制
      </Button>
    </div>
  );
}

function ConfigSummaryView({ summary }: { summary: ConfigSummary | null | undefined }) {
  const { navigation } = useWorkbench();
  if (!summary) return null;
  const view = configSummary(summary);
  return (
    <div className="flex flex-col gap-1 text-xs">
      <p className="text-fg">{view.headline}</p>
      {view.needsUser.length > 0 && (
        <>
          <p className="text-fg-muted">按清单补充缺值，并核对原冻结版本。</p>
          <ul className="flex flex-col gap-0.5">
            {view.needsUser.map((item) => (
              <li key={`${item.kind}:${item.id}`}>
                {`${item.name ?? item.id} · ${outcomeLabel(item.outcome)}${item.required_fields?.length ? ` · ${item.required_fields.join("、")}` : ""} · ${item.id}`}
              </li>
            ))}
          </ul>
          <div className="flex gap-2">
            {view.channelFix && (
              <Button size="sm" variant="secondary" onClick={() => navigation.openSettings({ section: "channels" })}>
                补充渠道
              </Button>
            )}
            {view.resourceFix && (
              <Button size="sm" variant="secondary" onClick={() => navigation.openResources()}>
                核对资源
              </Button>
            )}
          </div>
        </>
      )}
      {view.bindingLost && <p className="text-warning">本机连接证明已丢失，未合并敏感值。</p>}
    </div>
  );
}

export function BackupsPanel() {
  const { serviceClient, connected, onFailure, toast } = useWorkbench();
  const backups = serviceClient.localBackups();
  const [list, setList] = useState<Json | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [selection, setSelection] = useState<Selection>({ configuration: true, tess_state: true });
  const [preview, setPreview] = useState<Json | null>(null);
  const [restore, setRestore] = useState<Json | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Only a lost connection or refused key concerns the workbench; every other
  // failure of a backup is told in this panel.
  const { controller, state } = useSubmission((failure) => {
    if ([0, 401, 403].includes(failure.status)) onFailure(failure);
  });

  // The preview whose create is in flight or unsettled: every read of the list
  // that holds its backup settles it.
  const pending = useRef<string | null>(null);

  const report = useCallback(
    (failure: unknown) => {
      const api = toApiError(failure);
      if ([0, 401, 403].includes(api.status)) onFailure(failure);
      return api.message;
    },
    [onFailure],
  );

  const readList = useCallback(async () => {
    try {
      const reply = (await serviceClient.localBackups().list()) as Json;
      setList(reply);
      setListError(null);
      if (reply.configuration_available === false) setSelection((s) => ({ ...s, configuration: false }));
      const found = pending.current ? createdBackup((Array.isArray(reply.items) ? reply.items : []) as BackupItem[], pending.current) : undefined;
      if (found) controller.confirmResult({ selection: found.selection, file_count: found.file_count, bytes: found.bytes });
      return reply;
    } catch (failure) {
      report(failure);
      setListError("无法读取备份。");
      return null;
    }
  }, [serviceClient, report, controller]);

  useEffect(() => {
    if (connected) void readList();
  }, [connected, readList]);

  const items = (Array.isArray(list?.items) ? list.items : []) as BackupItem[];
  const configurationAvailable = list?.configuration_available !== false;

  const choose = (patch: Partial<Selection>) => {
    setSelection((s) => ({ ...s, ...patch }));
    setPreview(null);
    controller.clear();
  };

  const readPreview = async () => {
    setError(null);
    try {
      setPreview((await backups.preview({ ...selection })) as Json);
    } catch (failure) {
      setError(report(failure));
    }
  };

  const create = () => {
    if (!preview) return;
    const previewId = String(preview.preview_id);
    pending.current = previewId;
    void controller.execute(
      () => backups.create(previewId),
      (reply) => {
        pending.current = null;
        const created = (reply ?? {}) as Json;
        toast({
          message: `已保存${selectionLabel(created.selection as Selection)}备份 · ${Number(created.file_count ?? 0)} 个文件 · ${binarySize(Number(created.bytes ?? 0))}`,
          tone: "success",
        });
        setPreview(null);
        void readList();
      },
    );
  };

  /** An uncertain create is confirmed by finding its backup in the list, never sent twice. */
  const verify = () => void readList();

  useEffect(() => {
    if (state.uncertain) verify();
    // Reads the list once when a create becomes uncertain.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.uncertain]);

  const readRestore = async (backupId: string) => {
    setError(null);
    try {
      setRestore((await backups.restorePreview(backupId)) as Json);
    } catch (failure) {
      setError(report(failure));
    }
  };

  const last = list?.last_restore as Json | null | undefined;
  const restoreFiles = (Array.isArray(restore?.files) ? restore.files : []) as RestoreFile[];
  const restoreSelection = restore?.selection as Selection | undefined;

  return (
    <Section title="备份与恢复" description="备份配置与 Tess 状态，预览恢复内容。">
      <div data-setting-id="backups" className="flex flex-col gap-3 text-sm">
        {!connected && <Callout tone="info">恢复连接后可读取备份或创建新备份。</Callout>}
        {listError && <Callout tone="danger">{listError}</Callout>}
        {!configurationAvailable && <Callout tone="warning">配置尚未载入，只能备份 Tess 状态。</Callout>}
        <div role="group" aria-label="备份范围" className="flex flex-col gap-2">
          <label className="flex items-start gap-2">
            <Checkbox checked={selection.configuration} disabled={!configurationAvailable || state.locked} onCheckedChange={(v) => choose({ configuration: v })} />
            <span>
              配置<span className="ml-2 text-xs text-fg-muted">渠道、资源、Skills、模板与并发设置</span>
            </span>
          </label>
          <label className="flex items-start gap-2">
            <Checkbox checked={selection.tess_state} disabled={state.locked} onCheckedChange={(v) => choose({ tess_state: v })} />
            <span>
              Tess 状态<span className="ml-2 text-xs text-fg-muted">计划、任务、消息、登记会话、资料版本与草稿</span>
            </span>
          </label>
        </div>
        <div>
          <Button variant="secondary" disabled={!connected || (!selection.configuration && !selection.tess_state) || state.locked} onClick={() => void readPreview()}>
            预览备份范围
          </Button>
        </div>
        {preview && (
          <Panel className="flex flex-col gap-2 p-3">
            <p className="font-medium text-fg">{`确认保存${selectionLabel(preview.selection as Selection)}`}</p>
            <p className="text-xs text-fg-muted">
              {`${(preview.projects as unknown[] | undefined)?.length ?? 0} 个登记项目 · ${Number(preview.file_count ?? 0)} 个候选文件 · 当前主文件约 ${binarySize(Number(preview.estimated_source_bytes ?? 0))}`}
            </p>
            <details className="text-xs">
              <summary className="cursor-pointer text-fg-muted">查看项目与数据库格式</summary>
              <ul className="mt-1 flex flex-col gap-0.5">
                {((preview.projects as Array<{ project_id: string; name: string; workspace: string }> | undefined) ?? []).map((p) => (
                  <li key={p.project_id}>{`${p.name} · ${p.workspace}`}</li>
                ))}
                {Object.entries((preview.schemas as Record<string, { schema?: number } | null> | undefined) ?? {}).map(([path, schema]) => (
                  <li key={path} className="font-mono">{`${path} · ${schema ? `schema ${schema.schema}` : "原文件不存在"}`}</li>
                ))}
              </ul>
            </details>
            <div className="flex gap-2">
              <Button variant="primary" busy={state.busy} disabled={state.locked} onClick={create}>
                确认保存备份
              </Button>
              {state.uncertain && (
                <Button variant="secondary" onClick={verify}>
                  核对已保存备份
                </Button>
              )}
            </div>
            <SubmissionNotice controller={controller} state={state} disconnected={!connected} retryNote="输入已保留。恢复连接后重试原请求，会再次发送同一份备份预览。" />
          </Panel>
        )}
        {error && <p className="text-danger">{error}</p>}
        {items.length > 0 && (
          <ul className="flex flex-col gap-2" aria-label="已保存的备份">
            {items.map((item) => (
              <li key={item.backup_id}>
                <Panel className="flex flex-col gap-1 p-3">
                  <div className="flex items-center gap-2">
                    <span className="font-medium text-fg">{selectionLabel(item.selection)}</span>
                    <span className="text-xs text-fg-subtle">{item.created_at_ms ? backupTime(item.created_at_ms) : ""}</span>
                    <span className="flex-1" />
                    <Button size="sm" variant="secondary" onClick={() => void readRestore(item.backup_id)}>
                      预览恢复
                    </Button>
                  </div>
                  <p className="text-xs text-fg-muted">{`${Number(item.file_count ?? 0)} 个文件 · ${binarySize(Number(item.bytes ?? 0))} · v${String(item.product_version ?? "?").replace(/^v/i, "")}`}</p>
                  {Number(item.excluded_sensitive_files ?? 0) > 0 && <p className="text-xs text-fg-muted">{`${item.excluded_sensitive_files} 份含凭据资料未复制，原版本信息保留`}</p>}
                  {item.manifest_path && <p className="font-mono text-xs text-fg-subtle">{item.manifest_path}</p>}
                </Panel>
              </li>
            ))}
          </ul>
        )}
        {restore && (
          <Panel className="flex flex-col gap-2 p-3" aria-label="恢复预览">
            <p className="font-medium text-fg">{`恢复${selectionLabel(restoreSelection)}`}</p>
            <p className="text-xs text-fg-muted">{restoreSelection?.tess_state ? "恢复后工作保持暂停；原输入送达和未知副作用记录保留。" : "只恢复配置，Tess 工作状态保持。"}</p>
            <ConfigSummaryView summary={restore.configuration as ConfigSummary | undefined} />
            {Number(restore.excluded_sensitive_files ?? 0) > 0 && <p className="text-xs text-fg-muted">{`${restore.excluded_sensitive_files} 份含凭据资料没有进入备份，恢复会保留本机现存内容。`}</p>}
            <details className="text-xs">
              <summary className="cursor-pointer text-fg-muted">{`查看 ${restoreFiles.length} 个恢复目标`}</summary>
              <ul className="mt-1 flex flex-col gap-0.5">
                {restoreFiles.map((file) => (
                  <li key={file.path} className="font-mono">{`${file.path} · ${fileOperationText(file)}`}</li>
                ))}
              </ul>
            </details>
            <ol className="list-decimal pl-5 text-xs text-fg">
              <li>从服务菜单正常退出所属 Tess。</li>
              <li>{terminalStep(navigator.userAgent.includes("Windows") ? "windows" : "other")}</li>
              <li>用原启动入口重新打开 Tess，查看恢复回执和待补充项。</li>
            </ol>
            {typeof restore.restore_command === "string" && <CommandBox command={restore.restore_command} />}
          </Panel>
        )}
        {last && (
          <Panel className="flex flex-col gap-2 p-3" aria-label="上次恢复">
            <div className="flex items-center gap-2">
              <span className="font-medium text-fg">上次恢复</span>
              <Badge tone={LAST_RESTORE[String(last.status)]?.warning ? "warning" : "neutral"}>{LAST_RESTORE[String(last.status)]?.text ?? String(last.status)}</Badge>
            </div>
            {typeof last.message === "string" && <p className="text-xs text-fg-muted">{last.message}</p>}
            <ConfigSummaryView summary={last.configuration as ConfigSummary | undefined} />
            {typeof last.receipt_path === "string" && <p className="font-mono text-xs text-fg-subtle">{last.receipt_path}</p>}
            {typeof last.rollback_command === "string" && (
              <div className="flex flex-col gap-1">
                <p className="text-xs font-medium text-fg">原状态回退命令</p>
                <p className="text-xs text-fg-muted">正常退出 Tess 后执行；回退会先核对后续修改。</p>
                <CommandBox command={last.rollback_command} />
              </div>
            )}
          </Panel>
        )}
      </div>
    </Section>
  );
}

export function StoragePanel() {
  const { serviceClient, connected, onFailure, project } = useWorkbench();
  const [open, setOpen] = useState(false);
  const [places, setPlaces] = useState<StoragePlace[] | null>(null);
  const [truncated, setTruncated] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [reading, setReading] = useState(false);

  const read = useCallback(async () => {
    setReading(true);
    try {
      const reply = (await serviceClient.storageLocations()) as { items?: StoragePlace[]; truncated?: boolean };
      setPlaces(reply.items ?? []);
      setTruncated(reply.truncated === true);
      setMessage(null);
    } catch (failure) {
      const api = toApiError(failure);
      if ([0, 401, 403].includes(api.status)) onFailure(failure);
      setMessage(places ? "刷新失败，已保留上次读取的位置。" : "无法读取存储位置，请重试。");
    } finally {
      setReading(false);
    }
  }, [serviceClient, onFailure, places]);

  useEffect(() => {
    if (open && connected) void read();
    // Read when opened (and when the connection comes back).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, connected]);

  const openPlace = async (place: StoragePlace) => {
    try {
      const reply = (await serviceClient.openStorageLocation(place.project_id ? { kind: place.kind, project_id: place.project_id } : { kind: place.kind })) as { message?: string };
      setMessage(reply.message ?? null);
    } catch (failure) {
      setMessage(toApiError(failure).message);
    }
  };

  return (
    <Section title="存储位置" description="工作区、配置、状态与日志的位置。">
      <details data-setting-id="storage" open={open} onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)} className="text-sm">
        <summary className="cursor-pointer text-fg-muted">查看存储位置</summary>
        <div className="mt-2 flex flex-col gap-2">
          {!connected && <p className="text-xs text-fg-muted">连接恢复后可读取或打开目录。</p>}
          {reading && !places && <p className="text-xs text-fg-muted">正在读取存储位置…</p>}
          {message && <p className="text-xs text-fg-muted">{message}</p>}
          {truncated && <p className="text-xs text-warning">已达读取上限，部分项目目录未列出。</p>}
          {places && places.length === 0 && <p className="text-xs text-fg-muted">暂无可显示的目录。</p>}
          {places && places.length > 0 && (
            <ul className="flex flex-col divide-y divide-line rounded-control border border-line" aria-label="存储位置">
              {orderPlaces(places, project?.projectId ?? null).map((place) => (
                <li key={`${place.kind}:${place.project_id ?? ""}:${place.path}`} className="flex items-center gap-3 px-3 py-2">
                  <div className="min-w-0 flex-1">
                    <p className="text-sm text-fg">
                      {STORAGE_KINDS[place.kind] ?? place.kind}
                      {place.project_name ? ` · ${place.project_name}${place.project_id === project?.projectId ? " · 当前项目" : ""}` : ""}
                    </p>
                    <p className="truncate font-mono text-xs text-fg-subtle">{place.path}</p>
                  </div>
                  <Badge tone={place.status === "available" ? "success" : "neutral"}>{STORAGE_STATUS[place.status] ?? place.status}</Badge>
                  <Button size="sm" variant="secondary" disabled={place.status !== "available"} onClick={() => void openPlace(place)}>
                    打开
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </details>
    </Section>
  );
}
