// Markdown stripped to plain text for the plain copy of a message, and the
// pieces of a user message's text (plain text with conversation chips).

import { findReferences } from "./identifiers";
import { stripReferencedBlock } from "./references";

export function stripMarkdown(text: string): string {
  return stripReferencedBlock(text)
    .replace(/^ {0,3}(`{3,}|~{3,})[^\n]*\n([\s\S]*?)^ {0,3}\1[ \t]*$/gm, "$2")
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]+)\]\([^)]*\)/g, "$1")
    .replace(/^ {0,3}#{1,6}\s+/gm, "")
    .replace(/^ {0,3}>\s?/gm, "")
    .replace(/^(\s*)(?:[-*+]|\d+[.)])\s+\[[ xX]\]\s+/gm, "$1")
    .replace(/^(\s*)[-*+]\s+/gm, "$1")
    .replace(/^ {0,3}(?:[-*_]\s*){3,}$/gm, "")
    .replace(/(\*\*|__)(.+?)\1/g, "$2")
    .replace(/(^|[^\w*])[*_]([^*_\n]+)[*_](?=[^\w*]|$)/g, "$1$2")
    .replace(/~~(.+?)~~/g, "$1")
    .replace(/`([^`\n]+)`/g, "$1")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

export type UserTextPiece = { kind: "text"; text: string } | { kind: "conversation"; id: string };

/** A user message: the referenced block removed, named conversations as pieces. */
export function userTextPieces(text: string): UserTextPiece[] {
  const clean = stripReferencedBlock(text);
  const pieces: UserTextPiece[] = [];
  let at = 0;
  for (const ref of findReferences(clean, { contracts: false })) {
    if (ref.kind !== "conversation") continue;
    if (ref.start > at) pieces.push({ kind: "text", text: clean.slice(at, ref.start) });
    pieces.push({ kind: "conversation", id: ref.id });
    at = ref.end;
  }
  if (at < clean.length || !pieces.length) pieces.push({ kind: "text", text: clean.slice(at) });
  return pieces;
}
