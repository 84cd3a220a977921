// The project's diagrams as a panel of the conversation's work area: the list
// with its counts and times, a filter, new diagrams from a template, and
// rename and delete, each sent with the ETag the list read.

import { Check, FilePlus2, Pencil, RefreshCw, Search, Trash2, Workflow, X } from "lucide-react";
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { toApiError, type ApiError } from "../api/errors";
import type { DiagramEntry } from "../api/endpoints/diagramSync";
import { projectTopicMatch } from "../live/refreshPresets";
import { useRefreshScheduler } from "../live/refreshScheduler";
import { Badge, Button, Callout, ConfirmDialog, Dialog, EmptyState, ErrorState, Field, IconButton, Input, LoadingState, Select, cn } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import type { WorkPanelProps } from "../workarea/registry";
import {
  DEFAULT_DIAGRAM_TEMPLATE,
  DIAGRAM_LIST_FAILED,
  DIAGRAM_TEMPLATES,
  createTarget,
  diagramActionFailure,
  diagramCounts,
  matchesDiagramFilter,
  relativeModified,
  renameTarget,
  templateDocument,
  type DiagramTemplateId,
} from "./diagramFiles";
import { serializeDrawio } from "./drawioWrite";
import { ROW_ACTIONS_CLEAR } from "../notifications/toastPlacement";

type Notice = { message: string; detail: string | null };

// A rename or delete whose answer was lost: the service may have carried it out. A retry sends
// the very same request; the list read again settles it when it shows the intent done.
type Unsettled =
  | { action: "rename"; from: string; to: string; name: string; value: string; etag: string | null }
  | { action: "delete"; path: string; name: string; etag: string | undefined };

function samePath(a: string, b: string): boolean {
  return a.replace(/\\/g, "/") === b.replace(/\\/g, "/");
}

/** The file an intent acts on. */
function sourceOf(intent: Unsettled): string {
  return intent.action === "rename" ? intent.from : intent.path;
}

function isDone(intent: Unsettled, items: readonly DiagramEntry[]): boolean {
  const has = (path: string) => items.some((e) => samePath(e.path, path));
  return intent.action === "rename" ? !has(intent.from) && has(intent.to) : !has(intent.path);
}

/** A refusal that the very request, carried out before, would get when repeated. */
function refusedAsDone(intent: Unsettled, error: ApiError): boolean {
  if (error.status === 404 || error.code === "diagram_not_found") return true;
  return intent.action === "rename" && (error.status === 409 || error.code === "diagram_exists");
}

// A rename or delete held back because the list that settles the file's other operation was not read.
const NOT_SENT_UNREAD = "图表列表没有读到，无法确认这个文件上一次操作的结果；这次操作没有发送，请重试。";

// The canvas loads only when a diagram is opened.
const DiagramEditor = lazy(() => import("./DiagramEditor"));

function templatePath(id: DiagramTemplateId): string {
  return DIAGRAM_TEMPLATES.find((t) => t.id === id)?.path ?? DIAGRAM_TEMPLATES[0].path;
}

export default function DiagramListPanel({ projectId, visible }: WorkPanelProps) {
  const { client, onFailure, toast } = useWorkbench();
  const sync = useMemo(() => client.diagramSyncClient(), [client]);
  const [entries, setEntries] = useState<DiagramEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [filter, setFilter] = useState("");
  const [activePath, setActivePath] = useState<string | null>(null);
  const [openPath, setOpenPath] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [renaming, setRenaming] = useState<{ path: string; value: string; error: string | null; busy: boolean } | null>(null);
  const [deleting, setDeleting] = useState<DiagramEntry | null>(null);
  const [creating, setCreating] = useState(false);
  const [unsupported, setUnsupported] = useState({ rename: false, delete: false });
  const loadSeq = useRef(0);
  // One per file: several files may each have an operation whose outcome is unknown.
  const unsettled = useRef<Unsettled[]>([]);
  const keep = (intent: Unsettled) => {
    unsettled.current = [...unsettled.current.filter((i) => !samePath(sourceOf(i), sourceOf(intent))), intent];
  };
  const drop = (intent: Unsettled) => {
    unsettled.current = unsettled.current.filter((i) => i !== intent);
  };
  const pending = <A extends Unsettled["action"]>(action: A, path: string) =>
    (unsettled.current.find((i) => i.action === action && samePath(sourceOf(i), path)) as Extract<Unsettled, { action: A }> | undefined) ?? null;
  // What a settled intent shows: the same as its own answer would have.
  const settleRef = useRef<(items: readonly DiagramEntry[]) => void>(() => {});
  settleRef.current = (items) => {
    for (const intent of unsettled.current) if (isDone(intent, items)) settle(intent);
  };
  const settle = (intent: Unsettled) => {
    drop(intent);
    if (intent.action === "rename") {
      setRenaming((current) => (current && samePath(current.path, intent.from) ? null : current));
      setActivePath((current) => (current && samePath(current, intent.from) ? intent.to : current));
      toast(`已重命名为 ${intent.name}`);
    } else {
      setActivePath((current) => (current && samePath(current, intent.path) ? null : current));
      setNotice(null);
      toast(`已删除图表 ${intent.name}`);
    }
  };

  useTrackWork("重命名图表", "draft", renaming !== null);

  const fail = useCallback(
    (error: ApiError) => {
      if (error.uncertain || error.status === 401) onFailure(error);
    },
    [onFailure],
  );

  // The newest list read: a read replaced by a later one answers with that one's outcome, so a
  // rename or delete waiting on the list goes on from the list as it is now.
  const latestLoad = useRef<Promise<boolean>>(Promise.resolve(false));
  const readList = useCallback(async (): Promise<boolean> => {
    const seq = ++loadSeq.current;
    setLoading(true);
    try {
      const items = await sync.list(projectId);
      if (seq !== loadSeq.current) return latestLoad.current;
      setEntries([...items].sort((a, b) => b.modifiedAtMs - a.modifiedAtMs || a.path.localeCompare(b.path)));
      setListError(null);
      settleRef.current(items);
      return true;
    } catch (thrown) {
      if (seq !== loadSeq.current) return latestLoad.current;
      const error = toApiError(thrown);
      setListError(DIAGRAM_LIST_FAILED);
      fail(error);
      return false;
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [sync, projectId, fail]);
  const load = useCallback(() => (latestLoad.current = readList()), [readList]);

  // A project switch starts over; becoming visible again reads the list again.
  useEffect(() => {
    setEntries(null);
    setListError(null);
    setActivePath(null);
    setOpenPath(null);
    setRenaming(null);
    setNotice(null);
    unsettled.current = [];
  }, [projectId]);
  // While a diagram is open on its canvas the list is not shown, and is read when the canvas closes.
  const canvasOpen = useRef(false);
  canvasOpen.current = openPath !== null;
  useEffect(() => {
    if (visible && !canvasOpen.current) void load();
  }, [visible, load]);
  // Agents write diagrams too: while shown, the list follows the project's events.
  useRefreshScheduler({
    topics: ["conversation", "projects"],
    match: projectTopicMatch(projectId),
    debounceMs: 800,
    liveFallbackMs: 45_000,
    fallbackMs: 15_000,
    immediate: false,
    onRefresh: () => void load(),
    enabled: visible && openPath === null,
    scopeKey: projectId,
  });

  const paths = useMemo(() => (entries ?? []).map((e) => e.path), [entries]);
  const shown = useMemo(() => (entries ?? []).filter((e) => matchesDiagramFilter(e, filter)), [entries, filter]);
  const canRename = typeof sync.rename === "function" && !unsupported.rename;
  const canDelete = typeof sync.remove === "function" && !unsupported.delete;

  /**
   * A refused rename or delete: kept as unsettled when its outcome is unknown. Refused as the
   * done request would be (sent again by the user, or repeated by the network on its way), it
   * reads the list, which settles it when the intent shows done there; null then, else what to
   * tell the user.
   */
  const refused = async (intent: Unsettled, thrown: unknown, path: string) => {
    const error = toApiError(thrown);
    const outcome = diagramActionFailure(intent.action, error, path);
    if (outcome.unsupported) setUnsupported((current) => ({ ...current, [intent.action]: true }));
    fail(error);
    if (error.uncertain) {
      keep(intent);
      return outcome;
    }
    // The file may have changed elsewhere: read the list again for its current state and ETag.
    if (!refusedAsDone(intent, error)) {
      drop(intent);
      void load();
      return outcome;
    }
    keep(intent);
    await load();
    // Settled by this read, or by another one meanwhile.
    if (!unsettled.current.includes(intent)) return null;
    drop(intent);
    return outcome;
  };

  /**
   * The other operation on the same file whose outcome is unknown is settled first, from the list
   * read again: a rename carried out is not followed by a delete of the old path (refused as not
   * found, it would be told as deleted), nor a delete by a rename. "moot" when the list shows it
   * done, "unread" when the list could not be read; else it was not carried out and is forgotten.
   */
  const settleOther = async (action: Unsettled["action"], path: string): Promise<"moot" | "unread" | "go"> => {
    const other = pending(action === "rename" ? "delete" : "rename", path);
    if (!other) return "go";
    if (!(await load())) return "unread";
    if (!unsettled.current.includes(other)) return "moot";
    drop(other);
    return "go";
  };

  const confirmRename = async () => {
    if (!renaming || renaming.busy) return;
    const entry = entries?.find((e) => e.path === renaming.path);
    if (!entry) return setRenaming(null);
    const repeat = pending("rename", entry.path);
    let intent: Unsettled & { action: "rename" };
    if (repeat) intent = repeat;
    else {
      const target = renameTarget(entry.path, renaming.value, paths);
      if (!target.ok) return setRenaming({ ...renaming, error: target.message });
      if ("unchanged" in target) return setRenaming(null);
      intent = { action: "rename", from: entry.path, to: target.path, name: target.name, value: renaming.value, etag: entry.etag || null };
    }
    setRenaming({ ...renaming, error: null, busy: true });
    setNotice(null);
    const first = await settleOther("rename", entry.path);
    if (first !== "go") {
      setRenaming((current) => (first === "moot" ? null : current && { ...current, busy: false, error: NOT_SENT_UNREAD }));
      return;
    }
    try {
      await sync.rename(projectId, intent.from, intent.to, intent.etag);
      drop(intent);
      setRenaming(null);
      if (activePath === entry.path) setActivePath(intent.to);
      toast(`已重命名为 ${intent.name}`);
      void load();
    } catch (thrown) {
      const outcome = await refused(intent, thrown, intent.to);
      if (!outcome) return;
      setRenaming((current) => current && { ...current, busy: false, error: outcome.detail ? `${outcome.message}${outcome.detail}` : outcome.message });
    }
  };

  const onRenameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void confirmRename();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setRenaming(null);
    }
  };

  const confirmDelete = async () => {
    const entry = deleting;
    if (!entry) return;
    setDeleting(null);
    setNotice(null);
    const intent: Unsettled = pending("delete", entry.path) ?? { action: "delete", path: entry.path, name: entry.name, etag: entry.etag || undefined };
    const first = await settleOther("delete", entry.path);
    if (first === "unread") setNotice({ message: NOT_SENT_UNREAD, detail: null });
    if (first !== "go") return;
    try {
      await sync.remove(projectId, intent.path, intent.etag);
      drop(intent);
      if (activePath === entry.path) setActivePath(null);
      toast(`已删除图表 ${entry.name}`);
      void load();
    } catch (thrown) {
      const outcome = await refused(intent, thrown, entry.path);
      if (outcome) setNotice({ message: outcome.message, detail: outcome.detail });
    }
  };

  // The row of a rename whose outcome is unknown shows the name it sent, and sends it again as it was.
  const startRename = (entry: DiagramEntry) => {
    const repeat = pending("rename", entry.path);
    setRenaming({ path: entry.path, value: repeat ? repeat.value : entry.name, error: null, busy: false });
  };
  const renameLocked = (path: string) => pending("rename", path) !== null;

  if (openPath) {
    return (
      <Suspense fallback={<LoadingState label="正在打开图表…" />}>
        <DiagramEditor
          projectId={projectId}
          path={openPath}
          sync={sync}
          onFailure={fail}
          onClose={() => {
            setOpenPath(null);
            void load();
          }}
        />
      </Suspense>
    );
  }

  return (
    <section aria-labelledby="diagram-list-title" className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-2 border-b border-line px-3 py-2">
        <Workflow aria-hidden="true" className="size-4 text-fg-subtle" />
        <h2 id="diagram-list-title" className="text-[13px] font-semibold text-fg">
          图表
        </h2>
        {entries ? <Badge aria-label={`共 ${entries.length} 个图表`}>{entries.length}</Badge> : null}
        <div className="flex-1" />
        <IconButton label="刷新图表列表" onClick={() => void load()} disabled={loading}>
          <RefreshCw className={cn(loading && "animate-spin")} />
        </IconButton>
        <Button size="sm" variant="primary" icon={<FilePlus2 />} onClick={() => setCreating(true)}>
          新建图表
        </Button>
      </header>
      <div className="border-b border-line px-3 py-2">
        <div className="relative">
          <Search aria-hidden="true" className="pointer-events-none absolute left-2 top-1/2 size-3.5 -translate-y-1/2 text-fg-subtle" />
          <Input
            type="search"
            aria-label="筛选图表"
            placeholder="按名称或路径筛选"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            className="pl-7"
          />
        </div>
      </div>
      {notice ? (
        <Callout tone="danger" title={notice.message} className="mx-3 mt-2" actions={<IconButton label="关闭提示" size="sm" onClick={() => setNotice(null)}><X /></IconButton>}>
          {notice.detail}
        </Callout>
      ) : null}
      <div className="min-h-0 flex-1 overflow-auto">
        {listError && !entries ? (
          <ErrorState message={listError} onRetry={() => void load()} />
        ) : entries === null ? (
          <LoadingState label="正在读取项目图表…" />
        ) : (
          <>
            {listError ? (
              <Callout tone="danger" title={listError} className="mx-3 mt-2" actions={<Button size="sm" onClick={() => void load()}>重试</Button>} />
            ) : null}
            {entries.length === 0 ? (
              <EmptyState icon={<Workflow />} title="项目中还没有图表" description="从模板新建一个 .drawio 图表。" />
            ) : shown.length === 0 ? (
              <EmptyState icon={<Search />} title="没有匹配的图表" />
            ) : (
              <ul aria-label="项目图表" className="flex flex-col gap-0.5 p-2">
                {shown.map((entry) => {
                  const active = entry.path === activePath;
                  const editing = renaming?.path === entry.path;
                  return (
                    <li key={entry.path} className={cn("group rounded-control", active ? "bg-selected" : "hover:bg-hover")}>
                      {editing && renaming ? (
                        <div className="flex flex-col gap-1 px-2 py-1.5">
                          <div className="flex items-center gap-1" {...ROW_ACTIONS_CLEAR}>
                            <Input
                              autoFocus
                              aria-label={`${entry.name} 的新名称`}
                              aria-invalid={renaming.error ? true : undefined}
                              value={renaming.value}
                              disabled={renaming.busy}
                              readOnly={renameLocked(entry.path)}
                              onChange={(event) => setRenaming({ ...renaming, value: event.target.value, error: null })}
                              onKeyDown={onRenameKey}
                              onFocus={(event) => {
                                const stem = event.target.value.replace(/\.drawio(\.xml)?$/i, "");
                                event.target.setSelectionRange(0, stem.length);
                              }}
                            />
                            <IconButton label="确认重命名" size="sm" disabled={renaming.busy} onClick={() => void confirmRename()}>
                              <Check />
                            </IconButton>
                            <IconButton label="取消重命名" size="sm" disabled={renaming.busy} onClick={() => setRenaming(null)}>
                              <X />
                            </IconButton>
                          </div>
                          {renaming.error ? (
                            <p role="alert" className="text-xs text-danger">
                              {renaming.error}
                            </p>
                          ) : null}
                        </div>
                      ) : (
                        <div className="flex items-center gap-1 pr-1">
                          <button
                            type="button"
                            aria-current={active ? "true" : undefined}
                            className="flex min-w-0 flex-1 flex-col items-start gap-0.5 rounded-control px-2 py-1.5 text-left"
                            onClick={() => {
                              setActivePath(entry.path);
                              setOpenPath(entry.path);
                            }}
                          >
                            <span className="flex w-full min-w-0 items-baseline gap-2">
                              <span className="truncate text-[13px] font-medium text-fg">{entry.name}</span>
                              <span className="ml-auto shrink-0 text-[11px] text-fg-subtle">{relativeModified(entry.modifiedAtMs, Date.now())}</span>
                            </span>
                            <span className="w-full truncate text-[11px] text-fg-muted">{entry.path}</span>
                            <span className="flex gap-1.5 text-[11px] text-fg-subtle">
                              {diagramCounts(entry).map((text) => (
                                <span key={text}>{text}</span>
                              ))}
                            </span>
                          </button>
                          {(canRename || canDelete) && (
                            <div className="flex items-center gap-1" {...ROW_ACTIONS_CLEAR}>
                              {canRename ? (
                                <IconButton
                                  label={`重命名 ${entry.name}`}
                                  size="sm"
                                  onClick={() => startRename(entry)}
                                >
                                  <Pencil />
                                </IconButton>
                              ) : null}
                              {canDelete ? (
                                <IconButton label={`删除 ${entry.name}`} size="sm" onClick={() => setDeleting(entry)}>
                                  <Trash2 />
                                </IconButton>
                              ) : null}
                            </div>
                          )}
                        </div>
                      )}
                    </li>
                  );
                })}
              </ul>
            )}
          </>
        )}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title="删除图表"
        description={deleting ? `将从工作区删除「${deleting.path}」。` : undefined}
        confirmLabel="删除"
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
      {creating ? (
        <CreateDiagramDialog
          projectId={projectId}
          sync={sync}
          existing={paths}
          onFailure={fail}
          onClose={() => setCreating(false)}
          onCreated={(path) => {
            setCreating(false);
            setActivePath(path);
            setFilter("");
            setOpenPath(path);
          }}
        />
      ) : null}
    </section>
  );
}

interface Prepared {
  path: string;
  template: DiagramTemplateId;
  xml: string;
}

function CreateDiagramDialog({
  projectId,
  sync,
  existing,
  onFailure,
  onClose,
  onCreated,
}: {
  projectId: string;
  sync: ReturnType<WorkPanelClient["diagramSyncClient"]>;
  existing: readonly string[];
  onFailure(error: ApiError): void;
  onClose(): void;
  onCreated(path: string): void;
}) {
  const [template, setTemplate] = useState<DiagramTemplateId>(DEFAULT_DIAGRAM_TEMPLATE);
  const [path, setPath] = useState(templatePath(DEFAULT_DIAGRAM_TEMPLATE));
  const [pathTouched, setPathTouched] = useState(false);
  const [pathError, setPathError] = useState<string | null>(null);
  const [failure, setFailure] = useState<Notice | null>(null);
  const [busy, setBusy] = useState(false);
  const prepared = useRef<Prepared | null>(null);

  useTrackWork("新建图表", "dialog", true);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    const target = createTarget(path, existing);
    if (!target.ok) return setPathError(target.message);
    setPathError(null);
    setFailure(null);
    // A retry of the same path and template sends the very same file.
    let body = prepared.current;
    if (!body || body.path !== target.path || body.template !== template) {
      body = { path: target.path, template, xml: serializeDrawio(templateDocument(template)) };
      prepared.current = body;
    }
    setBusy(true);
    try {
      await sync.create(projectId, body.path, body.xml);
      onCreated(body.path);
    } catch (thrown) {
      const error = toApiError(thrown);
      // Refused as existing, the file may be this very body: written by an earlier send whose
      // answer was lost, or by this one repeated on its way.
      if (error.status === 409 && (await sameFile(body))) {
        onCreated(body.path);
        return;
      }
      onFailure(error);
      const outcome = diagramActionFailure("create", error, body.path);
      if (error.status === 409) setPathError(outcome.message);
      else setFailure({ message: outcome.message, detail: outcome.detail });
    } finally {
      setBusy(false);
    }
  };

  /** Whether the file now at the path is the one an unanswered send carried. */
  const sameFile = async (body: Prepared) => {
    try {
      const read = await sync.read(projectId, body.path);
      return typeof read?.xml === "string" && read.xml === body.xml;
    } catch {
      return false;
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      dismissable={!busy}
      title="新建图表"
      description="选择模板并填写工作区内的相对路径。"
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            取消
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void submit()}>
            创建
          </Button>
        </>
      }
    >
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <Field label="模板">
          {(ids) => (
            <Select
              {...ids}
              value={template}
              disabled={busy}
              options={DIAGRAM_TEMPLATES.map((t) => ({ value: t.id, label: t.label }))}
              onChange={(event) => {
                const next = event.target.value as DiagramTemplateId;
                setTemplate(next);
                if (!pathTouched) setPath(templatePath(next));
              }}
            />
          )}
        </Field>
        <Field label="文件路径" error={pathError}>
          {(ids) => (
            <Input
              {...ids}
              value={path}
              disabled={busy}
              onChange={(event) => {
                setPath(event.target.value);
                setPathTouched(true);
                setPathError(null);
              }}
            />
          )}
        </Field>
        {failure ? (
          <Callout tone="danger" title={failure.message}>
            {failure.detail}
          </Callout>
        ) : null}
      </form>
    </Dialog>
  );
}

type WorkPanelClient = ReturnType<typeof useWorkbench>["client"];
