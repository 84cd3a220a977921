// Drawing Mermaid diagrams one at a time, under the page's content policy.
// The library writes style attributes and a style element while it lays a
// diagram out, and parses markup (labels, icons) that may carry styles or
// event attributes; during a drawing styles go through the style object
// model instead (which the policy allows), markup is parsed with those
// attributes renamed, and the style element's text travels in a placeholder
// that the SVG preview turns back into a style element.

import { STYLE_CARRIER, shieldMarkup } from "./markupAttributes";
import { createSerialQueue, mermaidConfig, nextMermaidId } from "./mermaidRules";

export { STYLE_CARRIER };

const enqueue = createSerialQueue();
let library: Promise<typeof import("mermaid")> | null = null;

export const mermaidStats = { drawn: 0, totalMs: 0 };

function installShims(host: HTMLElement): () => void {
  const element = Element.prototype;
  const node = Node.prototype;
  const { setAttribute, setAttributeNS } = element;
  const { insertBefore, appendChild } = node;
  const { parseFromString } = DOMParser.prototype;
  const sheets: CSSStyleSheet[] = [];

  // Any element: the library also styles measuring elements outside the host.
  element.setAttribute = function (this: Element, name: string, value: string) {
    if (name.toLowerCase() === "style" && "style" in this) {
      (this as HTMLElement).style.cssText = String(value);
      return;
    }
    return setAttribute.call(this, name, value);
  };
  element.setAttributeNS = function (this: Element, ns: string | null, name: string, value: string) {
    if (!ns && name.toLowerCase() === "style" && "style" in this) {
      (this as HTMLElement).style.cssText = String(value);
      return;
    }
    return setAttributeNS.call(this, ns, name, value);
  };
  const divert = <T extends Node>(parent: Node, child: T, insert: (placeholder: Node) => void): T | null => {
    if (!(child instanceof Element) || child.localName !== "style" || child.isConnected) return null;
    const css = child.textContent ?? "";
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      sheets.push(sheet);
    } catch {
      // Measuring without the sheet only shifts label sizes a little.
    }
    if (host.contains(parent)) {
      const placeholder = document.createElementNS("http://www.w3.org/2000/svg", "desc");
      setAttribute.call(placeholder, "role", "tessoric-style");
      placeholder.textContent = css;
      insert(placeholder);
    }
    return child;
  };
  node.insertBefore = function <T extends Node>(this: Node, child: T, ref: Node | null): T {
    return divert(this, child, (p) => insertBefore.call(this, p, ref)) ?? (insertBefore.call(this, child, ref) as T);
  };
  node.appendChild = function <T extends Node>(this: Node, child: T): T {
    return divert(this, child, (p) => appendChild.call(this, p)) ?? (appendChild.call(this, child) as T);
  };
  // The library serialises the drawing and parses it again to sanitise it; a
  // style attribute in that markup would be refused by the policy, so inline
  // styles travel under a data attribute that the SVG preview reads back.
  DOMParser.prototype.parseFromString = function (this: DOMParser, markup: string, type: DOMParserSupportedType) {
    return parseFromString.call(this, shieldMarkup(String(markup)), type);
  };
  const innerHTML = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML")!;
  Object.defineProperty(Element.prototype, "innerHTML", {
    ...innerHTML,
    set(this: Element, markup: string) {
      const shielded = shieldMarkup(String(markup));
      innerHTML.set!.call(this, shielded);
      if (shielded === markup) return;
      // Parsed styles apply through the object model, for measuring.
      for (const styled of this.querySelectorAll(`[${STYLE_CARRIER}]`)) {
        if ("style" in styled) (styled as HTMLElement).style.cssText = styled.getAttribute(STYLE_CARRIER) ?? "";
        styled.removeAttribute(STYLE_CARRIER);
      }
    },
    get(this: Element) {
      if (host.contains(this)) {
        for (const styled of this.querySelectorAll("[style]")) {
          const value = styled.getAttribute("style") ?? "";
          styled.removeAttribute("style");
          setAttribute.call(styled, STYLE_CARRIER, value);
        }
      }
      return innerHTML.get!.call(this);
    },
  });
  return () => {
    Object.defineProperty(Element.prototype, "innerHTML", innerHTML);
    DOMParser.prototype.parseFromString = parseFromString;
    element.setAttribute = setAttribute;
    element.setAttributeNS = setAttributeNS;
    node.insertBefore = insertBefore;
    node.appendChild = appendChild;
    if (sheets.length) document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => !sheets.includes(s));
  };
}

export function documentIsDark(): boolean {
  return document.documentElement.getAttribute("data-theme") === "dark";
}

/** The SVG text of a diagram; rejects with the library's error. */
export function renderMermaid(source: string, dark: boolean): Promise<string> {
  return enqueue(async () => {
    const mermaid = (await (library ??= import("mermaid"))).default;
    mermaid.initialize(mermaidConfig(dark));
    const started = performance.now();
    const host = document.createElement("div");
    host.className = "mermaid-host";
    document.body.appendChild(host);
    const restore = installShims(host);
    try {
      const { svg } = await mermaid.render(nextMermaidId(), source, host);
      return svg;
    } finally {
      restore();
      host.remove();
      mermaidStats.drawn += 1;
      mermaidStats.totalMs += performance.now() - started;
    }
  });
}
