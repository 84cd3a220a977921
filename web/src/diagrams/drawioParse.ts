// Reads a draw.io file (an `mxfile`, or a bare `mxGraphModel`) into the model.
import type { DiagramDocument, DiagramEdge, DiagramNode, DiagramPage, Point } from "./drawioModel";
import {
  DEFAULT_HOST,
  DEFAULT_NODE_HEIGHT,
  DEFAULT_NODE_WIDTH,
  DEFAULT_VERSION,
  defaultPageId,
  defaultPageName,
  emptyPage,
  newDocument,
} from "./drawioModel";
import { topLevelDiagramSources } from "./drawioScan";
import {
  EDGE_STYLE_KEYS,
  NODE_STYLE_KEYS,
  StyleMap,
  knownArrowName,
  arrowKind,
  edgeRouting,
  knownShapeValue,
  labelText,
  nodeShape,
  portFor,
} from "./drawioStyle";

export type DrawioParseResult = { ok: true; document: DiagramDocument } | { ok: false; message: string };

/** A compressed page may not inflate past this: a small file must not blow up in memory. */
export const MAX_INFLATED_PAGE_BYTES = 16 * 1024 * 1024;
/** Nor may all compressed pages of one file together. */
export const MAX_INFLATED_FILE_BYTES = 64 * 1024 * 1024;

export interface InflateLimits {
  pageBytes: number;
  fileBytes: number;
}

const DEFAULT_LIMITS: InflateLimits = { pageBytes: MAX_INFLATED_PAGE_BYTES, fileBytes: MAX_INFLATED_FILE_BYTES };

/** What is left of a file's inflation allowance while its pages are read. */
interface InflateBudget {
  limits: InflateLimits;
  used: number;
}

function mib(bytes: number): string {
  return String(Math.round((bytes / 1024 / 1024) * 100) / 100);
}

export const NEW_DOCUMENT_PAGE_NAME = "主画布";

class PageError extends Error {}

function attributes(element: Element): Record<string, string> {
  const out: Record<string, string> = {};
  for (const attr of Array.from(element.attributes)) out[attr.name] = attr.value;
  return out;
}

function childElements(element: Element, name?: string): Element[] {
  return Array.from(element.children).filter((c) => name === undefined || c.localName === name);
}

function numberAttr(element: Element | undefined, name: string): number | undefined {
  const raw = element?.getAttribute(name);
  if (raw === null || raw === undefined || raw.trim() === "") return undefined;
  const n = Number(raw);
  return Number.isFinite(n) ? n : undefined;
}

function pointOf(element: Element): Point {
  return { x: numberAttr(element, "x") ?? 0, y: numberAttr(element, "y") ?? 0 };
}

/**
 * Input is handed to the decompressor this much at a time, and only when its output
 * has been read: deflate expands at most about a thousandfold, so one step never
 * makes more than about a MiB, and reading stops at the cap. (Given the whole page
 * at once, a browser inflates all of it before the first read returns.)
 */
export const INFLATE_INPUT_CHUNK = 1024;

async function inflate(bytes: Uint8Array, format: "deflate-raw" | "deflate", limit: number): Promise<Uint8Array | null> {
  try {
    const stream = new DecompressionStream(format) as unknown as TransformStream<Uint8Array, Uint8Array>;
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let stopped = false;
    // Each step waits until the previous one was taken, which happens only as its output is read.
    const feeding = (async () => {
      for (let at = 0; at < bytes.byteLength && !stopped; at += INFLATE_INPUT_CHUNK) {
        await writer.write(bytes.slice(at, at + INFLATE_INPUT_CHUNK));
      }
      if (!stopped) await writer.close();
    })();
    feeding.catch(() => undefined);
    const chunks: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) {
        stopped = true;
        await reader.cancel().catch(() => undefined);
        throw new PageError("too-large");
      }
      chunks.push(value);
    }
    const out = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      out.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return out;
  } catch (error) {
    if (error instanceof PageError) throw error;
    return null;
  }
}

function base64Bytes(text: string): Uint8Array | null {
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

async function decompressPage(text: string, pageName: string, budget: InflateBudget): Promise<string> {
  if (typeof DecompressionStream === "undefined") {
    throw new PageError("当前浏览器环境不支持 DecompressionStream，无法解压压缩格式的 .drawio 页面。");
  }
  const compact = text.replace(/\s+/g, "");
  const bytes = base64Bytes(compact) ?? new TextEncoder().encode(compact);
  const { pageBytes, fileBytes } = budget.limits;
  const remaining = fileBytes - budget.used;
  const limit = Math.min(pageBytes, remaining);
  let inflated: Uint8Array | null;
  try {
    inflated = (await inflate(bytes, "deflate-raw", limit)) ?? (await inflate(bytes, "deflate", limit)) ?? bytes;
  } catch {
    throw new PageError(
      remaining < pageBytes
        ? `页面「${pageName}」解压后，文件中压缩页面的总大小超过 ${mib(fileBytes)} MiB，无法打开。`
        : `页面「${pageName}」解压后超过 ${mib(pageBytes)} MiB，无法打开。`,
    );
  }
  budget.used += inflated.byteLength;
  let xml = new TextDecoder().decode(inflated).trim();
  if (!xml.startsWith("<")) {
    try {
      xml = decodeURIComponent(xml);
    } catch {
      // Not URL-encoded after all: use it as it is.
    }
  }
  return xml;
}

function parseXml(text: string): Document | string {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  const error = doc.getElementsByTagName("parsererror")[0];
  if (error) {
    const detail = (error.textContent ?? "").trim();
    return detail === "" ? "XML 语法无效" : detail.slice(0, 160);
  }
  return doc;
}

interface RawCell {
  id: string;
  cell: Element;
  /** The `object`/`UserObject` wrapper, when there is one. */
  wrapper?: Element;
  /** What is kept verbatim when the model does not take the cell. */
  source: Element;
}

function isEdgeLabel(raw: RawCell, edgeIds: ReadonlySet<string>): boolean {
  const style = StyleMap.of(raw.cell.getAttribute("style"));
  if (style.flag("edgeLabel") || style.has("edgeLabel")) return true;
  const parent = raw.cell.getAttribute("parent") ?? "";
  const geometry = childElements(raw.cell, "mxGeometry")[0];
  return edgeIds.has(parent) && geometry?.getAttribute("relative") === "1";
}

function cellValue(raw: RawCell): string {
  if (raw.wrapper) return raw.wrapper.getAttribute("label") ?? "";
  return raw.cell.getAttribute("value") ?? "";
}

function wrapperFields(raw: RawCell): Pick<DiagramNode, "rawObjectTag" | "rawObjectAttrs"> {
  if (!raw.wrapper) return {};
  const attrs = attributes(raw.wrapper);
  delete attrs.id;
  delete attrs.label;
  return { rawObjectTag: raw.wrapper.localName, rawObjectAttrs: attrs };
}

// The attributes of an `mxCell` the model reads itself; any other is kept as it was.
const CELL_ATTRS: ReadonlySet<string> = new Set(["id", "value", "style", "vertex", "edge", "parent", "source", "target"]);

function cellFields(raw: RawCell): Pick<DiagramNode, "rawCellAttrs"> {
  const kept = Object.entries(attributes(raw.cell)).filter(([name]) => !CELL_ATTRS.has(name));
  return kept.length > 0 ? { rawCellAttrs: Object.fromEntries(kept) } : {};
}

function readNode(raw: RawCell): DiagramNode {
  const style = StyleMap.of(raw.cell.getAttribute("style"));
  const geometry = childElements(raw.cell, "mxGeometry")[0];
  const html = style.value("html") === "1";
  const align = style.value("align");
  const node: DiagramNode = {
    id: raw.id,
    label: labelText(cellValue(raw), html),
    shape: nodeShape(style),
    x: numberAttr(geometry, "x") ?? 0,
    y: numberAttr(geometry, "y") ?? 0,
    // Sizes stay as written: the minimum applies to what a user resizes, not to what a file holds.
    width: numberAttr(geometry, "width") ?? DEFAULT_NODE_WIDTH,
    height: numberAttr(geometry, "height") ?? DEFAULT_NODE_HEIGHT,
    parent: raw.cell.getAttribute("parent") ?? "1",
    extraStyle: style.extras(NODE_STYLE_KEYS),
    ...wrapperFields(raw),
    ...cellFields(raw),
  };
  // A shape the model has no name for (hexagon, table, ...) is kept as written.
  const shapeValue = style.value("shape");
  if (shapeValue !== undefined && !knownShapeValue(shapeValue)) node.extraStyle.push(["shape", shapeValue]);
  const optional: Partial<DiagramNode> = {
    fillColor: style.value("fillColor"),
    strokeColor: style.value("strokeColor"),
    fontColor: style.value("fontColor"),
    strokeWidth: style.number("strokeWidth"),
    dashed: style.value("dashed") === "1" ? true : undefined,
    fontSize: style.number("fontSize"),
    fontStyle: style.number("fontStyle"),
    align: align === "left" || align === "center" || align === "right" ? align : undefined,
    opacity: style.number("opacity"),
    swimlaneStartSize: style.number("startSize"),
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) (node as unknown as Record<string, unknown>)[key] = value;
  }
  // An alignment the model does not know stays as it was written.
  if (align !== undefined && node.align === undefined) node.extraStyle.push(["align", align]);
  return node;
}

function readEdge(raw: RawCell): DiagramEdge {
  const style = StyleMap.of(raw.cell.getAttribute("style"));
  const geometry = childElements(raw.cell, "mxGeometry")[0];
  const html = style.value("html") === "1";
  const edge: DiagramEdge = {
    id: raw.id,
    label: labelText(cellValue(raw), html),
    parent: raw.cell.getAttribute("parent") ?? "1",
    routing: edgeRouting(style),
    startArrow: arrowKind(style.value("startArrow"), "none"),
    endArrow: arrowKind(style.value("endArrow"), "classic"),
    waypoints: [],
    extraStyle: style.extras(EDGE_STYLE_KEYS),
    ...wrapperFields(raw),
    ...cellFields(raw),
  };
  // An arrow the model has no name for (ERmany, dash, ...) is kept as written.
  for (const key of ["startArrow", "endArrow"]) {
    const name = style.value(key);
    if (name !== undefined && !knownArrowName(name)) edge.extraStyle.push([key, name]);
  }
  const source = raw.cell.getAttribute("source");
  const target = raw.cell.getAttribute("target");
  if (source) edge.source = source;
  if (target) edge.target = target;
  const sourcePort = portFor(style.number("exitX"), style.number("exitY"));
  const targetPort = portFor(style.number("entryX"), style.number("entryY"));
  if (sourcePort) edge.sourcePort = sourcePort;
  if (targetPort) edge.targetPort = targetPort;
  if (geometry) {
    for (const point of childElements(geometry, "mxPoint")) {
      const as = point.getAttribute("as");
      if (as === "sourcePoint") edge.sourcePoint = pointOf(point);
      else if (as === "targetPoint") edge.targetPoint = pointOf(point);
    }
    const points = childElements(geometry, "Array").find((a) => a.getAttribute("as") === "points");
    if (points) edge.waypoints = childElements(points, "mxPoint").map(pointOf);
  }
  const optional: Partial<DiagramEdge> = {
    strokeColor: style.value("strokeColor"),
    fontColor: style.value("fontColor"),
    strokeWidth: style.number("strokeWidth"),
    dashed: style.value("dashed") === "1" ? true : undefined,
    fontSize: style.number("fontSize"),
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) (edge as unknown as Record<string, unknown>)[key] = value;
  }
  return edge;
}

/** Node positions are relative to their parent node: add the parents' positions. */
function makeAbsolute(nodes: DiagramNode[], edges: DiagramEdge[]): void {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const relative = new Map(nodes.map((n) => [n.id, { x: n.x, y: n.y }]));
  const offsetOf = (parentId: string): Point => {
    let x = 0;
    let y = 0;
    const seen = new Set<string>();
    let current = byId.get(parentId);
    while (current && !seen.has(current.id)) {
      seen.add(current.id);
      const own = relative.get(current.id)!;
      x += own.x;
      y += own.y;
      current = byId.get(current.parent);
    }
    return { x, y };
  };
  for (const node of nodes) {
    const offset = offsetOf(node.parent);
    if (node.parent === node.id) continue;
    node.x += offset.x;
    node.y += offset.y;
  }
  for (const edge of edges) {
    const offset = offsetOf(edge.parent);
    const shift = (p: Point): Point => ({ x: p.x + offset.x, y: p.y + offset.y });
    edge.waypoints = edge.waypoints.map(shift);
    if (edge.sourcePoint) edge.sourcePoint = shift(edge.sourcePoint);
    if (edge.targetPoint) edge.targetPoint = shift(edge.targetPoint);
  }
}

function readModel(model: Element, page: DiagramPage): void {
  page.modelAttrs = attributes(model);
  const root = childElements(model, "root")[0];
  if (!root) return;
  const serializer = new XMLSerializer();
  const raws: RawCell[] = [];
  for (const child of childElements(root)) {
    let cell: Element | undefined;
    let wrapper: Element | undefined;
    if (child.localName === "mxCell") {
      cell = child;
    } else if (child.localName === "object" || child.localName === "UserObject") {
      wrapper = child;
      cell = childElements(child, "mxCell")[0];
    }
    const id = wrapper?.getAttribute("id") ?? cell?.getAttribute("id") ?? "";
    if (cell && (id === "0" || id === "1")) continue;
    if (!cell) {
      page.preservedCellsXml.push(serializer.serializeToString(child));
      continue;
    }
    raws.push({ id, cell, wrapper, source: child });
  }
  const edgeIds = new Set(raws.filter((r) => r.cell.getAttribute("edge") === "1").map((r) => r.id));
  const labels: RawCell[] = [];
  for (const raw of raws) {
    const vertex = raw.cell.getAttribute("vertex") === "1";
    const edge = raw.cell.getAttribute("edge") === "1";
    if (edge) {
      page.edges.push(readEdge(raw));
    } else if (vertex && isEdgeLabel(raw, edgeIds)) {
      labels.push(raw);
      page.preservedCellsXml.push(serializer.serializeToString(raw.source));
    } else if (vertex && childElements(raw.cell, "mxGeometry")[0]?.getAttribute("relative") === "1") {
      // Placed relative to its parent's bounds (a port, a decoration): kept as written.
      page.preservedCellsXml.push(serializer.serializeToString(raw.source));
    } else if (vertex) {
      page.nodes.push(readNode(raw));
    } else {
      page.preservedCellsXml.push(serializer.serializeToString(raw.source));
    }
  }
  for (const label of labels) {
    const owner = page.edges.find((e) => e.id === label.cell.getAttribute("parent"));
    if (owner && owner.label === "") {
      const html = StyleMap.of(label.cell.getAttribute("style")).value("html") === "1";
      owner.label = labelText(cellValue(label), html);
      if (owner.label !== "") owner.labelCell = { id: label.id, text: owner.label };
    }
  }
  makeAbsolute(page.nodes, page.edges);
}

async function readDiagram(diagram: Element, n: number, raw: string | undefined, budget: InflateBudget): Promise<DiagramPage> {
  const page = emptyPage(n);
  page.id = diagram.getAttribute("id") || defaultPageId(n);
  page.name = diagram.getAttribute("name") || defaultPageName(n);
  page.rawDiagramXml = raw ?? new XMLSerializer().serializeToString(diagram);
  const model = childElements(diagram, "mxGraphModel")[0];
  if (model) {
    readModel(model, page);
    return page;
  }
  const text = diagram.textContent ?? "";
  if (text.trim() === "") return page;
  const xml = await decompressPage(text, page.name, budget);
  const parsed = parseXml(xml);
  const inner = typeof parsed === "string" ? undefined : parsed.documentElement;
  if (!inner || inner.localName !== "mxGraphModel") {
    throw new PageError(`页面「${page.name}」解压后缺少 <mxGraphModel> 定义。`);
  }
  readModel(inner, page);
  return page;
}

export async function parseDrawio(
  text: string,
  now: Date = new Date(),
  limits: InflateLimits = DEFAULT_LIMITS,
): Promise<DrawioParseResult> {
  if (text.trim() === "") {
    return { ok: true, document: newDocument([emptyPage(1, NEW_DOCUMENT_PAGE_NAME, true)], now) };
  }
  const parsed = parseXml(text);
  if (typeof parsed === "string") return { ok: false, message: `无法解析 .drawio XML：${parsed}` };
  const root = parsed.documentElement;
  try {
    if (root.localName === "mxGraphModel") {
      const page = emptyPage(1);
      readModel(root, page);
      return { ok: true, document: newDocument([page], now) };
    }
    if (root.localName !== "mxfile") {
      return {
        ok: false,
        message: `不支持的根元素 <${root.localName}>，需要标准 draw.io <mxfile> 或 <mxGraphModel>。`,
      };
    }
    const diagrams = childElements(root, "diagram");
    const sources = topLevelDiagramSources(text);
    const exact = sources.length === diagrams.length;
    const pages: DiagramPage[] = [];
    const budget: InflateBudget = { limits, used: 0 };
    for (const [index, diagram] of diagrams.entries()) {
      pages.push(await readDiagram(diagram, index + 1, exact ? sources[index] : undefined, budget));
    }
    if (pages.length === 0) pages.push(emptyPage(1, defaultPageName(1), true));
    const mxfileAttrs = attributes(root);
    return {
      ok: true,
      document: {
        host: mxfileAttrs.host ?? DEFAULT_HOST,
        modified: mxfileAttrs.modified ?? now.toISOString(),
        version: mxfileAttrs.version ?? DEFAULT_VERSION,
        pages,
        activePageId: pages[0].id,
        mxfileAttrs,
      },
    };
  } catch (error) {
    if (error instanceof PageError) return { ok: false, message: error.message };
    throw error;
  }
}
