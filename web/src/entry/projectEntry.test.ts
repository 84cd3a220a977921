import { describe, expect, it } from "vitest";
import { folderName } from "../api/endpoints/projects";
import type { ProjectSummary } from "../workbench/projects";
import { arrangeProjects, cardColour, fnv1a, monogram, newFolderNameCheck, relocationMatches } from "./projectEntry";

describe("project entry", () => {
  it.each([
    ["deep-learning notes", "DL"],
    ["中文项目", "中"],
    ["  ##图像", "图"],
    ["myProject", "MP"],
    ["alpha", "AL"],
    ["v2", "V2"],
    ["", "P"],
    ["***", "P"],
    ["にほん", "に"],
    ["foo (bar)", "FB"],
  ])("monogram of %j is %s", (name, letters) => {
    expect(monogram(name)).toBe(letters);
  });

  it("chooses one of eight colours by FNV-1a of the id, else the folder, else tessoric", () => {
    expect(fnv1a("")).toBe(0x811c9dc5);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(cardColour(" p1 ", "/x")).toBe(fnv1a("p1") % 8);
    expect(cardColour("", "/x")).toBe(fnv1a("/x") % 8);
    expect(cardColour("", "")).toBe(fnv1a("tessoric") % 8);
  });

  it.each([
    ["a/b", false],
    ["..", false],
    [".", false],
    ["a\\b", false],
    ["新目录", true],
  ])("a new folder named %j is accepted: %s", (name, ok) => {
    expect(newFolderNameCheck(name).ok).toBe(ok);
  });

  it("names a typed path that ends with a separator by its last folder", () => {
    expect(folderName("/home/u/research/alpha/")).toBe("alpha");
    expect(folderName("C:\\data\\beta\\\\")).toBe("beta");
  });

  it("orders pinned first and the rest by recent use, never-opened last, and searches name and path", () => {
    const p = (id: string, name = id): ProjectSummary => ({
      project_id: id,
      name,
      workspace: `/w/${id}`,
      status: "closed",
      open: false,
      is_scratch: false,
      default_conversation_id: null,
      conversations: [],
    });
    const arranged = arrangeProjects([p("a"), p("b"), p("c"), p("d")], ["c"], ["d", "a"], "");
    expect(arranged.pinned.map((x) => x.project_id)).toEqual(["c"]);
    expect(arranged.rest.map((x) => x.project_id)).toEqual(["d", "a", "b"]);
    expect(arrangeProjects([p("a", "星图"), p("b")], [], [], "/w/b").rest.map((x) => x.project_id)).toEqual(["b"]);
  });

  it("treats a relocation reply with another token as a mismatch", () => {
    const reply = { command_id: "c1", token: "t2", project: { project_id: "p" } };
    expect(relocationMatches(reply, "p", "c1", "t1")).toBe(false);
    expect(relocationMatches({ ...reply, token: "t1" }, "p", "c1", "t1")).toBe(true);
  });
});
