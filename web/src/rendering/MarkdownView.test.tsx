// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MarkdownView } from "./MarkdownView";

// The renderer's chunk cannot be fetched: the service stopped while it was on its way.
vi.mock("./markdownRenderer", () => {
  throw new TypeError("Unable to preload CSS for /assets/markdownRenderer.css");
});

describe("Markdown view", () => {
  it("shows the text as it is when its renderer cannot be fetched, instead of failing the screen", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      render(<MarkdownView text={"# 结论\n\n误差下降 **3%**。"} />);
      await act(async () => {
        await import("./markdownRenderer").catch(() => {});
        for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
      });
      expect(screen.getByText(/误差下降 \*\*3%\*\*。/)).toBeTruthy();
      expect(errors).not.toHaveBeenCalled();
    } finally {
      errors.mockRestore();
    }
  });
});
