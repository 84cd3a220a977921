// The canvas of one diagram file: its pages drawn from the model, with tabs,
// zoom and pan; nodes are selected, moved, resized, relabelled, added,
// connected and deleted with undo and redo; saving writes through the model
// with the ETag that was read, so a change made elsewhere is not overwritten.

import { ArrowLeft, Redo2, Save, Spline, Trash2, Undo2, ZoomIn, ZoomOut } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { toApiError, type ApiError } from "../api/errors";
import type { ApiClient } from "../api";
import { Badge, Button, Callout, ConfirmDialog, ErrorState, IconButton, LoadingState, Select, cn } from "../ui";
import { useTrackWork } from "../workbench/context";
import { SHAPE_LABELS, addNode, connect, moveNode, record, redo, relabel, remove, resizeNode, startHistory, undo, type History } from "./diagramEdit";
import type { DiagramDocument, DiagramEdge, DiagramNode, DiagramPage, NodeShape, Point } from "./drawioModel";
import { parseDrawio } from "./drawioParse";
import { portAnchor } from "./drawioStyle";
import { serializeDrawio } from "./drawioWrite";

type Sync = ReturnType<ApiClient["diagramSyncClient"]>;

export interface DiagramEditorProps {
  projectId: string;
  path: string;
  sync: Sync;
  onClose(): void;
  onFailure(error: ApiError): void;
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; doc: DiagramDocument; etag: string; writable: boolean };

const STALE_CODES = new Set(["etag_mismatch", "diagram_conflict"]);
export const STALE_SAVE = "图表已在别处修改，保存没有写入。";

export default function DiagramEditor({ projectId, path, sync, onClose, onFailure }: DiagramEditorProps) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [histories, setHistories] = useState<Record<string, History>>({});
  const [pageId, setPageId] = useState<string>("");
  const [selected, setSelected] = useState<string | null>(null);
  const [connecting, setConnecting] = useState<string | null | false>(false);
  const [shape, setShape] = useState<NodeShape>("rectangle");
  const [zoom, setZoom] = useState(1);
  const [editingLabel, setEditingLabel] = useState<{ id: string; value: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  // Refused as stale: the version the file has now, when it could be read.
  const [stale, setStale] = useState<{ etag: string | null } | null>(null);
  const [saved, setSaved] = useState(false);
  const [leaving, setLeaving] = useState(false);

  // The file is read when it is opened (and when asked): a new client or failure handler, as a
  // reconnect of the workbench gives, must not read it again over the unsaved edits.
  const latest = useRef({ sync, onFailure });
  latest.current = { sync, onFailure };
  const read = useCallback(async () => {
    setLoaded({ state: "loading" });
    try {
      const reply = (await latest.current.sync.read(projectId, path)) as Record<string, unknown> | null;
      const xml = typeof reply?.xml === "string" ? reply.xml : "";
      const parsed = await parseDrawio(xml);
      if (!parsed.ok) return setLoaded({ state: "failed", message: parsed.message });
      const writable = reply?.writable !== false && reply?.read_only !== true;
      setLoaded({ state: "ready", doc: parsed.document, etag: typeof reply?.etag === "string" ? reply.etag : "", writable });
      setHistories(Object.fromEntries(parsed.document.pages.map((p) => [p.id, startHistory(p)])));
      setPageId(parsed.document.activePageId);
      setSelected(null);
      setStale(null);
      setSaveError(null);
    } catch (thrown) {
      const error = toApiError(thrown);
      latest.current.onFailure(error);
      setLoaded({ state: "failed", message: error.message });
    }
  }, [projectId, path]);

  useEffect(() => {
    void read();
  }, [read]);

  const ready = loaded.state === "ready" ? loaded : null;
  const dirty = Object.values(histories).some((h) => h.past.length > 0);
  useTrackWork("图表未保存的修改", "draft", dirty);
  const history = histories[pageId];
  const page = history?.present;
  const writable = ready?.writable ?? false;

  const apply = (next: DiagramPage) => {
    setSaved(false);
    setHistories((all) => ({ ...all, [pageId]: record(all[pageId], next) }));
  };
  const step = (how: (h: History) => History) => setHistories((all) => ({ ...all, [pageId]: how(all[pageId]) }));

  // A save whose answer was lost: until the pages change, a new save sends the very
  // same file. A refusal as stale is checked against the file it may have become:
  // the write may have been carried out before (a resend, or the network repeating it).
  const unsent = useRef<{ xml: string; pages: DiagramPage[] } | null>(null);

  const save = async () => {
    if (!ready || saving) return;
    const pages = ready.doc.pages.map((p) => histories[p.id]?.present ?? p);
    const doc: DiagramDocument = { ...ready.doc, pages };
    const again = unsent.current && unsent.current.pages.length === pages.length && unsent.current.pages.every((p, i) => p === pages[i]) ? unsent.current : null;
    const xml = again?.xml ?? serializeDrawio(doc);
    const done = (etag: unknown) => {
      unsent.current = null;
      setLoaded({ ...ready, doc, etag: typeof etag === "string" ? etag : ready.etag });
      // What was saved is the new starting point; a page changed while the save was on its way
      // keeps its edits unsaved.
      const written = new Set(pages);
      setHistories((all) => Object.fromEntries(Object.entries(all).map(([id, h]) => [id, written.has(h.present) ? startHistory(h.present) : h])));
      setSaved(true);
    };
    setSaving(true);
    setSaveError(null);
    const isStale = (error: ApiError) => STALE_CODES.has(error.code) || error.status === 412;
    const seen: { now: Record<string, unknown> | null } = { now: null };
    try {
      let reply: Record<string, unknown>;
      try {
        reply = (await sync.write(projectId, path, xml, { etag: ready.etag || null })) as Record<string, unknown>;
      } catch (thrown) {
        if (!isStale(toApiError(thrown))) throw thrown;
        const now = (await sync.read(projectId, path).catch(() => null)) as Record<string, unknown> | null;
        seen.now = now;
        if (now?.xml === xml) return done(now.etag);
        // The file is an earlier save of this canvas whose answer was lost: this one follows it.
        const earlier = unsent.current;
        if (!earlier || now?.xml !== earlier.xml || typeof now.etag !== "string") throw thrown;
        reply = (await sync.write(projectId, path, xml, { etag: now.etag })) as Record<string, unknown>;
      }
      done(reply?.etag);
    } catch (thrown) {
      const error = toApiError(thrown);
      const refusedAsStale = isStale(error);
      if (error.uncertain) unsent.current = { xml, pages };
      if (refusedAsStale) setStale({ etag: typeof seen.now?.etag === "string" ? seen.now.etag : null });
      else {
        onFailure(error);
        setSaveError(error.uncertain ? "保存结果尚未确认，请重试保存。" : error.message || "保存图表失败，请重试。");
      }
    } finally {
      setSaving(false);
    }
  };

  // Delete removes the selection; Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) undo and redo.
  const onKey = (event: KeyboardEvent<HTMLElement>) => {
    if (!writable || editingLabel || !page || !history) return;
    if ((event.target as HTMLElement).closest("input, textarea, select")) return;
    const mod = event.ctrlKey || event.metaKey;
    if ((event.key === "Delete" || event.key === "Backspace") && selected) {
      event.preventDefault();
      apply(remove(page, selected));
      setSelected(null);
    } else if (mod && event.key.toLowerCase() === "z") {
      event.preventDefault();
      step(event.shiftKey ? redo : undo);
    } else if (mod && event.key.toLowerCase() === "y") {
      event.preventDefault();
      step(redo);
    }
  };

  if (loaded.state !== "ready") {
    return (
      <section aria-label={`图表 ${path}`} className="flex min-h-0 flex-1 flex-col">
        <div className="flex items-center gap-1 border-b border-line px-2 py-1.5">
          <IconButton label="返回图表列表" size="sm" onClick={onClose}>
            <ArrowLeft />
          </IconButton>
          <span className="min-w-0 truncate text-[12px] font-medium text-fg">{path}</span>
        </div>
        {loaded.state === "loading" ? <LoadingState label="正在读取图表…" /> : <ErrorState message={loaded.message} onRetry={() => void read()} />}
      </section>
    );
  }
  if (!ready || !page) return null;

  const selectedItem = selected ? (page.nodes.find((n) => n.id === selected) ?? page.edges.find((e) => e.id === selected)) : undefined;

  return (
    <section aria-label={`图表 ${path}`} className="flex min-h-0 flex-1 flex-col outline-none"
      tabIndex={-1}
      onKeyDown={onKey}
      onPointerDown={(event) => {
        // Clicks on the canvas take the keys to the editor (Delete, undo, redo).
        if (!(event.target as Element).closest("input, textarea, select, button")) event.currentTarget.focus({ preventScroll: true });
      }}
    >
      <div role="toolbar" aria-label="图表工具" className="flex flex-wrap items-center gap-1 border-b border-line px-2 py-1.5">
        <IconButton label="返回图表列表" size="sm" onClick={() => (dirty ? setLeaving(true) : onClose())}>
          <ArrowLeft />
        </IconButton>
        <span className="min-w-0 truncate text-[12px] font-medium text-fg">{path}</span>
        {!writable ? <Badge tone="warning">只读</Badge> : null}
        {dirty ? <Badge tone="info">未保存</Badge> : saved ? <Badge tone="success">已保存</Badge> : null}
        <span className="ml-auto" />
        <IconButton label="缩小" size="sm" onClick={() => setZoom((z) => Math.max(0.25, Math.round((z - 0.25) * 100) / 100))}>
          <ZoomOut />
        </IconButton>
        <span className="w-10 text-center text-[11px] tabular-nums text-fg-muted">{Math.round(zoom * 100)}%</span>
        <IconButton label="放大" size="sm" onClick={() => setZoom((z) => Math.min(4, Math.round((z + 0.25) * 100) / 100))}>
          <ZoomIn />
        </IconButton>
        {writable ? (
          <>
            <IconButton label="撤销" size="sm" disabled={!history.past.length} onClick={() => step(undo)}>
              <Undo2 />
            </IconButton>
            <IconButton label="重做" size="sm" disabled={!history.future.length} onClick={() => step(redo)}>
              <Redo2 />
            </IconButton>
            <Select aria-label="节点形状" className="h-7 w-24 text-[12px]" value={shape} onChange={(e) => setShape(e.target.value as NodeShape)} options={SHAPE_LABELS.map(([value, label]) => ({ value, label }))} />
            <Button size="sm" onClick={() => {
              const added = addNode(page, shape, { x: 40 + page.nodes.length * 12, y: 40 + page.nodes.length * 12 });
              apply(added.page);
              setSelected(added.id);
            }}>
              添加节点
            </Button>
            <Button size="sm" variant={connecting !== false ? "primary" : "secondary"} icon={<Spline className="size-3.5" />} onClick={() => setConnecting(connecting === false ? null : false)}>
              连线
            </Button>
            <IconButton label="删除所选" size="sm" disabled={!selectedItem} onClick={() => {
              if (!selected) return;
              apply(remove(page, selected));
              setSelected(null);
            }}>
              <Trash2 />
            </IconButton>
            <Button size="sm" variant="primary" icon={<Save className="size-3.5" />} busy={saving} disabled={!dirty} onClick={() => void save()}>
              保存
            </Button>
          </>
        ) : null}
      </div>
      {ready.doc.pages.length > 1 ? (
        <div role="tablist" aria-label="图表页面" className="flex gap-1 border-b border-line px-2 py-1">
          {ready.doc.pages.map((p) => (
            <button
              key={p.id}
              type="button"
              role="tab"
              aria-selected={p.id === pageId}
              className={cn("rounded-control px-2 py-0.5 text-[12px]", p.id === pageId ? "bg-selected text-fg" : "text-fg-muted hover:bg-hover")}
              onClick={() => {
                setPageId(p.id);
                setSelected(null);
              }}
            >
              {p.name}
            </button>
          ))}
        </div>
      ) : null}
      {connecting !== false ? (
        <p role="status" className="px-3 py-1 text-[12px] text-fg-muted">
          {connecting === null ? "连线：先点起点节点" : "连线：再点终点节点"}
        </p>
      ) : null}
      {stale ? (
        <Callout
          tone="warning"
          className="mx-2 mt-2"
          title={STALE_SAVE}
          actions={
            <>
              <Button size="sm" onClick={() => void read()}>
                重新读取（放弃我的修改）
              </Button>
              <Button
                size="sm"
                variant="ghost"
                onClick={() => {
                  // The next save goes against the version that refused this one, and replaces it.
                  if (stale.etag && ready) setLoaded({ ...ready, etag: stale.etag });
                  setStale(null);
                }}
              >
                保留我的修改
              </Button>
            </>
          }
        >
          重新读取会载入别处的版本；保留则修改留在这里，可另行核对后再保存。
        </Callout>
      ) : null}
      {saveError ? <Callout tone="danger" className="mx-2 mt-2" title={saveError} /> : null}
      <ConfirmDialog
        open={leaving}
        title="放弃未保存的修改？"
        description="图表有未保存的修改，返回列表会丢弃它们。"
        confirmLabel="放弃修改"
        onConfirm={onClose}
        onCancel={() => setLeaving(false)}
      />
      <Canvas
        page={page}
        zoom={zoom}
        selected={selected}
        writable={writable}
        onSelect={(id) => {
          if (connecting === false || !id || !page.nodes.some((n) => n.id === id)) return setSelected(id);
          if (connecting === null) return setConnecting(id);
          const made = connect(page, connecting, id);
          setConnecting(false);
          if (made) {
            apply(made.page);
            setSelected(made.id);
          }
        }}
        onMove={(id, dx, dy) => apply(moveNode(page, id, dx, dy))}
        onResize={(id, w, h) => apply(resizeNode(page, id, w, h))}
        onEditLabel={(id) => {
          const item = page.nodes.find((n) => n.id === id) ?? page.edges.find((e) => e.id === id);
          if (item && writable) setEditingLabel({ id, value: item.label });
        }}
        labelField={
          editingLabel ? (
            <textarea
              autoFocus
              aria-label="节点文字"
              className="size-full resize-none rounded-control border border-accent bg-raised px-1 py-0.5 text-center text-[12px] text-fg"
              value={editingLabel.value}
              onPointerDown={(e) => e.stopPropagation()}
              onChange={(e) => setEditingLabel({ ...editingLabel, value: e.target.value })}
              onBlur={() => {
                const item = page.nodes.find((n) => n.id === editingLabel.id) ?? page.edges.find((e) => e.id === editingLabel.id);
                if (item && item.label !== editingLabel.value) apply(relabel(page, editingLabel.id, editingLabel.value));
                setEditingLabel(null);
              }}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Escape") setEditingLabel(null);
                else if (e.key === "Enter" && !e.shiftKey) {
                  e.preventDefault();
                  e.currentTarget.blur();
                }
              }}
            />
          ) : null
        }
        editing={editingLabel?.id ?? null}
      />
    </section>
  );
}

const PAD = 40;

function bounds(page: DiagramPage) {
  const xs = page.nodes.flatMap((n) => [n.x, n.x + n.width]);
  const ys = page.nodes.flatMap((n) => [n.y, n.y + n.height]);
  for (const e of page.edges) for (const p of e.waypoints) xs.push(p.x), ys.push(p.y);
  if (xs.length === 0) return { x: 0, y: 0, width: 400, height: 300 };
  const x = Math.min(...xs) - PAD;
  const y = Math.min(...ys) - PAD;
  return { x, y, width: Math.max(...xs) + PAD - x, height: Math.max(...ys) + PAD - y };
}

function anchor(node: DiagramNode, port: DiagramEdge["sourcePort"]): Point {
  if (!port) return { x: node.x + node.width / 2, y: node.y + node.height / 2 };
  const a = portAnchor(port);
  return { x: node.x + a.x * node.width, y: node.y + a.y * node.height };
}

function edgePoints(edge: DiagramEdge, byId: Map<string, DiagramNode>): Point[] | null {
  const source = edge.source ? byId.get(edge.source) : undefined;
  const target = edge.target ? byId.get(edge.target) : undefined;
  const start = source ? anchor(source, edge.sourcePort) : edge.sourcePoint;
  const end = target ? anchor(target, edge.targetPort) : edge.targetPoint;
  if (!start || !end) return null;
  const points = [start, ...edge.waypoints, end];
  if (edge.routing !== "orthogonal" || edge.waypoints.length > 0 || start.x === end.x || start.y === end.y) return points;
  // An elbow: leave along the source port's axis.
  const vertical = edge.sourcePort === "N" || edge.sourcePort === "S";
  return vertical ? [start, { x: start.x, y: (start.y + end.y) / 2 }, { x: end.x, y: (start.y + end.y) / 2 }, end] : [start, { x: (start.x + end.x) / 2, y: start.y }, { x: (start.x + end.x) / 2, y: end.y }, end];
}

function Shape({ node }: { node: DiagramNode }) {
  const { x, y, width: w, height: h } = node;
  const paint = { fill: node.fillColor && node.fillColor !== "none" ? node.fillColor : "var(--color-raised, #fff)", stroke: node.strokeColor ?? "currentColor", strokeWidth: node.strokeWidth ?? 1, strokeDasharray: node.dashed ? "4 3" : undefined };
  switch (node.shape) {
    case "ellipse":
    case "cloud":
      return <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} {...paint} />;
    case "diamond":
      return <polygon points={`${x + w / 2},${y} ${x + w},${y + h / 2} ${x + w / 2},${y + h} ${x},${y + h / 2}`} {...paint} />;
    case "cylinder":
      return <path d={`M${x},${y + 7} a${w / 2},7 0 0,0 ${w},0 a${w / 2},7 0 0,0 ${-w},0 v${h - 14} a${w / 2},7 0 0,0 ${w},0 v${-(h - 14)}`} {...paint} />;
    case "actor":
      return <path d={`M${x + w / 2},${y + h * 0.25} m${-w / 6},0 a${w / 6},${w / 6} 0 1,0 ${w / 3},0 a${w / 6},${w / 6} 0 1,0 ${-w / 3},0 M${x + w / 2},${y + h * 0.4} v${h * 0.3} M${x},${y + h * 0.5} h${w} M${x + w / 2},${y + h * 0.7} l${-w / 2},${h * 0.3} M${x + w / 2},${y + h * 0.7} l${w / 2},${h * 0.3}`} fill="none" stroke={paint.stroke} />;
    case "swimlane":
      return (
        <g>
          <rect x={x} y={y} width={w} height={h} {...paint} fill="none" />
          <rect x={x} y={y} width={w} height={Math.min(h, node.swimlaneStartSize ?? 30)} {...paint} />
        </g>
      );
    default:
      return <rect x={x} y={y} width={w} height={h} rx={node.shape === "rounded" || node.shape === "container" ? 8 : 0} {...paint} fillOpacity={node.shape === "container" ? 0.4 : undefined} />;
  }
}

function Label({ text, x, y, color, size }: { text: string; x: number; y: number; color?: string; size?: number }) {
  if (!text) return null;
  const lines = text.split("\n");
  const fontSize = size ?? 12;
  return (
    <text x={x} y={y - ((lines.length - 1) * fontSize * 1.2) / 2} textAnchor="middle" dominantBaseline="middle" fontSize={fontSize} fill={color ?? "currentColor"} style={{ pointerEvents: "none", userSelect: "none" }}>
      {lines.map((line, i) => (
        <tspan key={i} x={x} dy={i === 0 ? 0 : fontSize * 1.2}>
          {line}
        </tspan>
      ))}
    </text>
  );
}

interface CanvasProps {
  page: DiagramPage;
  zoom: number;
  selected: string | null;
  writable: boolean;
  onSelect(id: string | null): void;
  onMove(id: string, dx: number, dy: number): void;
  onResize(id: string, width: number, height: number): void;
  onEditLabel(id: string): void;
  /** The field in which a label is edited, placed over the node or edge `editing`. */
  labelField: ReactNode;
  editing: string | null;
}

function Canvas({ page, zoom, selected, writable, onSelect, onMove, onResize, onEditLabel, labelField, editing }: CanvasProps) {
  const view = useMemo(() => bounds(page), [page]);
  const byId = useMemo(() => new Map(page.nodes.map((n) => [n.id, n])), [page]);
  const drag = useRef<{ id: string; kind: "move" | "resize"; startX: number; startY: number; node: DiagramNode } | null>(null);
  const pan = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [preview, setPreview] = useState<{ id: string; dx: number; dy: number; kind: "move" | "resize" } | null>(null);

  // Containers first, so what they hold is drawn (and clicked) on top.
  const order = useMemo(() => {
    const depth = (n: DiagramNode) => {
      let d = 0;
      const seen = new Set<string>();
      for (let p = byId.get(n.parent); p && !seen.has(p.id); p = byId.get(p.parent)) seen.add(p.id), (d += 1);
      return d;
    };
    return [...page.nodes].sort((a, b) => depth(a) - depth(b));
  }, [page, byId]);

  const start = (event: ReactPointerEvent, node: DiagramNode, kind: "move" | "resize") => {
    event.stopPropagation();
    onSelect(node.id);
    if (!writable) return;
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    drag.current = { id: node.id, kind, startX: event.clientX, startY: event.clientY, node };
  };
  const moveTo = (event: ReactPointerEvent) => {
    if (drag.current) {
      const { id, kind, startX, startY } = drag.current;
      setPreview({ id, kind, dx: (event.clientX - startX) / zoom, dy: (event.clientY - startY) / zoom });
    } else if (pan.current && scroller.current) {
      scroller.current.scrollLeft = pan.current.left - (event.clientX - pan.current.x);
      scroller.current.scrollTop = pan.current.top - (event.clientY - pan.current.y);
    }
  };
  const end = () => {
    const current = drag.current;
    drag.current = null;
    pan.current = null;
    if (!current || !preview || preview.id !== current.id) return setPreview(null);
    const dx = Math.round(preview.dx);
    const dy = Math.round(preview.dy);
    setPreview(null);
    if (current.kind === "move") onMove(current.id, dx, dy);
    else onResize(current.id, current.node.width + dx, current.node.height + dy);
  };

  const shown = (node: DiagramNode): DiagramNode => {
    if (!preview) return node;
    if (preview.kind === "resize") return node.id === preview.id ? { ...node, width: Math.max(24, node.width + preview.dx), height: Math.max(20, node.height + preview.dy) } : node;
    let inside = false;
    for (let n: DiagramNode | undefined = node; n; n = n.parent === n.id ? undefined : byId.get(n.parent)) if (n.id === preview.id) inside = true;
    return inside ? { ...node, x: node.x + preview.dx, y: node.y + preview.dy } : node;
  };
  const drawn = new Map(page.nodes.map((n) => [n.id, shown(n)]));

  return (
    <div
      ref={scroller}
      className="min-h-0 flex-1 cursor-grab overflow-auto bg-sunken"
      onPointerDown={(event) => {
        onSelect(null);
        pan.current = { x: event.clientX, y: event.clientY, left: scroller.current?.scrollLeft ?? 0, top: scroller.current?.scrollTop ?? 0 };
      }}
      onPointerMove={moveTo}
      onPointerUp={end}
      onPointerCancel={end}
    >
      <svg
        role="img"
        aria-label={`页面 ${page.name}`}
        width={view.width * zoom}
        height={view.height * zoom}
        viewBox={`${view.x} ${view.y} ${view.width} ${view.height}`}
        className="text-fg"
      >
        <defs>
          <marker id="diagram-arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8" orient="auto-start-reverse">
            <path d="M0,0 L10,5 L0,10 z" fill="currentColor" />
          </marker>
        </defs>
        {order.map((raw) => {
          const node = drawn.get(raw.id)!;
          return (
            <g
              key={node.id}
              role="button"
              aria-label={`节点 ${node.label || node.id}`}
              aria-pressed={selected === node.id}
              data-node={node.id}
              className={writable ? "cursor-move" : "cursor-pointer"}
              onPointerDown={(event) => start(event, raw, "move")}
              onDoubleClick={() => onEditLabel(node.id)}
            >
              <Shape node={node} />
              <Label text={node.label} x={node.x + node.width / 2} y={node.shape === "swimlane" || node.shape === "container" ? node.y + 14 : node.y + node.height / 2} color={node.fontColor} size={node.fontSize} />
              {selected === node.id ? (
                <>
                  <rect x={node.x - 2} y={node.y - 2} width={node.width + 4} height={node.height + 4} fill="none" stroke="var(--color-accent, #2563eb)" strokeDasharray="4 2" />
                  {writable ? (
                    <rect
                      role="button"
                      aria-label="调整大小"
                      x={node.x + node.width - 4}
                      y={node.y + node.height - 4}
                      width={8}
                      height={8}
                      fill="var(--color-accent, #2563eb)"
                      className="cursor-nwse-resize"
                      onPointerDown={(event) => start(event, raw, "resize")}
                    />
                  ) : null}
                </>
              ) : null}
            </g>
          );
        })}
        {page.edges.map((edge) => {
          const points = edgePoints(edge, drawn);
          if (!points) return null;
          const d = edge.routing === "curved" && points.length > 2 ? curve(points) : `M${points.map((p) => `${p.x},${p.y}`).join(" L")}`;
          const mid = points[Math.floor(points.length / 2)];
          const before = points[Math.floor(points.length / 2) - 1] ?? mid;
          return (
            <g key={edge.id} role="button" aria-label={`连线 ${edge.label || edge.id}`} aria-pressed={selected === edge.id} data-edge={edge.id} onPointerDown={(event) => (event.stopPropagation(), onSelect(edge.id))} onDoubleClick={() => onEditLabel(edge.id)}>
              <path d={d} fill="none" stroke="transparent" strokeWidth={10} />
              <path
                d={d}
                fill="none"
                stroke={selected === edge.id ? "var(--color-accent, #2563eb)" : (edge.strokeColor ?? "currentColor")}
                strokeWidth={edge.strokeWidth ?? 1}
                strokeDasharray={edge.dashed ? "5 4" : undefined}
                markerEnd={edge.endArrow !== "none" ? "url(#diagram-arrow)" : undefined}
                markerStart={edge.startArrow !== "none" ? "url(#diagram-arrow)" : undefined}
              />
              <Label text={edge.label} x={(mid.x + before.x) / 2} y={(mid.y + before.y) / 2} color={edge.fontColor} size={edge.fontSize} />
            </g>
          );
        })}
        {editing && labelField ? <LabelSlot id={editing} page={page} nodes={drawn}>{labelField}</LabelSlot> : null}
      </svg>
    </div>
  );
}

/** Where a label is edited in place: over its node, or at the middle of its edge. */
function LabelSlot({ id, page, nodes, children }: { id: string; page: DiagramPage; nodes: Map<string, DiagramNode>; children: ReactNode }) {
  const node = nodes.get(id);
  const edge = node ? undefined : page.edges.find((e) => e.id === id);
  const points = edge ? edgePoints(edge, nodes) : null;
  const mid = points ? points[Math.floor(points.length / 2)] : null;
  const box = node
    ? { x: node.x, y: node.y, width: Math.max(node.width, 80), height: Math.max(node.height, 36) }
    : mid
      ? { x: mid.x - 60, y: mid.y - 18, width: 120, height: 36 }
      : null;
  if (!box) return null;
  return (
    <foreignObject {...box}>
      {children}
    </foreignObject>
  );
}

function curve(points: Point[]): string {
  let d = `M${points[0].x},${points[0].y}`;
  for (let i = 1; i < points.length - 1; i += 1) {
    const next = points[i + 1];
    d += ` Q${points[i].x},${points[i].y} ${(points[i].x + next.x) / 2},${(points[i].y + next.y) / 2}`;
  }
  const last = points[points.length - 1];
  return `${d} L${last.x},${last.y}`;
}
