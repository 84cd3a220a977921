// Style strings, shapes, arrows, ports and labels of draw.io cells.
import type {
  ArrowKind,
  DiagramEdge,
  DiagramNode,
  EdgeRouting,
  NodeShape,
  Point,
  Port,
  StyleEntry,
} from "./drawioModel";
import { DEFAULT_SWIMLANE_START_SIZE } from "./drawioModel";

/** Splits "a=1;flag;b=2;" into entries in their order; empty parts are dropped. */
export function parseStyle(style: string): StyleEntry[] {
  const entries: StyleEntry[] = [];
  for (const part of style.split(";")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    entries.push(eq < 0 ? [part, null] : [part.slice(0, eq), part.slice(eq + 1)]);
  }
  return entries;
}

export class StyleMap {
  readonly entries: StyleEntry[];
  constructor(entries: StyleEntry[]) {
    this.entries = entries;
  }
  static of(style: string | null | undefined): StyleMap {
    return new StyleMap(parseStyle(style ?? ""));
  }
  /** The last value given to `key`, or undefined; a bare flag has no value. */
  value(key: string): string | undefined {
    let found: string | undefined;
    for (const [k, v] of this.entries) if (k === key && v !== null) found = v;
    return found;
  }
  flag(key: string): boolean {
    return this.entries.some(([k, v]) => k === key && v === null);
  }
  has(key: string): boolean {
    return this.entries.some(([k]) => k === key);
  }
  number(key: string): number | undefined {
    const raw = this.value(key);
    if (raw === undefined || raw.trim() === "") return undefined;
    const n = Number(raw);
    return Number.isFinite(n) ? n : undefined;
  }
  /** Every entry whose key is not in `handled`, in order. */
  extras(handled: ReadonlySet<string>): StyleEntry[] {
    return this.entries.filter(([k]) => !handled.has(k));
  }
}

export const NODE_STYLE_KEYS: ReadonlySet<string> = new Set([
  "shape", "rounded", "ellipse", "rhombus", "swimlane", "container", "fillColor", "strokeColor",
  "fontColor", "strokeWidth", "dashed", "fontSize", "fontStyle", "align", "opacity", "startSize",
  "html", "whiteSpace",
]);

export const EDGE_STYLE_KEYS: ReadonlySet<string> = new Set([
  "edgeStyle", "curved", "orthogonal", "startArrow", "endArrow", "exitX", "exitY", "exitDx",
  "exitDy", "entryX", "entryY", "entryDx", "entryDy", "strokeColor", "fontColor", "strokeWidth",
  "dashed", "fontSize", "html", "rounded",
]);

/** Whether the `shape` value is one the model reads as one of its shapes. */
export function knownShapeValue(value: string): boolean {
  const shape = value.toLowerCase();
  return (
    shape === "" || shape === "swimlane" || shape === "cloud" || shape === "note" || shape === "mxgraph.basic.note" ||
    shape.includes("cylinder") || shape === "umlactor" || shape.includes("actor") || shape === "rhombus" || shape === "ellipse"
  );
}

export function nodeShape(style: StyleMap): NodeShape {
  const shape = (style.value("shape") ?? "").toLowerCase();
  if (style.flag("swimlane") || shape === "swimlane") return "swimlane";
  if (shape === "cloud") return "cloud";
  if (shape === "note" || shape === "mxgraph.basic.note") return "note";
  if (shape.includes("cylinder") || style.flag("cylinder")) return "cylinder";
  if (shape === "umlactor" || shape.includes("actor")) return "actor";
  if (style.flag("rhombus") || shape === "rhombus") return "diamond";
  if (style.flag("ellipse") || shape === "ellipse") return "ellipse";
  if (style.value("container") === "1" || style.flag("group")) return "container";
  if (style.value("rounded") === "1") return "rounded";
  return "rectangle";
}

export function edgeRouting(style: StyleMap): EdgeRouting {
  if (style.value("curved") === "1") return "curved";
  const edgeStyle = (style.value("edgeStyle") ?? "").toLowerCase();
  if (["orthogonal", "elbow", "entityrelation", "segment"].some((w) => edgeStyle.includes(w))) {
    return "orthogonal";
  }
  if (style.value("orthogonal") === "1") return "orthogonal";
  return "straight";
}

const ARROW_NAMES: Record<string, ArrowKind> = {
  none: "none", "0": "none", "": "none",
  classic: "classic", classicthin: "classic", async: "classic",
  open: "open", openthin: "open", openasync: "open",
  block: "block", blockthin: "block",
  diamond: "diamond", diamondthin: "diamond",
  oval: "oval", circle: "oval",
};

/** Whether the model has a name for an arrow (else the original is kept). */
export function knownArrowName(raw: string): boolean {
  return ARROW_NAMES[raw.toLowerCase()] !== undefined;
}

export function arrowKind(raw: string | undefined, fallback: ArrowKind): ArrowKind {
  if (raw === undefined) return fallback;
  return ARROW_NAMES[raw.toLowerCase()] ?? fallback;
}

const PORTS: ReadonlyArray<readonly [Port, number, number]> = [
  ["N", 0.5, 0],
  ["S", 0.5, 1],
  ["E", 1, 0.5],
  ["W", 0, 0.5],
];

/** The port nearest to a relative anchor, when it lies within 0.35 of one. */
export function portFor(x: number | undefined, y: number | undefined): Port | undefined {
  if (x === undefined || y === undefined) return undefined;
  let best: Port | undefined;
  let bestDistance = Infinity;
  for (const [port, px, py] of PORTS) {
    const distance = Math.hypot(x - px, y - py);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = port;
    }
  }
  return bestDistance <= 0.35 + 1e-9 ? best : undefined;
}

export function portAnchor(port: Port): Point {
  const [, x, y] = PORTS.find(([p]) => p === port)!;
  return { x, y };
}

const NAMED_ENTITIES: Record<string, string> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " ",
  copy: "©", reg: "®", hellip: "…", mdash: "—", ndash: "–", middot: "·",
  laquo: "«", raquo: "»", ldquo: "“", rdquo: "”", lsquo: "‘", rsquo: "’",
  times: "×", divide: "÷", deg: "°", plusmn: "±", larr: "←", rarr: "→",
  uarr: "↑", darr: "↓", harr: "↔", le: "≤", ge: "≥", ne: "≠", bull: "•",
};

export function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z][a-z0-9]*);/gi, (whole, body: string) => {
    if (body[0] === "#") {
      const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      if (!Number.isFinite(code) || code < 0 || code > 0x10ffff) return whole;
      try {
        return String.fromCodePoint(code);
      } catch {
        return whole;
      }
    }
    return NAMED_ENTITIES[body.toLowerCase()] ?? whole;
  });
}

const BLOCK_TAG =
  /<\/?(?:div|p|li|ul|ol|h[1-6]|tr|table|tbody|thead|blockquote|pre|section|article|header|footer)\b[^>]*>/gi;
const BLOCK_MARK = "\u0000";

/** A cell's value as plain text: HTML labels lose their markup and keep their line breaks. */
export function labelText(value: string, html: boolean): string {
  if (!html && !/<[a-z/!]/i.test(value)) return value;
  let text = value
    .replace(/<script\b[\s\S]*?(?:<\/script\s*>|$)/gi, "")
    .replace(/<style\b[\s\S]*?(?:<\/style\s*>|$)/gi, "")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(BLOCK_TAG, BLOCK_MARK)
    .replace(/<[^>]*>/g, "");
  // A run of block boundaries with nothing between them is one line break.
  text = text.replace(/\u0000+/g, "\n");
  text = decodeEntities(text);
  return text.replace(/^\n+|\n+$/g, "");
}

function formatNumber(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

export { formatNumber };

function joinStyle(entries: StyleEntry[]): string {
  return entries.map(([k, v]) => (v === null ? k : `${k}=${v}`)).join(";") + ";";
}

// Values the model could only approximate (an unknown shape or arrow) are kept as
// extra entries and take the place of the approximation; an editor changing the
// shape or arrow removes them.
const KEPT_OVER_MODEL: ReadonlySet<string> = new Set(["shape", "startArrow", "endArrow"]);

function appendExtras(entries: StyleEntry[], extras: StyleEntry[]): void {
  for (const entry of extras) {
    const at = entries.findIndex(([k]) => k === entry[0]);
    if (at < 0) entries.push(entry);
    else if (KEPT_OVER_MODEL.has(entry[0])) entries[at] = entry;
  }
}

function shapeEntries(node: DiagramNode): StyleEntry[] {
  switch (node.shape) {
    case "rectangle":
      return [["rounded", "0"]];
    case "rounded":
      return [["rounded", "1"]];
    case "ellipse":
      return [["ellipse", null]];
    case "diamond":
      return [["rhombus", null]];
    case "cylinder":
      return [["shape", "cylinder3"], ["boundedLbl", "1"], ["backgroundOutline", "1"], ["size", "14"]];
    case "actor":
      return [["shape", "umlActor"], ["verticalLabelPosition", "bottom"], ["verticalAlign", "top"]];
    case "cloud":
      return [["ellipse", null], ["shape", "cloud"]];
    case "container":
      return [["rounded", "1"], ["container", "1"], ["collapsible", "0"], ["verticalAlign", "top"]];
    case "swimlane":
      return [
        ["swimlane", null],
        ["whiteSpace", "wrap"],
        ["startSize", String(Math.round(node.swimlaneStartSize ?? DEFAULT_SWIMLANE_START_SIZE))],
      ];
    case "note":
      return [["shape", "note"], ["size", "16"]];
  }
}

export function labelIsHtml(label: string): boolean {
  return label.includes("\n");
}

export function nodeStyle(node: DiagramNode): string {
  const entries = shapeEntries(node);
  if (!entries.some(([k]) => k === "whiteSpace")) entries.push(["whiteSpace", "wrap"]);
  entries.push(["html", labelIsHtml(node.label) ? "1" : "0"]);
  if (node.fillColor !== undefined) entries.push(["fillColor", node.fillColor]);
  if (node.strokeColor !== undefined) entries.push(["strokeColor", node.strokeColor]);
  if (node.fontColor !== undefined) entries.push(["fontColor", node.fontColor]);
  if (node.strokeWidth !== undefined) entries.push(["strokeWidth", formatNumber(node.strokeWidth)]);
  if (node.dashed) entries.push(["dashed", "1"]);
  if (node.fontSize !== undefined) entries.push(["fontSize", formatNumber(node.fontSize)]);
  if (node.fontStyle) entries.push(["fontStyle", formatNumber(node.fontStyle)]);
  if (node.align !== undefined) entries.push(["align", node.align]);
  if (node.opacity !== undefined && node.opacity !== 100) entries.push(["opacity", formatNumber(node.opacity)]);
  // A start size also belongs to shapes other than the swimlane (tables, for one).
  if (node.shape !== "swimlane" && node.swimlaneStartSize !== undefined) entries.push(["startSize", formatNumber(node.swimlaneStartSize)]);
  appendExtras(entries, node.extraStyle);
  return joinStyle(entries);
}

function routingEntries(routing: EdgeRouting): StyleEntry[] {
  switch (routing) {
    case "orthogonal":
      return [["edgeStyle", "orthogonalEdgeStyle"], ["rounded", "1"], ["orthogonalLoop", "1"], ["jettySize", "auto"]];
    case "curved":
      return [["edgeStyle", "orthogonalEdgeStyle"], ["curved", "1"], ["rounded", "0"]];
    case "straight":
      return [["edgeStyle", "none"], ["rounded", "0"]];
  }
}

function portEntries(prefix: "exit" | "entry", port: Port | undefined): StyleEntry[] {
  if (port === undefined) return [];
  const { x, y } = portAnchor(port);
  return [
    [`${prefix}X`, formatNumber(x)],
    [`${prefix}Y`, formatNumber(y)],
    [`${prefix}Dx`, "0"],
    [`${prefix}Dy`, "0"],
  ];
}

export function edgeStyle(edge: DiagramEdge): string {
  const entries = routingEntries(edge.routing);
  entries.push(["html", labelIsHtml(edge.label) ? "1" : "0"]);
  entries.push(["startArrow", edge.startArrow]);
  entries.push(["endArrow", edge.endArrow]);
  entries.push(...portEntries("exit", edge.sourcePort), ...portEntries("entry", edge.targetPort));
  if (edge.strokeColor !== undefined) entries.push(["strokeColor", edge.strokeColor]);
  if (edge.fontColor !== undefined) entries.push(["fontColor", edge.fontColor]);
  if (edge.strokeWidth !== undefined) entries.push(["strokeWidth", formatNumber(edge.strokeWidth)]);
  if (edge.dashed) entries.push(["dashed", "1"]);
  if (edge.fontSize !== undefined) entries.push(["fontSize", formatNumber(edge.fontSize)]);
  appendExtras(entries, edge.extraStyle);
  return joinStyle(entries);
}

/**
 * Ports for an edge that lacks them: the dominant direction between the two
 * node centres decides; a port the edge already has is kept.
 */
export function automaticPorts(
  edge: Pick<DiagramEdge, "sourcePort" | "targetPort">,
  source: Pick<DiagramNode, "x" | "y" | "width" | "height">,
  target: Pick<DiagramNode, "x" | "y" | "width" | "height">,
): { sourcePort: Port; targetPort: Port } {
  const dx = target.x + target.width / 2 - (source.x + source.width / 2);
  const dy = target.y + target.height / 2 - (source.y + source.height / 2);
  let out: Port;
  let into: Port;
  if (Math.abs(dx) >= Math.abs(dy)) {
    [out, into] = dx >= 0 ? ["E", "W"] : ["W", "E"];
  } else {
    [out, into] = dy >= 0 ? ["S", "N"] : ["N", "S"];
  }
  return { sourcePort: edge.sourcePort ?? out, targetPort: edge.targetPort ?? into };
}
