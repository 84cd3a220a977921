// Sanitising SVG before it is shown (always as an image, never inline):
// an element and attribute allow-list, then a walk that removes external
// references and every style that could load or run something.

import DOMPurify from "dompurify";
import { STYLE_CARRIER, isEventAttribute, renameAttributes } from "./markupAttributes";

export const SVG_PARSE_FAILED = "SVG 内容无法解析，请查看源文本或下载文件。";
export const SVG_PREVIEW_FAILED = "SVG 预览失败，请切到源码查看。";

const FILTER_PRIMITIVES =
  "feBlend feColorMatrix feComponentTransfer feComposite feConvolveMatrix feDiffuseLighting feDisplacementMap feDistantLight feDropShadow feFlood feFuncA feFuncB feFuncG feFuncR feGaussianBlur feMerge feMergeNode feMorphology feOffset fePointLight feSpecularLighting feSpotLight feTile feTurbulence";

export const SVG_ELEMENTS = (
  "svg g defs title desc path rect circle ellipse line polyline polygon text tspan textPath use symbol marker clipPath mask linearGradient radialGradient stop pattern filter style " +
  FILTER_PRIMITIVES
).split(" ");

export const SVG_ATTRIBUTES =
  "xmlns xmlns:xlink viewBox preserveAspectRatio width height x y x1 x2 y1 y2 cx cy r rx ry d points dx dy id class style transform fill fill-opacity fill-rule stroke stroke-width stroke-opacity stroke-dasharray stroke-dashoffset stroke-linecap stroke-linejoin stroke-miterlimit opacity color font-family font-size font-weight font-style text-anchor dominant-baseline alignment-baseline textLength lengthAdjust writing-mode clip-path clip-rule mask filter marker-start marker-mid marker-end markerWidth markerHeight markerUnits refX refY orient offset stop-color stop-opacity gradientUnits gradientTransform spreadMethod patternUnits patternContentUnits patternTransform filterUnits primitiveUnits in in2 result stdDeviation type values mode operator k1 k2 k3 k4 flood-color flood-opacity href xlink:href role aria-label aria-labelledby".split(
    " ",
  );

export const STYLE_PROPERTIES = new Set(
  "fill fill-opacity fill-rule stroke stroke-width stroke-opacity stroke-dasharray stroke-dashoffset stroke-linecap stroke-linejoin stroke-miterlimit opacity color background-color font-family font-size font-weight font-style text-anchor dominant-baseline alignment-baseline text-decoration paint-order visibility display transform transform-origin filter clip-path clip-rule mask marker-start marker-mid marker-end stop-color stop-opacity flood-color flood-opacity".split(
    " ",
  ),
);

const LOCAL_FRAGMENT = /^#[A-Za-z_][\w.:-]*$/;
const COMMENTS = /\/\*[\s\S]*?(?:\*\/|$)/g;

/** Whether an attribute or style value may stay: nothing that loads or runs. */
export function valueIsSafe(value: string): boolean {
  if (value.includes("\\") || value.includes("@")) return false;
  if (/\b(?:expression|image-set|image|var)\s*\(/i.test(value)) return false;
  const urls = value.match(/url\s*\(/gi)?.length ?? 0;
  const local = [...value.matchAll(/url\s*\(\s*(["']?)([^"')]*)\1\s*\)/gi)].filter((m) => LOCAL_FRAGMENT.test(m[2].trim()));
  if (urls !== local.length) return false;
  const bare = value.replace(COMMENTS, "");
  return !/https?:|data:|javascript:|file:|\/\//i.test(bare);
}

/** The allowed declarations of a declaration list, re-joined. */
export function filterDeclarations(text: string): string {
  return text
    .replace(COMMENTS, "")
    .split(";")
    .map((decl) => {
      const colon = decl.indexOf(":");
      if (colon < 0) return null;
      const property = decl.slice(0, colon).trim().toLowerCase();
      const value = decl.slice(colon + 1).trim();
      if (!STYLE_PROPERTIES.has(property) || !value || !valueIsSafe(value)) return null;
      return `${property}: ${value}`;
    })
    .filter((d): d is string => d !== null)
    .join("; ");
}

/**
 * A style sheet keeping only its style rules (also inside @media and
 * @supports), each with its allowed declarations; @import, @font-face and
 * other at-rules go, and a sheet with a backslash goes whole.
 */
export function filterStyleSheet(css: string): string {
  if (css.includes("\\")) return "";
  const text = css.replace(COMMENTS, "");
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    const open = text.indexOf("{", i);
    const semi = text.indexOf(";", i);
    if (semi >= 0 && (open < 0 || semi < open)) {
      // A statement at-rule such as @import or @charset.
      i = semi + 1;
      continue;
    }
    if (open < 0) break;
    const prelude = text.slice(i, open).trim();
    let depth = 1;
    let j = open + 1;
    while (j < text.length && depth > 0) {
      if (text[j] === "{") depth++;
      else if (text[j] === "}") depth--;
      j++;
    }
    const body = text.slice(open + 1, depth === 0 ? j - 1 : j);
    i = j;
    if (prelude.startsWith("@")) {
      if (/^@(?:media|supports)\b/i.test(prelude) && valueIsSafe(prelude.replace(/^@\w+/, ""))) {
        const inner = filterStyleSheet(body);
        if (inner) out.push(`${prelude} { ${inner} }`);
      }
      continue;
    }
    if (!prelude || !valueIsSafe(prelude)) continue;
    const declarations = filterDeclarations(body);
    if (declarations) out.push(`${prelude} { ${declarations} }`);
  }
  return out.join("\n");
}

const SVG_NS = "http://www.w3.org/2000/svg";
const XLINK_NS = "http://www.w3.org/1999/xlink";

let purifier: ReturnType<typeof DOMPurify> | null = null;

function purify(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.addHook("uponSanitizeAttribute", (_node, data) => {
      if (data.attrName.startsWith("data-")) data.keepAttr = false;
    });
  }
  return purifier;
}

export class SvgError extends Error {}

// Markup parsed in this page may carry neither style attributes nor style
// elements (the content policy refuses them even in parsed, unrendered
// documents), so they travel under other names until the finished image text
// is written: the attribute as "tessoric-style", the element as a desc
// element with the role "tessoric-style" (the diagram renderer writes those
// too).
const STYLE_ATTRIBUTE = "tessoric-style";
export const STYLE_ELEMENT_OPEN = '<desc role="tessoric-style">';

export function carryStyles(source: string): string {
  const carried = source
    .replace(/<style\b[^<>]*>/gi, STYLE_ELEMENT_OPEN)
    .replace(/<\/style\s*>/gi, "</desc>");
  // Event attributes would be refused (and reported) on parsing alone; they go anyway.
  return renameAttributes(carried, (name) =>
    name === "style" || name === STYLE_CARRIER ? STYLE_ATTRIBUTE : isEventAttribute(name) ? "data-dropped" : null,
  );
}

function writeStyles(text: string): string {
  return text
    .replace(/<desc role="tessoric-style">([\s\S]*?)<\/desc>/g, "<style>$1</style>")
    .replace(/<desc role="tessoric-style"\/>/g, "")
    .replace(new RegExp(`(<[^<>]*\\s)${STYLE_ATTRIBUTE}=`, "g"), "$1style=");
}

const isStyleCarrier = (element: Element) =>
  element.localName === "desc" && element.getAttribute("role") === "tessoric-style";

function walk(root: Element): void {
  const elements = [root, ...root.querySelectorAll("*")];
  for (const element of elements) {
    if (isStyleCarrier(element)) {
      element.textContent = filterStyleSheet(element.textContent ?? "");
    }
    for (const attribute of [...element.attributes]) {
      const name = attribute.name;
      if (name === "xmlns" || name.startsWith("xmlns:")) continue;
      if (name === "href" || name === "xlink:href") {
        if (!LOCAL_FRAGMENT.test(attribute.value.trim())) element.removeAttributeNode(attribute);
        continue;
      }
      if (name === STYLE_ATTRIBUTE) {
        const kept = filterDeclarations(attribute.value);
        if (kept) attribute.value = kept;
        else element.removeAttributeNode(attribute);
        continue;
      }
      if (!valueIsSafe(attribute.value)) element.removeAttributeNode(attribute);
    }
  }
}

function viewBoxSize(root: Element): [number, number] | null {
  const parts = (root.getAttribute("viewBox") ?? "").trim().split(/[\s,]+/).map(Number);
  if (parts.length !== 4 || !parts.every(Number.isFinite)) return null;
  const [, , width, height] = parts;
  return width > 0 && height > 0 ? [width, height] : null;
}

/** The root's namespace declarations, which the HTML serialisation leaves out. */
function withNamespaces(text: string): string {
  const match = /<svg\b[^>]*>/i.exec(text);
  if (!match) return text;
  let tag = match[0];
  if (!/\sxmlns\s*=/.test(tag)) tag = tag.replace(/^<svg/i, `<svg xmlns="${SVG_NS}"`);
  if (!/\sxmlns:xlink\s*=/.test(tag)) tag = tag.replace(/^<svg/i, `<svg xmlns:xlink="${XLINK_NS}"`);
  return text.slice(match.index).replace(match[0], tag);
}

export interface SanitisedSvg {
  text: string;
  width: number | null;
  height: number | null;
}

/** The sanitised document as text, ready to be shown as an image; throws SvgError. */
export function sanitiseSvg(source: string): SanitisedSvg {
  const clean = purify().sanitize(carryStyles(source), {
    ALLOWED_TAGS: SVG_ELEMENTS.map((t) => t.toLowerCase()),
    ALLOWED_ATTR: [...SVG_ATTRIBUTES.filter((a) => a !== "style").map((a) => a.toLowerCase()), STYLE_ATTRIBUTE],
    ALLOW_DATA_ATTR: false,
    // Declarations look like schemes ("fill: red"); the walk below checks them.
    ADD_URI_SAFE_ATTR: [STYLE_ATTRIBUTE],
    // Values with any scheme go: no protocol is known here.
    ALLOWED_URI_REGEXP: /^(?:#|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
    WHOLE_DOCUMENT: false,
  });
  const xml = withNamespaces(clean.replace(/&nbsp;/g, "&#160;"));
  const doc = new DOMParser().parseFromString(xml, "image/svg+xml");
  const root = doc.documentElement;
  if (!root || doc.getElementsByTagName("parsererror").length || root.localName !== "svg") {
    throw new SvgError(SVG_PARSE_FAILED);
  }
  walk(root);
  root.setAttribute("xmlns", SVG_NS);
  if (root.querySelector("[*|href]") || root.hasAttribute("xmlns:xlink")) root.setAttribute("xmlns:xlink", XLINK_NS);
  const size = viewBoxSize(root);
  if (size) {
    root.setAttribute("width", String(size[0]));
    root.setAttribute("height", String(size[1]));
  }
  const text = writeStyles(new XMLSerializer().serializeToString(root));
  return { text, width: size?.[0] ?? null, height: size?.[1] ?? null };
}
