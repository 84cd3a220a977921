// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MessageCard } from "../rendering/MessageCard";
import { REVEAL_EVENT } from "../rendering/nearViewport";
import { TranscriptViewport } from "./TranscriptViewport";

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
