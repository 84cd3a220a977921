// The address bar's recent list: the last eight addresses opened, newest
// first, kept in browser storage without what often carries a credential.

export const RECENT_STORAGE_KEY = "tessoric:browser-recent-urls";
export const RECENT_LIMIT = 8;

const SECRET_WORDS = ["token", "key", "secret", "password", "code", "auth"];

/** Whether a query parameter's name suggests it carries a credential. */
function namesSecret(name: string): boolean {
  const lower = name.toLowerCase();
  return SECRET_WORDS.some((word) => lower.includes(word));
}

/**
 * The form of an address that may be remembered: http(s) only, without user
 * name, password and fragment, and without the query when one of its keys
 * names a secret. Null for anything else.
 */
export function rememberableUrl(raw: string): string | null {
  const text = raw.trim();
  if (!/^https?:\/\//i.test(text)) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  url.username = "";
  url.password = "";
  url.hash = "";
  if (url.search) {
    const keys = [...url.searchParams.keys()];
    if (keys.some(namesSecret)) url.search = "";
  }
  return url.toString();
}

/** The list after opening `url`: first, without duplicates, eight kept. */
export function pushRecent(list: readonly string[], url: string): string[] {
  const clean = rememberableUrl(url);
  if (!clean) return [...list];
  return [clean, ...list.filter((item) => item !== clean)].slice(0, RECENT_LIMIT);
}

/** The stored list, cleaned: entries written before the rule are reduced as well. */
export function parseRecent(stored: string | null): string[] {
  if (!stored) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const item of value) {
    if (typeof item !== "string") continue;
    const clean = rememberableUrl(item);
    if (clean && !out.includes(clean)) out.push(clean);
    if (out.length === RECENT_LIMIT) break;
  }
  return out;
}

export function readRecent(storage: Pick<Storage, "getItem"> | null): string[] {
  try {
    return parseRecent(storage?.getItem(RECENT_STORAGE_KEY) ?? null);
  } catch {
    return [];
  }
}

export function writeRecent(storage: Pick<Storage, "setItem"> | null, list: readonly string[]): void {
  try {
    storage?.setItem(RECENT_STORAGE_KEY, JSON.stringify(list));
  } catch {
    // storage full or unavailable: the list lasts for this page only
  }
}

/** The address bar's security note for an address. */
export function securityLabel(url: string): "安全连接" | "本地地址" | "未加密连接" | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol === "https:") return "安全连接";
  if (parsed.protocol !== "http:") return null;
  const host = parsed.hostname.toLowerCase();
  if (host === "localhost" || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host)) return "本地地址";
  return "未加密连接";
}

/** What the address bar opens for typed text: an address as given, or https:// added to a bare host. */
export function addressFromInput(text: string): string | null {
  const value = text.trim();
  if (!value || /\s/.test(value)) return null;
  if (/^https?:\/\//i.test(value)) return value;
  if (/^[a-z][a-z0-9+.-]*:/i.test(value) && !/^[^:/]+:\d+/.test(value)) return null;
  const local = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\])(:\d+)?(\/|$)/i.test(value);
  return `${local ? "http" : "https"}://${value}`;
}
