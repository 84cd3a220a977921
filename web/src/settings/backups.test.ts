import { describe, expect, it } from "vitest";
import { binarySize, configSummary, createdBackup, fileOperationText, orderPlaces, selectionLabel } from "./backups";

describe("backups and storage", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KiB"],
    [5 * 1024 ** 2, "5.0 MiB"],
    [3 * 1024 ** 3 + 1, "3.00 GiB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(binarySize(bytes)).toBe(text);
  });

  it.each([
    [{ configuration: true, tess_state: true }, "配置 · Tess 状态"],
    [{ tess_state: true }, "Tess 状态"],
    [{}, ""],
  ])("selection %j", (selection, label) => {
    expect(selectionLabel(selection)).toBe(label);
  });

  it.each([
    [{ path: "a", operation: "restore_absence" }, "恢复为原不存在"],
    [{ path: "a", operation: "keep_current_private" }, "保留当前内容"],
    [{ path: "a", operation: "restore", current_schema: 3, backup_schema: 2 }, "恢复备份内容 · schema 3 → 2"],
    [{ path: "a", operation: "restore", current_schema: null, backup_schema: 2 }, "恢复备份内容 · schema 无 → 2"],
    [{ path: "a", operation: "restore", current_schema: 2, backup_schema: 2 }, "恢复备份内容"],
  ])("file %j", (file, text) => {
    expect(fileOperationText(file)).toBe(text);
  });

  it("summarises a configuration restore", () => {
    const summary = configSummary({
      status: "partial",
      binding_key_available: false,
      items: [
        { kind: "channel", id: "c1", outcome: "needs_values", required_fields: ["key"] },
        { kind: "mcp", id: "m1", outcome: "kept_current_private_snapshot" },
      ],
    });
    expect(summary).toMatchObject({ headline: "公开配置有待补充项；1 项沿用本机私有值或冻结版本", channelFix: true, resourceFix: false, bindingLost: true });
  });

  it("finds the backup an uncertain create made", () => {
    expect(createdBackup([{ backup_id: "backup-p1" }], "p1")).toEqual({ backup_id: "backup-p1" });
    expect(createdBackup([{ backup_id: "backup-p2" }], "p1")).toBeUndefined();
  });

  it("puts the service's and the current project's places first", () => {
    const order = orderPlaces(
      [
        { kind: "workspace", project_id: "other", path: "/o", status: "available" },
        { kind: "workspace", project_id: "mine", path: "/m", status: "available" },
        { kind: "catalog", path: "/c", status: "missing" },
      ],
      "mine",
    );
    expect(order.map((p) => p.path)).toEqual(["/c", "/m", "/o"]);
  });
});
