// A Mermaid block: refused sources show why, others are drawn one at a time
// and shown as a sanitised image; the source text is always one click away.

import { useEffect, useState } from "react";
import { MERMAID_MESSAGES, mermaidRefusal } from "./mermaidRules";
import { SvgPreview } from "./SvgPreview";
import { useCopy } from "./useCopy";

type Drawing = { state: "drawing" } | { state: "done"; svg: string } | { state: "failed"; detail: string };

function useDocumentTheme(): boolean {
  const read = () => document.documentElement.getAttribute("data-theme") === "dark";
  const [dark, setDark] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return dark;
}

export function MermaidView({ source }: { source: string }) {
  const refusal = mermaidRefusal(source);
  const dark = useDocumentTheme();
  const [drawing, setDrawing] = useState<Drawing>({ state: "drawing" });
  const [showSource, setShowSource] = useState(false);
  const { state: copied, copy } = useCopy();
  useEffect(() => {
    if (refusal) return;
    let live = true;
    setDrawing({ state: "drawing" });
    import("./mermaidRender")
      .then(({ renderMermaid }) => renderMermaid(source, dark))
      .then(
        (svg) => live && setDrawing({ state: "done", svg }),
        (error) => live && setDrawing({ state: "failed", detail: error instanceof Error ? error.message : String(error) }),
      );
    return () => {
      live = false;
    };
  }, [source, dark, refusal]);

  const sourceView = <pre className="mermaid-source">{source}</pre>;
  let body;
  if (refusal) {
    body = (
      <>
        <p className="mermaid-note" role="note">
          {refusal}
        </p>
        {sourceView}
      </>
    );
  } else if (showSource) body = sourceView;
  else if (drawing.state === "drawing") body = <p className="mermaid-note" role="status">正在绘制图表…</p>;
  else if (drawing.state === "failed")
    body = (
      <div className="mermaid-note" role="alert">
        <p>{MERMAID_MESSAGES.failed}</p>
        <p className="mermaid-detail">{drawing.detail}</p>
      </div>
    );
  else body = <SvgPreview source={drawing.svg} label="Mermaid 图表" />;

  return (
    <div className="mermaid-view">
      <div className="code-head">
        <span className="code-lang">Mermaid</span>
        <span className="code-actions">
          {refusal ? null : (
            <button type="button" aria-pressed={showSource} onClick={() => setShowSource(!showSource)}>
              {showSource ? "查看图表" : "查看源文本"}
            </button>
          )}
          <button type="button" onClick={() => void copy(source)}>
            {copied === "done" ? "已复制" : "复制图表源文本"}
          </button>
        </span>
      </div>
      {body}
    </div>
  );
}
