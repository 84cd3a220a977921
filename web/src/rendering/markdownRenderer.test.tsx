// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { convertLatexDelimiters } from "./markdownSyntax";
import MarkdownChunks, { chunkStats } from "./markdownRenderer";
import { RenderContext, type RenderSurroundings } from "./renderContext";

afterEach(cleanup);

const show = (text: string, surroundings: RenderSurroundings = {}) =>
  render(
    <RenderContext.Provider value={surroundings}>
      <div data-testid="md">
        <MarkdownChunks text={text} />
      </div>
    </RenderContext.Provider>,
  ).getByTestId("md");

const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n");

describe("Markdown rendering", () => {
  it("typesets inline and display mathematics as MathML, LaTeX delimiters included", () => {
    const md = show("能量 $E=mc^2$ 与 \\(a+b\\)\n\n\\[\n\\int_0^1 x\\,dx\n\\]");
    expect(md.querySelectorAll("math")).toHaveLength(3);
    expect(md.querySelector('math[display="block"]')).not.toBeNull();
  });

  it("shows a mathematics error as its source in a class-styled span; styled MathML renders without its style", () => {
    const md = show("错的 $x^$ 与框 $\\fcolorbox{red}{white}{z}$");
    const error = md.querySelector(".katex-error")!;
    expect(error.textContent).toBe("x^");
    expect(error.getAttribute("title")).toMatch(/ParseError/);
    expect(error.hasAttribute("style")).toBe(false);
    expect(md.querySelector("[data-tessoric-style]")).toBeNull();
    expect(md.querySelector("mpadded")?.getAttribute("mathbackground")).toBe("white");
    expect(md.querySelector("math [style]")).toBeNull();
  });

  it.each([
    ["code spans", "`\\(x\\)`", "`\\(x\\)`"],
    ["fenced code", "```\n\\[x\\]\n```", "```\n\\[x\\]\n```"],
    ["inline", "a \\(x\\) b", "a $x$ b"],
    ["display on its own lines", "> \\[\n> x\n> \\]", "> $$\n> x\n> $$"],
  ])("converts LaTeX delimiters outside %s", (_what, input, output) => expect(convertLatexDelimiters(input)).toBe(output));

  it("shows raw HTML as text and never loads images", () => {
    const md = show('<b onclick="x()">粗</b>\n\n![示意图](https://example.com/a.png) ![](b.png)');
    expect(md.querySelector("b")).toBeNull();
    expect(md.textContent).toContain('<b onclick="x()">');
    expect(md.querySelector("img")).toBeNull();
    expect(md.textContent).toContain("[图片：示意图]");
    expect(md.textContent).toContain("[图片]");
  });

  it("renders links by kind", () => {
    const opened: string[] = [];
    const md = show(
      "[网页](https://example.com/x) [坏](javascript:alert(1)) [文件](src/app.ts#L3) [数据](data:text/html,x)",
      { openFile: (path, pos) => opened.push(`${path}:${pos.line}`) },
    );
    const web = md.querySelector("a")!;
    expect(web.getAttribute("href")).toBe("https://example.com/x");
    expect(web.getAttribute("target")).toBe("_blank");
    expect(web.getAttribute("rel")).toBe("noopener noreferrer");
    expect(md.querySelectorAll("a")).toHaveLength(1);
    expect(md.textContent).toContain("坏");
    fireEvent.click(screen.getByText("在右栏阅读"));
    expect(opened).toEqual(["src/app.ts:3"]);
    expect(screen.getByText("src/app.ts").tagName).toBe("CODE");
    expect(screen.getByRole("button", { name: "复制文件路径" })).toBeTruthy();
  });

  it("turns identifiers into chips, but not inside code, links or paths", () => {
    const md = show(
      "任务 task-turn-abc，状态：in_progress，见 `approval-abc123`。\n\n路径 /tmp/task-turn-abc 和 https://x.test/task-turn-abc\n\n```\ntask-turn-abc\n```",
    );
    const chips = [...md.querySelectorAll(".chip")].map((c) => c.getAttribute("aria-label"));
    expect(chips).toEqual([
      "任务：Tessoric 任务 · task-turn-abc · 点击复制任务 ID",
      "契约状态：执行中",
      "审批单 · approval-abc123 · 点击复制 ID",
    ]);
  });

  it("shows conversation chips through one lookup per identifier", async () => {
    const id = "ts-c-abcdef123456";
    const asked: string[] = [];
    const opened: string[] = [];
    const md = show(`${id} 和 ${id.toUpperCase()} 以及 [链接](tessoric://conversation/${id})`, {
      currentProjectId: "p1",
      resolveConversation: async (cid) => {
        asked.push(cid);
        return { conversationId: cid, projectId: "p2", projectName: "别的项目", name: "数据清洗", coordinatorRuntime: "codex" };
      },
      openConversation: (p, c) => opened.push(`${p}/${c}`),
    });
    expect(md.textContent).toContain("正在识别对话…");
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(asked).toEqual([id]);
    const chips = screen.getAllByRole("button", { name: /数据清洗/ });
    expect(chips).toHaveLength(3);
    expect(chips[0].textContent).toContain("别的项目");
    fireEvent.click(chips[0]);
    expect(opened).toEqual([`p2/${id}`]);
  });

  it.each([
    [41, true],
    [40, false],
  ])("a code block of %i lines starts collapsed: %s", (n, collapsed) => {
    show(`\`\`\`python\n${lines(n)}\n\`\`\``);
    expect(screen.getByText(`共 ${n} 行`)).toBeTruthy();
    expect(screen.queryByText(`展开全部 ${n} 行`) !== null).toBe(collapsed);
    if (collapsed) {
      fireEvent.click(screen.getByText(`展开全部 ${n} 行`));
      expect(screen.getByText("收起长代码块")).toBeTruthy();
      expect(screen.getByText("收起代码")).toBeTruthy();
    }
  });

  it("offers an HTML block's preview only where the surroundings can publish, and publishes it once", async () => {
    const block = "```html\n<!doctype html><html><body>图</body></html>\n```";
    show(block);
    expect(screen.queryByRole("button", { name: "预览" })).toBeNull();
    cleanup();
    const published: string[] = [];
    const publishHtml = async (html: string) => {
      published.push(html);
      return { url: "https://elsewhere.example/x" };
    };
    const md = show(block, { publishHtml });
    fireEvent.click(screen.getByRole("button", { name: "预览" }));
    expect(await screen.findByText("发布接口返回的地址不在沙箱路由内，没有嵌入。")).toBeTruthy();
    expect(published).toEqual(["<!doctype html><html><body>图</body></html>\n"]);
    fireEvent.click(screen.getByRole("button", { name: "查看源码" }));
    expect(md.querySelector(".code-block")).not.toBeNull();
  });

  it("gives two messages with footnotes ids of their own", () => {
    const md = render(
      <>
        <MarkdownChunks text={"甲[^1]\n\n[^1]: 注一"} />
        <MarkdownChunks text={"乙[^1]\n\n[^1]: 注二"} />
      </>,
    ).container;
    const ids = [...md.querySelectorAll("[id]")].map((e) => e.id);
    expect(ids.length).toBeGreaterThanOrEqual(4);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("keeps code text exactly, also inside block quotes", () => {
    const md = show("> ```ts\n> const a  =  1;\n>   // two\n> ```");
    expect(md.querySelector("pre code")!.textContent).toBe("const a  =  1;\n  // two\n");
    expect(md.querySelector(".syn-kw")!.textContent).toBe("const");
  });

  it("offers a chart for an epoch table and copies it", () => {
    show("| epoch | loss |\n|---|---|\n| 1 | 0.9 |\n| 2 | 0.5 |\n| 3 | 0.3 |");
    expect(screen.getByRole("toolbar", { name: "表格操作" })).toBeTruthy();
    fireEvent.click(screen.getByText("显示图表"));
    expect(screen.getByText("epoch · 1 组指标")).toBeTruthy();
    expect(screen.getByRole("button", { name: "折线图" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("list", { name: "图表图例" }).textContent).toBe("loss");
  });

  it("offers no chart for one data row", () => {
    show("| epoch | loss |\n|---|---|\n| 1 | 0.9 |");
    expect(screen.queryByText("显示图表")).toBeNull();
  });

  it("refuses a diagram with a configuration block and shows its source", () => {
    const md = show("```mermaid\n---\ntitle: x\n---\ngraph TD\nA-->B\n```");
    expect(screen.getByText("图表含有初始化配置，请移除配置段后预览。")).toBeTruthy();
    expect(md.querySelector(".mermaid-source")!.textContent).toContain("graph TD");
  });

  it("re-renders only the last chunk when a long message grows", () => {
    const base = Array.from({ length: 30 }, (_, i) => `第 ${i} 段 ${"文字".repeat(60)}`).join("\n\n");
    const view = render(<MarkdownChunks text={base} />);
    const before = chunkStats.renders;
    view.rerender(<MarkdownChunks text={`${base}再加二十个字符再加二十个字符再加`} />);
    expect(chunkStats.renders - before).toBe(1);
  });
});
