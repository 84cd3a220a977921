// Mathematics as MathML: the maths nodes of the Markdown tree are typeset by
// KaTeX. KaTeX writes an error as a span with an inline colour, and a few
// commands (framed boxes) as style attributes; parsing either in this page
// is refused by the content policy, so an error becomes a class-styled span
// built here and other styles are parsed under a carrier name, then handed
// back as a style property to HTML spans (which reaches the element through
// the style object model). MathML elements have no style object in every
// engine, so their styles (the frame of \fcolorbox) are left out.

import type { Element, ElementContent, Root, RootContent } from "hast";
import { fromHtmlIsomorphic } from "hast-util-from-html-isomorphic";
import katex, { type KatexOptions } from "katex";
import { shieldMarkup } from "./markupAttributes";

const CARRIER_PROPERTY = "dataTessoricStyle";

function textOf(nodes: ElementContent[]): string {
  return nodes.map((n) => (n.type === "text" ? n.value : n.type === "element" ? textOf(n.children) : "")).join("");
}

function classesOf(element: Element): string[] {
  const classes = element.properties.className;
  return Array.isArray(classes) ? classes.map(String) : [];
}

function restoreStyles(nodes: ElementContent[]): void {
  for (const node of nodes) {
    if (node.type !== "element") continue;
    const carried = node.properties[CARRIER_PROPERTY];
    if (carried !== undefined) {
      if (node.tagName === "span") node.properties.style = String(carried);
      delete node.properties[CARRIER_PROPERTY];
    }
    restoreStyles(node.children);
  }
}

export function typeset(value: string, displayMode: boolean, options: KatexOptions): ElementContent[] {
  const html = katex.renderToString(value, { ...options, displayMode, throwOnError: false });
  if (html.startsWith('<span class="katex-error"')) {
    let title = "";
    try {
      katex.renderToString(value, { ...options, displayMode, throwOnError: true });
    } catch (error) {
      title = String(error);
    }
    return [{ type: "element", tagName: "span", properties: { className: ["katex-error"], title }, children: [{ type: "text", value }] }];
  }
  const nodes = fromHtmlIsomorphic(shieldMarkup(html), { fragment: true }).children as ElementContent[];
  restoreStyles(nodes);
  return nodes;
}

/** What a node is as mathematics: not, inline or display. */
function mathKind(node: Element): "inline" | "display" | null {
  const classes = classesOf(node);
  if (node.tagName === "pre") {
    const code = node.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
    return code && classesOf(code).includes("language-math") ? "display" : null;
  }
  if (classes.includes("math-display")) return "display";
  if (classes.includes("math-inline")) return "inline";
  return classes.includes("language-math") ? "display" : null;
}

function walk(parent: Root | Element, options: KatexOptions): void {
  const next: RootContent[] = [];
  let changed = false;
  for (const child of parent.children) {
    if (child.type !== "element") {
      next.push(child);
      continue;
    }
    const kind = mathKind(child);
    if (kind) {
      next.push(...typeset(textOf(child.children), kind === "display", options));
      changed = true;
    } else {
      walk(child, options);
      next.push(child);
    }
  }
  if (changed) parent.children = next as typeof parent.children;
}

export default function rehypeMath(options: KatexOptions) {
  return (tree: Root) => walk(tree, options);
}
