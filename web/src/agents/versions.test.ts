import { describe, expect, it } from "vitest";
import { normalisePath, resolveVersion, shownVersion } from "./versions";

describe("paths and shown versions", () => {
  it.each([
    ["  C:\\Users\\Me\\Claude.EXE ", "c:/users/me/claude.exe"],
    ["\\\\?\\C:\\Tools\\X.exe", "c:/tools/x.exe"],
    ["/usr/Local/bin/claude", "/usr/Local/bin/claude"],
  ])("%s → %s", (raw, normal) => expect(normalisePath(raw)).toBe(normal));
  it.each([
    ["v1.2.3", "1.2.3"],
    ["V2.0", "2.0"],
    ["vnext", "vnext"],
    ["版本读取失败", null],
    ["未能识别版本号", null],
    ["", null],
  ])("%s shows as %s", (raw, shown) => expect(shownVersion(raw)).toBe(shown));
});

const scan = {
  agent_id: "claude",
  status: "executable_found",
  executables: [
    { executable: "a", discovered_path: "C:\\Bin\\claude.exe", package_version: "1.0.0" },
    { executable: "b", discovered_path: "/opt/claude", package_version: "0.9.0" },
  ],
  versions: [
    { executable: "a", version: "v2.1.0" },
    { executable: "b", version: "2.0.5" },
  ],
};

describe("version resolution", () => {
  it.each([
    ["a verified check of this session wins", { runtime: "claude", detection: { status: "found", path: "c:/bin/claude.exe" } }, scan, { status: "verified", version: "claude 3.0.1 (build)" }, "3.0.1"],
    ["not found shows nothing", { runtime: "claude", detection: { status: "missing", version: "1.0" } }, scan, null, null],
    ["the scan's version of the first executable by normalised path", { runtime: "claude", detection: { status: "found", path: "c:/bin/claude.exe", version: "1.5" } }, scan, null, "2.1.0"],
    ["the detection's own version next", { runtime: "claude", detection: { status: "found", path: "/elsewhere", version: "v1.5.0", executables: [{ path: "/opt/claude" }] } }, scan, null, "1.5.0"],
    ["any scan version of the detection's executables", { runtime: "claude", detection: { status: "found", path: "/elsewhere", executables: [{ path: "/opt/claude" }] } }, scan, null, "2.0.5"],
    ["the scan alone without a runtime", undefined, scan, null, "2.1.0"],
  ])("%s", (_, runtime, s, check, version) => {
    expect(resolveVersion(runtime as never, s, check).version).toBe(version);
  });

  it.each([
    ["a failed version command", [{ executable: "a", code: "timeout" }], "版本读取失败"],
    ["a version text without a number", [{ executable: "a", version: "未能识别版本号" }], "未能识别版本号"],
    ["no version command", [], "版本未读取"],
  ])("notes %s and never shows it as a version", (_, versions, note) => {
    const view = resolveVersion(
      { runtime: "claude", detection: { status: "found", path: "/x" } },
      { agent_id: "claude", executables: [{ executable: "a", discovered_path: "/x" }], versions },
    );
    expect(view).toEqual({ version: null, note });
  });

  it("falls back to package versions", () => {
    const view = resolveVersion({ runtime: "claude", detection: { status: "found", path: "/opt/claude" } }, { ...scan, versions: [] });
    expect(view.version).toBe("0.9.0");
  });
});
