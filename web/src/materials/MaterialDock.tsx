// The material dock: one pinned version of a material beside the conversation,
// read exactly as pinned, with a pointer to the current version when one is newer;
// lines of a text version can be cited as evidence for the next message.

import { Pin, PinOff, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { toApiError } from "../api";
import { Badge, Button, Callout, EmptyState, LoadingState } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { WorkPanelProps } from "../workarea/registry";
import { newerVersion, pinnedReply, pinVersion, readingNote, usePinnedVersion } from "./dock";
import { EvidenceExcerpt } from "./EvidenceExcerpt";
import { materialOf, publishedVersions, recordFormat, type MaterialRecord, type PublishedVersion } from "./published";

const READ_FAILED = "固定的资料版本读取失败，请重试。";

export default function MaterialDock({ projectId, conversationId, visible }: WorkPanelProps) {
  const { client, onFailure, navigation } = useWorkbench();
  const pin = usePinnedVersion(projectId, conversationId);
  const [readMaterial, setMaterial] = useState<MaterialRecord | null>(null);
  const [current, setCurrent] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);

  const read = useCallback(async () => {
    if (!pin) return;
    // What is shown stays while the same version is read again (lines being typed to cite stay too).
    setReading(true);
    setError(null);
    const [exact, latest] = await Promise.allSettled([client.material(projectId, pin.material_id, pin.version), client.material(projectId, pin.material_id)]);
    setReading(false);
    if (exact.status === "rejected") {
      setMaterial(null);
      const api = toApiError(exact.reason);
      if (api.status === 0 || api.status >= 500 || api.status === 401) onFailure(exact.reason);
      return setError(api.status === 0 || api.status >= 500 ? READ_FAILED : api.message);
    }
    const checked = pinnedReply(pin, exact.value);
    if (!checked.ok) {
      setMaterial(null);
      return setError(checked.message);
    }
    setMaterial(checked.material);
    setCurrent(null);
    if (latest.status === "fulfilled") {
      const body = latest.value as Record<string, unknown>;
      const latestMaterial = materialOf(body.material && typeof body.material === "object" ? body.material : body);
      if (latestMaterial?.material_id === pin.material_id) setCurrent(latestMaterial.version);
    }
  }, [client, projectId, pin, onFailure]);

  useEffect(() => {
    if (visible) void read();
  }, [visible, read]);

  if (!pin) {
    return (
      <div className="flex h-full min-h-0 flex-col overflow-auto">
        <EmptyState
          title="尚未固定资料版本"
          description="在任务中心的共享资料中选择一个版本固定到这里，阅读时它不会随新版本变化。"
          actions={
            <Button size="sm" variant="secondary" onClick={() => navigation.openTaskCenter("materials", { materialsView: "shared" })}>
              打开共享资料
            </Button>
          }
        />
        <PinChoices projectId={projectId} conversationId={conversationId} visible={visible} />
      </div>
    );
  }

  // A version read for an earlier pin is not shown under this one.
  const material = readMaterial && readMaterial.material_id === pin.material_id && readMaterial.version === pin.version ? readMaterial : null;
  const newer = material ? newerVersion(material.version, current) : null;
  return (
    <section aria-label="固定资料版本" className="flex h-full min-h-0 flex-col gap-3 overflow-auto p-4 text-[13px]">
      <header className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <p className="text-[12px] text-fg-subtle">固定资料版本</p>
          <h3 className="font-medium text-fg">
            {material?.title ?? pin.title} <Badge tone="accent">v{pin.version}</Badge>
          </h3>
        </div>
        <Button size="sm" variant="ghost" icon={<RefreshCw className="size-3.5" />} onClick={() => void read()} aria-label="重新读取固定版本">
          重新读取
        </Button>
        <Button size="sm" variant="ghost" icon={<PinOff className="size-3.5" />} onClick={() => pinVersion(projectId, conversationId, null)}>
          取消固定
        </Button>
      </header>
      {reading && <LoadingState />}
      {error && (
        <Callout tone="danger" actions={<Button size="sm" variant="secondary" onClick={() => void read()}>重试</Button>}>
          {error}
        </Callout>
      )}
      {material && (
        <>
          {newer && (
            <Callout
              tone="info"
              actions={
                <Button size="sm" variant="secondary" onClick={() => pinVersion(projectId, conversationId, { material_id: material.material_id, version: newer, title: material.title })}>
                  查看当前 v{newer}
                </Button>
              }
            >
              {readingNote(material.version, newer)}
            </Callout>
          )}
          {material.change_note && <p className="text-fg">{material.change_note}</p>}
          {material.tags.length > 0 && (
            <div className="flex flex-wrap gap-1">
              {material.tags.map((tag) => (
                <Badge key={tag}>{tag}</Badge>
              ))}
            </div>
          )}
          <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-3 gap-y-1 text-fg-muted">
            <dt>使用的资料 · {material.provenance.inputs.length} 份</dt>
            <dd className="break-all">{material.provenance.inputs.map(inputLabel).join("、") || "—"}</dd>
            <dt>来源运行</dt>
            <dd className="break-all font-mono">{material.provenance.run_id ?? "—"}</dd>
          </dl>
          {recordFormat(material) !== null ? <EvidenceExcerpt projectId={projectId} conversationId={conversationId} material={material} /> : null}
        </>
      )}
    </section>
  );
}

const CHOICES = 5;

/** The latest published versions, this conversation's first, each ready to pin here; nothing when none can be read. */
function PinChoices({ projectId, conversationId, visible }: { projectId: string; conversationId: string | null; visible: boolean }) {
  const { client } = useWorkbench();
  const [versions, setVersions] = useState<PublishedVersion[]>([]);
  useEffect(() => {
    if (!visible) return;
    let live = true;
    client.publishedMaterials(projectId).then(
      (reply) => live && setVersions(publishedVersions(reply)),
      () => live && setVersions([]),
    );
    return () => {
      live = false;
    };
  }, [client, projectId, visible]);
  const own = (v: PublishedVersion) => (v.source_conversation_id === conversationId ? 0 : 1);
  const shown = [...versions].sort((a, b) => own(a) - own(b) || (b.published_at_ms ?? 0) - (a.published_at_ms ?? 0)).slice(0, CHOICES);
  if (shown.length === 0) return null;
  return (
    <section aria-label="可固定的资料版本" className="flex flex-col gap-1 px-4 pb-4 text-[13px]">
      <p className="text-[12px] text-fg-subtle">最近发布的资料</p>
      <ul className="flex flex-col gap-1">
        {shown.map((v) => (
          <li key={v.publication_id} className="flex items-center gap-2 rounded-md border border-line px-3 py-2">
            <div className="min-w-0 flex-1">
              <p className="truncate text-fg">
                {v.material.title} <Badge tone="accent">v{v.material.version}</Badge>
              </p>
              <p className="truncate text-[12px] text-fg-muted">来自「{v.source_conversation_name}」</p>
            </div>
            <Button
              size="sm"
              variant="ghost"
              icon={<Pin className="size-3.5" />}
              aria-label={`固定到资料栏：${v.material.title} v${v.material.version}`}
              onClick={() => pinVersion(projectId, conversationId, { material_id: v.material.material_id, version: v.material.version, title: v.material.title })}
            >
              固定
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function inputLabel(input: unknown): string {
  if (typeof input === "string") return input;
  const record = input && typeof input === "object" ? (input as Record<string, unknown>) : {};
  const id = typeof record.material_id === "string" ? record.material_id : "?";
  return typeof record.version === "string" ? `${id} v${record.version}` : id;
}
