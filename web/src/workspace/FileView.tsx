// One open file of the reader: read once through the client (never for a
// credential file), then shown by its kind, with the reader's actions.

import {
  ClipboardCopy,
  Columns2,
  Copy,
  Download,
  ExternalLink,
  FileCode,
  FolderOpen,
  GitCompare,
  Eye,
  PanelRightClose,
  Quote,
  RefreshCw,
  SquareTerminal,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ApiError } from "../api";
import { Button, Callout, IconButton, LoadingState, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import { ACTION_FAILURES, editorMessage, quoteSelection, revealMessage, terminalMessage } from "./explorerRules";
import { CREDENTIAL_LABEL, baseName, isCredentialFile } from "./fileKinds";
import { DiffView, ImageView, PdfView, PreviewView } from "./FileViews";
import type { ReaderTab } from "./readerTabs";
import {
  VIEW_LABELS,
  checkSelection,
  contentKind,
  decodeFileText,
  initialView,
  linesOfText,
  previewKind,
  readErrorText,
  splitLines,
  type ViewMode,
} from "./readerRules";
import { SourceView } from "./SourceView";

type Loaded =
  | { state: "loading" }
  | { state: "failed"; message: string }
  | { state: "text"; text: string; mediaType: string; blob: Blob }
  | { state: "image"; blob: Blob; mediaType: string }
  | { state: "pdf"; bytes: Uint8Array; blob: Blob; mediaType: string };

const KNOWN_READ_FAILURES = new Set(["workspace_file_incomplete", "workspace_file_response_invalid"]);

function failureText(error: unknown): string {
  if (error instanceof ApiError && KNOWN_READ_FAILURES.has(error.code)) return error.message;
  return readErrorText(error instanceof ApiError ? error.code : undefined);
}

function connectionLost(error: unknown): boolean {
  return error instanceof ApiError && (error.status === 0 || error.status >= 500);
}

export function FileView({ projectId, tab, quote, onCollapse }: { projectId: string; tab: ReaderTab; quote(text: string): void; onCollapse(): void }) {
  const { client, onFailure, toast, connected } = useWorkbench();
  const path = tab.path;
  const secret = isCredentialFile(path);
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [stale, setStale] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [view, setView] = useState<ViewMode>(() => initialView(path, undefined, tab.line ?? undefined));
  const [showDiff, setShowDiff] = useState(false);
  const [selectionNote, setSelectionNote] = useState<string | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const hadContent = useRef(false);

  // The read follows the file, not the identity of the client or the failure handler.
  const latest = useRef({ client, onFailure });
  latest.current = { client, onFailure };

  useEffect(() => {
    if (secret) return undefined;
    const controller = new AbortController();
    const { client, onFailure } = latest.current;
    if (!hadContent.current) setLoaded({ state: "loading" });
    client
      .workspaceFile(projectId, path, controller.signal)
      .then(async (reply) => {
        const kind = contentKind(reply.path, reply.media_type);
        let next: Loaded;
        if (kind === "image") next = { state: "image", blob: reply.blob, mediaType: reply.media_type };
        else {
          const bytes = new Uint8Array(await reply.blob.arrayBuffer());
          if (kind === "pdf") next = { state: "pdf", bytes, blob: reply.blob, mediaType: reply.media_type };
          else {
            const decoded = decodeFileText(bytes, Number(reply.byte_length));
            next = decoded.ok
              ? { state: "text", text: decoded.text, mediaType: reply.media_type, blob: reply.blob }
              : { state: "failed", message: decoded.message };
          }
        }
        if (controller.signal.aborted) return;
        hadContent.current = next.state !== "failed";
        setStale(null);
        setLoaded(next);
        // A preview known only from the media type (no telling extension) shows once the type is known.
        if (next.state === "text" && previewKind(path, next.mediaType) && !previewKind(path, undefined)) setView(initialView(path, next.mediaType, tab.line ?? undefined));
      })
      .catch((error: unknown) => {
        if (controller.signal.aborted) return;
        if (connectionLost(error)) onFailure(error);
        if (hadContent.current && connectionLost(error)) {
          setStale("连接已中断，已读取的内容保留。");
          return;
        }
        setLoaded({ state: "failed", message: failureText(error) });
      });
    return () => controller.abort();
    // A new line request moves the view; it does not read the file again.
  }, [projectId, path, secret, reload]);

  // A file asked for at a line shows its source there.
  useEffect(() => {
    if (tab.line) {
      setShowDiff(false);
      setView("source");
    }
  }, [tab.seq, tab.line]);

  // After the connection comes back, a read that failed or went stale is made again.
  const wasConnected = useRef(connected);
  useEffect(() => {
    if (connected && !wasConnected.current && (stale || loaded.state === "failed")) setReload((n) => n + 1);
    wasConnected.current = connected;
  }, [connected, stale, loaded.state]);

  const copy = useCallback(
    async (text: string, done: string, failed: string) => {
      try {
        await navigator.clipboard.writeText(text);
        toast({ message: done, tone: "success" });
      } catch {
        toast({ message: failed, tone: "error" });
      }
    },
    [toast],
  );

  const desktop = useCallback(
    async (action: "editor" | "reveal" | "terminal") => {
      try {
        const reply =
          action === "editor"
            ? await client.openWorkspaceFileEditor(projectId, path, tab.line ?? undefined)
            : action === "reveal"
              ? await client.revealWorkspacePath(projectId, path)
              : await client.openWorkspaceTerminal(projectId, path);
        const outcome = action === "editor" ? editorMessage(reply) : action === "reveal" ? revealMessage(reply) : terminalMessage(reply);
        toast({ message: outcome.text, tone: outcome.ok ? "success" : "error" });
      } catch (error) {
        if (connectionLost(error)) onFailure(error);
        toast({ message: ACTION_FAILURES[action], tone: "error" });
      }
    },
    [client, projectId, path, tab.line, toast, onFailure],
  );

  const download = () => {
    if (loaded.state === "loading" || loaded.state === "failed") return;
    const url = URL.createObjectURL(loaded.blob);
    const anchor = document.createElement("a");
    anchor.href = url;
    anchor.download = baseName(path);
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(url), 30_000);
    toast({ message: "已开始下载", tone: "success" });
  };

  const quoteSelected = () => {
    if (loaded.state !== "text") return;
    const selection = window.getSelection();
    const empty = !selection || selection.rangeCount === 0 || selection.isCollapsed;
    const range = empty ? null : selection!.getRangeAt(0);
    const body = bodyRef.current;
    const inside = !!range && !!body && body.contains(range.startContainer) && body.contains(range.endContainer);
    const hasButton = !!range && range.cloneContents().querySelector("button, [role='button']") !== null;
    const checked = checkSelection({ empty, inside, hasButton, text: empty ? "" : selection!.toString() });
    if (!checked.ok) {
      setSelectionNote(checked.message);
      return;
    }
    const lineOf = (node: Node) => {
      const element = node instanceof Element ? node : node.parentElement;
      const mark = element?.closest<HTMLElement>("[data-line]")?.dataset.line;
      return mark ? Number(mark) : null;
    };
    const text = checked.text.replace(/\s+$/, "");
    let first = range ? lineOf(range.startContainer) : null;
    let last = range ? lineOf(range.endContainer) : null;
    if (first === null || last === null) {
      const found = linesOfText(loaded.text, text.trim());
      first = found?.first ?? 1;
      last = found?.last ?? splitLines(loaded.text).length;
    }
    quote(quoteSelection(path, first, last, text));
    setSelectionNote(null);
    toast({ message: "已加入对话草稿", tone: "success" });
  };

  const preview = loaded.state === "text" ? previewKind(path, loaded.mediaType) : null;
  const modes: ViewMode[] = preview ? ["preview", "source", "split"] : ["source"];

  const actions: Array<{ label: string; icon: ReactNode; run(): void; disabled?: boolean }> = [
    { label: "复制内容", icon: <ClipboardCopy />, run: () => loaded.state === "text" && void copy(loaded.text, "已复制内容", "复制内容失败，请检查剪贴板权限。"), disabled: loaded.state !== "text" },
    { label: "复制路径", icon: <Copy />, run: () => void copy(path, "已复制路径", ACTION_FAILURES.copy) },
    { label: "下载文件", icon: <Download />, run: download, disabled: loaded.state === "loading" || loaded.state === "failed" },
    { label: "在编辑器中打开", icon: <ExternalLink />, run: () => void desktop("editor") },
    { label: "在文件夹中显示", icon: <FolderOpen />, run: () => void desktop("reveal") },
    { label: "在终端中打开", icon: <SquareTerminal />, run: () => void desktop("terminal") },
    { label: "收起阅读", icon: <PanelRightClose />, run: onCollapse },
  ];

  let body: ReactNode;
  if (secret) {
    body = (
      <Callout tone="warning" title={`${baseName(path)}${CREDENTIAL_LABEL}`} className="m-3">
        这个文件可能含有密钥或口令，不在这里读取和预览。需要时请在编辑器中打开。
      </Callout>
    );
  } else if (loaded.state === "loading") {
    body = <LoadingState />;
  } else if (loaded.state === "failed") {
    body = (
      <Callout
        tone="danger"
        className="m-3"
        actions={
          <Button size="sm" icon={<RefreshCw />} onClick={() => setReload((n) => n + 1)}>
            重新读取
          </Button>
        }
      >
        {loaded.message}
      </Callout>
    );
  } else if (showDiff) {
    body = <DiffView projectId={projectId} path={path} />;
  } else if (loaded.state === "image") {
    body = <ImageView blob={loaded.blob} name={baseName(path)} />;
  } else if (loaded.state === "pdf") {
    body = <PdfView bytes={loaded.bytes} projectId={projectId} path={path} />;
  } else {
    const source = <SourceView text={loaded.text} atLine={tab.line} atSeq={tab.seq} />;
    const shown = preview ? view : "source";
    body =
      shown === "source" ? (
        source
      ) : shown === "preview" ? (
        <PreviewView kind={preview!} text={loaded.text} name={baseName(path)} />
      ) : (
        <div className="grid min-h-0 flex-1 grid-cols-2 divide-x divide-line">
          <div className="flex min-h-0 min-w-0 flex-col">
            <PreviewView kind={preview!} text={loaded.text} name={baseName(path)} />
          </div>
          <div className="flex min-h-0 min-w-0 flex-col">{source}</div>
        </div>
      );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex shrink-0 flex-wrap items-center gap-1 border-b border-line px-2 py-1">
        {!secret && loaded.state === "text" ? (
          <div role="group" aria-label="显示方式" className="flex gap-0.5">
            {modes.map((mode) => (
              <Button
                key={mode}
                size="sm"
                variant="ghost"
                aria-pressed={!showDiff && (preview ? view : "source") === mode}
                className="aria-pressed:bg-selected aria-pressed:text-fg"
                icon={mode === "preview" ? <Eye /> : mode === "source" ? <FileCode /> : <Columns2 />}
                onClick={() => {
                  setShowDiff(false);
                  setView(mode);
                }}
              >
                {VIEW_LABELS[mode]}
              </Button>
            ))}
          </div>
        ) : null}
        {!secret ? (
          <Button size="sm" variant="ghost" aria-pressed={showDiff} className="aria-pressed:bg-selected aria-pressed:text-fg" icon={<GitCompare />} onClick={() => setShowDiff((v) => !v)}>
            差异
          </Button>
        ) : null}
        {loaded.state === "text" && !secret ? (
          <Button size="sm" variant="ghost" icon={<Quote />} onMouseDown={(event) => event.preventDefault()} onClick={quoteSelected}>
            引用到对话
          </Button>
        ) : null}
        <div className="ml-auto flex items-center">
          {actions.map((action) => (
            <IconButton key={action.label} size="sm" label={action.label} disabled={action.disabled || (secret && (action.label === "复制内容" || action.label === "下载文件"))} onClick={action.run}>
              {action.icon}
            </IconButton>
          ))}
        </div>
      </div>
      {!connected && !stale && hadContent.current ? (
        <p role="status" className="border-b border-line bg-warning-soft px-3 py-1 text-[12px] text-fg">
          连接已中断，已读取的内容保留。
        </p>
      ) : null}
      {stale ? (
        <p role="status" className="border-b border-line bg-warning-soft px-3 py-1 text-[12px] text-fg">
          {stale}
        </p>
      ) : null}
      {selectionNote ? (
        <p role="alert" className="border-b border-line bg-danger-soft px-3 py-1 text-[12px] text-fg">
          {selectionNote}
        </p>
      ) : null}
      <div ref={bodyRef} className={cn("flex min-h-0 flex-1 flex-col overflow-hidden")} data-file-body={path}>
        {body}
      </div>
    </div>
  );
}
