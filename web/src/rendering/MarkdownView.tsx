// The one Markdown view of the page. The renderer (with KaTeX) loads on
// first use; until then the text shows as it is.

import { Suspense, lazy, memo } from "react";
import "./rendering.css";

function PlainText({ text }: { text: string }) {
  return <div className="md-plain">{text}</div>;
}

// A renderer that cannot be fetched (the service stopped while it was on its
// way, the connection dropped) leaves the text as it is; the next view to
// mount asks for it again.
function lazyRenderer() {
  return lazy(() =>
    import("./markdownRenderer").catch(() => {
      MarkdownChunks = lazyRenderer();
      return { default: PlainText };
    }),
  );
}

let MarkdownChunks = lazyRenderer();

export function loadMarkdownRenderer() {
  return import("./markdownRenderer");
}

export const MarkdownView = memo(function MarkdownView({ text, className }: { text: string; className?: string }) {
  return (
    <div className={className ? `md-prose ${className}` : "md-prose"}>
      <Suspense fallback={<PlainText text={text} />}>
        <MarkdownChunks text={text} />
      </Suspense>
    </div>
  );
});
