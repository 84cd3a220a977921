import { describe, expect, it } from "vitest";
import { shieldMarkup } from "./markupAttributes";

describe("shielding markup before it is parsed", () => {
  it.each([
    ["a style attribute", '<i style="color:red">x</i>', '<i data-tessoric-style="color:red">x</i>'],
    ["an unquoted event attribute", "<b onmouseover=alert(1)>x</b>", "<b data-dropped=alert(1)>x</b>"],
    ["a value holding a tag end", '<a title="a>b" onclick="go()">x</a>', '<a title="a>b" data-dropped="go()">x</a>'],
    ["an attribute right after a quoted value", '<a href="#"onclick=go>x</a>', '<a href="#"data-dropped=go>x</a>'],
    ["upper case names", "<DIV STYLE='a:b' OnClick=x>", "<DIV data-tessoric-style='a:b' data-dropped=x>"],
    ["self-closing SVG", '<rect style="fill:red"/><path d="M0"/>', '<rect data-tessoric-style="fill:red"/><path d="M0"/>'],
  ])("renames %s", (_what, input, output) => {
    expect(shieldMarkup(input)).toBe(output);
  });

  it.each([
    ["text that looks like an attribute", "a style=x and onclick=y", "a style=x and onclick=y"],
    ["a comment", "<!-- <b onclick=x> --><i>y</i>", "<!-- <b onclick=x> --><i>y</i>"],
    ["attributes that only start like one", '<g opacity="1" styles="2">', '<g opacity="1" styles="2">'],
    ["a lone less-than sign", "1 < 2 <b onclick=x>", "1 < 2 <b data-dropped=x>"],
  ])("leaves %s", (_what, input, output) => {
    expect(shieldMarkup(input)).toBe(output);
  });
});
