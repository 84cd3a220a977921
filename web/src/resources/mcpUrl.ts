// Which addresses an HTTP MCP server may have: https anywhere, plain http
// only on this machine's loopback, never with credentials, query or fragment.

import { utf8Bytes } from "./text";

export const URL_MISSING = "请填写完整的 MCP 服务地址。";
export const URL_REFUSED = "请使用不含认证信息、查询或片段的 HTTPS 地址；HTTP 仅支持本机回环地址。";

const LABEL = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;
const FORBIDDEN_ESCAPED = new Set([0x40, 0x3f, 0x23, 0x5c]);

function hostAcceptable(host: string): boolean {
  if (host.startsWith("[")) {
    if (!host.endsWith("]")) return false;
    const inner = host.slice(1, -1);
    if (!/^[0-9A-Fa-f:.]+$/.test(inner) || !inner.includes(":")) return false;
    try {
      new URL(`http://${host}/`);
      return true;
    } catch {
      return false;
    }
  }
  if (host.length === 0 || host.length > 253) return false;
  return host.split(".").every((label) => LABEL.test(label));
}

function isLoopback(host: string): boolean {
  const lower = host.toLowerCase();
  if (lower === "localhost" || lower === "[::1]") return true;
  const parts = lower.split(".");
  return parts.length === 4 && parts[0] === "127" && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
}

function escapesAcceptable(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] !== "%") continue;
    const hex = text.slice(i + 1, i + 3);
    if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return false;
    const byte = parseInt(hex, 16);
    if (byte < 0x20 || byte === 0x7f || FORBIDDEN_ESCAPED.has(byte)) return false;
    i += 2;
  }
  return true;
}

/** The refusal for an MCP server address, or null when it may be saved. */
export function mcpUrlError(raw: string): string | null {
  const url = raw;
  if (url.trim() === "") return URL_MISSING;
  if (utf8Bytes(url) > 2048 || /[\s@?#\\]/.test(url) || /[^\x21-\x7e]/.test(url)) return URL_REFUSED;
  const scheme = /^(https?):\/\//i.exec(url);
  if (!scheme) return URL_REFUSED;
  const rest = url.slice(scheme[0].length);
  const slash = rest.indexOf("/");
  const authority = slash < 0 ? rest : rest.slice(0, slash);
  if (authority === "") return URL_MISSING;
  let host = authority;
  let port: string | null = null;
  const bracketEnd = authority.startsWith("[") ? authority.indexOf("]") : -1;
  const colon = authority.lastIndexOf(":");
  if (colon > bracketEnd) {
    host = authority.slice(0, colon);
    port = authority.slice(colon + 1);
  }
  if (!hostAcceptable(host)) return URL_REFUSED;
  if (port !== null && !(/^\d{1,5}$/.test(port) && Number(port) >= 1 && Number(port) <= 65535)) return URL_REFUSED;
  if (!escapesAcceptable(url)) return URL_REFUSED;
  if (scheme[1].toLowerCase() === "http" && !isLoopback(host)) return URL_REFUSED;
  return null;
}
