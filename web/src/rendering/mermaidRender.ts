// Drawing Mermaid diagrams one at a time, under the page's content policy.
// The library writes style attributes and a style element while it lays a
// diagram out; during a drawing those go through the style object model
// instead (which the policy allows), and the style element's text travels in
// a placeholder that the SVG preview turns back into a style element.

import { createSerialQueue, mermaidConfig, nextMermaidId } from "./mermaidRules";

const enqueue = createSerialQueue();
let library: Promise<typeof import("mermaid")> | null = null;

export const mermaidStats = { drawn: 0, totalMs: 0 };

/** The attribute that carries inline styles through the library's sanitiser. */
export const STYLE_CARRIER = "data-tessoric-style";

function installShims(host: HTMLElement): () => void {
  const element = Element.prototype;
  const node = Node.prototype;
  const { setAttribute, setAttributeNS } = element;
  const { insertBefore, appendChild } = node;
  const sheets: CSSStyleSheet[] = [];
  const inside = (target: Node) => host.contains(target) || !target.isConnected;

  element.setAttribute = function (this: Element, name: string, value: string) {
    if (name.toLowerCase() === "style" && "style" in this && inside(this)) {
      (this as HTMLElement).style.cssText = String(value);
      return;
    }
    return setAttribute.call(this, name, value);
  };
  element.setAttributeNS = function (this: Element, ns: string | null, name: string, value: string) {
    if (!ns && name.toLowerCase() === "style" && "style" in this && inside(this)) {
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
  const innerHTML = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML")!;
  Object.defineProperty(Element.prototype, "innerHTML", {
    ...innerHTML,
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
