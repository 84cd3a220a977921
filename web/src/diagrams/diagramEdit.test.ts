import { describe, expect, it } from "vitest";
import { addNode, connect, moveNode, record, redo, remove, resizeNode, startHistory, undo } from "./diagramEdit";
import type { DiagramNode, DiagramPage } from "./drawioModel";

const node = (id: string, x: number, y: number, parent = "1"): DiagramNode => ({ id, label: id, shape: "rectangle", x, y, width: 100, height: 50, parent, extraStyle: [] });
const page = (): DiagramPage => ({
  id: "p",
  name: "页",
  nodes: [node("box", 0, 0), node("inner", 10, 10, "box"), node("far", 400, 300)],
  edges: [{ id: "e", label: "", source: "inner", target: "far", parent: "1", routing: "straight", startArrow: "none", endArrow: "classic", waypoints: [], extraStyle: [] }],
  modelAttrs: {},
  preservedCellsXml: [],
  dirty: false,
});

describe("canvas edits", () => {
  it("moves a container with what it holds and marks the page for writing", () => {
    const moved = moveNode(page(), "box", 5, 7);
    expect(moved.nodes.map((n) => [n.id, n.x, n.y])).toEqual([["box", 5, 7], ["inner", 15, 17], ["far", 400, 300]]);
    expect(moved.dirty).toBe(true);
  });

  it.each([
    [10, 5, 24, 20],
    [180, 90, 180, 90],
  ])("resizes to %s×%s as %s×%s: the minimum holds for what the user resizes", (w, h, width, height) => {
    expect(resizeNode(page(), "far", w, h).nodes.find((n) => n.id === "far")).toMatchObject({ width, height });
  });

  it.each([
    ["far", 200, 0, "E", "W"],
    ["far", -300, 0, "W", "E"],
    ["far", 0, 200, "S", "N"],
  ])("connects with ports from the nodes' positions", (_id, x, y, from, to) => {
    const start = { ...page(), nodes: [node("a", 0, 0), node("b", x, y)] };
    const made = connect(start, "a", "b")!;
    expect(made.page.edges.at(-1)).toMatchObject({ id: made.id, source: "a", target: "b", sourcePort: from, targetPort: to });
  });

  it("deletes a container with what it holds and the edges touching them", () => {
    const left = remove(page(), "box");
    expect(left.nodes.map((n) => n.id)).toEqual(["far"]);
    expect(left.edges).toEqual([]);
  });

  it("adds nodes under fresh ids and undoes and redoes whole pages", () => {
    let history = startHistory(page());
    const added = addNode(history.present, "diamond", { x: 1, y: 2 });
    history = record(history, added.page);
    expect(history.present.nodes.find((n) => n.id === added.id)).toMatchObject({ shape: "diamond", width: 140, height: 60 });
    expect(addNode(history.present, "rectangle", { x: 0, y: 0 }).id).not.toBe(added.id);
    history = undo(history);
    expect(history.present.dirty).toBe(false);
    expect(redo(history).present).toBe(added.page);
  });
});
