// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HtmlPreview, type HtmlPreviewProps } from "./HtmlPreview";

afterEach(cleanup);

const SERVICE = "http://127.0.0.1:4100";
const sandboxUrl = (path: unknown) => (typeof path === "string" && /^\/sandbox\/html\/\w+$/.test(path) ? SERVICE + path : null);
const GOOD = "<!doctype html><html><body><p>图表</p></body></html>";

const show = (props: Partial<HtmlPreviewProps>) =>
  render(<HtmlPreview title="报告" sandboxUrl={sandboxUrl} serviceOrigin={SERVICE} {...props} />);

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

function frameOf(): HTMLIFrameElement {
  return document.querySelector("iframe")!;
}

function post(data: unknown, source: unknown = frameOf().contentWindow, origin = "null") {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source: source as Window }));
  });
}

describe("sandboxed HTML preview", () => {
  it("does not publish a text that fails the check, and lists its errors", () => {
    const publish = vi.fn();
    show({ html: "<div>片段</div><script>localStorage.x = 1</script>", publish });
    expect(screen.getByText("未通过静态检查（2 项阻断），修复后才会渲染。")).toBeTruthy();
    expect(screen.getByText("not-a-document")).toBeTruthy();
    expect(screen.getByText("storage-access")).toBeTruthy();
    expect(publish).not.toHaveBeenCalled();
  });

  it("publishes a text once and frames the returned URL with scripts only", async () => {
    const publish = vi.fn(async () => ({ url: "/sandbox/html/r1", render_id: "r1" }));
    const view = show({ html: GOOD, publish });
    expect(screen.getByText("正在发布到沙箱…")).toBeTruthy();
    await settle();
    view.rerender(<HtmlPreview title="报告" sandboxUrl={sandboxUrl} serviceOrigin={SERVICE} html={GOOD} publish={publish} />);
    await settle();
    expect(publish).toHaveBeenCalledTimes(1);
    const frame = frameOf();
    expect(frame.getAttribute("src")).toBe(`${SERVICE}/sandbox/html/r1`);
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("height")).toBe("320");
    expect(screen.getByText("沙箱只读")).toBeTruthy();
    expect(screen.getByText("正在渲染页面…")).toBeTruthy();
  });

  it.each([
    [async () => ({ url: "https://elsewhere.example/x" }), "发布接口返回的地址不在沙箱路由内，没有嵌入。"],
    [async () => Promise.reject(new Error("HTTP 503")), "发布到沙箱失败，请刷新后重试。"],
  ])("reports a publish that does not give a sandbox URL (%#)", async (publish, message) => {
    show({ html: GOOD, publish });
    await settle();
    expect(screen.getByText(message)).toBeTruthy();
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("refuses a ready URL outside the sandbox route", () => {
    show({ url: "https://evil.example/sandbox/html/x" });
    expect(screen.getByText("渲染地址不在沙箱路由内，没有嵌入。")).toBeTruthy();
  });

  it("grows in steps on the frame's own messages only", () => {
    show({ url: `${SERVICE}/sandbox/html/r2` });
    post({ type: "tessoric.html-height", height: 330 });
    expect(frameOf().getAttribute("height")).toBe("360");
    post({ type: "tessoric.html-height", height: 900 }, window);
    post({ type: "tessoric.html-height", height: 900 }, undefined, SERVICE);
    expect(frameOf().getAttribute("height")).toBe("360");
    post({ type: "tessoric.html-height", height: 250 });
    expect(frameOf().getAttribute("height")).toBe("280");
  });

  it("asks before opening an external link, never for the service's own origin", () => {
    const opened: string[] = [];
    vi.useFakeTimers();
    try {
      show({ url: `${SERVICE}/sandbox/html/r3`, openExternal: (u) => opened.push(u) });
      post({ type: "tessoric.html-link", href: `${SERVICE}/api/v1/service` });
      post({ type: "tessoric.html-link", href: "https://example.com/#token=abc" });
      expect(screen.queryByRole("alertdialog")).toBeNull();
      post({ type: "tessoric.html-link", href: "https://example.com/paper" });
      expect(screen.getByRole("alertdialog", { name: "外部链接确认" }).textContent).toContain("https://example.com");
      fireEvent.click(screen.getByText("取消"));
      post({ type: "tessoric.html-link", href: "https://example.com/other" });
      expect(screen.queryByRole("alertdialog")).toBeNull();
      act(() => void vi.advanceTimersByTime(301));
      post({ type: "tessoric.html-link", href: "https://example.com/other" });
      fireEvent.click(screen.getByText("打开外部链接"));
      expect(opened).toEqual(["https://example.com/other"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("stops when the document navigates away after loading", () => {
    show({ url: `${SERVICE}/sandbox/html/r4` });
    const frame = frameOf();
    const source = frame.contentWindow;
    fireEvent.load(frame);
    expect(screen.queryByText("正在渲染页面…")).toBeNull();
    fireEvent.load(frame);
    expect(screen.getByText("渲染已终止：页面加载后自行跳转到了别的地址。")).toBeTruthy();
    expect(document.querySelector("iframe")).toBeNull();
    post({ type: "tessoric.html-link", href: "https://example.com/x" }, source);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});
