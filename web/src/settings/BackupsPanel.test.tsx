// @vitest-environment jsdom
import { fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import { BackupsPanel } from "./BackupsPanel";

const path = (request: Recorded) => new URL(request.url).pathname.replace(/^\/api\/v1/, "");
const selection = { configuration: true, tess_state: true };

describe("a backup whose create was not answered", () => {
  it("is confirmed by the list read on reconnecting, and says a retry sends the same preview", async () => {
    let down = false;
    let saved = false;
    const view = renderScreen(<BackupsPanel />, {
      respond: (r) => {
        const p = path(r);
        if (down) return jsonReply(503, { error: { code: "unavailable", message: "本地服务暂不可用。" } });
        if (p === "/local-backups") return jsonReply(200, { directory: "/b", items: saved ? [{ backup_id: "backup-pv1", selection, file_count: 3, bytes: 2048 }] : [] });
        if (p === "/local-backups/preview") return jsonReply(200, { preview_id: "pv1", selection, projects: [], file_count: 3, estimated_source_bytes: 2048 });
        if (p === "/local-backups/create") {
          saved = true;
          down = true;
          return jsonReply(503, { error: { code: "unavailable", message: "本地服务暂不可用。" } });
        }
        return jsonReply(200, {});
      },
    });
    fireEvent.click(await view.findByRole("button", { name: "预览备份范围" }));
    fireEvent.click(await view.findByRole("button", { name: "确认保存备份" }));
    expect(await view.findByText("输入已保留。恢复连接后重试原请求，会再次发送同一份备份预览。")).toBeTruthy();
    expect(view.queryByText(/不会生成新的命令编号/)).toBeNull();

    view.context.connected = false;
    view.rerender(<BackupsPanel />);
    down = false;
    view.context.connected = true;
    view.rerender(<BackupsPanel />);
    await waitFor(() => expect(view.toasts().some((t) => t.message === "已保存配置 · Tess 状态备份 · 3 个文件 · 2.0 KiB")).toBe(true));
    expect(view.queryByText("尚未确认请求结果")).toBeNull();
    expect(view.requests.filter((r) => path(r) === "/local-backups/create")).toHaveLength(1);
  });
});
