// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import type { ApiClient } from "../api";

describe("uncertain material imports", () => {
  it("survive a reload of the page, count as unconfirmed work until settled, and are sent again unchanged", async () => {
    const importMaterial = vi.fn().mockRejectedValueOnce(new ApiError("network_error", "无法连接本地服务。", 0)).mockResolvedValueOnce({ material: {} });
    const client = { forConversation: vi.fn(() => ({ importMaterial })) } as unknown as ApiClient;
    const before = await import("./pendingImports");
    const entry = before.newImport("p1", "c1", "pub-a");
    await expect(before.sendImport(client, entry)).rejects.toThrow();

    vi.resetModules();
    const after = await import("./pendingImports");
    const withdraw = vi.fn();
    const register = vi.fn(() => withdraw);
    after.registerPendingImportWork(register);
    expect(register).toHaveBeenCalledWith("提交结果尚未确认", "uncertain");
    const [kept] = Object.values(JSON.parse(sessionStorage.getItem("tessoric.materials.pendingImports") ?? "{}"));
    expect(kept).toEqual({ ...entry, code: "network_error", message: "无法连接本地服务。" });
    await after.sendImport(client, kept as typeof entry);
    expect(importMaterial.mock.calls[1]).toEqual(importMaterial.mock.calls[0]);
    expect(client.forConversation).toHaveBeenLastCalledWith("p1", "c1");
    expect(withdraw).toHaveBeenCalled();
    expect(sessionStorage.getItem("tessoric.materials.pendingImports")).toBe("{}");
  });
});
