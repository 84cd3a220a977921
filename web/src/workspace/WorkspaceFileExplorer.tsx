// The work area's files panel: the workspace as a tree loaded one folder at a
// time (or from the flat search when the listing is missing or a name filter
// is typed), full-text search, the desktop actions, and the reader beside it.

import { ChevronRight, ChevronsDownUp, File, Folder, FolderOpen, MoreHorizontal, RefreshCw, Search } from "lucide-react";
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type CSSProperties, type PointerEvent, type ReactNode } from "react";
import { ApiError, type ApiClient } from "../api";
import { Badge, Button, Callout, IconButton, Input, LoadingState, Menu, MenuItem, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { WorkPanelProps } from "../workarea/registry";
import {
  ACTION_FAILURES,
  anyTruncated,
  changedFolders,
  countNodes,
  editorMessage,
  fileRowLabel,
  findDir,
  gitLetters,
  quotePath,
  readEntryList,
  replaceDir,
  revealMessage,
  terminalMessage,
  visibleRows,
  type TreeRow,
} from "./explorerRules";
import { CREDENTIAL_LABEL, gitStatusLabel } from "./fileKinds";
import {
  EXPANDED_KEY_PREFIX,
  TREE_WIDTH,
  TREE_WIDTH_KEY,
  WORKSPACE_FILE_MIME,
  ancestorsOf,
  clampTreeWidth,
  defaultExpanded,
  folderNote,
  makeDir,
  readExpanded,
  summaryLine,
  treeFromFlat,
  withChildren,
  type DirNode,
  type TreeNode,
} from "./fileTree";
import { GrepSearch } from "./GrepSearch";
import { openInReader, readerState, subscribeReader } from "./readerTabs";

const WorkspaceFileDock = lazy(() => import("./WorkspaceFileDock"));

type Mode = "lazy" | "flat";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The client's workspace calls, always through the latest client. */
function stableClient(current: () => ApiClient) {
  return {
    listWorkspaceEntries: (...args: Parameters<ApiClient["listWorkspaceEntries"]>) => current().listWorkspaceEntries(...args),
    workspaceFileSearch: (...args: Parameters<ApiClient["workspaceFileSearch"]>) => current().workspaceFileSearch(...args),
    gitStatus: (...args: Parameters<ApiClient["gitStatus"]>) => current().gitStatus(...args),
    openWorkspaceFileEditor: (...args: Parameters<ApiClient["openWorkspaceFileEditor"]>) => current().openWorkspaceFileEditor(...args),
    revealWorkspacePath: (...args: Parameters<ApiClient["revealWorkspacePath"]>) => current().revealWorkspacePath(...args),
    openWorkspaceTerminal: (...args: Parameters<ApiClient["openWorkspaceTerminal"]>) => current().openWorkspaceTerminal(...args),
  };
}

function missingListing(error: unknown): boolean {
  return error instanceof ApiError && [404, 405, 501].includes(error.status);
}

function lostConnection(error: unknown): boolean {
  return error instanceof ApiError && (error.status === 0 || error.status >= 500);
}

export default function WorkspaceFileExplorer({ projectId, visible, focus, quote, openLayout }: WorkPanelProps) {
  const { client: currentClient, onFailure: currentOnFailure, toast, connected } = useWorkbench();
  // Listings follow the project, not the identity of the client or the failure handler.
  const latest = useRef({ client: currentClient, onFailure: currentOnFailure });
  latest.current = { client: currentClient, onFailure: currentOnFailure };
  const client = useMemo(() => stableClient(() => latest.current.client), []);
  const onFailure = useCallback((error: unknown) => latest.current.onFailure(error), []);
  const reader = useSyncExternalStore(subscribeReader, () => readerState(projectId));
  const [mode, setMode] = useState<Mode>("lazy");
  const [root, setRoot] = useState<DirNode>(() => makeDir(""));
  const [filter, setFilter] = useState("");
  const [notice, setNotice] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(readExpanded(storage() ?? { getItem: () => null }, projectId) ?? []));
  const hadRemembered = useRef(readExpanded(storage() ?? { getItem: () => null }, projectId) !== null);
  const [current, setCurrent] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [gitStatus, setGitStatus] = useState<Map<string, string>>(new Map());
  const [reloadSeq, setReloadSeq] = useState(0);
  const [treeWidth, setTreeWidth] = useState(() => clampTreeWidth(Number(storage()?.getItem(TREE_WIDTH_KEY) ?? TREE_WIDTH.default)));
  const treeRef = useRef<HTMLDivElement>(null);
  const loadedOnce = useRef(false);
  /** Counts whole-tree replacements. */
  const generation = useRef(0);

  // The focus "search" opens the full-text search.
  useEffect(() => {
    if (focus.name === "search") setSearching(true);
  }, [focus.name, focus.seq]);

  const remember = useCallback(
    (next: Set<string>) => {
      setExpanded(next);
      try {
        storage()?.setItem(EXPANDED_KEY_PREFIX + projectId, JSON.stringify([...next]));
      } catch {
        // Kept for this session only.
      }
    },
    [projectId],
  );

  const failed = useCallback(
    (error: unknown) => {
      if (lostConnection(error)) {
        onFailure(error);
        setNotice(loadedOnce.current ? "连接已中断，已加载的文件列表保留。" : "文件列表没有载入，请重试。");
      } else {
        setNotice(error instanceof Error && error.message ? error.message : "文件列表没有载入，请重试。");
      }
    },
    [onFailure],
  );

  const loadFlat = useCallback(
    async (text: string, signal: AbortSignal) => {
      const reply = await client.workspaceFileSearch(projectId, text, signal);
      const list = readEntryList(reply);
      if (!list) throw new ApiError("invalid_response", "文件列表无法解析，请重试。", 0);
      const tree = treeFromFlat(list.entries);
      return { ...tree, isTruncated: list.truncated };
    },
    [client, projectId],
  );

  // The root: the lazy listing, else the flat search; a typed filter always searches.
  useEffect(() => {
    const controller = new AbortController();
    const trimmed = filter.trim();
    const timer = window.setTimeout(
      async () => {
        try {
          let tree: DirNode;
          let nextMode: Mode = mode;
          if (trimmed === "" && mode === "lazy") {
            try {
              const reply = await client.listWorkspaceEntries(projectId, undefined, controller.signal);
              const list = readEntryList(reply, "");
              if (!list) throw new ApiError("invalid_response", "文件列表无法解析，请重试。", 0);
              tree = withChildren(makeDir(""), list.entries, list.truncated);
            } catch (error) {
              if (!missingListing(error)) throw error;
              nextMode = "flat";
              tree = await loadFlat("", controller.signal);
            }
          } else {
            tree = await loadFlat(trimmed, controller.signal);
          }
          if (controller.signal.aborted) return;
          if (nextMode !== mode) setMode(nextMode);
          generation.current += 1;
          setRoot(tree);
          setNotice(null);
          if (!loadedOnce.current) {
            loadedOnce.current = true;
            if (!hadRemembered.current) remember(new Set(defaultExpanded(tree)));
          }
        } catch (error) {
          if (!controller.signal.aborted) failed(error);
        }
      },
      trimmed === "" ? 0 : 200,
    );
    return () => {
      window.clearTimeout(timer);
      controller.abort();
    };
  }, [client, projectId, filter, mode, reloadSeq, loadFlat, failed, remember]);

  // Reconnecting reads the list again.
  const wasConnected = useRef(connected);
  useEffect(() => {
    if (connected && !wasConnected.current) setReloadSeq((n) => n + 1);
    wasConnected.current = connected;
  }, [connected]);

  // Git status letters, when the service tells them.
  useEffect(() => {
    let live = true;
    client
      .gitStatus(projectId)
      .then((status) => live && setGitStatus(gitLetters(status)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [client, projectId, reloadSeq]);
  const changed = useMemo(() => changedFolders(gitStatus.keys()), [gitStatus]);

  // The active file's folders are always open.
  const active = reader.active;
  useEffect(() => {
    if (!active) return;
    const missing = ancestorsOf(active).filter((p) => !expanded.has(p));
    if (missing.length) remember(new Set([...expanded, ...missing]));
    setCurrent(active);
    // Only a newly active file opens its folders; collapsing them later stays collapsed.
  }, [active]);

  // In the lazy mode, every expanded folder that is in the tree and not loaded is read.
  // A folder's entries belong to the tree they were asked for: a reply that
  // arrives after the tree was replaced (a filter typed, a reload) is dropped.
  const loadDir = useCallback(
    (dir: DirNode) => {
      const asked = generation.current;
      setRoot((r) => replaceDir(r, dir.path, (d) => ({ ...d, isLoading: true, error: undefined })));
      client
        .listWorkspaceEntries(projectId, dir.rawPath || dir.path)
        .then((reply) => {
          const list = readEntryList(reply, dir.path);
          if (!list) throw new ApiError("invalid_response", "没有载入，请重试。", 0);
          if (asked === generation.current) setRoot((r) => replaceDir(r, dir.path, (d) => withChildren(d, list.entries, list.truncated)));
        })
        .catch((error: unknown) => {
          if (lostConnection(error)) onFailure(error);
          if (asked === generation.current) setRoot((r) => replaceDir(r, dir.path, (d) => ({ ...d, isLoading: false, error: "没有载入，请重试。" })));
        });
    },
    [client, projectId, onFailure],
  );
  useEffect(() => {
    if (mode !== "lazy" || filter.trim() !== "" || !root.isLoaded) return;
    for (const path of expanded) {
      const dir = findDir(root, path);
      if (dir && dir.path !== "" && !dir.isLoaded && !dir.isLoading && !dir.error) loadDir(dir);
    }
  }, [mode, filter, root, expanded, loadDir]);

  const showAll = filter.trim() !== "";
  const rows = useMemo(() => visibleRows(root, expanded, showAll), [root, expanded, showAll]);

  const toggle = (dir: DirNode) => {
    const next = new Set(expanded);
    if (next.has(dir.path)) next.delete(dir.path);
    else {
      next.add(dir.path);
      if (dir.error) loadDir(dir);
    }
    remember(next);
  };

  const open = (path: string, line: number | null = null) => {
    openInReader(projectId, path, line);
    setCurrent(path);
  };

  const act = async (action: "editor" | "reveal" | "terminal", path: string) => {
    try {
      const reply =
        action === "editor"
          ? await client.openWorkspaceFileEditor(projectId, path)
          : action === "reveal"
            ? await client.revealWorkspacePath(projectId, path || undefined)
            : await client.openWorkspaceTerminal(projectId, path || undefined);
      const outcome = action === "editor" ? editorMessage(reply) : action === "reveal" ? revealMessage(reply) : terminalMessage(reply);
      toast({ message: outcome.text, tone: outcome.ok ? "success" : "error" });
    } catch (error) {
      if (lostConnection(error)) onFailure(error);
      toast({ message: ACTION_FAILURES[action], tone: "error" });
    }
  };

  const copyPath = async (path: string) => {
    try {
      await navigator.clipboard.writeText(path);
      toast({ message: "已复制路径", tone: "success" });
    } catch {
      toast({ message: ACTION_FAILURES.copy, tone: "error" });
    }
  };

  const onTreeKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = rows.findIndex((r) => r.node.path === current);
    const row = rows[index];
    let next: number | null = null;
    if (event.key === "ArrowDown") next = Math.min(rows.length - 1, index + 1);
    else if (event.key === "ArrowUp") next = Math.max(0, index - 1);
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = rows.length - 1;
    else if (row && event.key === "ArrowRight" && row.node.kind === "dir" && !row.expanded) toggle(row.node);
    else if (row && event.key === "ArrowLeft" && row.node.kind === "dir" && row.expanded) toggle(row.node);
    else if (row && event.key === "Enter") {
      if (row.node.kind === "dir") toggle(row.node);
      else open(row.node.path);
    } else return;
    event.preventDefault();
    if (next !== null && rows[next]) {
      setCurrent(rows[next].node.path);
      treeRef.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(rows[next].node.path)}"]`)?.focus();
    }
  };

  const onPanelKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === "f") {
      event.preventDefault();
      setSearching(true);
    }
  };

  const drag = useRef<{ x: number; width: number } | null>(null);
  const resize = (width: number) => {
    const next = clampTreeWidth(width);
    setTreeWidth(next);
    try {
      storage()?.setItem(TREE_WIDTH_KEY, String(next));
    } catch {
      // Kept for this session only.
    }
  };

  const readerShown = reader.shown && reader.tabs.length > 0;
  const summaryMode = showAll ? "flat" : mode;
  const summary = summaryLine(summaryMode, root, summaryMode === "flat" ? root.fileCount : countNodes(root));

  return (
    // Beside the reader when the panel is wide, above it when narrow.
    <div className="@container flex min-h-0 flex-1 flex-col" onKeyDown={onPanelKey}>
      <div className="flex min-h-0 flex-1 flex-col @3xl:flex-row">
      <div
        className={cn("flex min-h-0 flex-col", readerShown ? "max-h-[42%] shrink-0 @3xl:max-h-none @3xl:w-[var(--tree-width)]" : "flex-1")}
        style={readerShown ? ({ "--tree-width": `${treeWidth}px` } as CSSProperties) : undefined}
      >
        <div className="flex shrink-0 items-center gap-1 border-b border-line px-2 py-1">
          <Input aria-label="按名称筛选文件" placeholder="筛选文件名" className="h-7 min-w-0 flex-1 text-[12px]" value={filter} onChange={(e) => setFilter(e.target.value)} />
          <IconButton size="sm" label="全文搜索（Ctrl+Shift+F）" aria-pressed={searching} onClick={() => setSearching((v) => !v)}>
            <Search />
          </IconButton>
          <IconButton size="sm" label="全部折叠" onClick={() => remember(new Set())}>
            <ChevronsDownUp />
          </IconButton>
          <IconButton size="sm" label="刷新文件列表" onClick={() => setReloadSeq((n) => n + 1)}>
            <RefreshCw />
          </IconButton>
        </div>
        {searching ? (
          <GrepSearch projectId={projectId} focusSeq={focus.name === "search" ? focus.seq : 0} visible={visible} onOpen={open} quote={quote} onClose={() => setSearching(false)} />
        ) : null}
        {!connected && loadedOnce.current && !notice ? (
          <p role="status" className="shrink-0 bg-warning-soft px-3 py-1 text-[12px] text-fg">
            连接已中断，已加载的文件列表保留。
          </p>
        ) : null}
        {notice ? (
          <Callout
            tone="warning"
            className="m-2"
            actions={
              <Button size="sm" onClick={() => setReloadSeq((n) => n + 1)}>
                重试
              </Button>
            }
          >
            {notice}
          </Callout>
        ) : null}
        <p className="flex shrink-0 flex-wrap gap-x-2 px-3 py-1 text-[11px] text-fg-subtle">
          <span>{summary}</span>
          {anyTruncated(root) ? <span>部分目录已截断，可筛选查找</span> : null}
        </p>
        {!root.isLoaded && !notice ? (
          <LoadingState />
        ) : (
          <div ref={treeRef} role="tree" aria-label="工作区文件" className="min-h-0 flex-1 overflow-auto px-1 pb-2" onKeyDown={onTreeKey}>
            {rows.map((row) => (
              <Row
                key={row.node.path}
                row={row}
                current={current === row.node.path || (current === null && row === rows[0])}
                active={active === row.node.path}
                git={row.node.kind === "file" ? gitStatus.get(row.node.path) : undefined}
                hasChanges={row.node.kind === "dir" && changed.has(row.node.path)}
                showAll={showAll}
                onToggle={toggle}
                onOpen={open}
                onFocus={() => setCurrent(row.node.path)}
                menu={
                  <Menu
                    label={`${row.node.name} 的操作`}
                    align="end"
                    trigger={
                      <IconButton size="sm" label={`${row.node.name} 的操作`} tabIndex={current === row.node.path ? 0 : -1} className="opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus-visible:opacity-100 aria-expanded:opacity-100">
                        <MoreHorizontal />
                      </IconButton>
                    }
                  >
                    {row.node.kind === "file" ? (
                      <>
                        <MenuItem onSelect={() => open(row.node.path)}>打开文件</MenuItem>
                        <MenuItem onSelect={() => quote(quotePath(row.node.path))}>引用到对话</MenuItem>
                        {/\.drawio(\.xml)?$/i.test(row.node.path) ? <MenuItem onSelect={() => openLayout("diagrams")}>打开图表列表</MenuItem> : null}
                      </>
                    ) : null}
                    <MenuItem onSelect={() => void copyPath(row.node.path)}>复制路径</MenuItem>
                    <MenuItem onSelect={() => void act("editor", row.node.path)}>在编辑器中打开</MenuItem>
                    {row.node.kind === "dir" ? (
                      <>
                        <MenuItem onSelect={() => void act("reveal", row.node.path)}>在文件夹中显示</MenuItem>
                        <MenuItem onSelect={() => void act("terminal", row.node.path)}>在终端中打开</MenuItem>
                      </>
                    ) : null}
                  </Menu>
                }
              />
            ))}
            {root.isLoaded && rows.length === 0 ? <p className="px-2 py-3 text-[12px] text-fg-muted">{showAll ? "没有匹配的文件" : "空文件夹"}</p> : null}
          </div>
        )}
      </div>
      {readerShown ? (
        <>
          <div
            role="separator"
            aria-orientation="vertical"
            aria-label="调整文件树宽度"
            aria-valuenow={treeWidth}
            aria-valuemin={TREE_WIDTH.min}
            aria-valuemax={TREE_WIDTH.max}
            tabIndex={0}
            className="hidden w-1 shrink-0 cursor-col-resize bg-line hover:bg-accent focus-visible:bg-accent @3xl:block"
            onPointerDown={(event: PointerEvent<HTMLDivElement>) => {
              drag.current = { x: event.clientX, width: treeWidth };
              event.currentTarget.setPointerCapture(event.pointerId);
            }}
            onPointerMove={(event) => drag.current && resize(drag.current.width + event.clientX - drag.current.x)}
            onPointerUp={() => (drag.current = null)}
            onKeyDown={(event) => {
              if (event.key === "ArrowLeft") resize(treeWidth - TREE_WIDTH.step);
              else if (event.key === "ArrowRight") resize(treeWidth + TREE_WIDTH.step);
              else return;
              event.preventDefault();
            }}
          />
          <Suspense fallback={<LoadingState />}>
            <WorkspaceFileDock projectId={projectId} quote={quote} embedded />
          </Suspense>
        </>
      ) : null}
      </div>
    </div>
  );
}

function Row({
  row,
  current,
  active,
  git,
  hasChanges,
  showAll,
  onToggle,
  onOpen,
  onFocus,
  menu,
}: {
  row: TreeRow;
  current: boolean;
  active: boolean;
  git: string | undefined;
  hasChanges: boolean;
  showAll: boolean;
  onToggle(dir: DirNode): void;
  onOpen(path: string): void;
  onFocus(): void;
  menu: ReactNode;
}) {
  const node: TreeNode = row.node;
  const note = node.kind === "dir" && row.expanded && !showAll ? folderNote(node) : null;
  const label = node.kind === "file" ? fileRowLabel(node.name, node.isSecret) : node.name;
  return (
    <>
      <div
        role="treeitem"
        aria-level={row.depth + 1}
        aria-expanded={node.kind === "dir" ? row.expanded : undefined}
        aria-selected={active}
        aria-label={label}
        data-path={node.path}
        tabIndex={current ? 0 : -1}
        draggable={node.kind === "file"}
        onDragStart={(event) => {
          event.dataTransfer.setData(WORKSPACE_FILE_MIME, node.path);
          event.dataTransfer.setData("text/plain", node.path);
        }}
        onFocus={onFocus}
        onClick={() => (node.kind === "dir" ? onToggle(node) : onOpen(node.path))}
        className={cn(
          "group flex cursor-pointer items-center gap-1 rounded-control py-0.5 pr-1 text-[12px]",
          active ? "bg-selected text-fg" : "text-fg hover:bg-hover",
          node.isNoise && "text-fg-subtle",
        )}
        style={{ paddingLeft: 4 + row.depth * 12 }}
      >
        {node.kind === "dir" ? (
          <ChevronRight aria-hidden className={cn("size-3.5 shrink-0 text-fg-subtle transition-transform", row.expanded && "rotate-90")} />
        ) : (
          <span aria-hidden className="w-3.5 shrink-0" />
        )}
        {node.kind === "dir" ? (
          row.expanded ? <FolderOpen aria-hidden className="size-3.5 shrink-0 text-accent-text" /> : <Folder aria-hidden className="size-3.5 shrink-0 text-accent-text" />
        ) : (
          <File aria-hidden className="size-3.5 shrink-0 text-fg-subtle" />
        )}
        <span className="min-w-0 flex-1 truncate">
          {node.name}
          {node.kind === "file" && node.isSecret ? <span className="text-warning">{CREDENTIAL_LABEL}</span> : null}
        </span>
        {git ? (
          <Badge tone="warning" className="shrink-0" title={gitStatusLabel(git)}>
            <span aria-label={gitStatusLabel(git)}>{git}</span>
          </Badge>
        ) : null}
        {hasChanges ? <span className="size-1.5 shrink-0 rounded-full bg-warning" title="包含 Git 变更" aria-label="包含 Git 变更" /> : null}
        <span onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          {menu}
        </span>
      </div>
      {note ? (
        <p className="py-0.5 text-[11px] text-fg-subtle" style={{ paddingLeft: 24 + (row.depth + 1) * 12 }}>
          {note}
        </p>
      ) : null}
    </>
  );
}
