// The automatic conversation title: whether a name is still a default one, and
// a short title derived from the first message.

export const TITLE_LIMIT = 24;

const DEFAULT_NAME = /^(?:新对话|主要对话|new conversation|new chat|primary conversation)(?:\s*[#＃]?\s*\d+)?$/i;

export function isDefaultConversationName(name: string | null | undefined): boolean {
  return DEFAULT_NAME.test((name ?? "").trim()) || (name ?? "").trim() === "";
}

const PARTICLE = "[呀啊哇呢吖哈喔哦嘛啦]?";
const CHINESE_OPENERS = [
  `(?:你好|您好|哈喽|嗨|早上好|下午好|晚上好|早安|晚安)${PARTICLE}`,
  "(?:请问一下|请问|请帮我|请帮忙|请你帮我|请您帮我|麻烦你|麻烦您|麻烦|帮我|帮忙|能不能帮我|能不能|能否帮我|能否|可以帮我|可不可以|我想问一下|我想问|想问一下|想请教|请教一下|请你|请您|请)",
];
const ENGLISH_OPENERS = [
  "good morning|good afternoon|good evening|hello|hey|hi",
  "could you please help me|could you please|could you help me|could you|can you please help me|can you please|can you help me|can you|would you please|would you|please help me|please|help me|i need you to|i want you to",
];
const SEPARATORS = "[\\s,，.。!！:：;；~～、-]*";
const OPENERS: Array<{ pattern: RegExp; english: boolean }> = [
  ...CHINESE_OPENERS.map((source) => ({ pattern: new RegExp(`^(?:${source})${SEPARATORS}`), english: false })),
  ...ENGLISH_OPENERS.map((source) => ({ pattern: new RegExp(`^(?:${source})(?![A-Za-z])${SEPARATORS}`, "i"), english: true })),
];

const PUNCT = /[\p{P}\p{S}\s]/u;
const KEEP_TRAILING = /[)）」』》\]"']/;

function trimPunctuation(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && PUNCT.test(text[start]) && text[start] !== "(" && text[start] !== "（") start += 1;
  while (end > start && PUNCT.test(text[end - 1]) && !KEEP_TRAILING.test(text[end - 1])) end -= 1;
  return text.slice(start, end);
}

function cleanLine(line: string): string {
  let text = line
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^\s{0,3}#{1,6}\s+/, "")
    .replace(/^(?:\s*>\s?)+/, "")
    .replace(/^\s*(?:[-*+]|\d+[.)])\s+/, "")
    .replace(/^\s*\[[ xX]\]\s+/, "")
    .replace(/~~/g, "")
    .replace(/`+/g, "")
    .replace(/(\*\*|__|\*|_)(?=\S)([^*_]*?\S)\1/g, "$2")
    .trim();
  while (/^@\S+\s*/.test(text)) text = text.replace(/^@\S+\s*/, "");
  return text.trim();
}

function firstLine(message: string): string {
  const withoutCode = message
    .replace(/^(```|~~~)[^\n]*\n[\s\S]*?(?:\n\1[^\n]*|$)/gm, "")
    .replace(/<!--[\s\S]*?-->/g, "");
  for (const line of withoutCode.split("\n")) {
    const cleaned = cleanLine(line);
    if (cleaned) return cleaned;
  }
  return "";
}

function stripOpeners(text: string): string {
  let current = text;
  let english = false;
  for (let round = 0; round < 3; round += 1) {
    const hit = OPENERS.map(({ pattern, english: isEnglish }) => ({ match: pattern.exec(current), isEnglish })).find((h) => h.match);
    if (!hit?.match) break;
    const rest = current.slice(hit.match[0].length);
    if (rest.trim().length < 2) break;
    current = rest;
    english ||= hit.isEnglish;
  }
  if (english) current = current.replace(/^[a-z]/, (c) => c.toUpperCase());
  return current;
}

function firstSentence(text: string): string {
  const match = /[。！？!?；;]|\.(?=\s|$)/.exec(text);
  return match ? text.slice(0, match.index) : text;
}

const MIN_CLAUSE = Math.max(4, Math.min(10, Math.floor(TITLE_LIMIT * 0.45)));

function shorten(text: string): string {
  let cut = text.slice(0, TITLE_LIMIT);
  const splitsWord = /[A-Za-z0-9]/.test(text[TITLE_LIMIT] ?? "") && /[A-Za-z0-9]/.test(cut[cut.length - 1]);
  if (splitsWord) {
    const space = cut.lastIndexOf(" ");
    if (space >= TITLE_LIMIT / 2) cut = cut.slice(0, space);
  }
  return `${trimPunctuation(cut)}…`;
}

/** A title for the conversation from its first message, or null when none fits. */
export function deriveTitle(message: string): string | null {
  let title = trimPunctuation(firstSentence(stripOpeners(firstLine(message))).trim());
  if (title.length > TITLE_LIMIT) {
    const clause = trimPunctuation(title.split(/[,，]/)[0]);
    if (clause.length >= MIN_CLAUSE && clause.length <= TITLE_LIMIT) title = clause;
  }
  if (title.length < 2) return null;
  return title.length > TITLE_LIMIT ? shorten(title) : title;
}

export const renamedToast = (name: string) => `对话标题已更新为「${name}」`;
export const renameFailedToast = (reason: string) => `未能更新标题：${reason}`;
export const NO_MESSAGE_FOR_TITLE = "请先发送一条消息，再根据对话内容生成标题。";
