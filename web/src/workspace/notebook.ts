// A notebook (.ipynb) as the reader previews it: the cells' sources and their
// plain-text outputs. Nothing is run; HTML, script, image and widget outputs
// are named, never rendered.

export interface NotebookCell {
  kind: "markdown" | "code" | "raw";
  source: string;
  /** Text outputs in order; other outputs as a short note. */
  outputs: Array<{ kind: "text" | "error" | "omitted"; text: string }>;
}

export interface Notebook {
  language: string;
  cells: NotebookCell[];
}

type Rec = Record<string, unknown>;

function joined(value: unknown): string {
  if (typeof value === "string") return value;
  if (Array.isArray(value)) return value.filter((part): part is string => typeof part === "string").join("");
  return "";
}

// Terminal colour codes in tracebacks.
const ANSI = /\u001b\[[0-9;]*[A-Za-z]/g;

function outputOf(raw: unknown): NotebookCell["outputs"][number] | null {
  if (typeof raw !== "object" || raw === null) return null;
  const out = raw as Rec;
  if (out.output_type === "stream") return { kind: "text", text: joined(out.text) };
  if (out.output_type === "error") {
    const trace = Array.isArray(out.traceback) ? joined(out.traceback.map((l) => `${String(l)}\n`)) : "";
    return { kind: "error", text: (trace || `${joined(out.ename)}: ${joined(out.evalue)}`).replace(ANSI, "") };
  }
  if (out.output_type === "execute_result" || out.output_type === "display_data") {
    const data = (typeof out.data === "object" && out.data !== null ? out.data : {}) as Rec;
    if ("text/plain" in data) return { kind: "text", text: joined(data["text/plain"]) };
    const kinds = Object.keys(data).join(", ") || "未知";
    return { kind: "omitted", text: `（此输出为 ${kinds}，预览中不显示）` };
  }
  return null;
}

/** The notebook, or null when the text is not a notebook. */
export function readNotebook(text: string): Notebook | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || !Array.isArray((value as Rec).cells)) return null;
  const root = value as Rec;
  const meta = (root.metadata ?? {}) as Rec;
  const language = joined(((meta.kernelspec ?? {}) as Rec).language) || joined(((meta.language_info ?? {}) as Rec).name) || "python";
  const cells: NotebookCell[] = [];
  for (const raw of root.cells as unknown[]) {
    if (typeof raw !== "object" || raw === null) continue;
    const cell = raw as Rec;
    const kind = cell.cell_type === "markdown" || cell.cell_type === "code" ? cell.cell_type : "raw";
    const outputs = kind === "code" && Array.isArray(cell.outputs) ? cell.outputs.map(outputOf).filter((o) => o !== null) : [];
    cells.push({ kind, source: joined(cell.source), outputs });
  }
  return { language, cells };
}
