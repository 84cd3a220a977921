import { describe, expect, it } from "vitest";
import { attachmentName } from "./attachmentName";

describe("attachment names", () => {
  const at = new Date(2024, 0, 2, 9, 5, 7);
  it.each([
    ["image.png", 0, 1, "粘贴-090507.png"],
    ["image.jpeg", 1, 3, "粘贴-090507-2.jpeg"],
    ["IMAGE.WEBP", 0, 1, "粘贴-090507.WEBP"],
    ["", 0, 1, "附件-090507"],
    ["image.bmp", 0, 1, "image.bmp"],
    ["report.pdf", 0, 2, "report.pdf"],
  ])("%s (%i of %i)", (name, index, count, expected) => {
    expect(attachmentName(name, index, count, at)).toBe(expected);
  });
});
