// Markdown preparation around the parser: LaTeX delimiters turned into the
// dollar forms the maths extension reads, and the tree pass that turns
// identifiers in text into conversation and contract links.

import type { Nodes, Parent, PhrasingContent, Root } from "mdast";
import { contractUrl, conversationUrl, findReferences, wholeReference, type TextReference } from "./identifiers";

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** Applies `rewrite` to the text outside fenced code and inline code spans. */
function outsideCode(text: string, rewrite: (prose: string) => string): string {
  const lines = text.split("\n");
  const out: string[] = [];
  let prose: string[] = [];
  let fence: { char: string; length: number } | null = null;
  const flush = () => {
    if (prose.length) out.push(rewriteProse(prose.join("\n"), rewrite));
    prose = [];
  };
  for (const line of lines) {
    const marker = FENCE.exec(line.replace(/^(?:\s*>)+\s?/, ""));
    if (fence) {
      out.push(line);
      if (marker && marker[1][0] === fence.char && marker[1].length >= fence.length) fence = null;
    } else if (marker) {
      flush();
      fence = { char: marker[1][0], length: marker[1].length };
      out.push(line);
    } else prose.push(line);
  }
  flush();
  return out.join("\n");
}

function rewriteProse(text: string, rewrite: (prose: string) => string): string {
  let out = "";
  let at = 0;
  for (const m of text.matchAll(/(`+)[\s\S]*?[^`]\1(?!`)|(`+)(?=[^`])/g)) {
    if (m[2]) continue;
    out += rewrite(text.slice(at, m.index)) + m[0];
    at = m.index! + m[0].length;
  }
  return out + rewrite(text.slice(at));
}

/** "\(…\)" becomes "$…$" and "\[…\]" "$$…$$", outside code. */
export function convertLatexDelimiters(text: string): string {
  if (!text.includes("\\(") && !text.includes("\\[")) return text;
  return outsideCode(text, (prose) =>
    prose
      .replace(/(^|\n)([ \t>]*)\\\[([\s\S]+?)\\\][ \t]*(?=\n|$)/g, (_m, start, indent, inner) => {
        const body = (inner as string)
          .split("\n")
          .map((line) => (indent && line.startsWith(indent.trimEnd()) ? line.slice(indent.trimEnd().length).trimStart() : line.trim()))
          .filter((line, i, all) => line || (i > 0 && i < all.length - 1))
          .map((line) => `${indent}${line}`)
          .join("\n");
        return `${start}${indent}$$\n${body}\n${indent}$$`;
      })
      .replace(/\\\[([\s\S]+?)\\\]/g, (_m, inner) => `$$${inner.trim()}$$`)
      .replace(/\\\(([\s\S]+?)\\\)/g, (_m, inner) => `$${inner.trim()}$`),
  );
}

const SKIP = new Set(["code", "inlineCode", "math", "inlineMath", "html", "link", "linkReference", "definition", "image", "imageReference"]);

function referenceUrl(ref: TextReference): string {
  return ref.kind === "conversation" ? conversationUrl(ref.id) : contractUrl(ref.ref.kind, ref.ref.id);
}

function splitText(value: string): PhrasingContent[] | null {
  const refs = findReferences(value);
  if (!refs.length) return null;
  const out: PhrasingContent[] = [];
  let at = 0;
  for (const ref of refs) {
    if (ref.start > at) out.push({ type: "text", value: value.slice(at, ref.start) });
    const text = value.slice(ref.start, ref.end);
    out.push({ type: "link", url: referenceUrl(ref), children: [{ type: "text", value: text }] });
    at = ref.end;
  }
  if (at < value.length) out.push({ type: "text", value: value.slice(at) });
  return out;
}

function visit(node: Nodes): void {
  if (!("children" in node)) return;
  const parent = node as Parent;
  const next: Nodes[] = [];
  let changed = false;
  for (const child of parent.children as Nodes[]) {
    if (child.type === "text") {
      const parts = splitText(child.value);
      if (parts) {
        next.push(...parts);
        changed = true;
        continue;
      }
    } else if (child.type === "inlineCode") {
      const ref = wholeReference(child.value);
      if (ref) {
        next.push({ type: "link", url: referenceUrl(ref), children: [{ type: "text", value: child.value }] });
        changed = true;
        continue;
      }
    } else if (!SKIP.has(child.type)) visit(child);
    next.push(child);
  }
  if (changed) parent.children = next as Parent["children"];
}

/** The tree pass: identifiers in text and inline code become links. */
export function remarkReferences() {
  return (tree: Root) => visit(tree);
}
