// The snapshots timeline: the workspace's snapshots, a new manual snapshot,
// and a restore behind its preview. The restore carries the preview's
// revision and workspace fingerprint, so a workspace that changed since the
// preview is refused instead of overwritten.

import { Camera, History, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api/errors";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { Badge, Button, Callout, Checkbox, Dialog, EmptyState, ErrorState, IconButton, Input, LoadingState } from "../ui";
import type { WorkPanelProps } from "../workarea/registry";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { SNAPSHOT_KINDS, commitAge, defaultSnapshotNote, restoreCountLabels, restoreNeeded } from "../workspace/gitRules";
import {
  SNAPSHOT_FOOTER,
  readSnapshots,
  restoreFailure,
  toRestorePreview,
  toRestoreReceipt,
  toRestoreRequest,
  openWorkspaceFile,
  toSnapshotEntry,
  type RestorePreview,
  type RestoreReceipt,
  type SnapshotEntry,
} from "./gitPanel";
import { useConnectionFailure, useProjectGuard } from "./useProjectGuard";
import { Disconnected } from "./Disconnected";

interface PreviewState {
  entry: SnapshotEntry;
  preview: RestorePreview | null;
  failed: boolean;
}

export default function TimeTravelPanel({ projectId, conversationId, visible, openLayout }: WorkPanelProps) {
  const { client, connected, toast } = useWorkbench();
  const { guard, current } = useProjectGuard(projectId);
  const report = useConnectionFailure();
  const [list, setList] = useState<{ currentRevision: number; entries: SnapshotEntry[] } | null>(null);
  const [readFailed, setReadFailed] = useState(false);
  const [note, setNote] = useState("");
  const [notice, setNotice] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState<PreviewState | null>(null);
  const [deleteExtra, setDeleteExtra] = useState(false);
  const [acknowledged, setAcknowledged] = useState(false);
  const [receipt, setReceipt] = useState<{ revision: number; receipt: RestoreReceipt } | null>(null);
  const capture = useSubmission(report);
  const restore = useSubmission(report);
  // The snapshot the last restore was sent for: its outcome belongs to that preview alone.
  const [restoring, setRestoring] = useState<SnapshotEntry | null>(null);
  useTrackWork("恢复预览", "dialog", previewing !== null);

  const readList = useCallback(() => {
    const token = guard();
    setReadFailed(false);
    client.listTimeTravel(token.projectId).then(
      (reply) => {
        if (current(token)) setList(readSnapshots(reply));
      },
      (error: unknown) => {
        report(error);
        if (current(token)) setReadFailed(true);
      },
    );
  }, [client, guard, current, report]);

  useEffect(() => {
    setList(null);
    setNotice(null);
    setPreviewing(null);
    setReceipt(null);
    readList();
  }, [projectId, readList]);

  // Coming back (shown again, the connection restored) reads the timeline again.
  const wasReady = useRef(true);
  useEffect(() => {
    const ready = visible && connected;
    if (ready && !wasReady.current) readList();
    wasReady.current = ready;
  }, [visible, connected, readList]);

  const takeSnapshot = () => {
    const token = guard();
    const label = note.trim() || defaultSnapshotNote(new Date());
    setNotice(null);
    capture.controller.clear();
    void capture.controller.execute(
      () => client.captureTimeTravelSnapshot(token.projectId, { label, conversation_id: conversationId }),
      (reply) => {
        if (!current(token)) return;
        const entry = toSnapshotEntry((reply as Record<string, unknown>).entry);
        setNote("");
        setNotice(`已创建快照 r${entry?.revision ?? ""} · ${entry?.label || label}`);
        readList();
      },
    );
  };

  const openPreview = (entry: SnapshotEntry) => {
    const token = guard();
    setPreviewing({ entry, preview: null, failed: false });
    setDeleteExtra(false);
    setAcknowledged(false);
    restore.controller.clear();
    client.previewTimeTravelRestore(token.projectId, entry.id, conversationId).then(
      (reply) => {
        if (current(token)) setPreviewing((p) => (p?.entry.id === entry.id ? { entry, preview: toRestorePreview(reply, entry.id), failed: false } : p));
      },
      (error: unknown) => {
        report(error);
        if (current(token)) setPreviewing((p) => (p?.entry.id === entry.id ? { entry, preview: null, failed: true } : p));
      },
    );
  };

  const applyRestore = () => {
    const preview = previewing?.preview;
    if (!preview || !acknowledged) return;
    const token = guard();
    const body = toRestoreRequest(preview, { deleteExtraFiles: deleteExtra, conversationId });
    setRestoring(previewing.entry);
    void restore.controller.execute(
      async () => {
        try {
          return await client.applyTimeTravelRestore(token.projectId, body);
        } catch (thrown) {
          if (thrown instanceof ApiError && !thrown.uncertain && thrown.status !== 401) {
            throw new ApiError(thrown.code, restoreFailure(thrown.status, thrown.code), thrown.status);
          }
          throw thrown;
        }
      },
      (reply) => {
        if (!current(token)) return;
        const result = toRestoreReceipt(reply);
        setPreviewing(null);
        setReceipt({ revision: preview.targetRevision || previewing.entry.revision, receipt: result });
        toast.show({ message: `已恢复到 r${preview.targetRevision || previewing.entry.revision}`, tone: "success" });
        readList();
      },
    );
  };

  if (list === null) {
    return readFailed ? <ErrorState message="快照没有载入，请重试。" onRetry={readList} /> : <LoadingState />;
  }

  const now = Date.now();
  const preview = previewing?.preview ?? null;
  const ownRestore = restoring !== null && restoring.id === previewing?.entry.id;
  const counts = preview ? { toCreate: preview.toCreate.length, toRestore: preview.toRestore.length, toDelete: preview.toDelete.length } : null;
  const needed = counts ? restoreNeeded(counts) : false;
  // Files the workspace holds now can be read; the preview closes to show them.
  const openFile = restore.state.busy
    ? undefined
    : (path: string) => {
        setPreviewing(null);
        openWorkspaceFile(projectId, path, openLayout);
      };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-2 border-b border-line px-3 py-2">
        <span aria-hidden="true" className="text-fg-subtle [&_svg]:size-4">
          <History />
        </span>
        <p className="min-w-0 flex-1 truncate text-[13px] font-semibold text-fg">
          快照 <span className="font-normal text-fg-muted">· 当前 r{list.currentRevision}</span>
        </p>
        <IconButton label="刷新快照" onClick={readList}>
          <RefreshCw />
        </IconButton>
      </header>
      <div className="min-h-0 flex-1 overflow-auto px-3 py-3">
        <div className="flex flex-col gap-3">
          {!connected ? <Disconnected /> : null}
          {readFailed ? (
            <Callout tone="danger" actions={<Button size="sm" onClick={readList}>重试</Button>}>
              快照没有载入，请重试。
            </Callout>
          ) : null}
          <form
            className="flex gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              takeSnapshot();
            }}
          >
            <Input aria-label="快照备注" placeholder="快照备注（可选）" value={note} onChange={(e) => setNote(e.target.value)} />
            <Button type="submit" size="md" icon={<Camera />} busy={capture.state.busy} disabled={capture.state.uncertain}>
              创建快照
            </Button>
          </form>
          {capture.state.uncertain ? (
            <SubmissionNotice controller={capture.controller} state={capture.state} disconnected={!connected} />
          ) : capture.state.error ? (
            <Callout tone="danger">{capture.state.error.message}</Callout>
          ) : null}
          {notice ? (
            <p role="status" className="text-[12px] text-success">
              {notice}
            </p>
          ) : null}
          {receipt ? <RestoreDone revision={receipt.revision} receipt={receipt.receipt} /> : null}
          {list.entries.length === 0 ? (
            <EmptyState title="还没有快照" description="非 Git 工作区会在文件有变化的轮次开始前自动快照。" className="py-6" />
          ) : (
            <ul aria-label="快照列表" className="flex flex-col rounded-control border border-line">
              {list.entries.map((entry) => (
                <li key={entry.id} className="flex items-center gap-2 border-t border-line px-2.5 py-2 first:border-t-0">
                  <div className="min-w-0 flex-1">
                    <p className="flex items-center gap-1.5 text-[12.5px] text-fg">
                      <code className="font-mono text-[11.5px] text-accent-text">r{entry.revision}</code>
                      <span className="truncate">{entry.label || SNAPSHOT_KINDS[entry.kind]}</span>
                    </p>
                    <p className="mt-0.5 flex flex-wrap items-center gap-1.5 text-[11px] text-fg-subtle">
                      <Badge size="sm" tone={entry.kind === "manual" ? "accent" : entry.kind === "pre_restore_backup" ? "warning" : "neutral"}>
                        {SNAPSHOT_KINDS[entry.kind]}
                      </Badge>
                      {entry.createdAtMs !== null ? <span>{commitAge(entry.createdAtMs, now)}</span> : null}
                      <span>{entry.fileCount} 个文件</span>
                      {entry.skippedCount > 0 ? <span>跳过 {entry.skippedCount}</span> : null}
                    </p>
                  </div>
                  <Button size="sm" variant="ghost" onClick={() => openPreview(entry)} aria-label={`预览差异 r${entry.revision}`}>
                    预览差异
                  </Button>
                </li>
              ))}
            </ul>
          )}
          <p className="text-[11px] leading-relaxed text-fg-subtle">{SNAPSHOT_FOOTER}</p>
        </div>
      </div>
      <Dialog
        open={previewing !== null}
        onClose={() => setPreviewing(null)}
        dismissable={!restore.state.busy}
        size="lg"
        title={previewing ? `恢复到 r${previewing.entry.revision}` : ""}
        description={previewing ? previewing.entry.label || SNAPSHOT_KINDS[previewing.entry.kind] : undefined}
        footer={
          <>
            <Button variant="secondary" disabled={restore.state.busy} onClick={() => setPreviewing(null)}>
              {needed ? "取消" : "关闭"}
            </Button>
            {needed ? (
              <Button variant="danger" busy={restore.state.busy} disabled={!acknowledged || restore.state.uncertain} onClick={applyRestore}>
                确认恢复
              </Button>
            ) : null}
          </>
        }
      >
        {previewing?.failed ? (
          <ErrorState message="快照没有载入，请重试。" onRetry={() => openPreview(previewing.entry)} className="py-4" />
        ) : !preview || !counts ? (
          <LoadingState />
        ) : (
          <div className="flex flex-col gap-3">
            {needed ? (
              <>
                <p className="flex flex-wrap gap-1.5">
                  {restoreCountLabels(counts, deleteExtra).map((label) => (
                    <Badge key={label}>{label}</Badge>
                  ))}
                  {preview.unchangedCount > 0 ? <Badge>未变化 {preview.unchangedCount}</Badge> : null}
                </p>
                <PathList title="补回" paths={preview.toCreate} />
                <PathList title="覆盖" paths={preview.toRestore} onOpen={openFile} />
                <PathList title={deleteExtra ? "删除" : "新增"} paths={preview.toDelete} onOpen={openFile} />
              </>
            ) : (
              <Callout tone="success">工作区与快照一致，无需恢复。</Callout>
            )}
            {preview.skippedPaths.length > 0 ? <p className="text-[12px] text-fg-muted">{preview.skippedPaths.length} 个路径无法比较，已跳过。</p> : null}
            {preview.overlapPaths.length > 0 ? (
              <div>
                <p className="text-[12px] text-fg-muted">与下列路径重叠时，整次恢复会被拒绝。</p>
                <PathList paths={preview.overlapPaths} />
              </div>
            ) : null}
            {preview.activeConversations.length > 0 ? (
              <Callout tone="warning">
                <p>有 {preview.activeConversations.length} 个其他对话正在运行，恢复可能覆盖它们正在写入的文件。</p>
                <p>活动对话：{preview.activeConversations.map((c) => c.name).join("、")}</p>
              </Callout>
            ) : null}
            {needed ? (
              <div className="flex flex-col gap-2">
                <Checkbox label="同时删除新增文件" checked={deleteExtra} onCheckedChange={setDeleteExtra} disabled={restore.state.busy} />
                <Checkbox label="我已知晓，仍要恢复" checked={acknowledged} onCheckedChange={setAcknowledged} disabled={restore.state.busy} />
                <p className="text-[12px] text-fg-muted">恢复会改写工作区文件，并先自动备份当前内容。</p>
              </div>
            ) : null}
            {!connected ? <Disconnected inDialog /> : null}
            {restore.state.uncertain && !ownRestore ? (
              <Callout tone="warning">{`恢复到 r${restoring?.revision ?? ""} 的结果尚未确认；请先在它的预览中重试原请求，再恢复其他快照。`}</Callout>
            ) : restore.state.uncertain ? (
              <SubmissionNotice controller={restore.controller} state={restore.state} disconnected={!connected} />
            ) : restore.state.error && ownRestore ? (
              <Callout tone="danger">{restore.state.error.message}</Callout>
            ) : null}
          </div>
        )}
      </Dialog>
    </div>
  );
}

function PathList({ title, paths, onOpen }: { title?: string; paths: string[]; onOpen?: (path: string) => void }) {
  if (paths.length === 0) return null;
  return (
    <section aria-label={title} className="flex flex-col gap-1">
      {title ? <h3 className="text-[12px] font-semibold text-fg-muted">{title}</h3> : null}
      <ul className="max-h-32 overflow-auto rounded-control bg-sunken px-2 py-1 font-mono text-[11.5px] text-fg">
        {paths.map((path) => (
          <li key={path} className="truncate">
            {onOpen ? (
              <button type="button" aria-label={`打开 ${path}`} className="max-w-full truncate rounded-control text-left hover:text-accent-text hover:underline" onClick={() => onOpen(path)}>
                {path}
              </button>
            ) : (
              path
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

function RestoreDone({ revision, receipt }: { revision: number; receipt: RestoreReceipt }) {
  return (
    <Callout tone="success" title={`已恢复到 r${revision}`}>
      <p>
        覆盖 {receipt.restoredFiles} · 补回 {receipt.createdFiles} · 删除 {receipt.deletedFiles}
      </p>
      <p>新版本 r{receipt.newRevision}</p>
      {receipt.backupSnapshotId ? <p>恢复前备份：{receipt.backupSnapshotId}</p> : null}
    </Callout>
  );
}
