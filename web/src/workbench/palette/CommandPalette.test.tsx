import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { hang, jsonReply } from "../../api/testTransport";
import { type RenderScreenOptions, renderScreen } from "../testing";
import { resolveCommands } from "./commands";
import { CommandPalette, SEARCH_DELAY_MS } from "./CommandPalette";

function setup(options: { mode?: "all" | "file"; project?: boolean; respond?: RenderScreenOptions["respond"] } = {}) {
  const ran: string[] = [];
  const commands = resolveCommands([
    { id: "zoom-in", label: "放大界面", shortcut: "zoomIn", run: () => ran.push("zoom-in") },
    { id: "zoom-out", label: "缩小界面", shortcut: "zoomOut", run: () => ran.push("zoom-out") },
    { id: "git-changes", label: "打开 Git 变更与提交历史", aliases: ["git"], run: () => ran.push("git") },
    { id: "fork-current", label: "分叉当前对话", disabled: "请先打开一个项目工作区", run: () => ran.push("fork") },
  ]);
  const recent = ["一", "二", "三"].map((name) => ({ key: name, label: `对话${name}`, run: () => ran.push(`recent ${name}`) }));
  const onOpenFile = vi.fn();
  const onOpenHit = vi.fn();
  const onClose = vi.fn();
  const view = renderScreen(
    <CommandPalette
      open
      mode={options.mode ?? "all"}
      onClose={onClose}
      commands={commands}
      recent={recent}
      recentFiles={[{ path: "src/a.ts", line: 3 }]}
      onOpenFile={onOpenFile}
      onOpenHit={onOpenHit}
      modifierLabel="Ctrl"
    />,
    { project: options.project === false ? null : { projectId: "p1", conversationId: "c1" }, respond: options.respond },
  );
  const input = screen.getByRole("combobox");
  const selected = () => screen.getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true")?.textContent;
  return { ...view, ran, input, selected, onOpenFile, onOpenHit, onClose };
}

describe("command palette", () => {
  it("moves over enabled entries with wrapping, and Enter runs the selected one", () => {
    const p = setup();
    fireEvent.change(p.input, { target: { value: ">" } });
    expect(screen.getByText("命令")).toBeTruthy();
    expect(p.selected()).toContain("打开 Git 变更");
    fireEvent.keyDown(p.input, { key: "End" });
    expect(p.selected()).toContain("缩小界面");
    fireEvent.keyDown(p.input, { key: "ArrowDown" });
    expect(p.selected()).toContain("打开 Git 变更");
    fireEvent.keyDown(p.input, { key: "ArrowUp" });
    fireEvent.keyDown(p.input, { key: "Enter" });
    expect(p.ran).toEqual(["zoom-out"]);
    expect(p.onClose).toHaveBeenCalled();
  });

  it("'>zoom' lists only the zoom commands; the disabled one shows its reason", () => {
    const p = setup();
    fireEvent.change(p.input, { target: { value: ">zoom" } });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      expect.stringContaining("放大界面"),
      expect.stringContaining("缩小界面"),
    ]);
    fireEvent.change(p.input, { target: { value: "分叉" } });
    expect(screen.getByRole("option", { name: /分叉当前对话/ }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByText("请先打开一个项目工作区")).toBeTruthy();
  });

  it("the modifier and 3 in an empty palette opens the third recent item", () => {
    const p = setup();
    fireEvent.keyDown(p.input, { key: "3", ctrlKey: true });
    expect(p.ran).toEqual(["recent 三"]);
  });

  it("file mode searches the path and opens the file at the line", async () => {
    vi.useFakeTimers();
    try {
      const p = setup({ mode: "file", respond: () => jsonReply(200, { items: [{ path: "src/app.ts" }] }) });
      expect(screen.getByText("最近打开的文件")).toBeTruthy();
      fireEvent.change(p.input, { target: { value: "src/app.ts:42" } });
      expect(p.requests).toHaveLength(0);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
      });
      expect(p.requests[0].url).toContain("/projects/p1/files/search?query=src%2Fapp.ts");
      vi.useRealTimers();
      const hit = await screen.findByRole("option", { name: /src\/app\.ts/ });
      fireEvent.click(hit);
      expect(p.onOpenHit).toHaveBeenCalledWith(expect.objectContaining({ path: "src/app.ts", line: 42, kind: "file" }));
    } finally {
      vi.useRealTimers();
    }
  });

  it("a newer query cancels the older search, and the cancellation is no failure", async () => {
    const p = setup({ respond: (request) => (request.url.endsWith("query=a") ? hang(request) : jsonReply(200, { items: [] })) });
    fireEvent.change(p.input, { target: { value: "a" } });
    await waitFor(() => expect(p.requests).toHaveLength(1), { timeout: 2000 });
    fireEvent.change(p.input, { target: { value: "ab" } });
    await waitFor(() => expect(p.requests).toHaveLength(2), { timeout: 2000 });
    expect(p.requests[0].init.signal?.aborted).toBe(true);
    expect(await screen.findByText("没有匹配的结果")).toBeTruthy();
    expect(p.onFailure).not.toHaveBeenCalled();
  });
});
