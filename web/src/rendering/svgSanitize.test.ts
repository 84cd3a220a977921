// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { SVG_PARSE_FAILED, filterDeclarations, filterStyleSheet, sanitiseSvg, valueIsSafe } from "./svgSanitize";

const svg = (inner: string, attrs = 'viewBox="0 0 40 20"') => `<svg xmlns="http://www.w3.org/2000/svg" ${attrs}>${inner}</svg>`;

describe("SVG sanitising", () => {
  it.each([
    ["a script element", '<script>alert(1)</script><rect width="1"/>', /<script/],
    ["an event attribute", '<rect width="1" onclick="alert(1)"/>', /onclick/],
    ["an external href", '<use href="https://evil.example/x.svg#a"/>', /evil/],
    ["an external xlink:href", '<use xlink:href="//evil.example/x#a" xmlns:xlink="http://www.w3.org/1999/xlink"/>', /evil/],
    ["a foreign object", "<foreignObject><div>x</div></foreignObject>", /foreignObject|<div/i],
    ["an image", '<image href="https://evil.example/a.png"/>', /<image/],
    ["a data attribute", '<rect data-x="1" width="2"/>', /data-x/],
    ["a CSS import", "<style>@import url(https://evil.example/a.css); rect { fill: red }</style>", /@import|evil/],
    ["an external url() in a style attribute", '<rect style="fill: url(https://evil.example/#a); stroke: blue"/>', /evil/],
    ["an external url() in an attribute", '<rect fill="url(http://evil.example/#g)"/>', /evil/],
  ])("removes %s", (_what, inner, forbidden) => {
    const out = sanitiseSvg(svg(inner)).text;
    expect(out).not.toMatch(forbidden);
    expect(out).toMatch(/^<svg/);
  });

  it("keeps shapes, local references and allowed styles", () => {
    const out = sanitiseSvg(
      svg(
        '<defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient></defs>' +
          '<style>.a { fill: url(#g); cursor: pointer } .b { behavior: x }</style>' +
          '<rect class="a" width="10" height="5" fill="url(#g)" style="stroke: blue; position: fixed"/>' +
          '<use href="#g"/><text x="1" y="2">文字 &amp; 符号</text>',
      ),
    ).text;
    expect(out).toContain("<linearGradient");
    expect(out).toContain('fill="url(#g)"');
    expect(out).toContain('style="stroke: blue"');
    expect(out).toContain('href="#g"');
    expect(out).toContain(".a { fill: url(#g) }");
    expect(out).not.toContain(".b");
    expect(out).toContain("文字 &amp; 符号");
  });

  it("sizes the image from its view box", () => {
    const result = sanitiseSvg(svg("<rect/>", 'viewBox="0 0 300 150" width="100%"'));
    expect([result.width, result.height]).toEqual([300, 150]);
    expect(result.text).toMatch(/width="300"/);
    expect(sanitiseSvg(svg("<rect/>", 'viewBox="0 0 0 10"')).width).toBeNull();
  });

  it.each([["not svg at all"], ["<div>html</div>"], ["<svg><rect/></svg><svg></svg>"]])("refuses %j", (source) => {
    expect(() => sanitiseSvg(source)).toThrow(SVG_PARSE_FAILED);
  });
});

describe("style values", () => {
  it.each([
    ["red", true],
    ["url(#grad)", true],
    ["url( '#grad' )", true],
    ["url(a.png)", false],
    ["url(#a) url(b.png)", false],
    ["expression(alert(1))", false],
    ["image-set('a.png' 1x)", false],
    ["var (--x)", false],
    ["a\\62 c", false],
    ["x@y", false],
    ["//evil", false],
    ["javascript:alert(1)", false],
    ["data:image/png", false],
    ["Segoe UI, system-ui", true],
  ])("%s is safe: %s", (value, safe) => expect(valueIsSafe(value)).toBe(safe));

  it("keeps only allowed declarations and rules", () => {
    expect(filterDeclarations("fill: red; position: absolute; STROKE: url(x.svg); opacity: .5")).toBe("fill: red; opacity: .5");
    expect(filterStyleSheet("@import 'a.css'; @font-face { src: url(a.woff) } @media (min-width: 1px) { .x { fill: red } } .y { top: 0 }")).toBe(
      "@media (min-width: 1px) { .x { fill: red } }",
    );
    expect(filterStyleSheet(".x { fill: red } .y { fill: \\72 ed }")).toBe("");
  });
});
