import { fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { renderScreen } from "../workbench/testing";
import DiagramEditor, { STALE_SAVE } from "./DiagramEditor";
import { parseDrawio } from "./drawioParse";

const FILE = `<mxfile><diagram id="p" name="页"><mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/><mxCell id="a" value="甲" vertex="1" parent="1"><mxGeometry x="0" y="0" width="80" height="40" as="geometry"/></mxCell></root></mxGraphModel></diagram></mxfile>`;

function editor(write: (xml: string) => Promise<unknown>, fileNow: () => string = () => FILE) {
  const writes: string[] = [];
  const sync = {
    read: vi.fn(async () => ({ xml: fileNow(), etag: '"e1"' })),
    write: vi.fn(async (_p: string, _path: string, xml: string, options: { etag?: string | null }) => {
      writes.push(xml);
      expect(options.etag).toBe('"e1"');
      return write(xml);
    }),
  };
  const view = renderScreen(
    <DiagramEditor projectId="p1" path="d.drawio" sync={sync as never} onClose={() => {}} onFailure={() => {}} />,
    { project: { projectId: "p1" } },
  );
  return { view, writes, sync };
}

/**
 * A file on the service behind its ETag: a write under another ETag is refused
 * as stale, and `elsewhere` changes the file as another writer would. With
 * `loseFirstAnswer` the first write lands but its answer is lost.
 */
function versionedFile({ loseFirstAnswer = false } = {}) {
  const state = { file: { xml: FILE, etag: '"e1"' } };
  const etags: Array<string | null | undefined> = [];
  const sync = {
    read: vi.fn(async () => state.file),
    write: vi.fn(async (_p: string, _path: string, xml: string, options: { etag?: string | null }) => {
      etags.push(options.etag);
      if (options.etag !== state.file.etag) throw new ApiError("etag_mismatch", "changed", 412);
      state.file = { xml, etag: `"w${etags.length}"` };
      if (loseFirstAnswer && etags.length === 1) throw new ApiError("network_error", "无法连接本地服务。", 0);
      return { etag: state.file.etag };
    }),
  };
  const elsewhere = (label: string, etag: string) =>
    (state.file = { xml: state.file.xml.replace(/value="[^"]*"/, `value="${label}"`), etag });
  const view = renderScreen(<DiagramEditor projectId="p1" path="d.drawio" sync={sync as never} onClose={() => {}} onFailure={() => {}} />, {
    project: { projectId: "p1" },
  });
  return { view, sync, etags, state, elsewhere };
}

describe("the diagram canvas", () => {
  it("after a save whose answer was lost, sends the same file again and takes a stale refusal of its own file as saved", async () => {
    let applied = "";
    const { view, writes } = editor(
      async (xml) => {
        if (!applied) {
          applied = xml;
          throw new ApiError("network_error", "无法连接本地服务。", 0);
        }
        throw new ApiError("etag_mismatch", "changed", 412);
      },
      () => applied || FILE,
    );
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("保存结果尚未确认，请重试保存。")).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("已保存")).toBeTruthy();
    expect(writes).toHaveLength(2);
    expect(writes[1]).toBe(writes[0]);
    expect(view.queryByText(STALE_SAVE)).toBeNull();
  });

  it("after a save whose answer was lost, a save of further edits follows the file that save wrote", async () => {
    const { view, etags, state } = versionedFile({ loseFirstAnswer: true });
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("保存结果尚未确认，请重试保存。")).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "添加节点" }));
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("已保存")).toBeTruthy();
    expect(view.queryByText(STALE_SAVE)).toBeNull();
    expect(etags).toEqual(['"e1"', '"e1"', '"w1"']);
    const saved = await parseDrawio(state.file.xml);
    expect(saved.ok && saved.document.pages[0].nodes).toHaveLength(3);
  });

  it("takes a first save refused as stale as saved when the file already is what it sent", async () => {
    let applied = "";
    const { view, writes } = editor(
      async (xml) => {
        // The network repeated the write: the first one was carried out, the repeat refused.
        applied = xml;
        throw new ApiError("etag_mismatch", "changed", 412);
      },
      () => applied || FILE,
    );
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("已保存")).toBeTruthy();
    expect(writes).toHaveLength(1);
    expect(view.queryByText(STALE_SAVE)).toBeNull();
  });

  it("leaves a node added while the save was on its way unsaved", async () => {
    let answer: (reply: unknown) => void = () => {};
    const { view, writes } = editor(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    await waitFor(() => expect(writes).toHaveLength(1));
    fireEvent.click(view.getByRole("button", { name: "添加节点" }));
    answer({ etag: '"e2"' });
    await waitFor(() => expect(view.getByRole("button", { name: "保存" })).not.toHaveProperty("disabled", true));
    expect(view.getAllByRole("button", { name: /^节点 / })).toHaveLength(3);
    expect(view.getByText("未保存")).toBeTruthy();
  });

  it("keeps unsaved edits when the workbench hands it a new failure handler or client", async () => {
    const { view, sync } = editor(async () => ({ etag: '"e2"' }));
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    expect(view.getAllByRole("button", { name: /^节点 / })).toHaveLength(2);
    // A reconnect of the shell gives the panel another handler and client for the same file.
    view.rerender(<DiagramEditor projectId="p1" path="d.drawio" sync={{ ...sync } as never} onClose={() => {}} onFailure={() => {}} />);
    await waitFor(() => expect(view.getByText("未保存")).toBeTruthy());
    expect(view.getAllByRole("button", { name: /^节点 / })).toHaveLength(2);
    expect(sync.read).toHaveBeenCalledTimes(1);
  });

  it("after a save refused as stale, keeping the edit saves over the version that refused it; reading again shows that version", async () => {
    const { view, etags, state, elsewhere } = versionedFile();
    fireEvent.click(await view.findByRole("button", { name: "添加节点" }));
    elsewhere("乙", '"e2"');
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText(STALE_SAVE)).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "保留我的修改" }));
    expect(view.getByText("未保存")).toBeTruthy();
    expect(view.getAllByRole("button", { name: /^节点 / })).toHaveLength(2);
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    expect(await view.findByText("已保存")).toBeTruthy();
    expect(etags).toEqual(['"e1"', '"e2"']);
    const kept = await parseDrawio(state.file.xml);
    expect(kept.ok && kept.document.pages[0].nodes.map((n) => n.label)).toContain("甲");

    fireEvent.click(view.getByRole("button", { name: "添加节点" }));
    elsewhere("丙", '"e4"');
    fireEvent.click(view.getByRole("button", { name: "保存" }));
    const again = await view.findByRole("button", { name: "重新读取（放弃我的修改）" });
    fireEvent.click(again);
    expect(await view.findByRole("button", { name: "节点 丙" })).toBeTruthy();
    expect(view.getAllByRole("button", { name: /^节点 / })).toHaveLength(2);
  });
});
