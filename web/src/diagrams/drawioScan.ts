// Finds the exact source text of each `diagram` element directly under the
// root element, so an untouched page can be written back byte for byte. Runs
// only on text the XML parser has already accepted.

function skipQuoted(text: string, i: number): number {
  const quote = text[i];
  const end = text.indexOf(quote, i + 1);
  return end < 0 ? text.length : end + 1;
}

/** Index just past the `>` that closes the tag starting at `start`. */
function tagEnd(text: string, start: number): number {
  let i = start + 1;
  while (i < text.length) {
    const c = text[i];
    if (c === '"' || c === "'") {
      i = skipQuoted(text, i);
    } else if (c === ">") {
      return i + 1;
    } else {
      i += 1;
    }
  }
  return text.length;
}

function skipMarkup(text: string, i: number): number | null {
  if (text.startsWith("<!--", i)) {
    const end = text.indexOf("-->", i + 4);
    return end < 0 ? text.length : end + 3;
  }
  if (text.startsWith("<![CDATA[", i)) {
    const end = text.indexOf("]]>", i + 9);
    return end < 0 ? text.length : end + 3;
  }
  if (text.startsWith("<?", i)) {
    const end = text.indexOf("?>", i + 2);
    return end < 0 ? text.length : end + 2;
  }
  if (text.startsWith("<!", i)) {
    // A document type declaration, with an optional internal subset.
    let j = i + 2;
    let bracket = 0;
    while (j < text.length) {
      const c = text[j];
      if (c === '"' || c === "'") {
        j = skipQuoted(text, j);
        continue;
      }
      if (c === "[") bracket += 1;
      else if (c === "]") bracket -= 1;
      else if (c === ">" && bracket <= 0) return j + 1;
      j += 1;
    }
    return text.length;
  }
  return null;
}

function tagName(text: string, start: number): string {
  const match = /^<\/?([^\s/>]+)/.exec(text.slice(start, start + 256));
  return match ? match[1] : "";
}

export function topLevelDiagramSources(text: string): string[] {
  const found: string[] = [];
  let depth = 0;
  let diagramStart = -1;
  let i = 0;
  while (i < text.length) {
    const lt = text.indexOf("<", i);
    if (lt < 0) break;
    const skipped = skipMarkup(text, lt);
    if (skipped !== null) {
      i = skipped;
      continue;
    }
    const end = tagEnd(text, lt);
    const name = tagName(text, lt);
    if (text[lt + 1] === "/") {
      depth -= 1;
      if (depth === 1 && diagramStart >= 0) {
        found.push(text.slice(diagramStart, end));
        diagramStart = -1;
      }
    } else {
      const selfClosing = text[end - 2] === "/";
      if (depth === 1 && name === "diagram") {
        if (selfClosing) found.push(text.slice(lt, end));
        else diagramStart = lt;
      }
      if (!selfClosing) depth += 1;
    }
    i = end;
  }
  return found;
}
