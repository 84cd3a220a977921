// Revisions, versions and cursors are decimal strings of any size; compare them as numbers.

const CANONICAL = /^(0|[1-9][0-9]*)$/;

function toBigInt(text: string): bigint {
  try {
    return /^\s*[0-9]+\s*$/.test(text) ? BigInt(text.trim()) : -1n;
  } catch {
    return -1n;
  }
}

/** Negative when a < b, zero when equal, positive when a > b. */
export function compareRevisions(a: string, b: string): number {
  if (a === b) return 0;
  if (CANONICAL.test(a) && CANONICAL.test(b)) {
    if (a.length !== b.length) return a.length < b.length ? -1 : 1;
    return a < b ? -1 : 1;
  }
  const x = toBigInt(a);
  const y = toBigInt(b);
  return x === y ? 0 : x < y ? -1 : 1;
}

/** Project versions compare as big integers; an unreadable value counts as -1. */
export function compareVersions(a: string, b: string): number {
  const x = toBigInt(a);
  const y = toBigInt(b);
  return x === y ? 0 : x < y ? -1 : 1;
}
