import { describe, expect, it } from "vitest";
import { checkHtml, externalLink, kib, nextHeightStep } from "./htmlCheck";

const doc = (body: string, head = "") => `<!doctype html><html><head>${head}</head><body>${body}</body></html>`;
const codes = (html: string) => checkHtml(html).findings.map((f) => f.code);

describe("static check", () => {
  it.each<[string, string, string[]]>([
    ["a plain document", doc("<p>hi</p>"), []],
    ["a document starting with <html>", "\uFEFF  <HTML lang=zh><body></body></HTML>", []],
    ["a comment before the doctype", `<!-- x -->${doc("")}`, ["not-a-document"]],
    ["a fragment", "<div>hi</div>", ["not-a-document"]],
    ["viewport units", doc("", "<style>.a{height:100vh} .b{min-height: 50dvh}</style>"), ["viewport-height-unit"]],
    ["viewport units only in a comment", doc("", "<style>/* 100vh */ .a{height:10px}</style>"), []],
    ["full-height body", doc("", "<style>html, body { height: 100% }</style>"), ["full-height-root"]],
    ["full-height root selector", doc("", "<style>.x :root{min-height:100%}</style>"), ["full-height-root"]],
    ["full-height body attribute", "<!doctype html><html><body style='height: 100%'></body></html>", ["full-height-root"]],
    ["a full-height inner box", doc("", "<style>body .wrap { height: 100% }</style>"), []],
    ["a parent read", doc("<script>const h = window.parent.document.title</script>"), ["parent-access"]],
    ["a bracketed top read", doc("<script>self['top'].x = 1</script>"), ["parent-access"]],
    ["top.postMessage", doc("<button onclick=\"top.postMessage('x','*')\">x</button>"), ["parent-access"]],
    ["parent words in a comment", doc("<!-- <script>window.parent.document</script> -->"), []],
    ["parent words in body text", doc("<p>window.parent.document is off limits</p>"), []],
    ["parent words in a data script", doc('<script type="application/json">{"a":"window.top"}</script>'), []],
    ["a cookie read", doc("<script type=module>console.log(document['cookie'])</script>"), ["cookie-access"]],
    ["storage", doc("<script>localStorage.setItem('a', 1)</script>"), ["storage-access"]],
    ["storage in a JS comment", doc("<script>// localStorage\nlet a = 1</script>"), []],
    ["a base element", doc("", '<base href="/x/">'), ["base-element"]],
    ["an external script", doc('<script src="https://cdn.example/x.js"></script>'), ["external-resource"]],
    ["an external font", doc("", "<style>@font-face{src:url(//fonts.example/a.woff)}</style>"), ["external-resource"]],
    ["a meta refresh", doc("", '<meta http-equiv="Refresh" content="0; url=https://x">'), ["meta-refresh"]],
  ])("%s", (_what, html, expected) => expect(codes(html)).toEqual(expected));

  it("keeps warnings from blocking and quotes evidence", () => {
    const result = checkHtml(doc('<img src="https://x.example/a.png">'));
    expect(result.ok).toBe(true);
    expect(result.findings[0]).toMatchObject({ severity: "warning" });
    expect(result.findings[0].evidence).toContain('src="https://x.example');
    expect(result.findings[0].evidence!.length).toBeLessThanOrEqual(64);
    expect(checkHtml(doc("<script>window.top.location = 'x'</script>")).ok).toBe(false);
  });

  it("refuses an oversized text with only the size finding", () => {
    const result = checkHtml(`<div>${"字".repeat(200_000)}</div>`);
    expect(result.byteLength).toBe(600_011);
    expect(result.findings).toEqual([
      expect.objectContaining({ code: "size-limit", message: expect.stringContaining("页面 586 KiB，超过 512 KiB 上限。") }),
    ]);
    expect(kib(50 * 1024 + 512)).toBe("50.5 KiB");
  });

  it("names the units it found", () => {
    const [finding] = checkHtml(doc("", "<style>.a{height:10vh;max-height:20svh} .b{height:5vh}</style>")).findings;
    expect(finding.message).toContain("（vh、svh）");
  });
});

describe("frame height", () => {
  it("grows and shrinks in steps", () => {
    let step = nextHeightStep(null, 320);
    expect(step).toBe(320);
    step = nextHeightStep(step, 330);
    expect(step).toBe(360);
    step = nextHeightStep(step, 280);
    expect(step).toBe(360);
    step = nextHeightStep(step, 250);
    expect(step).toBe(280);
  });

  it.each([
    [null, 10, 80],
    [null, Number.NaN, 80],
    [null, "500", 80],
    [null, 5000, 2000],
    [null, 1999.6, 2000],
    [null, 801, 860],
    [2000, 1400, 1440],
  ])("from %s, a report of %s gives %i", (current, reported, step) => expect(nextHeightStep(current, reported)).toBe(step));
});

describe("external links from the frame", () => {
  const page = "http://tessoric.localhost";
  const service = "http://127.0.0.1:4100";
  it.each([
    ["https://example.com/a#x", true],
    ["http://example.com:8080/", true],
    ["https://example.com/#token=abc", false],
    ["https://example.com/#a=1&Token=abc", false],
    ["https://example.com/#view?token=abc", false],
    ["https://example.com/#a%26token%3Dabc", false],
    ["https://example.com/?token=abc", true],
    ["http://127.0.0.1:4100/sandbox/html/x", false],
    ["http://tessoric.localhost/x", false],
    ["https://user:pw@example.com/", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["https://example.com/\u0007", false],
    ["not a url", false],
  ])("%s may be offered: %s", (href, offered) => expect(externalLink(href, page, service) !== null).toBe(offered));
});
