// Choosing the coordinator: the instances with their availability, runtime,
// model and modes; a change is previewed and, when the preview asks for it,
// confirmed as a hand-off; a native runtime without a configuration source
// gets one here, with explicit consent to copy files and credentials.

import { type ReactNode, useCallback, useEffect, useState } from "react";
import type { ApiClient } from "../api";
import type { ActionIds } from "../api/commandId";
import { ApiError, toApiError } from "../api/errors";
import type { AgentInstance, ProjectRecord } from "../conversation/types";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";

type Json = Record<string, unknown>;

export const SELECTION_STALE = "助手配置或连接已变化，请重新选择。";
const MODE_LABEL: Record<string, string> = { automatic: "自动模式", fine: "精细模式" };

export interface CoordinatorDialogProps {
  client: ApiClient;
  projectId: string;
  record: ProjectRecord;
  connected: boolean;
  busy: boolean;
  /** The workspace's submission notice (retry or review), shown inside the dialog. */
  notice?: ReactNode;
  /**
   * Runs the selection through the workspace's submission controller; the command ids come
   * from `ids`, so "重试原请求" repeats the very request.
   */
  submit(action: (ids: ActionIds) => Promise<Json>): void;
  onClose(): void;
}

function instanceList(reply: Json): AgentInstance[] {
  return (Array.isArray(reply.items) ? reply.items : []).filter((i): i is AgentInstance => !!i && typeof (i as Json).id === "string");
}

export function CoordinatorDialog({ client, projectId, record, connected, busy, notice, submit, onClose }: CoordinatorDialogProps) {
  const [instances, setInstances] = useState<AgentInstance[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const currentId = record.coordinator?.instance_id ?? null;
  const [choice, setChoice] = useState<string | null>(currentId);
  const [mode, setMode] = useState<string>(record.mode === "fine" ? "fine" : "automatic");
  const [preview, setPreview] = useState<Json | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [note, setNote] = useState("");
  const [profile, setProfile] = useState<Json | null>(null);
  const [profileError, setProfileError] = useState<string | null>(null);
  const [sourcePreview, setSourcePreview] = useState<Json | null>(null);
  const [copyConfig, setCopyConfig] = useState(false);
  const [copyCredentials, setCopyCredentials] = useState(false);

  const [runtimes, setRuntimes] = useState<string[]>([]);
  const readInstances = useCallback(
    () =>
      client
        .instances(projectId)
        .then((reply) => setInstances(instanceList(reply)))
        .catch((error) => setLoadError(toApiError(error).message)),
    [client, projectId],
  );
  useEffect(() => {
    void readInstances();
    // Runtimes found on this machine; those without an instance in the team can be enabled here.
    client
      .agentRuntimes()
      .then((reply) =>
        setRuntimes(
          (Array.isArray(reply.items) ? (reply.items as Json[]) : [])
            .filter((r) => typeof r.runtime === "string" && (r.detection as Json | undefined)?.status === "found")
            .map((r) => r.runtime as string),
        ),
      )
      .catch(() => setRuntimes([]));
  }, [client, readInstances]);
  const enableable = instances ? runtimes.filter((runtime) => !instances.some((i) => i.runtime === runtime)) : [];
  const enable = (runtime: string) =>
    submit(async (ids) => {
      const reply = await client.enableTeamRuntime(projectId, runtime, ids.command("command", "enable"));
      void readInstances();
      return reply;
    });

  const chosen = instances?.find((i) => i.id === choice) ?? null;

  useEffect(() => {
    setPreview(null);
    setPreviewError(null);
    if (choice === currentId) return;
    client
      .previewCoordinator(projectId, { instance_id: choice, executor_ids: record.executor_ids ?? [], mode })
      .then(setPreview)
      .catch(() => setPreviewError("交接预览读取失败，请重试。"));
  }, [client, projectId, choice, currentId, mode, record.executor_ids]);

  useEffect(() => {
    setProfile(null);
    setProfileError(null);
    setSourcePreview(null);
    if (!choice) return;
    client
      .nativeProfile(projectId, choice)
      .then(setProfile)
      .catch(() => setProfileError("配置来源检查失败，请重试。"));
  }, [client, projectId, choice]);

  const needsSource = !!profile && profile.configured !== true;
  const capabilities = (profile?.capabilities ?? {}) as Json;
  const fineMissing = mode === "fine" && !!profile && capabilities.fine !== true;
  const handoff = preview?.requires_handoff === true;
  const blockers = Array.isArray(preview?.blockers) ? (preview?.blockers as Array<Json | string>) : [];

  const previewSource = () => {
    if (!chosen) return;
    client
      .previewNativeProfile(projectId, chosen.id, { runtime: chosen.runtime, source: { kind: "direct_local" } })
      .then(setSourcePreview)
      .catch(() => setProfileError("配置来源检查失败，请重试。"));
  };

  const saveSource = () => {
    if (!chosen || !sourcePreview) return;
    const previewCaps = (sourcePreview.capabilities ?? {}) as Json;
    if (previewCaps.automatic !== true && previewCaps.fine !== true) {
      setProfileError("这个配置来源不支持自动或精细模式，未保存。");
      return;
    }
    submit(async (ids) => {
      const reply = await client.saveNativeProfile(projectId, chosen.id, {
        command_id: ids.command("command", "profile"),
        expected_version: String(chosen.version ?? "0"),
        selection: { runtime: chosen.runtime, source: { kind: "direct_local" } },
        consent: { copy_configuration: copyConfig, copy_file_credentials: copyCredentials },
      });
      setProfile({ ...reply, configured: true });
      return reply;
    });
  };

  const confirm = () => {
    const seen = JSON.stringify(instances);
    submit(async (ids) => {
      // A retry sends the selection as it went out, without checking the instances again: the
      // first may have been carried out and changed them.
      let body = ids.lastSent<Json>("select");
      if (!body) {
        const fresh = instanceList(await client.instances(projectId));
        if (JSON.stringify(fresh) !== seen || !connected) throw new ApiError("selection_stale", SELECTION_STALE, 409);
        body = {
          command_id: ids.command("command", "select"),
          expected_version: record.version,
          instance_id: choice,
          executor_ids: record.executor_ids ?? [],
          mode,
        };
        if (handoff) body.handoff = { expected_preview: preview, note: note.trim() };
        ids.remember("select", body);
      }
      const reply = await client.selectCoordinator(projectId, body);
      if (chosen?.runtime) {
        try {
          globalThis.localStorage?.setItem("tessoric:last-lead-runtime", chosen.runtime);
        } catch {
          // Storage unavailable.
        }
      }
      onClose();
      return reply;
    });
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title="选择主控"
      size="lg"
      dismissable={!busy}
      footer={
        <Button
          variant="primary"
          disabled={busy || !connected || choice === currentId || blockers.length > 0 || needsSource || fineMissing || !!previewError}
          onClick={confirm}
        >
          {handoff ? "确认交接" : "确认"}
        </Button>
      }
    >
      <div className="flex flex-col gap-3 text-[13px]">
        {notice}
        {loadError ? <p role="alert" className="text-danger">{loadError}</p> : null}
        {!instances && !loadError ? <p className="text-fg-muted">正在读取 Agent…</p> : null}
        <fieldset>
          <legend className="sr-only">主控</legend>
          <ul className="flex flex-col gap-1">
            <li>
              <label className="flex items-center gap-2 rounded-control px-2 py-1 hover:bg-hover">
                <input type="radio" name="coordinator" checked={choice === null} onChange={() => setChoice(null)} />
                不设主控 · 用户直接操作
              </label>
            </li>
            {(instances ?? []).map((instance) => (
              <li key={instance.id}>
                <label className="flex items-center gap-2 rounded-control px-2 py-1 hover:bg-hover">
                  <input
                    type="radio"
                    name="coordinator"
                    disabled={instance.available === false}
                    checked={choice === instance.id}
                    onChange={() => setChoice(instance.id)}
                  />
                  <span className="font-medium">{instance.label ?? instance.id}</span>
                  <span className={instance.available === false ? "text-danger" : "text-success"}>{instance.available === false ? "不可用" : "可用"}</span>
                  <span className="text-fg-muted">{instance.runtime}</span>
                  {instance.model ? <span className="text-fg-muted">{instance.model}</span> : null}
                  <span className="text-fg-subtle">{(instance.modes ?? []).map((m) => MODE_LABEL[m] ?? m).join(" · ")}</span>
                </label>
              </li>
            ))}
          </ul>
        </fieldset>
        {enableable.length > 0 ? (
          <section aria-label="可启用的运行时" className="flex flex-wrap items-center gap-2">
            <span className="text-[12px] text-fg-muted">本机已安装、尚未加入团队：</span>
            {enableable.map((runtime) => (
              <Button key={runtime} size="sm" disabled={busy || !connected} onClick={() => enable(runtime)}>
                启用 {runtime}
              </Button>
            ))}
          </section>
        ) : null}
        <label className="flex items-center gap-2">
          执行模式
          <select className="h-8 rounded-control border border-line-strong bg-raised px-2" value={mode} onChange={(e) => setMode(e.target.value)}>
            <option value="automatic">自动模式</option>
            <option value="fine">精细模式</option>
          </select>
        </label>
        {previewError ? <p role="alert" className="text-danger">{previewError}</p> : null}
        {handoff ? (
          <section aria-label="主控交接预览" className="rounded-control border border-line p-2">
            <h3 className="font-medium">主控交接预览</h3>
            {typeof preview?.summary === "string" && preview.summary ? <p className="text-fg-muted">{preview.summary}</p> : null}
            <p className="text-[12px] text-fg-muted">确认后只更换主控，不会自动启动 Agent；历史运行与消息保留原归属。</p>
            <label className="mt-1 flex flex-col gap-1">
              <span className="text-[12px]">交接补充</span>
              <textarea className="min-h-14 rounded-control border border-line-strong bg-raised px-2 py-1" value={note} onChange={(e) => setNote(e.target.value)} />
            </label>
          </section>
        ) : null}
        {blockers.length > 0 ? (
          <section aria-label="交接阻断事项">
            <h3 className="font-medium text-danger">交接阻断事项</h3>
            <ul className="list-disc pl-5">
              {blockers.map((b, i) => (
                <li key={i}>{typeof b === "string" ? b : String(b.message ?? "")}</li>
              ))}
            </ul>
          </section>
        ) : null}
        {profileError ? <p role="alert" className="text-danger">{profileError}</p> : null}
        {fineMissing ? <p className="text-warning">这个 Agent 的原生配置还不支持精细模式，请先配置。</p> : null}
        {needsSource ? (
          <section aria-label="配置来源" className="rounded-control border border-line p-2">
            <h3 className="font-medium">配置来源</h3>
            <p className="text-[12px] text-fg-muted">这个 Agent 还没有可用的原生配置。可以使用本机已有的配置。</p>
            {!sourcePreview ? (
              <Button size="sm" onClick={previewSource}>
                检查本机配置
              </Button>
            ) : (
              <div className="flex flex-col gap-1">
                <label>
                  <input type="checkbox" checked={copyConfig} onChange={(e) => setCopyConfig(e.target.checked)} /> 允许首次启动时复制上述配置文件到 Tess 私有位置
                </label>
                <label>
                  <input type="checkbox" checked={copyCredentials} onChange={(e) => setCopyCredentials(e.target.checked)} /> 额外允许复制上述本机文件凭据；凭据不会写入工作区
                </label>
                <Button size="sm" variant="primary" disabled={busy || !copyConfig} onClick={saveSource}>
                  保存配置来源
                </Button>
              </div>
            )}
          </section>
        ) : null}
      </div>
    </Dialog>
  );
}
