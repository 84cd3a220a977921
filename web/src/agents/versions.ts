// Which version an agent row shows: a version check of this session, the
// runtime detection matched with the scan, or the scan alone.

import { list, record, text, type Json, type RuntimeRecord, type ScanItem } from "./agentList";

export const VERSION_FAILED = "版本读取失败";
export const VERSION_UNRECOGNISED = "未能识别版本号";
export const VERSION_UNREAD = "版本未读取";
const PLACEHOLDERS = [VERSION_FAILED, VERSION_UNRECOGNISED, VERSION_UNREAD];

export interface VersionView {
  /** Null when there is nothing to show as a version. */
  version: string | null;
  source?: string;
  /** Why there is no version. */
  note?: string;
}

/** Paths compare trimmed, with "/" separators, without the extended-length prefix, drive paths lower-cased. */
export function normalisePath(path: unknown): string {
  let p = text(path).trim().replace(/\\/g, "/");
  if (p.startsWith("//?/")) p = p.slice(4);
  if (/^[A-Za-z]:/.test(p)) p = p.toLowerCase();
  return p;
}

/** A version as shown: one leading "v" before a digit dropped; placeholders are no version. */
export function shownVersion(value: unknown): string | null {
  const v = text(value).trim();
  if (v === "" || PLACEHOLDERS.includes(v)) return null;
  return v.replace(/^[vV](?=\d)/, "");
}

export function firstDottedVersion(value: unknown): string | null {
  const match = /\d+(?:\.\d+)+(?:[-+][0-9A-Za-z.-]+)?/.exec(text(value));
  return match ? match[0] : null;
}

export interface SessionCheck {
  status: string;
  version?: string | null;
}

function scanExecutables(scan: ScanItem | undefined): Json[] {
  return list(scan?.executables).map(record);
}

function scanVersions(scan: ScanItem | undefined): Json[] {
  return list(scan?.versions).map(record);
}

/** The scan's version for one path (matched through the scan's executables). */
function scanVersionAt(scan: ScanItem | undefined, path: unknown): string | null {
  const wanted = normalisePath(path);
  if (wanted === "") return null;
  const entry = scanExecutables(scan).find((e) => normalisePath(e.discovered_path) === wanted);
  if (!entry) return null;
  const version = scanVersions(scan).find((v) => v.executable === entry.executable);
  return shownVersion(version?.version);
}

function packageVersionAt(scan: ScanItem | undefined, path: unknown): string | null {
  const wanted = normalisePath(path);
  const entry = scanExecutables(scan).find((e) => normalisePath(e.discovered_path) === wanted);
  return shownVersion(entry?.package_version);
}

function scanNote(scan: ScanItem | undefined): string {
  const versions = scanVersions(scan);
  if (versions.some((v) => v.code !== undefined && v.code !== null)) return VERSION_FAILED;
  if (versions.length > 0) return VERSION_UNRECOGNISED;
  return VERSION_UNREAD;
}

export function resolveVersion(runtime: RuntimeRecord | undefined, scan: ScanItem | undefined, check?: SessionCheck | null): VersionView {
  if (check?.status === "verified") {
    const version = firstDottedVersion(check.version);
    if (version) return { version, source: "运行 --version" };
  }
  if (runtime) {
    const detection = record(runtime.detection);
    if (detection.status !== "found") return { version: null };
    const executables = list(detection.executables).map(record);
    const paths = [detection.path, ...executables.map((e) => e.path)].filter((p) => normalisePath(p) !== "");
    const first = paths[0];
    const fromFirst = scanVersionAt(scan, first);
    if (fromFirst) return { version: fromFirst, source: "运行 --version" };
    const own = shownVersion(detection.version);
    if (own) return { version: own, source: text(detection.version_source) || undefined };
    for (const path of paths) {
      const version = scanVersionAt(scan, path);
      if (version) return { version, source: "运行 --version" };
    }
    for (const executable of executables) {
      const version = shownVersion(executable.version);
      if (version) return { version, source: text(executable.version_source) || undefined };
    }
    for (const path of paths) {
      const version = packageVersionAt(scan, path);
      if (version) return { version, source: "包元数据" };
    }
    return { version: null, note: scanNote(scan) };
  }
  if (!scan) return { version: null };
  for (const v of scanVersions(scan)) {
    const version = shownVersion(v.version);
    if (version) return { version, source: "运行 --version" };
  }
  for (const e of scanExecutables(scan)) {
    const version = shownVersion(e.package_version);
    if (version) return { version, source: "包元数据" };
  }
  return { version: null, note: scanNote(scan) };
}
