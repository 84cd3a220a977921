// The Markdown renderer: GitHub-flavoured Markdown with mathematics as
// MathML, never raw HTML; identifiers become chips, links follow the URL
// rule, images stay inert. Long texts render in chunks so that a streaming
// message re-renders only its last one. Loaded on demand with KaTeX.

import "katex/dist/katex.min.css";
import "./markdownRenderer.css";
import type { Element, ElementContent, Root } from "hast";
import { memo, useId, useRef, useState } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { splitChunks } from "./chunks";
import { CodeBlock } from "./CodeBlock";
import { codeLanguage } from "./highlight";
import { InertImage, RenderedLink } from "./Links";
import { HtmlPreview } from "../preview/HtmlPreview";
import { convertLatexDelimiters, remarkReferences } from "./markdownSyntax";
import { MermaidView } from "./MermaidView";
import { estimatedHeight, useNearViewport } from "./nearViewport";
import { useRenderSurroundings } from "./renderContext";
import rehypeMath from "./rehypeMath";
import { SvgPreview } from "./SvgPreview";
import { TableBlock } from "./TableBlock";
import { transformUrl } from "./links";

export const KATEX_OPTIONS = {
  output: "mathml" as const,
  trust: false,
  strict: "ignore" as const,
  throwOnError: false,
  maxExpand: 1000,
  maxSize: 20,
};

const remarkPlugins = [remarkGfm, remarkMath, remarkReferences];
/** The footnotes' heading gets the view's prefix like the notes themselves (the converter leaves it out). */
function rehypeFootnoteLabel(prefix: string) {
  const visit = (node: Root | Element) => {
    for (const child of node.children) {
      if (child.type !== "element") continue;
      if (child.properties.id === "footnote-label") child.properties.id = `${prefix}footnote-label`;
      const described = child.properties.ariaDescribedBy;
      if (Array.isArray(described)) child.properties.ariaDescribedBy = described.map((d) => (d === "footnote-label" ? `${prefix}footnote-label` : d));
      visit(child);
    }
  };
  return (tree: Root) => visit(tree);
}

/** Chunks rendered since the page started, for the measurements. */
export const chunkStats = { renders: 0 };

function textOf(nodes: ElementContent[]): string {
  return nodes.map((n) => (n.type === "text" ? n.value : n.type === "element" ? textOf(n.children) : "")).join("");
}

function SvgCode({ text }: { text: string }) {
  const [preview, setPreview] = useState(false);
  return (
    <div className="svg-code">
      <div className="svg-code-toggle">
        <button type="button" aria-pressed={preview} onClick={() => setPreview(!preview)}>
          {preview ? "查看 SVG 源码" : "预览 SVG"}
        </button>
      </div>
      {preview ? <SvgPreview source={text} /> : <CodeBlock language="svg" text={text} />}
    </div>
  );
}

/** An HTML block: its source, and a preview published to the sandbox when the surroundings can publish. */
function HtmlCode({ language, text }: { language: string; text: string }) {
  const { publishHtml } = useRenderSurroundings();
  const [preview, setPreview] = useState(false);
  if (!publishHtml) return <CodeBlock language={language} text={text} />;
  return (
    <div className="svg-code">
      <div className="svg-code-toggle">
        <button type="button" aria-pressed={preview} onClick={() => setPreview(!preview)}>
          {preview ? "查看源码" : "预览"}
        </button>
      </div>
      {preview ? <HtmlPreview title="HTML 预览" html={text} publish={publishHtml} /> : <CodeBlock language={language} text={text} />}
    </div>
  );
}

function Pre({ node }: { node?: Element }) {
  const code = node?.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
  const classes = code?.properties.className;
  const language = codeLanguage(Array.isArray(classes) ? classes.join(" ") : String(classes ?? ""));
  const text = code ? textOf(code.children) : "";
  if (language === "mermaid") return <MermaidView source={text.replace(/\n$/, "")} />;
  if (language === "svg") return <SvgCode text={text} />;
  if (language === "html" || language === "htm") return <HtmlCode language={language} text={text} />;
  return <CodeBlock language={language} text={text} />;
}

const components: Components = {
  a: ({ href, children }) => <RenderedLink href={href}>{children}</RenderedLink>,
  img: ({ alt }) => <InertImage alt={alt} />,
  pre: ({ node }) => <Pre node={node} />,
  table: ({ node, children }) => <TableBlock node={node}>{children}</TableBlock>,
};

const Chunk = memo(function Chunk({ text, idPrefix }: { text: string; idPrefix: string }) {
  chunkStats.renders += 1;
  return (
    <Markdown
      remarkRehypeOptions={{ clobberPrefix: idPrefix }}
      remarkPlugins={remarkPlugins}
      rehypePlugins={[[rehypeMath, KATEX_OPTIONS], [rehypeFootnoteLabel, idPrefix]]}
      components={components}
      urlTransform={transformUrl}
    >
      {convertLatexDelimiters(text)}
    </Markdown>
  );
});

/** A long text's chunks each render once they come near the view (in a transcript). */
const NEAR_CHUNKS_FROM = 4000;

/** A chunk that renders once it comes near the view; a placeholder of about its height until then. */
function NearChunk({ text, idPrefix, atOnce }: { text: string; idPrefix: string; atOnce: boolean }) {
  const placeholder = useRef<HTMLDivElement>(null);
  const near = useNearViewport(placeholder, atOnce);
  if (near) return <Chunk text={text} idPrefix={idPrefix} />;
  return <div ref={placeholder} className="message-deferred" style={{ height: estimatedHeight(text) }} />;
}

export default function MarkdownChunks({ text }: { text: string }) {
  const chunks = splitChunks(text);
  // Footnote identifiers are the view's own: two messages with footnotes repeat no id.
  const idPrefix = `md${useId().replace(/[^A-Za-z0-9]/g, "")}-`;
  // A long text shown at once renders a chunk at a time; chunks that stream in later render as they come.
  const [shownAtOnce] = useState(() => (text.length >= NEAR_CHUNKS_FROM ? chunks.length : 0));
  return (
    <>
      {chunks.map((chunk, i) => (
        <NearChunk key={i} text={chunk} idPrefix={idPrefix} atOnce={i >= shownAtOnce} />
      ))}
    </>
  );
}
