import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "../ui";
import { toast } from "./index";
import { ToastHost } from "./ToastHost";

afterEach(() => {
  act(() => toast.dismiss());
  vi.restoreAllMocks();
});

function Screen({ initiallyOpen }: { initiallyOpen: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} title="重命名对话" footer={<button type="button">保存</button>} />
      <ToastHost />
    </>
  );
}

describe("toasts over a modal dialog", () => {
  // The page under a modal dialog is inert: toasts drawn there could be neither clicked nor reached by Tab.
  it.each([
    ["shown while the dialog is open", true],
    ["shown before the dialog opens", false],
  ])("a toast %s is drawn inside the dialog, after its controls, and leaves it when it closes", async (_case, initiallyOpen) => {
    render(<Screen initiallyOpen={initiallyOpen} />);
    act(() => {
      toast({ message: "已复制对话标题" });
    });
    if (!initiallyOpen) act(() => screen.getByRole("button", { name: "打开" }).click());
    const dialog = screen.getByRole("dialog", { name: "重命名对话" });
    await waitFor(() => expect(dialog.contains(screen.getByRole("button", { name: "关闭提示" }))).toBe(true));
    const close = screen.getByRole("button", { name: "关闭提示" });
    const save = screen.getByRole("button", { name: "保存" });
    expect(save.compareDocumentPosition(close) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    act(() => screen.getByRole("button", { name: "关闭" }).click());
    await waitFor(() => expect(dialog.contains(screen.getByRole("button", { name: "关闭提示" }))).toBe(false));
  });

  // A keyboard user on a toast inside a dialog: Escape is meant for the toast, and once it goes the
  // focus is back on the dialog's control instead of lost to the page under it.
  it.each([
    ["its close button", (close: HTMLElement) => fireEvent.click(close)],
    ["Escape", (close: HTMLElement) => expect(fireEvent.keyDown(close, { key: "Escape" })).toBe(false)],
    ["its time running out", () => act(() => void toast({ id: "copied", message: "已复制对话标题", durationMs: 1 }))],
  ])("a focused toast closed by %s gives the focus back and leaves the dialog open", async (_case, closeIt) => {
    render(<Screen initiallyOpen />);
    act(() => void toast({ id: "copied", message: "已复制对话标题", durationMs: 0 }));
    const dialog = screen.getByRole("dialog", { name: "重命名对话" });
    await waitFor(() => expect(dialog.contains(screen.getByRole("button", { name: "关闭提示" }))).toBe(true));
    const save = screen.getByRole("button", { name: "保存" });
    save.focus();
    const close = screen.getByRole("button", { name: "关闭提示" });
    close.focus();
    closeIt(close);
    await waitFor(() => expect(screen.queryByRole("button", { name: "关闭提示" })).toBeNull());
    expect(document.activeElement).toBe(save);
    expect((dialog as HTMLDialogElement).open).toBe(true);
  });

  // A wide dialog reaches under the stack's corner: its actions stay in reach, the stack rises above them.
  it("a toast over a dialog keeps clear of the dialog's actions", async () => {
    const boxes = new Map<string, { left: number; top: number; right: number; bottom: number }>([
      ["FOOTER", { left: 300, top: 660, right: 980, bottom: 720 }],
      ["SECTION", { left: 0, top: 0, right: 360, bottom: 90 }],
    ]);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const { left, top, right, bottom } = boxes.get(this.tagName) ?? { left: 0, top: 0, right: 0, bottom: 0 };
      return { left, top, right, bottom, x: left, y: top, width: right - left, height: bottom - top, toJSON: () => ({}) } as DOMRect;
    });
    render(<Screen initiallyOpen />);
    act(() => void toast({ message: "已复制对话标题" }));
    const dialog = screen.getByRole("dialog", { name: "重命名对话" });
    await waitFor(() => expect(dialog.contains(screen.getByRole("button", { name: "关闭提示" }))).toBe(true));
    const stack = screen.getByRole("region", { name: "通知" });
    await waitFor(() => expect(parseFloat(stack.style.bottom)).toBeGreaterThanOrEqual(window.innerHeight - 660));
  });

  // Screen readers read out an alert when it enters the document: one moved into the dialog is not read twice.
  it("an error toast is an alert once: moved into a dialog it is not a new alert, a new one shown there is", async () => {
    render(<Screen initiallyOpen={false} />);
    act(() => void toast({ message: "重命名失败", tone: "error" }));
    expect(screen.getByRole("alert").textContent).toContain("重命名失败");
    act(() => screen.getByRole("button", { name: "打开" }).click());
    const dialog = screen.getByRole("dialog", { name: "重命名对话" });
    await waitFor(() => expect(dialog.contains(screen.getByText("重命名失败"))).toBe(true));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("重命名失败").closest("[aria-live]")?.getAttribute("aria-live")).toBe("assertive");
    act(() => void toast({ message: "保存失败", tone: "error" }));
    expect(screen.getByRole("alert").textContent).toContain("保存失败");
  });
});
