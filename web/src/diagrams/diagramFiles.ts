// Rules of the diagram list: new-file paths, templates, counts and times.
import type { DiagramDocument, DiagramEdge, DiagramNode, DiagramPage, NodeShape } from "./drawioModel";
import { emptyPage, newDocument } from "./drawioModel";
import { automaticPorts } from "./drawioStyle";

export type DiagramTemplateId = "blank" | "architecture" | "experiment" | "flowchart";

export const DIAGRAM_TEMPLATES: ReadonlyArray<{ id: DiagramTemplateId; label: string; path: string }> = [
  { id: "blank", label: "空白画布", path: "diagrams/untitled.drawio" },
  { id: "architecture", label: "系统架构", path: "diagrams/system-architecture.drawio" },
  { id: "experiment", label: "实验流程", path: "diagrams/experiment-pipeline.drawio" },
  { id: "flowchart", label: "算法流程图", path: "diagrams/algorithm-flowchart.drawio" },
];

export const DEFAULT_DIAGRAM_TEMPLATE: DiagramTemplateId = "architecture";

export type DiagramPathCheck = { ok: true; path: string } | { ok: false; message: string };

const FORBIDDEN = /\.\.|[\u0000-\u001f\u007f<>:"|?*]/;

/** The workspace-relative path a typed diagram name becomes, or why it cannot. */
export function normalizeDiagramPath(typed: string): DiagramPathCheck {
  const path = typed.trim().replace(/\\/g, "/").replace(/^\/+/, "");
  if (path === "") return { ok: false, message: "请输入图表文件名或相对路径。" };
  if (FORBIDDEN.test(path)) return { ok: false, message: '路径不能包含 ".." 或非法文件名字符。' };
  if (path.endsWith("/")) return { ok: false, message: "请填写完整的图表文件名。" };
  const lower = path.toLowerCase();
  if (lower.endsWith(".drawio") || lower.endsWith(".drawio.xml")) return { ok: true, path };
  return { ok: true, path: `${path}.drawio` };
}

export function existingPathMessage(path: string, renaming: boolean): string {
  return renaming ? `已存在同名文件「${path}」，请换一个名称。` : `已存在同名文件「${path}」，请换一个文件名。`;
}

export function diagramCounts(entry: { pageCount: number; nodeCount: number; edgeCount: number }): string[] {
  return [`${entry.pageCount} 页`, `${entry.nodeCount} 节点`, `${entry.edgeCount} 连线`];
}

export function relativeModified(modifiedAtMs: number, nowMs: number): string {
  const elapsed = Math.max(0, nowMs - modifiedAtMs);
  const minutes = Math.floor(elapsed / 60_000);
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  const date = new Date(modifiedAtMs);
  return `${date.getMonth() + 1}/${date.getDate()}`;
}

export function diagramNameOf(path: string): string {
  const parts = path.replace(/\\/g, "/").split("/");
  return parts[parts.length - 1] ?? path;
}

export function matchesDiagramFilter(entry: { name: string; path: string }, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  return needle === "" || entry.name.toLowerCase().includes(needle) || entry.path.toLowerCase().includes(needle);
}

function box(id: string, label: string, x: number, y: number, shape: NodeShape = "rounded", extra: Partial<DiagramNode> = {}): DiagramNode {
  return { id, label, shape, x, y, width: 140, height: 60, parent: "1", extraStyle: [], ...extra };
}

function link(id: string, source: DiagramNode, target: DiagramNode, label = ""): DiagramEdge {
  return {
    id,
    label,
    source: source.id,
    target: target.id,
    parent: "1",
    routing: "orthogonal",
    startArrow: "none",
    endArrow: "classic",
    waypoints: [],
    extraStyle: [],
    ...automaticPorts({}, source, target),
  };
}

function page(name: string, nodes: DiagramNode[], edges: DiagramEdge[]): DiagramPage {
  return { ...emptyPage(1, name, true), nodes, edges };
}

export function templateDocument(template: DiagramTemplateId, now: Date = new Date()): DiagramDocument {
  switch (template) {
    case "blank":
      return newDocument([page("主画布", [], [])], now);
    case "architecture": {
      const ui = box("ui", "工作台界面", 40, 60);
      const api = box("api", "本地服务", 260, 60);
      const agents = box("agents", "智能体运行时", 480, 60);
      const store = box("store", "项目存储", 260, 200, "cylinder", { width: 120, height: 80 });
      return newDocument(
        [page("系统架构", [ui, api, agents, store], [link("e1", ui, api, "HTTP"), link("e2", api, agents), link("e3", api, store)])],
        now,
      );
    }
    case "experiment": {
      const data = box("data", "数据准备", 40, 80);
      const train = box("train", "训练", 240, 80);
      const evaluate = box("eval", "评估", 440, 80);
      const report = box("report", "结果报告", 640, 80, "note");
      return newDocument(
        [page("实验流程", [data, train, evaluate, report], [link("e1", data, train), link("e2", train, evaluate), link("e3", evaluate, report)])],
        now,
      );
    }
    case "flowchart": {
      const start = box("start", "开始", 200, 20, "ellipse", { width: 120, height: 50 });
      const step = box("step", "处理输入", 190, 110);
      const check = box("check", "满足条件？", 190, 210, "diamond", { height: 80 });
      const end = box("end", "结束", 200, 340, "ellipse", { width: 120, height: 50 });
      return newDocument(
        [
          page("算法流程图", [start, step, check, end], [
            link("e1", start, step),
            link("e2", step, check),
            link("e3", check, end, "是"),
            { ...link("e4", check, step, "否"), sourcePort: "E", targetPort: "E" },
          ]),
        ],
        now,
      );
    }
  }
}

export type DiagramTarget = { ok: true; path: string; name: string } | { ok: false; message: string };

function samePath(a: string, b: string): boolean {
  return a.replace(/\\/g, "/") === b.replace(/\\/g, "/");
}

/** Where a new diagram goes: the typed path, normalised, unless a file is there already. */
export function createTarget(typed: string, existing: readonly string[]): DiagramTarget {
  const check = normalizeDiagramPath(typed);
  if (!check.ok) return check;
  if (existing.some((path) => samePath(path, check.path))) return { ok: false, message: existingPathMessage(check.path, false) };
  return { ok: true, path: check.path, name: diagramNameOf(check.path) };
}

/** The path a renamed diagram gets: the typed name in the diagram's own folder. */
export function renameTarget(currentPath: string, typed: string, existing: readonly string[]): DiagramTarget | { ok: true; unchanged: true } {
  const normal = currentPath.replace(/\\/g, "/");
  const slash = normal.lastIndexOf("/");
  const folder = slash >= 0 ? normal.slice(0, slash + 1) : "";
  const name = typed.trim();
  const check = normalizeDiagramPath(name === "" ? "" : folder + name.replace(/^[\\/]+/, ""));
  if (!check.ok) return check;
  if (samePath(check.path, normal)) return { ok: true, unchanged: true };
  if (existing.some((path) => samePath(path, check.path))) return { ok: false, message: existingPathMessage(check.path, true) };
  return { ok: true, path: check.path, name: diagramNameOf(check.path) };
}

export type DiagramAction = "create" | "rename" | "delete";

export const DIAGRAM_ACTION_FAILED: Readonly<Record<DiagramAction, string>> = {
  create: "创建图表失败，请重试。",
  rename: "重命名失败，请重试。",
  delete: "删除失败，请重试。",
};

export const DIAGRAM_LIST_FAILED = "读取项目图表列表失败。";
export const DIAGRAM_CHANGED = "图表已在别处修改，列表已重新读取，请再试一次。";

/** What the list says about a refused action: the action's own text, and what the service told. */
export function diagramActionFailure(
  action: DiagramAction,
  error: { status: number; code: string; message: string },
  path: string,
): { message: string; detail: string | null; unsupported: boolean } {
  // A stale ETag: the file changed elsewhere since the list was read (which the list then reads again).
  if (error.code === "diagram_conflict") return { message: DIAGRAM_CHANGED, detail: null, unsupported: false };
  if ((action === "create" || action === "rename") && (error.status === 409 || error.code === "diagram_exists")) {
    return { message: existingPathMessage(path, action === "rename"), detail: null, unsupported: false };
  }
  // A service without the operation answers that the method or route is not there.
  const unsupported = action !== "create" && (error.status === 405 || error.status === 501);
  const detail = error.message && error.message !== DIAGRAM_ACTION_FAILED[action] ? error.message : null;
  return { message: DIAGRAM_ACTION_FAILED[action], detail, unsupported };
}
