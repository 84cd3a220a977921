// Splitting long Markdown into chunks that render on their own, so that text
// appended to a streaming message re-renders only its last chunk.

export const CHUNK_MIN_TEXT = 384;
/** Pieces are gathered into chunks of about this many characters. */
export const CHUNK_TARGET = 400;

const FOOTNOTE_OR_DEFINITION = /\[\^[^\]\s]+\]|^ {0,3}\[[^\]\n]+\]:\s*\S/m;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const DISPLAY_MATH = /^ {0,3}\$\$/;
const BLANK = /^[ \t]*$/;

export function shouldChunk(text: string): boolean {
  return text.length >= CHUNK_MIN_TEXT && /\n[ \t]*\n/.test(text) && !FOOTNOTE_OR_DEFINITION.test(text);
}

/**
 * The pieces between empty lines that lie outside fenced code, outside display
 * mathematics and not before an indented line (the continuation of a list item
 * or an indented code block).
 */
export function splitPieces(text: string): string[] {
  const lines = text.split("\n");
  const pieces: string[] = [];
  let current: string[] = [];
  let fence: { char: string; length: number } | null = null;
  let math = false;
  const flush = () => {
    while (current.length && BLANK.test(current[current.length - 1])) current.pop();
    if (current.length) pieces.push(current.join("\n"));
    current = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fence) {
      current.push(line);
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence.char && close[1].length >= fence.length && BLANK.test(line.slice(close[0].length))) {
        fence = null;
      }
      continue;
    }
    if (math) {
      current.push(line);
      if (line.includes("$$")) math = false;
      continue;
    }
    const open = FENCE.exec(line);
    if (open) {
      fence = { char: open[1][0], length: open[1].length };
      current.push(line);
      continue;
    }
    if (DISPLAY_MATH.test(line)) {
      math = !line.trim().slice(2).includes("$$");
      current.push(line);
      continue;
    }
    if (BLANK.test(line) && current.length) {
      let next = i + 1;
      while (next < lines.length && BLANK.test(lines[next])) next++;
      const indented = next < lines.length && /^[ \t]/.test(lines[next]);
      if (!indented) {
        flush();
        i = next - 1;
        continue;
      }
    }
    if (!(BLANK.test(line) && !current.length)) current.push(line);
  }
  flush();
  return pieces;
}

/**
 * The chunks of a text: pieces gathered from the start until a chunk reaches
 * the target size. Appending to the text changes only the last chunk (or adds
 * new ones after it): earlier chunks depend only on the pieces before them.
 */
export function splitChunks(text: string, target = CHUNK_TARGET): string[] {
  if (!shouldChunk(text)) return [text];
  const chunks: string[] = [];
  let current = "";
  for (const piece of splitPieces(text)) {
    current = current ? `${current}\n\n${piece}` : piece;
    if (current.length >= target) {
      chunks.push(current);
      current = "";
    }
  }
  if (current) chunks.push(current);
  return chunks.length ? chunks : [text];
}
