// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { workbenchDrawn } from "./readiness";

describe("drawn workbench", () => {
  it.each([
    ['<div id="root"><main><button>x</button></main></div>', true],
    ['<div id="root"><main></main></div><button>outside</button>', false],
    ['<div id="root"><button>card only</button></div>', false],
    ["<main></main><button>no root</button>", true],
  ])("%s is drawn: %s", (html, expected) => {
    document.body.innerHTML = html;
    expect(workbenchDrawn(document)).toBe(expected);
  });
});
