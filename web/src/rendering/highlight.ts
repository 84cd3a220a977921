// Code highlighting: twelve small tokenizers picked by the block's language,
// with size limits and a bounded cache of results.

export type Highlighter =
  | "python"
  | "ts"
  | "rust"
  | "json"
  | "shell"
  | "sql"
  | "latex"
  | "yaml"
  | "toml"
  | "css"
  | "html"
  | "markdown";

export type TokenKind = "kw" | "str" | "num" | "title" | "type" | "attr" | "com" | "op" | "punct";

/** A piece of the text: plain when `kind` is absent. */
export interface Token {
  text: string;
  kind?: TokenKind;
}

const ALIASES: Record<Highlighter, string[]> = {
  python: ["py", "python", "python3", "pyi", "cython"],
  ts: ["ts", "tsx", "mts", "cts", "typescript", "js", "jsx", "mjs", "cjs", "javascript"],
  rust: ["rs", "rust"],
  json: ["json", "jsonc", "json5"],
  shell: ["sh", "bash", "zsh", "shell", "shellsession", "console", "fish", "ps1", "psm1", "powershell", "pwsh", "bat", "cmd"],
  sql: ["sql", "sqlite", "postgres", "postgresql", "mysql", "plsql", "tsql"],
  latex: ["tex", "latex", "bib", "bibtex", "sty", "cls"],
  yaml: ["yaml", "yml"],
  toml: ["toml"],
  css: ["css", "scss", "sass", "less"],
  html: ["html", "htm", "xml", "svg", "xhtml", "drawio"],
  markdown: ["md", "markdown", "mdx"],
};

const BY_ALIAS = new Map<string, Highlighter>(
  (Object.entries(ALIASES) as [Highlighter, string[]][]).flatMap(([h, names]) => names.map((n) => [n, h] as const)),
);

/** The language named by a block's class list ("language-…"), normalised. */
export function codeLanguage(className: string | undefined): string {
  const match = /(?:^|\s)language-(\S*)/.exec(className ?? "");
  if (!match) return "";
  return match[1].trim().toLowerCase().replace(/^\./, "").split(/[\s,{]/)[0];
}

export function highlighterFor(language: string): Highlighter | null {
  return BY_ALIAS.get(language) ?? null;
}

export const MAX_HIGHLIGHT_CHARS = 60_000;
export const MAX_HIGHLIGHT_LINES = 1_200;
export const CACHE_ENTRIES = 200;
export const CACHE_CHARS = 500_000;
export const MAX_CACHED_TEXT = 24_000;

/** Lines of a block as the header counts them: a final line break does not count. */
export function lineCount(text: string): number {
  if (!text) return 0;
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body.split("\n").length;
}

interface Rule {
  kind: TokenKind | null;
  pattern: RegExp;
}

// Rules run together with the multi-line flag, where "$" is a line's end; a
// block left open (a comment, a docstring) runs to the end of the text.
const words = (list: string) => list.trim().split(/\s+/).join("|");
const kw = (list: string): Rule => ({ kind: "kw", pattern: new RegExp(`\\b(?:${words(list)})\\b`) });
const types = (list: string): Rule => ({ kind: "type", pattern: new RegExp(`\\b(?:${words(list)})\\b`) });
const NUMBER: Rule = { kind: "num", pattern: /\b(?:0[xXoObB][0-9a-fA-F_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?)\b/ };
const DQ: Rule = { kind: "str", pattern: /"(?:[^"\\\n]|\\.)*"?/ };
const SQ: Rule = { kind: "str", pattern: /'(?:[^'\\\n]|\\.)*'?/ };
const OPS: Rule = { kind: "op", pattern: /[+\-*/%=!<>&|^~?]+/ };
const PUNCT: Rule = { kind: "punct", pattern: /[()[\]{},;:.]/ };
const CAPITALISED: Rule = { kind: "type", pattern: /\b[A-Z][A-Za-z0-9_]*\b/ };

const RULES: Record<Highlighter, Rule[]> = {
  python: [
    { kind: "com", pattern: /#.*/ },
    { kind: "str", pattern: /[rbfuRBFU]{0,2}(?:"""[\s\S]*?(?:"""|(?![\s\S]))|'''[\s\S]*?(?:'''|(?![\s\S])))/ },
    { kind: "str", pattern: /[rbfuRBFU]{0,2}(?:"(?:[^"\\\n]|\\.)*"?|'(?:[^'\\\n]|\\.)*'?)/ },
    { kind: "attr", pattern: /@[\w.]+/ },
    { kind: "title", pattern: /(?<=\b(?:def|class)\s+)[A-Za-z_]\w*/ },
    kw("and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield match case None True False self"),
    types("int float str bool list dict set tuple bytes object type Exception"),
    CAPITALISED, NUMBER, OPS, PUNCT,
  ],
  ts: [
    { kind: "com", pattern: /\/\/.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/ },
    { kind: "str", pattern: /`(?:[^`\\]|\\[\s\S])*`?/ },
    DQ, SQ,
    { kind: "attr", pattern: /@\w+/ },
    { kind: "title", pattern: /(?<=\b(?:function|class|interface|type|enum)\s+)[A-Za-z_$][\w$]*/ },
    kw("abstract as async await break case catch class const continue debugger default delete do else enum export extends false finally for from function get if implements import in instanceof interface keyof let new null of private protected public readonly return satisfies set static super switch this throw true try type typeof undefined var void while with yield"),
    types("string number boolean bigint symbol any unknown never object void Promise Array Record Map Set"),
    CAPITALISED, NUMBER, OPS, PUNCT,
  ],
  rust: [
    { kind: "com", pattern: /\/\/.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/ },
    { kind: "str", pattern: /b?r#*"[\s\S]*?(?:"#*|(?![\s\S]))/ },
    DQ,
    { kind: "str", pattern: /'(?:[^'\\\n]|\\.)'/ },
    { kind: "attr", pattern: /#!?\[[^\]\n]*\]?/ },
    { kind: "title", pattern: /(?<=\b(?:fn|struct|enum|trait|mod|impl)\s+)[A-Za-z_]\w*/ },
    kw("as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while"),
    types("i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str String Vec Option Result Box"),
    { kind: "title", pattern: /\b[a-z_]\w*!/ },
    CAPITALISED, NUMBER, OPS, PUNCT,
  ],
  json: [
    { kind: "com", pattern: /\/\/.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/ },
    { kind: "attr", pattern: /"(?:[^"\\\n]|\\.)*"(?=\s*:)/ },
    DQ, SQ,
    kw("true false null"),
    { kind: "num", pattern: /-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b/ },
    PUNCT,
  ],
  shell: [
    { kind: "com", pattern: /(?<![\w$])#.*|^\s*(?:rem|REM|::)\b.*/ },
    DQ, SQ,
    { kind: "attr", pattern: /\$\{[^}\n]*\}?|\$\w+|%\w+%/ },
    { kind: "title", pattern: /^\s*(?:[$>%#]\s+)?[\w./-]+(?=\s|$)/m },
    kw("if then else elif fi for while until do done case esac in function return local export set unset echo exit source alias cd function param foreach"),
    { kind: "attr", pattern: /(?<=\s)--?[\w-]+/ },
    NUMBER,
    { kind: "op", pattern: /&&|\|\||[|><&;]/ },
    PUNCT,
  ],
  sql: [
    { kind: "com", pattern: /--.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/ },
    SQ,
    { kind: "attr", pattern: /"(?:[^"\n])*"?|`[^`\n]*`?/ },
    { kind: "kw", pattern: new RegExp(`\\b(?:${words("select from where and or not insert into values update set delete create table view index drop alter add column primary key foreign references join inner left right outer full on group by order having limit offset as distinct union all case when then else end is null like in between exists with returning begin commit rollback")})\\b`, "i") },
    { kind: "type", pattern: new RegExp(`\\b(?:${words("int integer bigint smallint text varchar char boolean bool real float double numeric decimal date timestamp time json jsonb blob serial uuid")})\\b`, "i") },
    { kind: "title", pattern: /\b\w+(?=\s*\()/ },
    NUMBER, OPS, PUNCT,
  ],
  latex: [
    { kind: "com", pattern: /(?<!\\)%.*/ },
    { kind: "kw", pattern: /\\(?:begin|end|documentclass|usepackage|section|subsection|subsubsection|chapter|paragraph|label|ref|cite|input|include|newcommand|renewcommand)\b/ },
    { kind: "title", pattern: /(?<=\\(?:begin|end|section|subsection|chapter)\*?\{)[^}\n]*/ },
    { kind: "attr", pattern: /\\[A-Za-z@]+|\\./ },
    { kind: "str", pattern: /\$\$?[^$]*\$?\$?/ },
    { kind: "attr", pattern: /@\w+/ },
    NUMBER,
    { kind: "punct", pattern: /[{}[\]&]/ },
  ],
  yaml: [
    { kind: "com", pattern: /(?<!\S)#.*/ },
    { kind: "attr", pattern: /^[ \t-]*[\w.$-]+(?=\s*:(?:\s|$))/m },
    DQ, SQ,
    kw("true false null yes no on off"),
    { kind: "type", pattern: /![\w!]+|&\w+|\*\w+/ },
    NUMBER,
    { kind: "punct", pattern: /[:\-[\]{},|>]/ },
  ],
  toml: [
    { kind: "com", pattern: /#.*/ },
    { kind: "title", pattern: /^\s*\[\[?[^\]\n]*\]\]?/m },
    { kind: "attr", pattern: /^\s*[\w.\-"']+(?=\s*=)/m },
    { kind: "str", pattern: /"""[\s\S]*?(?:"""|(?![\s\S]))|'''[\s\S]*?(?:'''|(?![\s\S]))/ },
    DQ, SQ,
    kw("true false"),
    { kind: "num", pattern: /\b\d{4}-\d{2}-\d{2}(?:[T ][\d:.]+(?:Z|[+-]\d{2}:\d{2})?)?\b/ },
    NUMBER,
    { kind: "op", pattern: /=/ },
    PUNCT,
  ],
  css: [
    { kind: "com", pattern: /\/\*[\s\S]*?(?:\*\/|(?![\s\S]))|\/\/.*/ },
    DQ, SQ,
    { kind: "kw", pattern: /@[\w-]+|!important/ },
    { kind: "attr", pattern: /[\w-]+(?=\s*:(?!:)[^{};]*[;}\n])/ },
    { kind: "title", pattern: /[.#][\w-]+/ },
    { kind: "num", pattern: /#[0-9a-fA-F]{3,8}\b|-?\b\d+(?:\.\d+)?(?:px|em|rem|vh|vw|%|s|ms|deg|fr)?/ },
    { kind: "type", pattern: /\$[\w-]+|--[\w-]+/ },
    { kind: "op", pattern: /[>+~*=]/ },
    PUNCT,
  ],
  html: [
    { kind: "com", pattern: /<!--[\s\S]*?(?:-->|(?![\s\S]))/ },
    { kind: "kw", pattern: /<!\w+[^>]*>|<\?[\s\S]*?\?>/ },
    { kind: "title", pattern: /(?<=<\/?)[\w:-]+/ },
    { kind: "attr", pattern: /(?<=\s)[\w:-]+(?==)/ },
    DQ, SQ,
    { kind: "punct", pattern: /<\/?|\/?>|=/ },
  ],
  markdown: [
    { kind: "title", pattern: /^#{1,6}\s.*/m },
    { kind: "str", pattern: /`[^`\n]*`/ },
    { kind: "kw", pattern: /\*\*[^*\n]+\*\*|__[^_\n]+__/ },
    { kind: "attr", pattern: /\[[^\]\n]*\]\([^)\n]*\)/ },
    { kind: "com", pattern: /^>.*/m },
    { kind: "punct", pattern: /^\s*(?:[-*+]|\d+\.)\s/m },
  ],
};

const compiled = new Map<Highlighter, RegExp>();

/** Languages whose words are matched without regard to case. */
const CASE_INSENSITIVE = new Set<Highlighter>(["sql"]);

function combined(highlighter: Highlighter): RegExp {
  let re = compiled.get(highlighter);
  if (!re) {
    const flags = CASE_INSENSITIVE.has(highlighter) ? "gmi" : "gm";
    re = new RegExp(RULES[highlighter].map((r) => `(${r.pattern.source})`).join("|"), flags);
    compiled.set(highlighter, re);
  }
  return re;
}

function tokenizeUncached(highlighter: Highlighter, text: string): Token[] {
  const rules = RULES[highlighter];
  const re = combined(highlighter);
  re.lastIndex = 0;
  const tokens: Token[] = [];
  let at = 0;
  const push = (piece: string, kind?: TokenKind | null) => {
    if (!piece) return;
    const last = tokens[tokens.length - 1];
    if (last && last.kind === (kind ?? undefined)) last.text += piece;
    else tokens.push(kind ? { text: piece, kind } : { text: piece });
  };
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0] === "") {
      re.lastIndex += 1;
      continue;
    }
    push(text.slice(at, m.index));
    const group = m.findIndex((g, i) => i > 0 && g !== undefined);
    push(m[0], rules[group - 1]?.kind);
    at = m.index + m[0].length;
  }
  push(text.slice(at));
  return tokens;
}

/** Whether the text is within the highlighting limits. */
export function highlightable(text: string): boolean {
  if (text.length > MAX_HIGHLIGHT_CHARS) return false;
  let lines = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    if (++lines > MAX_HIGHLIGHT_LINES) return false;
  }
  return true;
}

/** A least-recently-used cache bounded by entries and by characters in all. */
export class HighlightCache {
  private entries = new Map<string, { tokens: Token[]; size: number }>();
  private chars = 0;
  lookups = 0;
  hits = 0;

  constructor(
    private maxEntries = CACHE_ENTRIES,
    private maxChars = CACHE_CHARS,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  get characters(): number {
    return this.chars;
  }

  get(key: string): Token[] | undefined {
    this.lookups += 1;
    const hit = this.entries.get(key);
    if (!hit) return undefined;
    this.hits += 1;
    this.entries.delete(key);
    this.entries.set(key, hit);
    return hit.tokens;
  }

  set(key: string, tokens: Token[], size: number): void {
    if (size > MAX_CACHED_TEXT) return;
    const old = this.entries.get(key);
    if (old) {
      this.entries.delete(key);
      this.chars -= old.size;
    }
    this.entries.set(key, { tokens, size });
    this.chars += size;
    for (const [k, v] of this.entries) {
      if (this.entries.size <= this.maxEntries && this.chars <= this.maxChars) break;
      this.entries.delete(k);
      this.chars -= v.size;
    }
  }
}

export const highlightCache = new HighlightCache();

/**
 * Tokens for a block, or null when it is not highlighted (unknown language,
 * too long or too many lines).
 */
export function highlight(language: string, text: string, cache: HighlightCache = highlightCache): Token[] | null {
  const highlighter = highlighterFor(language);
  if (!highlighter || !highlightable(text)) return null;
  const key = `${highlighter}\u0000${text}`;
  const cached = cache.get(key);
  if (cached) return cached;
  const tokens = tokenizeUncached(highlighter, text);
  cache.set(key, tokens, text.length);
  return tokens;
}

export const TOKEN_CLASS: Record<TokenKind, string> = {
  kw: "syn-kw",
  str: "syn-str",
  num: "syn-num",
  title: "syn-title",
  type: "syn-type",
  attr: "syn-attr",
  com: "syn-com",
  op: "syn-op",
  punct: "syn-punct",
};
