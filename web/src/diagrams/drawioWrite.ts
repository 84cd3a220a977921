// Writes the model back as a draw.io file. A page nobody touched goes out
// exactly as it came in; an edited page is written from the model, with what
// the model did not understand carried along.
import type { DiagramDocument, DiagramEdge, DiagramNode, DiagramPage, Point } from "./drawioModel";
import { DEFAULT_HOST, DEFAULT_MODEL_ATTRS, DEFAULT_VERSION } from "./drawioModel";
import { StyleMap, edgeStyle, formatNumber, labelIsHtml, nodeStyle } from "./drawioStyle";

export function escapeAttr(value: string): string {
  return value
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;")
    // Attribute-value normalisation would turn these into spaces.
    .replace(/\n/g, "&#10;")
    .replace(/\r/g, "&#13;")
    .replace(/\t/g, "&#9;");
}

function escapeHtmlText(value: string): string {
  return value
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/** The cell's value: a label with line breaks is written as HTML. */
function labelValue(label: string): string {
  return labelIsHtml(label) ? escapeHtmlText(label).replace(/\n/g, "<br>") : label;
}

function attrs(pairs: Array<[string, string | undefined]>): string {
  return pairs
    .filter((p): p is [string, string] => p[1] !== undefined)
    .map(([k, v]) => ` ${k}="${escapeAttr(v)}"`)
    .join("");
}

function depthOf(node: DiagramNode, byId: Map<string, DiagramNode>): number {
  let depth = 0;
  const seen = new Set<string>([node.id]);
  let parent = byId.get(node.parent);
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    depth += 1;
    parent = byId.get(parent.parent);
  }
  return depth;
}

function parentOffset(parentId: string, byId: Map<string, DiagramNode>, self?: string): Point {
  const parent = byId.get(parentId);
  if (!parent || parent.id === self) return { x: 0, y: 0 };
  return { x: parent.x, y: parent.y };
}

function wrap(
  cellXml: (idAndValue: string) => string,
  item: { id: string; label: string; rawObjectTag?: string; rawObjectAttrs?: Record<string, string>; labelCell?: { id: string } },
  indent: string,
): string {
  // A label kept in its own label cell is written there, not on the edge too.
  const value = item.labelCell ? "" : labelValue(item.label);
  if (!item.rawObjectTag) {
    return indent + cellXml(attrs([["id", item.id], ["value", value]]));
  }
  const extra = Object.entries(item.rawObjectAttrs ?? {}).filter(([k]) => k !== "id" && k !== "label");
  const open = `<${item.rawObjectTag}${attrs([["label", value], ...extra, ["id", item.id]])}>`;
  return `${indent}${open}\n${indent}  ${cellXml("")}\n${indent}</${item.rawObjectTag}>`;
}

function kept(cellAttrs: Record<string, string> | undefined): Array<[string, string]> {
  return Object.entries(cellAttrs ?? {});
}

function nodeXml(node: DiagramNode, byId: Map<string, DiagramNode>, indent: string): string {
  const offset = parentOffset(node.parent, byId, node.id);
  const geometry = `<mxGeometry${attrs([
    ["x", formatNumber(node.x - offset.x)],
    ["y", formatNumber(node.y - offset.y)],
    ["width", formatNumber(node.width)],
    ["height", formatNumber(node.height)],
    ["as", "geometry"],
  ])} />`;
  return wrap(
    (head) =>
      `<mxCell${head}${attrs([["style", nodeStyle(node)], ["vertex", "1"], ["parent", node.parent], ...kept(node.rawCellAttrs)])}>${geometry}</mxCell>`,
    node,
    indent,
  );
}

function pointXml(point: Point, offset: Point, as?: string): string {
  return `<mxPoint${attrs([
    ["x", formatNumber(point.x - offset.x)],
    ["y", formatNumber(point.y - offset.y)],
    ["as", as],
  ])} />`;
}

function edgeXml(edge: DiagramEdge, byId: Map<string, DiagramNode>, indent: string): string {
  const offset = parentOffset(edge.parent, byId);
  let inner = "";
  if (edge.sourcePoint) inner += pointXml(edge.sourcePoint, offset, "sourcePoint");
  if (edge.targetPoint) inner += pointXml(edge.targetPoint, offset, "targetPoint");
  if (edge.waypoints.length > 0) {
    inner += `<Array as="points">${edge.waypoints.map((p) => pointXml(p, offset)).join("")}</Array>`;
  }
  const geometry = inner === "" ? `<mxGeometry relative="1" as="geometry" />` : `<mxGeometry relative="1" as="geometry">${inner}</mxGeometry>`;
  return wrap(
    (head) =>
      `<mxCell${head}${attrs([
        ["style", edgeStyle(edge)],
        ["edge", "1"],
        ["parent", edge.parent],
        ["source", edge.source],
        ["target", edge.target],
        ...kept(edge.rawCellAttrs),
      ])}>${geometry}</mxCell>`,
    edge,
    indent,
  );
}

function preservedCell(xml: string): { top: Element; cell: Element | undefined } {
  const top = new DOMParser().parseFromString(xml, "application/xml").documentElement;
  return { top, cell: top.localName === "mxCell" ? top : top.getElementsByTagName("mxCell")[0] };
}

/** A preserved cell that labels an edge goes after the edges it belongs to. */
function isPreservedEdgeLabel(xml: string, edgeIds: ReadonlySet<string>): boolean {
  const { cell } = preservedCell(xml);
  if (!cell) return false;
  const style = StyleMap.of(cell.getAttribute("style"));
  if (style.flag("edgeLabel") || style.has("edgeLabel")) return true;
  return edgeIds.has(cell.getAttribute("parent") ?? "");
}

/** A kept label cell with the edge's changed label in place of the text it had. */
function relabelled(xml: string, edges: readonly DiagramEdge[]): string {
  const { top, cell } = preservedCell(xml);
  const id = top.getAttribute("id") ?? cell?.getAttribute("id");
  const edge = edges.find((e) => e.labelCell?.id === id);
  if (!edge?.labelCell || edge.label === edge.labelCell.text) return xml;
  top.setAttribute(top === cell ? "value" : "label", labelValue(edge.label));
  if (cell && labelIsHtml(edge.label)) cell.setAttribute("style", withHtml(cell.getAttribute("style") ?? ""));
  return new XMLSerializer().serializeToString(top);
}

function withHtml(style: string): string {
  const entries = StyleMap.of(style).entries.filter(([k]) => k !== "html");
  return [...entries.map(([k, v]) => (v === null ? k : `${k}=${v}`)), "html=1"].join(";") + ";";
}

/** A preserved cell placed inside a node (a port) goes after the nodes. */
function isInsideNode(xml: string, nodeIds: ReadonlySet<string>): boolean {
  return nodeIds.has(preservedCell(xml).cell?.getAttribute("parent") ?? "");
}

export function serializePage(page: DiagramPage): string {
  if (!page.dirty && page.rawDiagramXml !== undefined) return page.rawDiagramXml;
  const byId = new Map(page.nodes.map((n) => [n.id, n]));
  const edgeIds = new Set(page.edges.map((e) => e.id));
  const modelAttrs = { ...DEFAULT_MODEL_ATTRS, ...page.modelAttrs };
  const cell = "        ";
  const lines: string[] = [];
  lines.push(`<diagram${attrs([["id", page.id], ["name", page.name]])}>`);
  lines.push(`    <mxGraphModel${attrs(Object.entries(modelAttrs))}>`);
  lines.push(`      <root>`);
  lines.push(`${cell}<mxCell id="0" />`);
  lines.push(`${cell}<mxCell id="1" parent="0" />`);
  const labels: string[] = [];
  const inside: string[] = [];
  const nodeIds = new Set(byId.keys());
  for (const xml of page.preservedCellsXml) {
    if (isPreservedEdgeLabel(xml, edgeIds)) labels.push(relabelled(xml, page.edges));
    else if (isInsideNode(xml, nodeIds)) inside.push(xml);
    else lines.push(cell + xml);
  }
  const ordered = page.nodes
    .map((node, index) => ({ node, index, depth: depthOf(node, byId) }))
    .sort((a, b) => a.depth - b.depth || a.index - b.index);
  for (const { node } of ordered) lines.push(nodeXml(node, byId, cell));
  for (const xml of inside) lines.push(cell + xml);
  for (const edge of page.edges) lines.push(edgeXml(edge, byId, cell));
  for (const xml of labels) lines.push(cell + xml);
  lines.push(`      </root>`);
  lines.push(`    </mxGraphModel>`);
  lines.push(`  </diagram>`);
  return lines.join("\n");
}

export function serializeDrawio(document: DiagramDocument, now: Date = new Date()): string {
  const head = {
    ...document.mxfileAttrs,
    host: document.host || DEFAULT_HOST,
    modified: now.toISOString(),
    version: document.version || DEFAULT_VERSION,
  };
  const pages = document.pages.map((page) => `  ${serializePage(page)}`);
  return `<mxfile${attrs(Object.entries(head))}>\n${pages.join("\n")}\n</mxfile>\n`;
}
