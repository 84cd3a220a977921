// The reader's other views: previews (Markdown, tables, SVG, notebooks), the
// file's Git difference, images and the text of a PDF.

import Papa from "papaparse";
import { BookmarkPlus, Maximize, RotateCw, ZoomIn, ZoomOut } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ApiError } from "../api";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useKeptSubmission } from "../api/useSubmission";
import { HtmlPreview } from "../preview/HtmlPreview";
import { MarkdownView } from "../rendering/MarkdownView";
import { SvgPreview } from "../rendering/SvgPreview";
import { Button, Callout, IconButton, LoadingState, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import { readNotebook } from "./notebook";
import { PDF_REGISTERED, PDF_REGISTER_FAILED, diffLineTone, diffNote, pdfMaterialBody, splitLines, tablePreview, type PreviewKind } from "./readerRules";

export function PreviewView({ kind, text, name }: { kind: PreviewKind; text: string; name: string }) {
  return (
    <div className="min-h-0 flex-1 overflow-auto p-3" aria-label="文件预览">
      {kind === "html" ? <HtmlFilePreview text={text} name={name} /> : null}
      {kind === "markdown" ? <MarkdownView text={text} /> : null}
      {kind === "svg" ? <SvgPreview source={text} /> : null}
      {kind === "table" ? <TablePreviewView text={text} /> : null}
      {kind === "notebook" ? <NotebookView text={text} /> : null}
    </div>
  );
}

/** An HTML file as a page: checked, published to the service's sandbox and framed there. */
function HtmlFilePreview({ text, name }: { text: string; name: string }) {
  const { client } = useWorkbench();
  const publish = useCallback((html: string, title: string) => client.publishHtmlSandbox(html, title), [client]);
  return <HtmlPreview title={name} html={text} publish={publish} />;
}

function TablePreviewView({ text }: { text: string }) {
  const table = useMemo(() => {
    const parsed = Papa.parse<string[]>(text, { skipEmptyLines: false });
    return tablePreview(parsed.data);
  }, [text]);
  return (
    <div className="flex flex-col gap-2">
      <p className="text-[12px] text-fg-muted">{table.note}</p>
      <div className="overflow-auto rounded-card border border-line">
        <table className="min-w-full text-[12px]">
          <thead className="bg-sunken">
            <tr>
              {table.header.map((cell, i) => (
                <th key={i} scope="col" className="border-b border-line px-2 py-1 text-left font-medium whitespace-nowrap">
                  {cell}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.rows.map((row, r) => (
              <tr key={r} className="border-b border-line last:border-0">
                {row.map((cell, c) => (
                  <td key={c} className="px-2 py-1 whitespace-nowrap">
                    {cell}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function NotebookView({ text }: { text: string }) {
  const notebook = useMemo(() => readNotebook(text), [text]);
  if (!notebook) return <Callout tone="warning">这个笔记本无法解析，请切到源码查看。</Callout>;
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[12px] text-fg-muted">笔记本预览只显示代码和文字输出，不会运行代码。</p>
      {notebook.cells.map((cell, i) => (
        <div key={i} className="flex flex-col gap-1">
          {cell.kind === "markdown" ? (
            <MarkdownView text={cell.source} />
          ) : (
            <pre className="overflow-auto rounded-card bg-sunken p-2 font-mono text-[12px] whitespace-pre">
              <code>{cell.source}</code>
            </pre>
          )}
          {cell.outputs.map((output, j) => (
            <pre
              key={j}
              className={cn(
                "overflow-auto rounded-card border border-line px-2 py-1 font-mono text-[12px] whitespace-pre-wrap",
                output.kind === "error" ? "text-danger" : output.kind === "omitted" ? "text-fg-subtle" : "text-fg-muted",
              )}
            >
              {output.text}
            </pre>
          ))}
        </div>
      ))}
    </div>
  );
}

type DiffState = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; diff: string; binary: boolean; truncated: boolean };

export function DiffView({ projectId, path }: { projectId: string; path: string }) {
  const { client, onFailure } = useWorkbench();
  const [diff, setDiff] = useState<DiffState>({ state: "loading" });
  const [again, setAgain] = useState(0);
  useEffect(() => {
    const controller = new AbortController();
    setDiff({ state: "loading" });
    client
      .gitDiff(projectId, { path, signal: controller.signal })
      .then((reply) => !controller.signal.aborted && setDiff({ state: "ready", ...reply }))
      .catch((error: unknown) => {
        if (controller.signal.aborted) return;
        if (error instanceof ApiError && (error.status === 0 || error.status >= 500)) onFailure(error);
        setDiff({ state: "failed", message: error instanceof Error && error.message ? error.message : "获取 Git 差异失败。" });
      });
    return () => controller.abort();
  }, [client, projectId, path, again, onFailure]);

  if (diff.state === "loading") return <LoadingState />;
  if (diff.state === "failed") {
    return (
      <Callout tone="danger" className="m-3" actions={<Button size="sm" onClick={() => setAgain((n) => n + 1)}>重试</Button>}>
        {diff.message}
      </Callout>
    );
  }
  const note = diffNote(diff);
  if (note) return <p className="p-3 text-[13px] text-fg-muted">{note.text}</p>;
  return (
    <div tabIndex={0} aria-label="Git 差异" className="min-h-0 flex-1 overflow-auto bg-sunken font-mono text-[12px] leading-5">
      {splitLines(diff.diff).map((line, i) => {
        const tone = diffLineTone(line);
        return (
          <div
            key={i}
            className={cn(
              "px-2 whitespace-pre",
              tone === "add" && "bg-success-soft text-fg",
              tone === "remove" && "bg-danger-soft text-fg",
              tone === "hunk" && "text-info",
              tone === "meta" && "text-fg-subtle",
            )}
          >
            {line || " "}
          </div>
        );
      })}
      {diff.truncated ? <p className="px-2 py-1 text-fg-muted">差异过长，只显示了开头部分。</p> : null}
    </div>
  );
}

const ZOOMS = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];

export function ImageView({ blob, name }: { blob: Blob; name: string }) {
  const [url, setUrl] = useState<string | null>(null);
  const [fit, setFit] = useState(true);
  const [zoom, setZoom] = useState(3);
  const [turns, setTurns] = useState(0);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const made = URL.createObjectURL(blob);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [blob]);
  const scale = fit ? 1 : ZOOMS[zoom];
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div role="toolbar" aria-label="图片显示" className="flex shrink-0 items-center gap-1 border-b border-line px-2 py-1 text-[12px]">
        <Button size="sm" variant="ghost" aria-pressed={fit} className="aria-pressed:bg-selected" icon={<Maximize />} onClick={() => setFit(true)}>
          适应
        </Button>
        <Button
          size="sm"
          variant="ghost"
          aria-pressed={!fit && ZOOMS[zoom] === 1}
          className="aria-pressed:bg-selected"
          onClick={() => {
            setFit(false);
            setZoom(3);
          }}
        >
          1:1
        </Button>
        <IconButton size="sm" label="放大" disabled={!fit && zoom === ZOOMS.length - 1} onClick={() => (setFit(false), setZoom((z) => (fit ? 4 : Math.min(ZOOMS.length - 1, z + 1))))}>
          <ZoomIn />
        </IconButton>
        <IconButton size="sm" label="缩小" disabled={!fit && zoom === 0} onClick={() => (setFit(false), setZoom((z) => (fit ? 2 : Math.max(0, z - 1))))}>
          <ZoomOut />
        </IconButton>
        <IconButton size="sm" label="旋转 90°" onClick={() => setTurns((t) => (t + 1) % 4)}>
          <RotateCw />
        </IconButton>
        <span className="text-fg-muted">{fit ? "适应" : `${Math.round(scale * 100)}%`}</span>
      </div>
      <div className="flex min-h-0 flex-1 overflow-auto bg-sunken p-3">
        {url ? (
          <img
            src={url}
            alt={name}
            onLoad={(event) => setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
            className={cn("m-auto max-w-none", fit && "max-h-full max-w-full object-contain")}
            // Zoom sets the laid-out size (so the area scrolls); rotation turns about the centre.
            style={{
              transform: turns ? `rotate(${turns * 90}deg)` : undefined,
              ...(fit || !natural ? {} : { width: natural.width * scale, height: natural.height * scale }),
            }}
          />
        ) : null}
      </div>
    </div>
  );
}

type PdfState = { state: "loading" } | { state: "failed"; cause: string } | { state: "ready"; pages: string[] };

export function PdfView({ bytes, projectId, path }: { bytes: Uint8Array; projectId: string; path: string }) {
  const { client, toast, connected, desktop } = useWorkbench();
  // Kept for the page by file: closing the file or leaving the panel keeps an
  // unsettled registration, so registering again resends it, not a second material.
  const { controller, state: submission } = useKeptSubmission(`pdf-material:${projectId}:${path}`);
  const [pdf, setPdf] = useState<PdfState>({ state: "loading" });
  const register = () =>
    void controller.execute(
      (ids) => client.createMaterial(projectId, pdfMaterialBody(path, { command: ids.command("material"), material: ids.command("mat", "material") })),
      () => toast({ message: PDF_REGISTERED, tone: "success" }),
    );
  useEffect(() => {
    let live = true;
    setPdf({ state: "loading" });
    import("./pdfText")
      // pdf.js takes its input over to the worker: hand it a copy.
      .then(async ({ pdfPageTexts, pdfFailureCause }) => {
        try {
          const pages = await pdfPageTexts(bytes.slice());
          if (live) setPdf({ state: "ready", pages });
        } catch (error) {
          if (live) setPdf({ state: "failed", cause: pdfFailureCause(error) });
        }
      })
      .catch((error: unknown) => live && setPdf({ state: "failed", cause: error instanceof Error ? error.message : String(error) }));
    return () => {
      live = false;
    };
  }, [bytes]);
  const registration = (
    <div className="flex shrink-0 flex-col gap-1 border-b border-line px-2 py-1">
      <div>
        <Button size="sm" variant="ghost" icon={<BookmarkPlus />} busy={submission.busy} disabled={submission.uncertain} onClick={register}>
          登记为项目资料
        </Button>
      </div>
      {submission.error && !submission.uncertain ? (
        <p role="alert" className="text-[12px] text-danger">
          {PDF_REGISTER_FAILED}
        </p>
      ) : null}
      {submission.uncertain ? <SubmissionNotice controller={controller} state={submission} disconnected={!connected} browserMode={!desktop} /> : null}
    </div>
  );
  if (pdf.state === "loading") return <LoadingState />;
  if (pdf.state === "failed") {
    return (
      <>
        {registration}
        <Callout tone="danger" className="m-3">
          <p>PDF 文字没有读出，可下载后用其他程序打开。</p>
          {pdf.cause ? <p className="mt-1 text-[12px] break-words">原因：{pdf.cause}</p> : null}
        </Callout>
      </>
    );
  }
  return (
    <>
    {registration}
    <div className="min-h-0 flex-1 overflow-auto p-3" aria-label="PDF 文字">
      {pdf.pages.map((text, i) => (
        <section key={i} aria-label={`第 ${i + 1} 页文字`} className="mb-4">
          <h3 className="mb-1 text-[12px] font-medium text-fg-muted">第 {i + 1} 页文字</h3>
          {text ? (
            <p className="text-[13px] whitespace-pre-wrap text-fg">{text}</p>
          ) : (
            <p className="text-[13px] text-fg-subtle">本页没有文字，可继续看图。</p>
          )}
        </section>
      ))}
    </div>
    </>
  );
}
