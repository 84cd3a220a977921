// Renaming attributes in markup text before this page parses it. The content
// policy refuses (and reports) a style attribute or an event attribute as
// soon as the parser meets one, even in a document that is never shown, so
// markup from the libraries and from messages has those renamed first. The
// scanner follows the HTML tokeniser for start tags: quoted values may hold
// ">" and "<", comments are left alone.

/** A new name for an attribute (lower case given), or null to keep it. */
export type AttributeRename = (name: string) => string | null;

const NAME_END = /[\s/>=]/;

export function renameAttributes(markup: string, rename: AttributeRename): string {
  let out = "";
  let at = 0;
  let i = 0;
  const n = markup.length;
  while (i < n) {
    const open = markup.indexOf("<", i);
    if (open < 0) break;
    if (markup.startsWith("<!--", open)) {
      const close = markup.indexOf("-->", open + 4);
      i = close < 0 ? n : close + 3;
      continue;
    }
    if (!/[A-Za-z]/.test(markup[open + 1] ?? "")) {
      i = open + 1;
      continue;
    }
    // The tag name.
    i = open + 1;
    while (i < n && !NAME_END.test(markup[i])) i++;
    // The attributes, up to the tag's end.
    while (i < n && markup[i] !== ">") {
      if (/[\s/]/.test(markup[i])) {
        i++;
        continue;
      }
      const nameStart = i;
      i++; // a first "=" belongs to the name
      while (i < n && !NAME_END.test(markup[i])) i++;
      const name = markup.slice(nameStart, i);
      const renamed = rename(name.toLowerCase());
      if (renamed !== null) {
        out += markup.slice(at, nameStart) + renamed;
        at = i;
      }
      let j = i;
      while (j < n && /\s/.test(markup[j])) j++;
      if (markup[j] !== "=") continue;
      j++;
      while (j < n && /\s/.test(markup[j])) j++;
      const quote = markup[j];
      if (quote === '"' || quote === "'") {
        const end = markup.indexOf(quote, j + 1);
        i = end < 0 ? n : end + 1;
      } else {
        while (j < n && !/[\s>]/.test(markup[j])) j++;
        i = j;
      }
    }
    i++;
  }
  return out + markup.slice(at);
}

export const isEventAttribute = (name: string) => name.length > 2 && name.startsWith("on");

/** The attribute that carries an inline style through parsing. */
export const STYLE_CARRIER = "data-tessoric-style";

/** Style attributes under the carrier's name, event attributes made inert. */
export function shieldMarkup(markup: string): string {
  if (!/(?:style|on[a-z]+)\s*=/i.test(markup)) return markup;
  return renameAttributes(markup, (name) => (name === "style" ? STYLE_CARRIER : isEventAttribute(name) ? "data-dropped" : null));
}
