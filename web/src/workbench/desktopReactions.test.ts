import { describe, expect, it } from "vitest";
import { folderReaction, noticeReaction } from "./desktopReactions";

const free = { connected: true, locked: false, openProjectId: "p1" };
const notice = { projectId: "p1", conversationId: "c2", category: "failures", taskId: "t1" };

describe("clicked notices", () => {
  it.each([
    ["opens a notice of the open project with its task", notice, free, { kind: "open", target: notice }],
    ["ignores a notice of another project", { ...notice, projectId: "p2" }, free, { kind: "ignore" }],
    ["opens any project's notice while none is open", { ...notice, projectId: "p2" }, { ...free, openProjectId: null }, { kind: "open", target: { ...notice, projectId: "p2" } }],
    ["holds it while the workbench is locked", notice, { ...free, locked: true }, { kind: "hold", target: notice }],
    ["holds it while disconnected", notice, { ...free, connected: false }, { kind: "hold", target: notice }],
    ["ignores an unknown category", { ...notice, category: "news" }, free, { kind: "ignore" }],
    ["ignores a blank conversation", { ...notice, conversationId: " " }, free, { kind: "ignore" }],
    ["ignores a detail that is not an object", "p1", free, { kind: "ignore" }],
  ])("%s", (_name, detail, state, expected) => {
    expect(noticeReaction(detail, state)).toEqual(expected);
  });

  it("drops a blank task id", () => {
    expect(noticeReaction({ ...notice, taskId: "" }, free)).toEqual({ kind: "open", target: { projectId: "p1", conversationId: "c2", category: "failures" } });
  });
});

describe("dropped folders", () => {
  const projects = [
    { project_id: "p1", name: "星图分析", workspace: "/home/me/atlas" },
    { project_id: "p2", name: "荧光成像", workspace: "C:\\Research\\Lumen\\" },
  ];
  it.each([
    ["the open project's folder says so", "/home/me/atlas/", free, { kind: "toast", message: "已在当前项目「星图分析」中", tone: "info" }],
    ["a registered folder opens its project, compared case-blind on a drive", "c:/research/lumen", free, { kind: "open", projectId: "p2" }],
    ["a new folder is registered", "  /home/me/new  ", free, { kind: "register", path: "/home/me/new" }],
    ["a folder differing only in case off a drive is new", "/home/me/Atlas", free, { kind: "register", path: "/home/me/Atlas" }],
    ["disconnected refuses", "/home/me/atlas", { ...free, connected: false }, { kind: "toast", message: "本地服务未连接，暂时无法切换或登记项目目录。", tone: "error" }],
    ["a running operation defers", "/home/me/new", { ...free, locked: true }, { kind: "toast", message: "当前有未完成的操作，完成后再拖入项目目录。", tone: "info" }],
    ["a blank path is ignored", "   ", free, { kind: "ignore" }],
  ])("%s", (_name, path, state, expected) => {
    expect(folderReaction(path, state, projects)).toEqual(expected);
  });
});
