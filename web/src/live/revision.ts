// Revisions, versions and history cursors are decimal strings of any length.

const CANONICAL = /^(0|[1-9][0-9]*)$/;

export function isCanonicalDecimal(value: unknown): value is string {
  return typeof value === "string" && CANONICAL.test(value);
}

function toBig(value: string): bigint {
  if (!/^\s*[0-9]+\s*$/.test(value)) return -1n;
  try {
    return BigInt(value.trim());
  } catch {
    return -1n;
  }
}

/** Negative when `a` is older than `b`, zero when equal, positive when newer. */
export function compareRevisions(a: string, b: string): number {
  if (a === b) return 0;
  if (CANONICAL.test(a) && CANONICAL.test(b)) {
    if (a.length !== b.length) return a.length < b.length ? -1 : 1;
    return a < b ? -1 : 1;
  }
  const x = toBig(a);
  const y = toBig(b);
  return x === y ? 0 : x < y ? -1 : 1;
}

/** Whether `candidate` is newer than `current`; anything is newer than none. */
export function isNewerRevision(candidate: string | null | undefined, current: string | null | undefined): boolean {
  if (candidate === null || candidate === undefined) return false;
  if (current === null || current === undefined) return true;
  return compareRevisions(String(candidate), String(current)) > 0;
}
