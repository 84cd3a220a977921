// The in-memory model of a draw.io (mxGraph XML) file. Everything the model
// does not understand is kept verbatim so a file written by another tool comes
// back out with it intact.

export type NodeShape =
  | "rectangle"
  | "rounded"
  | "ellipse"
  | "diamond"
  | "cylinder"
  | "actor"
  | "cloud"
  | "container"
  | "swimlane"
  | "note";

export type EdgeRouting = "straight" | "orthogonal" | "curved";
export type ArrowKind = "none" | "classic" | "open" | "block" | "diamond" | "oval";
export type Port = "N" | "S" | "E" | "W";
export type Align = "left" | "center" | "right";

/** One style entry: `key=value`, or a bare flag when `value` is null. */
export type StyleEntry = readonly [key: string, value: string | null];

export interface Point {
  x: number;
  y: number;
}

export interface DiagramNode {
  id: string;
  label: string;
  shape: NodeShape;
  /** Absolute position on the page. */
  x: number;
  y: number;
  width: number;
  height: number;
  parent: string;
  fillColor?: string;
  strokeColor?: string;
  fontColor?: string;
  strokeWidth?: number;
  dashed?: boolean;
  fontSize?: number;
  fontStyle?: number;
  align?: Align;
  opacity?: number;
  swimlaneStartSize?: number;
  extraStyle: StyleEntry[];
  rawObjectTag?: string;
  rawObjectAttrs?: Record<string, string>;
  /** Attributes of the `mxCell` the model does not handle (such as `connectable`), kept. */
  rawCellAttrs?: Record<string, string>;
}

export interface DiagramEdge {
  id: string;
  label: string;
  source?: string;
  target?: string;
  parent: string;
  routing: EdgeRouting;
  startArrow: ArrowKind;
  endArrow: ArrowKind;
  sourcePort?: Port;
  targetPort?: Port;
  /** Absolute points. */
  waypoints: Point[];
  sourcePoint?: Point;
  targetPoint?: Point;
  strokeColor?: string;
  fontColor?: string;
  strokeWidth?: number;
  dashed?: boolean;
  fontSize?: number;
  extraStyle: StyleEntry[];
  rawObjectTag?: string;
  rawObjectAttrs?: Record<string, string>;
  rawCellAttrs?: Record<string, string>;
  /**
   * The kept label cell whose text the label was read from, with that text: the
   * text stays in that cell, and a changed label is written there.
   */
  labelCell?: { id: string; text: string };
}

export interface DiagramPage {
  id: string;
  name: string;
  nodes: DiagramNode[];
  edges: DiagramEdge[];
  modelAttrs: Record<string, string>;
  /** Cells that are neither plain vertices nor edges, as serialised XML. */
  preservedCellsXml: string[];
  dirty: boolean;
  /** The page's `diagram` element exactly as it stood in the file. */
  rawDiagramXml?: string;
}

export interface DiagramDocument {
  host: string;
  modified: string;
  version: string;
  pages: DiagramPage[];
  activePageId: string;
  mxfileAttrs: Record<string, string>;
}

export const DEFAULT_HOST = "Tessoric";
export const DEFAULT_VERSION = "24.7.0";
export const DEFAULT_NODE_WIDTH = 140;
export const DEFAULT_NODE_HEIGHT = 60;
export const MIN_NODE_WIDTH = 24;
export const MIN_NODE_HEIGHT = 20;
export const DEFAULT_SWIMLANE_START_SIZE = 30;

export const DEFAULT_MODEL_ATTRS: Readonly<Record<string, string>> = {
  dx: "1120",
  dy: "680",
  grid: "1",
  gridSize: "10",
  guides: "1",
  tooltips: "1",
  connect: "1",
  arrows: "1",
  fold: "1",
  page: "1",
  pageScale: "1",
  pageWidth: "1169",
  pageHeight: "827",
  math: "0",
  shadow: "0",
};

export function defaultPageId(n: number): string {
  return `page-${n}`;
}

export function defaultPageName(n: number): string {
  return `页面 ${n}`;
}

export function emptyPage(n: number, name = defaultPageName(n), dirty = false): DiagramPage {
  return {
    id: defaultPageId(n),
    name,
    nodes: [],
    edges: [],
    modelAttrs: {},
    preservedCellsXml: [],
    dirty,
  };
}

export function newDocument(pages: DiagramPage[], now: Date = new Date()): DiagramDocument {
  return {
    host: DEFAULT_HOST,
    modified: now.toISOString(),
    version: DEFAULT_VERSION,
    pages,
    activePageId: pages[0]?.id ?? defaultPageId(1),
    mxfileAttrs: {},
  };
}
