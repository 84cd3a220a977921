// The seven kinds of interface drafts: empty value, validity and emptiness,
// and the labels the user sees.

export type DraftKind =
  | "composer"
  | "references"
  | "queue"
  | "questions"
  | "approvals"
  | "run"
  | "material_comments"
  | "task_form"
  | "acceptance";

export interface DraftKindSpec {
  /** Label of the pending-work warning. */
  label: string;
  /** Name in conflict details. */
  name: string;
  empty(): unknown;
  isValid(value: unknown): boolean;
  isEmpty(value: unknown): boolean;
  /** The form written to the service (defaults to the value itself). */
  toWire?(value: unknown): unknown;
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isTextOrNull = (v: unknown) => v === null || typeof v === "string";
const optional = (v: unknown, test: (v: unknown) => boolean) => v === undefined || test(v);
const isList = (v: unknown): v is unknown[] => Array.isArray(v);
const isCount = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v >= 0;
const isMapOf = (v: unknown, test: (entry: unknown) => boolean) => isObj(v) && Object.values(v).every(test);
const emptyList = (v: unknown) => !Array.isArray(v) || v.length === 0;
const emptyMap = (v: unknown) => !isObj(v) || Object.keys(v).length === 0;

const composer: DraftKindSpec = {
  label: "主对话草稿",
  name: "主对话文字",
  empty: () => "",
  isValid: isText,
  isEmpty: (v) => v === "" || v === null || v === undefined,
};

const references: DraftKindSpec = {
  label: "资料与资源引用",
  name: "资料与资源引用",
  empty: () => ({ evidence: [], resources: [] }),
  isValid: (v) =>
    isObj(v) &&
    isList(v.evidence) &&
    isList(v.resources) &&
    optional(v.members, isList) &&
    optional(v.files, isList) &&
    optional(v.mention_history, isList),
  isEmpty: (v) => {
    if (!isObj(v)) return true;
    if (!emptyList(v.evidence) || !emptyList(v.resources) || !emptyList(v.members) || !emptyList(v.files)) return false;
    // A send or a side question whose outcome is not known yet keeps its request here.
    if (isObj(v.pending_send) || isObj(v.pending_side)) return false;
    const history = Array.isArray(v.mention_history) ? v.mention_history : [];
    return history.every((entry) => !isObj(entry) || emptyList(entry.members));
  },
};

const isQueueItem = (v: unknown) =>
  isObj(v) &&
  isText(v.id) &&
  isText(v.text) &&
  optional(v.afterTurn, isTextOrNull) &&
  optional(v.references, (r) => r === null || isObj(r)) &&
  optional(v.request, (r) => r === null || isObj(r));

// The composer's queue writes `continuedThrough`, `editing` and
// `stashedDraft` beside the listed keys, and `waitingFor` holds a command
// id: all of it is accepted and written back.
const QUEUE_KEYS = ["items", "hold", "holdForTurn", "waitingFor", "continuedThrough", "editing", "stashedDraft"] as const;

const queue: DraftKindSpec = {
  label: "待发送队列",
  name: "待发送队列",
  empty: () => ({ items: [], hold: null, waitingFor: null }),
  isValid: (v) =>
    isObj(v) &&
    isList(v.items) &&
    v.items.every(isQueueItem) &&
    optional(v.hold, isTextOrNull) &&
    optional(v.waitingFor, isTextOrNull) &&
    optional(v.holdForTurn, isTextOrNull) &&
    optional(v.continuedThrough, isTextOrNull) &&
    optional(v.editing, (e) => e === null || isText(e) || isCount(e)) &&
    optional(v.stashedDraft, isTextOrNull),
  isEmpty: (v) =>
    !isObj(v) ||
    (emptyList(v.items) &&
      !v.hold &&
      !v.waitingFor &&
      !v.holdForTurn &&
      !v.continuedThrough &&
      (v.editing === null || v.editing === undefined) &&
      !v.stashedDraft),
  toWire: (v) => {
    if (!isObj(v)) return v;
    const out: Obj = { items: v.items, hold: v.hold ?? null, waitingFor: v.waitingFor ?? null };
    for (const key of QUEUE_KEYS) if (!(key in out) && v[key] !== undefined) out[key] = v[key];
    for (const [key, value] of Object.entries(v)) if (!(key in out) && value !== undefined) out[key] = value;
    return out;
  },
};

const isQuestionDraft = (v: unknown) =>
  isObj(v) &&
  isText(v.answer) &&
  optional(
    v.form,
    (f) =>
      isObj(f) &&
      isCount(f.page) &&
      optional(f.other, (o) => isMapOf(o, (e) => isObj(e) && typeof e.active === "boolean" && isText(e.text))),
  );

const questions: DraftKindSpec = {
  label: "问题答复草稿",
  name: "问题答复",
  empty: () => ({ drafts: {}, collapsed: [] }),
  isValid: (v) => isObj(v) && isMapOf(v.drafts, isQuestionDraft) && isList(v.collapsed) && v.collapsed.every(isText),
  isEmpty: (v) => !isObj(v) || (emptyMap(v.drafts) && emptyList(v.collapsed)),
};

const approvals: DraftKindSpec = {
  label: "拒绝理由草稿",
  name: "拒绝理由",
  empty: () => ({ reason: "" }),
  isValid: (v) => isObj(v) && isText(v.reason),
  isEmpty: (v) => !isObj(v) || !v.reason,
};

const isSelection = (v: unknown) => v === null || (isObj(v) && isCount(v.anchor) && isCount(v.start) && isCount(v.end));
const isNote = (v: unknown) => isObj(v) && isText(v.text) && optional(v.selection, isSelection) && optional(v.source, (s) => s === null || isObj(s));

const run: DraftKindSpec = {
  label: "运行消息与行意见",
  name: "运行消息与行意见",
  empty: () => ({ message: "", notes: {} }),
  isValid: (v) => isObj(v) && isText(v.message) && isMapOf(v.notes, isNote),
  isEmpty: (v) => !isObj(v) || (!v.message && emptyMap(v.notes)),
};

const materialComments: DraftKindSpec = {
  label: "材料片段评论",
  name: "材料片段评论",
  empty: () => ({ compose: null, replies: {}, decisions: {} }),
  isValid: (v) =>
    isObj(v) &&
    (v.compose === null || v.compose === undefined || (isObj(v.compose) && isText(v.compose.text))) &&
    isMapOf(v.replies ?? {}, (r) => isObj(r) && isText(r.text) && optional(r.suggestResolve, (b) => typeof b === "boolean")) &&
    isMapOf(v.decisions ?? {}, (d) => isObj(d) && (d.action === "resolve" || d.action === "reopen") && optional(d.text, isText)),
  isEmpty: (v) =>
    !isObj(v) ||
    ((v.compose === null || v.compose === undefined) &&
      emptyMap(v.replies) &&
      emptyMap(v.decisions) &&
      Object.entries(v).every(([key, value]) => ["compose", "replies", "decisions"].includes(key) || value === null || emptyList(value) || (isObj(value) && emptyMap(value)))),
};

// The task form keeps what the user typed in a form (one key per form and task),
// null once it is sent or given up; an untouched form keeps nothing.
const taskForm: DraftKindSpec = {
  label: "任务表单草稿",
  name: "任务表单",
  empty: () => null,
  isValid: (v) => isObj(v) && isObj(v.input),
  isEmpty: (v) => !isObj(v),
};

// The acceptance dialog's outcome, verdicts, evidence and note, one key per task and
// submission; null once saved or given up.
const acceptance: DraftKindSpec = {
  label: "验收草稿",
  name: "验收判断与说明",
  empty: () => null,
  isValid: (v) => isObj(v) && isList(v.assessments) && isText(v.rationale),
  isEmpty: (v) => !isObj(v),
};

export const DRAFT_KINDS: Record<DraftKind, DraftKindSpec> = {
  composer,
  references,
  queue,
  questions,
  approvals,
  run,
  material_comments: materialComments,
  task_form: taskForm,
  acceptance,
};

export function isDraftKind(kind: unknown): kind is DraftKind {
  return typeof kind === "string" && Object.prototype.hasOwnProperty.call(DRAFT_KINDS, kind);
}

/** The value as the service gets it: null when empty. */
export function wireValue(kind: DraftKind, value: unknown): unknown {
  const spec = DRAFT_KINDS[kind];
  if (value === null || value === undefined || spec.isEmpty(value)) return null;
  return spec.toWire ? spec.toWire(value) : value;
}

/** The value as the page shows it: the kind's empty value for null. */
export function pageValue(kind: DraftKind, value: unknown): unknown {
  return value === null || value === undefined ? DRAFT_KINDS[kind].empty() : value;
}

function normal(value: unknown): unknown {
  if (value === undefined || typeof value === "function") return null;
  if (typeof value === "number" && !Number.isFinite(value)) return null;
  return value;
}

/** Deep equality that treats missing, function and non-finite values like null. */
export function draftEqual(a: unknown, b: unknown): boolean {
  a = normal(a);
  b = normal(b);
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    if (a.length !== other.length) return false;
    return a.every((item, i) => draftEqual(item, other[i]));
  }
  const x = a as Obj;
  const y = b as Obj;
  const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
  for (const key of keys) if (!draftEqual(x[key], y[key])) return false;
  return true;
}
