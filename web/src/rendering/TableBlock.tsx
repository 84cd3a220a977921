// A Markdown table with its toolbar: copy as Markdown or CSV, and the chart
// when the table offers one.

import type { Element, ElementContent } from "hast";
import { useMemo, useState, type ReactNode } from "react";
import { TableChart } from "./TableChart";
import { cellText, chartSpec, normaliseRows, tableCsv, tableMarkdown, type ChartKind } from "./tableData";
import { useCopy } from "./useCopy";

function textOf(node: ElementContent): string {
  if (node.type === "text") return node.value;
  if (node.type !== "element") return "";
  if (node.tagName === "math") {
    // Mathematics copies as its source, not the MathML tree.
    const annotation = findElement(node, (e) => e.tagName === "annotation");
    return annotation ? `$${annotation.children.map(textOf).join("")}$` : node.children.map(textOf).join("");
  }
  if (node.tagName === "br") return "\n";
  return node.children.map(textOf).join("");
}

function findElement(node: Element, test: (e: Element) => boolean): Element | null {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (test(child)) return child;
    const inner = findElement(child, test);
    if (inner) return inner;
  }
  return null;
}

function collectRows(node: Element, rows: string[][] = []): string[][] {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (child.tagName === "tr") {
      rows.push(
        child.children
          .filter((c): c is Element => c.type === "element" && (c.tagName === "td" || c.tagName === "th"))
          .map((c) => cellText(c.children.map(textOf).join(""))),
      );
    } else collectRows(child, rows);
  }
  return rows;
}

export function TableBlock({ node, children }: { node?: Element; children?: ReactNode }) {
  const table = useMemo(() => normaliseRows(node ? collectRows(node) : []), [node]);
  const spec = useMemo(() => chartSpec(table), [table]);
  const [showChart, setShowChart] = useState(false);
  const [kind, setKind] = useState<ChartKind | null>(null);
  const { state, tag, copy } = useCopy();
  const copyLabel = (what: "Markdown" | "CSV") =>
    tag === what && state === "done" ? `已复制 ${what}` : tag === what && state === "failed" ? "复制未完成" : `复制 ${what}`;
  const copyText = (what: "Markdown" | "CSV") =>
    tag === what && state === "done" ? "已复制" : tag === what && state === "failed" ? "复制未完成" : what === "Markdown" ? "MD" : "CSV";
  return (
    <div className="table-block">
      <div className="table-tools" role="toolbar" aria-label="表格操作">
        <button type="button" aria-label={copyLabel("Markdown")} title={copyLabel("Markdown")} onClick={() => void copy(tableMarkdown(table), "Markdown")}>
          {copyText("Markdown")}
        </button>
        <button type="button" aria-label={copyLabel("CSV")} title={copyLabel("CSV")} onClick={() => void copy(tableCsv(table), "CSV")}>
          {copyText("CSV")}
        </button>
        {spec ? (
          <button type="button" aria-pressed={showChart} onClick={() => setShowChart(!showChart)}>
            {showChart ? "切回表格" : "显示图表"}
          </button>
        ) : null}
      </div>
      {spec && showChart ? (
        <TableChart spec={spec} kind={kind ?? spec.kind} onKind={setKind} />
      ) : (
        <div className="table-scroll">
          <table>{children}</table>
        </div>
      )}
    </div>
  );
}
