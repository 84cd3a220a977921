// The project's shared materials: every published version, imported into the
// open conversation, pinned beside it, or compared with others field by field.

import { Pin, RefreshCw } from "lucide-react";
import { useCallback, useContext, useEffect, useMemo, useState } from "react";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { SubmissionDefaultsContext, useKeyedSubmissions, useSubmissionState } from "../api/useSubmission";
import type { SubmissionController, WorkRegistrar } from "../api";
import { toApiError, type ApiClient } from "../api";
import { Badge, Button, Callout, Checkbox, EmptyState, ErrorState, Input, LoadingState, Section, Select } from "../ui";
import { projectTopicMatch, REFRESH_PRESETS } from "../live/refreshPresets";
import { useRefreshScheduler } from "../live/refreshScheduler";
import { useWorkbench } from "../workbench/context";
import { ExperimentComparison } from "./ExperimentComparison";
import { pinVersion } from "./dock";
import { leaveImports, newImport, pendingError, sendImport, useImportProgress, usePendingImports } from "./pendingImports";
import {
  ALL_CONVERSATIONS,
  canCompare,
  conversationChoices,
  DISCONNECTED_NOTE,
  filterVersions,
  importNote,
  LIST_FAILED,
  MAX_SELECTED,
  publishedLabel,
  publishedVersions,
  sourceLabel,
  toggleSelection,
  type PublishedVersion,
} from "./published";

export interface SharedMaterialWorkspaceProps {
  /** A client of the project (the list is project-wide); the workbench's service client by default. */
  client?: ApiClient;
  projectId: string;
}

/** An import is of one version into one conversation. */
const importKey = (conversationId: string | null, publicationId: string) => `${conversationId ?? ""}\n${publicationId}`;

export default function SharedMaterialWorkspace({ client: given, projectId }: SharedMaterialWorkspaceProps) {
  const { connected, onFailure, project, navigation, serviceClient, toast } = useWorkbench();
  const client = given ?? serviceClient;
  const [versions, setVersions] = useState<PublishedVersion[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [conversation, setConversation] = useState(ALL_CONVERSATIONS);
  const [selected, setSelected] = useState<string[]>([]);
  const [comparing, setComparing] = useState<PublishedVersion[] | null>(null);
  // Imports go into the open conversation: each is kept by conversation and version, so another
  // conversation neither shows nor retries it, and imports the same version on its own.
  const conversationId = project?.projectId === projectId ? project.conversationId : null;
  const [imported, setImported] = useState<Set<string>>(() => new Set());
  const markImported = useCallback((key: string) => setImported((current) => new Set(current).add(key)), []);
  // Imports are kept by version above the rows: a row that a filter hides keeps its uncertain import.
  // An uncertain import also outlives this view (see pendingImports), which counts it as pending
  // work for the whole workbench; the controllers here register only the sending.
  const defaults = useContext(SubmissionDefaultsContext);
  const registerSending = useCallback<WorkRegistrar>(
    (label, kind) => (kind === "uncertain" ? () => {} : (defaults.registerWork?.(label, kind) ?? (() => {}))),
    [defaults],
  );
  const importFor = useKeyedSubmissions(undefined, registerSending);
  // An import left uncertain by an earlier view or page waits here for "重试原请求", with its identifiers.
  const pending = usePendingImports(projectId, conversationId);
  // Also those sent from a view that is gone: not offered twice while on their way, shown once answered.
  const progress = useImportProgress(projectId, conversationId);
  useEffect(() => () => leaveImports(projectId, conversationId), [projectId, conversationId]);
  useEffect(() => {
    for (const entry of pending) {
      const key = importKey(entry.conversationId, entry.publicationId);
      importFor(key).adopt(
        () => sendImport(serviceClient, entry),
        pendingError(entry),
        () => {
          markImported(key);
          toast.show({ tone: "success", message: "此版本已导入" });
        },
      );
    }
  }, [pending, importFor, serviceClient, markImported, toast]);

  const report = useCallback(
    (failure: unknown) => {
      const api = toApiError(failure);
      if (api.status === 0 || api.status >= 500 || api.status === 401) onFailure(failure);
    },
    [onFailure],
  );

  const load = useCallback(async () => {
    setError(null);
    try {
      setVersions(publishedVersions(await client.publishedMaterials(projectId)));
    } catch (failure) {
      report(failure);
      setError(LIST_FAILED);
    }
  }, [client, projectId, report]);

  useEffect(() => {
    void load();
  }, [load]);
  // Other conversations publish while the list is open: it follows the project's events.
  useRefreshScheduler({
    ...REFRESH_PRESETS.sharedMaterials,
    match: projectTopicMatch(projectId),
    immediate: false,
    onRefresh: () => void load(),
    enabled: comparing === null,
    scopeKey: projectId,
  });

  const shown = useMemo(() => (versions ? filterVersions(versions, search, conversation) : []), [versions, search, conversation]);

  if (comparing) {
    return <ExperimentComparison client={client} projectId={projectId} versions={comparing} onBack={() => setComparing(null)} onFailure={report} />;
  }

  return (
    <div className="h-full min-h-0 overflow-auto px-6 py-4">
      <Section
        title="项目共享成果"
        description="各对话发布的资料版本"
        actions={
          <Button size="sm" variant="ghost" icon={<RefreshCw className="size-3.5" />} onClick={() => void load()}>
            刷新
          </Button>
        }
      >
        {!connected && versions && (
          <Callout
            tone="warning"
            actions={
              <Button size="sm" onClick={() => void navigation.refreshProjects()}>
                重新检查连接
              </Button>
            }
          >
            {DISCONNECTED_NOTE}
          </Callout>
        )}
        {error && versions && <Callout tone="danger">{error}</Callout>}
        <div className="mt-3 flex flex-wrap items-center gap-2">
          <Input className="max-w-64" aria-label="搜索共享资料" placeholder="搜索标题、标签或来源对话" value={search} onChange={(e) => setSearch(e.target.value)} />
          <Select
            className="max-w-56"
            aria-label="来源对话"
            value={conversation}
            onChange={(e) => setConversation(e.target.value)}
            options={conversationChoices(versions ?? [])}
          />
        </div>
        <div className="mt-3 flex flex-wrap items-center gap-3 text-[13px] text-fg-muted">
          <span>选择 2–4 份保存的实验记录或数据表，也可选择同一资料的不同版本。</span>
          <Button
            size="sm"
            variant="primary"
            disabled={!canCompare(selected)}
            onClick={() => setComparing(selected.map((id) => versions?.find((v) => v.publication_id === id)).filter((v): v is PublishedVersion => !!v))}
          >
            比较所选版本
          </Button>
          {selected.length > 0 && <span>已选 {selected.length} / {MAX_SELECTED}</span>}
        </div>
        <div className="mt-4">
          {!versions && !error ? (
            <LoadingState />
          ) : !versions ? (
            <ErrorState message={error ?? LIST_FAILED} onRetry={() => void load()} />
          ) : shown.length === 0 ? (
            <EmptyState title={versions.length === 0 ? "还没有发布的资料版本" : "没有符合条件的资料版本"} />
          ) : (
            <ul aria-label="共享资料版本" className="flex flex-col gap-2">
              {shown.map((v) => (
                <VersionItem
                  key={v.publication_id}
                  version={v}
                  controller={importFor(importKey(conversationId, v.publication_id))}
                  projectId={projectId}
                  conversationId={conversationId}
                  connected={connected}
                  selected={selected.includes(v.publication_id)}
                  selectable={selected.includes(v.publication_id) || selected.length < MAX_SELECTED}
                  onToggle={() => setSelected((current) => toggleSelection(current, v.publication_id))}
                  imported={imported.has(importKey(conversationId, v.publication_id)) || progress.answered.has(v.publication_id)}
                  onItsWay={progress.sending.has(v.publication_id)}
                  onImported={() => markImported(importKey(conversationId, v.publication_id))}
                />
              ))}
            </ul>
          )}
        </div>
      </Section>
    </div>
  );
}

interface VersionItemProps {
  version: PublishedVersion;
  controller: SubmissionController;
  projectId: string;
  conversationId: string | null;
  connected: boolean;
  selected: boolean;
  selectable: boolean;
  onToggle(): void;
  imported: boolean;
  /** An import of this version into the conversation is being sent (from this view or one that is gone). */
  onItsWay: boolean;
  onImported(): void;
}

function VersionItem({ version: v, controller, projectId, conversationId, connected, selected, selectable, onToggle, imported, onItsWay, onImported }: VersionItemProps) {
  const { serviceClient, navigation, toast } = useWorkbench();
  const state = useSubmissionState(controller);
  const name = `${v.material.title} v${v.material.version}`;

  const importVersion = () => {
    if (!conversationId) return;
    const entry = newImport(projectId, conversationId, v.publication_id);
    void controller.execute(
      () => sendImport(serviceClient, entry),
      () => {
        onImported();
        toast.show({ tone: "success", message: "此版本已导入" });
      },
    );
  };

  const pin = () => {
    pinVersion(projectId, conversationId, { material_id: v.material.material_id, version: v.material.version, title: v.material.title });
    navigation.openSideLayout("materials");
  };

  return (
    <li className="rounded-card border border-line bg-raised px-4 py-3">
      <div className="flex flex-wrap items-start gap-3">
        <Checkbox aria-label={`选择比较：${name}`} checked={selected} disabled={!selectable} onCheckedChange={onToggle} className="mt-1" />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-medium text-fg">{v.material.title}</span>
            <Badge tone="accent">{publishedLabel(v)}</Badge>
            <span className="text-[12px] text-fg-muted">{sourceLabel(v)}</span>
            {v.material.tags.map((tag) => (
              <Badge key={tag}>{tag}</Badge>
            ))}
          </div>
          {v.material.change_note && <p className="mt-1 text-[13px] text-fg-muted">{v.material.change_note}</p>}
          {!imported && (
            <p className="mt-1 text-[12px] text-fg-subtle">
              {conversationId ? importNote(v.material) : "打开一个对话后，可将此版本导入该对话。"}
            </p>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <Button size="sm" variant="ghost" icon={<Pin className="size-3.5" />} onClick={pin} aria-label={`固定到资料栏：${name}`}>
            固定到资料栏
          </Button>
          {imported ? (
            <Badge tone="success">此版本已导入</Badge>
          ) : (
            <Button
              size="sm"
              variant="secondary"
              busy={state.busy || onItsWay}
              disabled={!conversationId || !connected || state.locked || onItsWay}
              onClick={importVersion}
              aria-label={`导入到本对话：${name}`}
            >
              导入到本对话
            </Button>
          )}
        </div>
      </div>
      <SubmissionNotice controller={controller} state={state} disconnected={!connected} />
    </li>
  );
}
