// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import { RemoteSkillDialog } from "./SkillImport";

describe("importing a skill from a public repository", () => {
  it("asks for a new preview after the name changes, and saves the preview made for the new name", async () => {
    let previews = 0;
    const view = renderScreen(<div />, {
      respond: (r) => {
        const path = new URL(r.url).pathname;
        if (path.endsWith("/remote-skills/preview")) {
          previews += 1;
          return jsonReply(200, { preview_id: `pv-${previews}`, commit: `c${previews}`, directory: "", risk_hits: [] });
        }
        if (path.endsWith("/remote-skills/import")) return jsonReply(200, { resource: { resource_id: "skill-1", version: "1", definition: { kind: "skill", name: "新名" } } });
        return jsonReply(200, {});
      },
    });
    view.rerender(<RemoteSkillDialog client={view.context.client} onClose={() => {}} onSaved={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("仓库地址"), { target: { value: "https://github.com/o/r" } });
    fireEvent.change(screen.getByLabelText("名称"), { target: { value: "旧名" } });
    fireEvent.click(screen.getByRole("button", { name: "预览" }));
    expect(await screen.findByText("c1")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("名称"), { target: { value: "新名" } });
    expect((screen.getByRole("button", { name: "保存到资源库" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "预览" }));
    expect(await screen.findByText("c2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "保存到资源库" }));
    await waitFor(() => expect(view.requests.some((r) => r.url.endsWith("/remote-skills/import"))).toBe(true));
    const bodies = view.requests.filter((r) => r.method === "POST").map((r) => r.body as { name?: string; preview_id?: string });
    expect(bodies.map((b) => b.name)).toEqual(["旧名", "新名", "新名"]);
    expect(bodies[2].preview_id).toBe("pv-2");
  });

  it("stays open while its save is unsettled, so the retry is the only way on", async () => {
    const onClose = vi.fn();
    const view = renderScreen(<div />, {
      respond: (r) => {
        const path = new URL(r.url).pathname;
        if (path.endsWith("/remote-skills/preview")) return jsonReply(200, { preview_id: "pv-1", commit: "c1", directory: "", risk_hits: [] });
        if (path.endsWith("/remote-skills/import")) return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
        return jsonReply(200, {});
      },
    });
    view.rerender(<RemoteSkillDialog client={view.context.client} onClose={onClose} onSaved={vi.fn()} />);
    fireEvent.change(screen.getByLabelText("仓库地址"), { target: { value: "https://github.com/o/r" } });
    fireEvent.click(screen.getByRole("button", { name: "预览" }));
    expect(await screen.findByText("c1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "保存到资源库" }));
    await screen.findByRole("button", { name: "重试原请求" });
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
