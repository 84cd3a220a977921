// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MessageCard } from "./MessageCard";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("message card", () => {
  it("labels the article, the role and the bookmark", () => {
    render(<MessageCard author="Claude" role="coordinator" content="正文" plainText bookmarked />);
    expect(screen.getByRole("article", { name: "Claude的消息" })).toBeTruthy();
    expect(screen.getByText("主控")).toBeTruthy();
    expect(screen.getByText("已收藏")).toBeTruthy();
    cleanup();
    render(<MessageCard author="执行者 A" role="executor" content="x" plainText eventKind="tool" />);
    expect(screen.getByRole("article", { name: "执行者 A的记录" })).toBeTruthy();
    expect(screen.queryByText("执行者")).toBeNull();
  });

  it("shows a user message as plain text without the referenced block", () => {
    const id = "ts-c-aaaaaaaaaaaa";
    render(
      <MessageCard
        author="我"
        role="user"
        content={`**看** ${id}\n\n<referenced_conversations>\n- id: ${id}\n</referenced_conversations>`}
      />,
    );
    const article = screen.getByRole("article");
    expect(article.textContent).toContain("**看**");
    expect(article.textContent).not.toContain("referenced_conversations");
    expect(article.querySelector(".chip-conversation")).not.toBeNull();
  });

  it("copies, reuses and bookmarks with confirmations that go after 2.2 s", async () => {
    vi.useFakeTimers();
    const written: string[] = [];
    Object.assign(navigator, { clipboard: { writeText: async (t: string) => void written.push(t) } });
    const reused: string[] = [];
    const bookmark = vi.fn();
    render(
      <MessageCard
        author="Tess"
        role="system"
        content="**粗体** 文字"
        plainText
        actions={{
          copy: { enabled: true },
          reuse: { enabled: true, run: (t) => reused.push(t) },
          bookmark: { enabled: true, run: bookmark },
          fork: { enabled: false, run: () => {} },
        }}
      />,
    );
    await act(async () => {
      fireEvent.click(screen.getByText("复制消息"), { shiftKey: true });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(written).toEqual(["粗体 文字"]);
    expect(screen.getByRole("status").textContent).toBe("已复制纯文本");
    fireEvent.click(screen.getByText("复用文字"));
    expect(reused).toEqual(["**粗体** 文字"]);
    expect(screen.getByRole("status").textContent).toBe("文字已加入草稿");
    await act(() => vi.advanceTimersByTimeAsync(2200));
    expect(screen.getByRole("status").textContent).toBe("");
    fireEvent.click(screen.getByText("收藏此消息"));
    expect(bookmark).toHaveBeenCalledOnce();
    expect((screen.getByText("分叉新对话") as HTMLButtonElement).disabled).toBe(true);
  });
});
