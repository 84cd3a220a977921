// How the command palette ranks commands against a query, and how a
// file-mode query splits into a path and a line.

export interface ScoredCommand {
  id: string;
  label: string;
  detail?: string;
  /** The command's own keywords plus its aliases and shortcut spellings. */
  keywords: string[];
  categoryLabel?: string;
  disabled?: boolean;
  /** Shown only when a query finds it. */
  searchOnly?: boolean;
}

export const SCORE_EXACT = 1000;
export const SCORE_WORD = 860;
export const SCORE_PREFIX = 780;
export const SCORE_WORD_PREFIX = 740;
export const SCORE_CONTAINS = 600;
export const SCORE_TYPO = 360;

const WEIGHTS = { label: 1.4, id: 1.15, detail: 0.9, keywords: 0.85, category: 0.35 };
const SLASH_WEIGHTS = { label: 1.35, id: 1.1, detail: 0.85, keywords: 0.8, category: 0.35 };

const WORD_SPLIT = /[\s/_.:+-]+/;
const CJK = /[\u3400-\u9fff\uf900-\ufaff]/;

function words(field: string): string[] {
  return field.split(WORD_SPLIT).filter(Boolean);
}

/** One transposition, insertion or deletion turns `a` into `b`. */
function oneEditAway(a: string, b: string): boolean {
  if (a === b) return false;
  if (a.length === b.length) {
    const diff: number[] = [];
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) diff.push(i);
    return diff.length === 2 && diff[1] === diff[0] + 1 && a[diff[0]] === b[diff[1]] && a[diff[1]] === b[diff[0]];
  }
  if (Math.abs(a.length - b.length) !== 1) return false;
  const [short, long] = a.length < b.length ? [a, b] : [b, a];
  let i = 0;
  while (i < short.length && short[i] === long[i]) i++;
  return short.slice(i) === long.slice(i + 1);
}

/** A typo: the term is one edit away from the start of a word of at least three characters sharing its first letter. */
function typoMatch(term: string, fieldWords: string[]): boolean {
  if (term.length < 4 || !/^[\p{L}\p{N}]+$/u.test(term)) return false;
  return fieldWords.some((word) => {
    if (word.length < 3 || word[0] !== term[0]) return false;
    for (const length of [term.length - 1, term.length, term.length + 1]) {
      if (length < 1 || length > word.length) continue;
      if (oneEditAway(term, word.slice(0, length))) return true;
    }
    return false;
  });
}

/** Positions where a word starts (after a separator, at a CJK character, or at 0). */
function wordStarts(field: string): Set<number> {
  const starts = new Set<number>();
  for (let i = 0; i < field.length; i++) {
    if (i === 0 || WORD_SPLIT.test(field[i - 1]) || CJK.test(field[i])) {
      if (!WORD_SPLIT.test(field[i])) starts.add(i);
    }
  }
  return starts;
}

/** The term's characters in order from a word start, spanning at most four times its length. */
function subsequenceScore(term: string, field: string): number {
  if (term.length < 2) return 0;
  let best = 0;
  for (const start of wordStarts(field)) {
    if (field[start] !== term[0]) continue;
    let position = start;
    let matched = 1;
    for (let i = start + 1; i < field.length && matched < term.length; i++) {
      if (field[i] === term[matched]) {
        matched += 1;
        position = i;
      }
    }
    if (matched < term.length) continue;
    const span = position - start + 1;
    if (span > term.length * 4) continue;
    best = Math.max(best, 160 + (80 * term.length) / span);
  }
  return best;
}

/** A term's score against one field (both lower-case), before weighting. */
export function fieldScore(term: string, field: string): number {
  if (!term || !field) return 0;
  if (field === term) return SCORE_EXACT;
  const fieldWords = words(field);
  if (fieldWords.includes(term)) return SCORE_WORD;
  if (field.startsWith(term)) return SCORE_PREFIX;
  if (fieldWords.some((word) => word.startsWith(term))) return SCORE_WORD_PREFIX;
  if (field.includes(term)) return SCORE_CONTAINS;
  if (typoMatch(term, fieldWords)) return SCORE_TYPO;
  return subsequenceScore(term, field);
}

function bestFieldScore(term: string, command: ScoredCommand, weights: typeof WEIGHTS): number {
  const scores = [
    fieldScore(term, command.label.toLowerCase()) * weights.label,
    fieldScore(term, command.id.toLowerCase()) * weights.id,
    fieldScore(term, (command.detail ?? "").toLowerCase()) * weights.detail,
    Math.max(0, ...command.keywords.map((k) => fieldScore(term, k.toLowerCase()))) * weights.keywords,
    fieldScore(term, (command.categoryLabel ?? "").toLowerCase()) * weights.category,
  ];
  return Math.round(Math.max(...scores));
}

/** The query as the palette scores it: lower-case, without a leading ">". */
export function normalizeQuery(query: string): string {
  return query.trim().replace(/^>/, "").trim().toLowerCase();
}

/**
 * A command's score for the query, or null when a term matches nothing.
 * Without a query every command scores 1 (0.5 when disabled) and search-only
 * commands are hidden.
 */
export function scoreCommand(command: ScoredCommand, query: string): number | null {
  const normalized = normalizeQuery(query);
  if (!normalized) {
    if (command.searchOnly) return null;
    return command.disabled ? 0.5 : 1;
  }
  const terms = normalized.split(/\s+/).filter(Boolean);
  let total = 0;
  for (const term of terms) {
    let score = bestFieldScore(term, command, WEIGHTS);
    if (term.startsWith("/") && term.length > 1) score = Math.max(score, bestFieldScore(term.slice(1), command, SLASH_WEIGHTS));
    if (score <= 0) return null;
    total += score;
  }
  if (terms.length > 1) {
    if (command.label.toLowerCase().includes(normalized)) total += 350;
    else if (command.keywords.some((k) => k.toLowerCase().includes(normalized))) total += 200;
  }
  return total;
}

export interface RankedCategory<T extends ScoredCommand> {
  category: string;
  order: number;
  best: number;
  commands: { command: T; score: number }[];
}

/**
 * Commands that match, grouped by category: categories by their best score
 * (then their order; by their order alone without a query), commands by score
 * (then registration order).
 */
export function rankCommands<T extends ScoredCommand & { category: string }>(
  commands: T[],
  query: string,
  categoryOrder: string[],
): RankedCategory<T>[] {
  const groups = new Map<string, RankedCategory<T>>();
  commands.forEach((command) => {
    const score = scoreCommand(command, query);
    if (score === null) return;
    let group = groups.get(command.category);
    if (!group) {
      const order = categoryOrder.indexOf(command.category);
      group = { category: command.category, order: order < 0 ? categoryOrder.length : order, best: 0, commands: [] };
      groups.set(command.category, group);
    }
    group.commands.push({ command, score });
    group.best = Math.max(group.best, score);
  });
  const ranked = [...groups.values()];
  for (const group of ranked) group.commands.sort((a, b) => b.score - a.score);
  // Without a query the categories keep their fixed order (a category of disabled commands does not sink).
  if (normalizeQuery(query)) ranked.sort((a, b) => b.best - a.best || a.order - b.order);
  else ranked.sort((a, b) => a.order - b.order);
  return ranked;
}

/** A file-mode query: the path to search and the line to open. */
export function parseFileQuery(query: string): { path: string; line: number | null; column: number | null } {
  const text = query.trim();
  const match = text.match(/^(.*?):(\d+)(?::(\d+))?$/);
  if (!match) return { path: text, line: null, column: null };
  const [, before, lineText, columnText] = match;
  const line = Number(lineText);
  if (!(line > 0) || before === "" || before.endsWith(":") || before.endsWith("/") || /^[a-z][a-z0-9+.-]*:\/\//i.test(before)) {
    return { path: text, line: null, column: null };
  }
  return { path: before, line, column: columnText ? Number(columnText) || null : null };
}
