// @vitest-environment jsdom
import { createRef } from "react";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MessageCard } from "../rendering/MessageCard";
import { REVEAL_EVENT } from "../rendering/nearViewport";
import { FIRST_MOUNT, MountedTail } from "./mountedTail";
import { TranscriptViewport, type TranscriptHandle } from "./TranscriptViewport";

// An intersection observer the test moves by hand.
const observed = new Map<Element, (entries: { target: Element; isIntersecting: boolean }[]) => void>();
class FakeObserver {
  constructor(private callback: (entries: { target: Element; isIntersecting: boolean }[]) => void) {}
  observe(element: Element) {
    observed.set(element, this.callback);
  }
  unobserve(element: Element) {
    observed.delete(element);
  }
  disconnect() {}
}
const comeNear = (element: Element) => act(() => observed.get(element)?.([{ target: element, isIntersecting: true }]));

beforeEach(() => {
  Object.assign(globalThis, { IntersectionObserver: FakeObserver });
});
afterEach(() => {
  cleanup();
  observed.clear();
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
});

const show = () =>
  render(
    <TranscriptViewport memoryKey="c" changeKey="1">
      <MessageCard author="我" role="user" content="问题 A" anchorKey="u1" />
      <MessageCard author="Claude" role="coordinator" content={"## 结果\n\n公式 $x^2$"} anchorKey="m1" />
      <MessageCard author="Claude" role="coordinator" content={"## 另一个结果\n\n正文"} anchorKey="m2" />
    </TranscriptViewport>,
  );

describe("rendering what is near the view", () => {
  it("keeps agents' Markdown as a placeholder until the card comes near, and renders it then or when located", async () => {
    const { container } = show();
    // Cards, their anchors and plain texts are there at once: search, the rail and locating find them.
    expect(container.querySelectorAll("[data-transcript-anchor]")).toHaveLength(3);
    expect(screen.getByText("问题 A")).toBeTruthy();
    expect(container.querySelectorAll(".message-deferred")).toHaveLength(2);

    const [first, second] = [...container.querySelectorAll(".message-body")].slice(1);
    await comeNear(first);
    expect(await screen.findByRole("heading", { name: "结果" })).toBeTruthy();
    expect(container.querySelectorAll(".message-deferred")).toHaveLength(1);

    await act(async () => second.closest("[data-transcript-anchor]")!.dispatchEvent(new CustomEvent(REVEAL_EVENT)));
    expect(await screen.findByRole("heading", { name: "另一个结果" })).toBeTruthy();
    expect(container.querySelectorAll(".message-deferred")).toHaveLength(0);
  });
});

describe("a long conversation", () => {
  const entries = Array.from({ length: 150 }, (_, i) => ({ id: `m${i}`, text: `消息 ${i}` }));
  const showLong = () => {
    const handle = createRef<TranscriptHandle>();
    const view = render(
      <TranscriptViewport ref={handle} memoryKey="long" changeKey="150">
        <MountedTail items={entries} keyOf={(e) => e.id}>
          {(shown) => shown.map((e) => <MessageCard key={e.id} author="我" role="user" content={e.text} anchorKey={e.id} />)}
        </MountedTail>
      </TranscriptViewport>,
    );
    const anchors = () => [...view.container.querySelectorAll("[data-transcript-anchor]")].map((a) => a.getAttribute("data-transcript-anchor"));
    return { handle, anchors };
  };

  it("opens at its end, and the earlier messages join above a slice at a time", async () => {
    const { anchors } = showLong();
    expect(anchors()).toHaveLength(FIRST_MOUNT);
    expect(anchors()[FIRST_MOUNT - 1]).toBe("m149");
    await waitFor(() => expect(anchors()).toHaveLength(150));
    expect(anchors()[0]).toBe("m0");
  });

  it("locates a message that has not joined yet at once", () => {
    const { handle, anchors } = showLong();
    act(() => handle.current!.locate("m3"));
    expect(anchors()).toHaveLength(150);
    expect(document.querySelector('[data-transcript-anchor="m3"]')!.hasAttribute("data-transcript-mark")).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a long message", () => {
  const paragraphs = (from: number, n: number) => Array.from({ length: n }, (_, i) => `第 ${from + i} 段：${"进展说明".repeat(60)}`).join("\n\n");

  it("renders a chunk at a time as each comes near, and what streams in later at once", async () => {
    const card = (text: string) => (
      <TranscriptViewport memoryKey="s" changeKey={String(text.length)}>
        <MessageCard author="Claude" role="coordinator" content={text} anchorKey="s1" />
      </TranscriptViewport>
    );
    const first = paragraphs(0, 20);
    const { container, rerender } = render(card(first));
    await comeNear(container.querySelector(".message-body")!);
    await waitFor(() => expect(container.querySelectorAll(".md-prose .message-deferred").length).toBeGreaterThan(1));
    const waiting = container.querySelectorAll(".md-prose .message-deferred").length;
    expect(container.querySelector(".md-prose p")).toBeNull();

    await comeNear(container.querySelector(".md-prose .message-deferred")!);
    await waitFor(() => expect(container.querySelectorAll(".md-prose .message-deferred")).toHaveLength(waiting - 1));
    expect(container.querySelector(".md-prose p")!.textContent).toMatch(/^第 0 段/);

    rerender(card(`${first}\n\n${paragraphs(20, 2)}`));
    await waitFor(() => expect(container.querySelector(".md-prose")!.textContent).toContain("第 21 段"));
    expect(container.querySelectorAll(".md-prose .message-deferred")).toHaveLength(waiting - 1);
  });
});
