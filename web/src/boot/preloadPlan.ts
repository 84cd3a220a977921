// What a lazy chunk's preload list may name. Read by the build (see
// vite.config.ts) over its output; kept free of the build tool's types so the
// rule can be tested on small made-up bundles.
//
// Nothing the entry already brought is preloaded again: the entry script is a
// `<script>`, not a preload link, so the build's preload helper does not see
// it, and a web view that keeps nothing in its cache fetched it once more for
// every lazy chunk.

export interface PlanChunk {
  fileName: string;
  /** Loaded by the document itself (an entry that is not a lazy import). */
  isEntry: boolean;
  /** Chunks it imports statically. */
  imports: readonly string[];
}

function closure(start: Iterable<string>, byFile: Map<string, PlanChunk>): Set<string> {
  const seen = new Set<string>();
  const queue = [...start];
  while (queue.length) {
    const file = queue.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    queue.push(...(byFile.get(file)?.imports ?? []));
  }
  return seen;
}

/** The files the document's entries load, with everything they import statically. */
export function loadedWithEntry(chunks: readonly PlanChunk[]): Set<string> {
  const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  return closure(
    chunks.filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName),
    byFile,
  );
}

/** A lazy chunk's preload list without what the entry already loaded. */
export function withoutLoaded(deps: readonly string[], loaded: ReadonlySet<string>): string[] {
  return deps.filter((dep) => !loaded.has(dep));
}
