// Edits of one diagram page as the canvas makes them: each returns a new page
// (the history keeps the old ones) marked dirty, so the writer builds it from
// the model while untouched pages go out as they were read.

import type { DiagramEdge, DiagramNode, DiagramPage, NodeShape } from "./drawioModel";
import { DEFAULT_NODE_HEIGHT, DEFAULT_NODE_WIDTH, MIN_NODE_HEIGHT, MIN_NODE_WIDTH } from "./drawioModel";
import { automaticPorts } from "./drawioStyle";

export const SHAPE_LABELS: ReadonlyArray<readonly [NodeShape, string]> = [
  ["rectangle", "矩形"],
  ["rounded", "圆角矩形"],
  ["ellipse", "椭圆"],
  ["diamond", "菱形"],
  ["cylinder", "圆柱"],
  ["actor", "人物"],
  ["cloud", "云"],
  ["container", "容器"],
  ["swimlane", "泳道"],
  ["note", "便签"],
];

const changed = (page: DiagramPage, nodes: DiagramNode[], edges: DiagramEdge[]): DiagramPage => ({ ...page, nodes, edges, dirty: true });

/** The node and every node nested in it. */
function withDescendants(page: DiagramPage, id: string): Set<string> {
  const ids = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const node of page.nodes) {
      if (!ids.has(node.id) && ids.has(node.parent)) {
        ids.add(node.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** Moves a node (with what it contains, and the bends of edges inside it) by a distance. */
export function moveNode(page: DiagramPage, id: string, dx: number, dy: number): DiagramPage {
  if (dx === 0 && dy === 0) return page;
  const moving = withDescendants(page, id);
  const nodes = page.nodes.map((n) => (moving.has(n.id) ? { ...n, x: n.x + dx, y: n.y + dy } : n));
  const edges = page.edges.map((e) =>
    moving.has(e.parent) ? { ...e, waypoints: e.waypoints.map((p) => ({ x: p.x + dx, y: p.y + dy })) } : e,
  );
  return changed(page, nodes, edges);
}

/** Resizes a node; the minimum size applies here, to what the user resizes. */
export function resizeNode(page: DiagramPage, id: string, width: number, height: number): DiagramPage {
  const nodes = page.nodes.map((n) =>
    n.id === id ? { ...n, width: Math.max(MIN_NODE_WIDTH, Math.round(width)), height: Math.max(MIN_NODE_HEIGHT, Math.round(height)) } : n,
  );
  return changed(page, nodes, page.edges);
}

export function relabel(page: DiagramPage, id: string, label: string): DiagramPage {
  return changed(
    page,
    page.nodes.map((n) => (n.id === id ? { ...n, label } : n)),
    page.edges.map((e) => (e.id === id ? { ...e, label } : e)),
  );
}

function freshId(page: DiagramPage, prefix: string): string {
  const taken = new Set([...page.nodes.map((n) => n.id), ...page.edges.map((e) => e.id)]);
  let n = page.nodes.length + page.edges.length + 1;
  while (taken.has(`${prefix}-${n}`)) n += 1;
  return `${prefix}-${n}`;
}

export function addNode(page: DiagramPage, shape: NodeShape, at: { x: number; y: number }): { page: DiagramPage; id: string } {
  const id = freshId(page, "node");
  const label = SHAPE_LABELS.find(([s]) => s === shape)?.[1] ?? "节点";
  const node: DiagramNode = {
    id,
    label,
    shape,
    x: Math.round(at.x),
    y: Math.round(at.y),
    width: DEFAULT_NODE_WIDTH,
    height: DEFAULT_NODE_HEIGHT,
    parent: "1",
    extraStyle: [],
  };
  return { page: changed(page, [...page.nodes, node], page.edges), id };
}

/** Connects two nodes with ports chosen from their positions. */
export function connect(page: DiagramPage, source: string, target: string): { page: DiagramPage; id: string } | null {
  const from = page.nodes.find((n) => n.id === source);
  const to = page.nodes.find((n) => n.id === target);
  if (!from || !to || source === target) return null;
  const id = freshId(page, "edge");
  const ports = automaticPorts({}, from, to);
  const edge: DiagramEdge = {
    id,
    label: "",
    source,
    target,
    parent: "1",
    routing: "orthogonal",
    startArrow: "none",
    endArrow: "classic",
    sourcePort: ports.sourcePort,
    targetPort: ports.targetPort,
    waypoints: [],
    extraStyle: [],
  };
  return { page: changed(page, page.nodes, [...page.edges, edge]), id };
}

/** Deletes a node (with what it contains and the edges touching them) or an edge. */
export function remove(page: DiagramPage, id: string): DiagramPage {
  if (page.edges.some((e) => e.id === id)) return changed(page, page.nodes, page.edges.filter((e) => e.id !== id));
  const gone = withDescendants(page, id);
  return changed(
    page,
    page.nodes.filter((n) => !gone.has(n.id)),
    page.edges.filter((e) => !gone.has(e.source ?? "") && !gone.has(e.target ?? "") && !gone.has(e.parent)),
  );
}

/** Undo and redo over whole pages. */
export interface History {
  past: DiagramPage[];
  present: DiagramPage;
  future: DiagramPage[];
}

export const startHistory = (page: DiagramPage): History => ({ past: [], present: page, future: [] });
export const record = (h: History, page: DiagramPage): History => (page === h.present ? h : { past: [...h.past, h.present], present: page, future: [] });
export const undo = (h: History): History =>
  h.past.length === 0 ? h : { past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
export const redo = (h: History): History => (h.future.length === 0 ? h : { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) });
