// The one Markdown view of the page. The renderer (with KaTeX) loads on
// first use; until then the text shows as it is.

import { Suspense, lazy, memo } from "react";
import "./rendering.css";

const MarkdownChunks = lazy(() => import("./markdownRenderer"));

export function loadMarkdownRenderer() {
  return import("./markdownRenderer");
}

export const MarkdownView = memo(function MarkdownView({ text, className }: { text: string; className?: string }) {
  return (
    <div className={className ? `md-prose ${className}` : "md-prose"}>
      <Suspense fallback={<div className="md-plain">{text}</div>}>
        <MarkdownChunks text={text} />
      </Suspense>
    </div>
  );
});
