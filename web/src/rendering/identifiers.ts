// Identifiers that messages carry: conversations, contract records (tasks,
// runs, agent instances, approvals, questions, submissions, materials, call
// turns and statuses), their URL forms, short displays and status labels.

const CONVERSATION_ID = /^(?:ts-c-[a-z0-9]{12}|conversation-[0-9a-f]{32})$/i;

export const CONVERSATION_URL_PREFIX = "tessoric://conversation/";
export const CONTRACT_URL_PREFIX = "tessoric://contract/";

/** The identifier in lower case, or null when the text is not one. */
export function conversationId(text: string): string | null {
  return CONVERSATION_ID.test(text) ? text.toLowerCase() : null;
}

export function conversationUrl(id: string): string {
  return CONVERSATION_URL_PREFIX + id.toLowerCase();
}

/** The identifier of a conversation URL, or null. */
export function parseConversationUrl(url: string): string | null {
  if (url.slice(0, CONVERSATION_URL_PREFIX.length).toLowerCase() !== CONVERSATION_URL_PREFIX) return null;
  return conversationId(url.slice(CONVERSATION_URL_PREFIX.length));
}

export function shortConversationId(id: string): string {
  if (/^ts-c-/i.test(id) && id.length > 9) return `${id.slice(0, 9)}…`;
  if (/^conversation-/i.test(id) && id.length > 17) return `conv-${id.slice(13, 19)}…`;
  if (id.length > 18) return `${id.slice(0, 14)}…`;
  return id;
}

export type ContractKind =
  | "task"
  | "run"
  | "instance"
  | "approval"
  | "question"
  | "submission"
  | "material"
  | "call_turn"
  | "status";

export const CONTRACT_KINDS: readonly ContractKind[] = [
  "task",
  "run",
  "instance",
  "approval",
  "question",
  "submission",
  "material",
  "call_turn",
  "status",
];

/** Runtimes of automatic instances, longest first. */
export const AUTO_RUNTIMES = [
  "claude", "codex", "opencode", "pi", "omp", "gemini", "antigravity", "hermes", "kimi", "grok-build",
  "codebuddy", "qwen", "copilot", "mimocode", "cline", "cursor", "devin", "junie", "kilocode", "kiro",
  "mistral", "qoder", "dsh", "goose", "amp", "minimax-code", "poolside", "commandcode", "glm-acp-agent",
  "stepcode", "droid", "dimcode", "roocode", "trae", "windsurf", "zed", "snow", "volcengine",
].sort((a, b) => b.length - a.length);

export type StatusTone = "accent" | "warning" | "success" | "running" | "neutral" | "danger";

const STATUS_TABLE: [string[], string, StatusTone][] = [
  [["awaiting_review"], "待验收", "accent"],
  [["needs_attention"], "待关注", "warning"],
  [["task_approved"], "已批准", "success"],
  [["coordinator_queued"], "已回流", "accent"],
  [["already_recorded"], "已登记", "success"],
  [["in_progress"], "执行中", "running"],
  [["no_change"], "无需改动", "neutral"],
  [["quota_exceeded"], "额度不足", "danger"],
  [["queued"], "排队中", "neutral"],
  [["pending"], "待处理", "neutral"],
  [["running"], "执行中", "running"],
  [["submitted"], "已提交", "accent"],
  [["completed", "done"], "已完成", "success"],
  [["blocked"], "已阻塞", "warning"],
  [["paused"], "已暂停", "warning"],
  [["failed"], "执行失败", "danger"],
  [["cancelled", "canceled"], "已取消", "danger"],
];

const STATUS_BY_NAME = new Map<string, { label: string; tone: StatusTone }>(
  STATUS_TABLE.flatMap(([names, label, tone]) => names.map((name) => [name, { label, tone }] as const)),
);

/** The eight statuses that are contract identifiers on their own. */
export const CONTRACT_STATUSES = STATUS_TABLE.slice(0, 8).map(([names]) => names[0]);

export function statusLabel(status: string): { label: string; tone: StatusTone } | null {
  return STATUS_BY_NAME.get(status.toLowerCase()) ?? null;
}

const WORK_KINDS = "(?:call-turn|turn|plan|user|step|msg|review|check|direct)";
const TAIL = "[a-z0-9][a-z0-9_-]";
const workId = (prefix: string) => new RegExp(`^${prefix}-(?:${WORK_KINDS}-${TAIL}{2,}|[0-9a-f]{12}[a-z0-9_-]*)$`, "i");

const CONTRACT_PATTERNS: [ContractKind, (id: string) => boolean][] = [
  ["task", (id) => workId("task").test(id)],
  ["run", (id) => workId("run").test(id)],
  [
    "instance",
    (id) =>
      /^instance-[a-z0-9][a-z0-9_-]{5,}$/i.test(id) ||
      (/^auto-/i.test(id) && AUTO_RUNTIMES.includes(id.slice(5).toLowerCase())),
  ],
  ["approval", (id) => new RegExp(`^approval-${TAIL}{5,}$`, "i").test(id)],
  ["question", (id) => new RegExp(`^question-${TAIL}{5,}$`, "i").test(id)],
  ["submission", (id) => new RegExp(`^(?:sub|submission)-${TAIL}{5,}$`, "i").test(id)],
  ["material", (id) => new RegExp(`^(?:mat|material)-${TAIL}{5,}$`, "i").test(id)],
  ["call_turn", (id) => /^call-turn-[0-9a-f]{12}[a-z0-9_-]*$/i.test(id)],
  ["status", (id) => CONTRACT_STATUSES.includes(id.toLowerCase())],
];

function plainIdentifier(id: string): boolean {
  return id.length > 0 && id.length <= 256 && !/[\s\u0000-\u001f\u007f]/.test(id);
}

/** The first kind whose identifier form matches, or null. */
export function contractKind(id: string): ContractKind | null {
  if (!plainIdentifier(id)) return null;
  for (const [kind, test] of CONTRACT_PATTERNS) if (test(id)) return kind;
  return null;
}

export function contractIdMatches(kind: ContractKind, id: string): boolean {
  if (!plainIdentifier(id)) return false;
  return CONTRACT_PATTERNS.find(([k]) => k === kind)![1](id);
}

export function contractUrl(kind: ContractKind, id: string): string {
  return `${CONTRACT_URL_PREFIX}${kind}/${encodeURIComponent(id)}`;
}

export interface ContractRef {
  kind: ContractKind;
  id: string;
}

/** The kind and identifier of a contract URL whose identifier fits its kind, or null. */
export function parseContractUrl(url: string): ContractRef | null {
  if (url.slice(0, CONTRACT_URL_PREFIX.length).toLowerCase() !== CONTRACT_URL_PREFIX) return null;
  const rest = url.slice(CONTRACT_URL_PREFIX.length);
  const slash = rest.indexOf("/");
  if (slash < 0) return null;
  const kind = rest.slice(0, slash).toLowerCase() as ContractKind;
  if (!CONTRACT_KINDS.includes(kind)) return null;
  let id: string;
  try {
    id = decodeURIComponent(rest.slice(slash + 1));
  } catch {
    return null;
  }
  return contractIdMatches(kind, id) ? { kind, id } : null;
}

export function shortContractId(kind: ContractKind, id: string): string {
  const iteration = /-(\d+-i\d+)$/i.exec(id);
  if (iteration) return `#${iteration[1]}`;
  const hexed = /-([0-9a-f]{4,})-(\d+)$/i.exec(id);
  if (hexed) return `#${hexed[1].slice(0, 4)}-${hexed[2]}`;
  if (kind === "instance") return id;
  const last = id.slice(id.lastIndexOf("-") + 1);
  if (last.length >= 6) return `#${last.slice(0, 6)}`;
  if (id.length > 14) return `#${id.slice(-8)}`;
  return `#${id}`;
}

// Recognition inside running text.

const BEFORE = /[A-Za-z0-9_./\\-]/;
const TOKEN = /[A-Za-z0-9][A-Za-z0-9_-]*/g;
const URL_IN_TEXT = /\b(?:https?|ftp|file|ssh|wss?):\/\/[^\s<>"'`]*/gi;
const STATUS_LABEL = /(?:状态|当前状态|任务状态|运行状态|status)\s*[:：]\s*$/i;

export type TextReference =
  | { kind: "conversation"; start: number; end: number; id: string }
  | { kind: "contract"; start: number; end: number; ref: ContractRef };

function urlSpans(text: string): [number, number][] {
  return [...text.matchAll(URL_IN_TEXT)].map((m) => [m.index!, m.index! + m[0].length]);
}

/**
 * Conversation and contract identifiers standing alone in a text: not glued to
 * identifier characters or a path on either side, never inside a URL. A status
 * word counts after a status label even when it is no contract status itself.
 */
export function findReferences(text: string, options: { contracts?: boolean } = {}): TextReference[] {
  const contracts = options.contracts ?? true;
  const urls = urlSpans(text);
  const found: TextReference[] = [];
  for (const match of text.matchAll(TOKEN)) {
    const start = match.index!;
    const end = start + match[0].length;
    if (start > 0 && BEFORE.test(text[start - 1])) continue;
    const next = text[end];
    if ((next === "/" || next === ".") && /[A-Za-z0-9]/.test(text[end + 1] ?? "")) continue;
    if (urls.some(([from, to]) => start >= from && start < to)) continue;
    const token = match[0];
    const conversation = conversationId(token);
    if (conversation) {
      found.push({ kind: "conversation", start, end, id: conversation });
      continue;
    }
    if (!contracts) continue;
    const kind = contractKind(token);
    if (kind) {
      found.push({ kind: "contract", start, end, ref: { kind, id: token } });
    } else if (statusLabel(token) && STATUS_LABEL.test(text.slice(Math.max(0, start - 16), start))) {
      found.push({ kind: "contract", start, end, ref: { kind: "status", id: token } });
    }
  }
  return found;
}

/** A whole text (such as inline code) that is exactly one identifier. */
export function wholeReference(text: string): TextReference | null {
  const conversation = conversationId(text);
  if (conversation) return { kind: "conversation", start: 0, end: text.length, id: conversation };
  const kind = contractKind(text);
  return kind ? { kind: "contract", start: 0, end: text.length, ref: { kind, id: text } } : null;
}

/**
 * The distinct conversations a text names, standing alone or as conversation
 * links, in order of appearance, other than `current`.
 */
export function referencedConversationIds(text: string, current?: string, limit = 4): string[] {
  const ids: string[] = [];
  const add = (id: string) => {
    if (id !== current?.toLowerCase() && !ids.includes(id)) ids.push(id);
  };
  const links = /tessoric:\/\/conversation\/([A-Za-z0-9-]+)/gi;
  const positions: [number, string][] = [];
  for (const m of text.matchAll(links)) {
    const id = conversationId(m[1]);
    if (id) positions.push([m.index!, id]);
  }
  for (const ref of findReferences(text, { contracts: false })) {
    if (ref.kind === "conversation") positions.push([ref.start, ref.id]);
  }
  positions.sort((a, b) => a[0] - b[0]);
  for (const [, id] of positions) add(id);
  return ids.slice(0, limit);
}
