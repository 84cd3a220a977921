// Revisions, versions and history cursors are decimal strings of any length;
// the comparison itself is the client's.

import { compareRevisions } from "../api/revisions";

export { compareRevisions };

const CANONICAL = /^(0|[1-9][0-9]*)$/;

export function isCanonicalDecimal(value: unknown): value is string {
  return typeof value === "string" && CANONICAL.test(value);
}

/** Whether `candidate` is newer than `current`; anything is newer than none. */
export function isNewerRevision(candidate: string | null | undefined, current: string | null | undefined): boolean {
  if (candidate === null || candidate === undefined) return false;
  if (current === null || current === undefined) return true;
  return compareRevisions(String(candidate), String(current)) > 0;
}
