import { describe, expect, it } from "vitest";
import { ApiClient } from "./client";
import { scopeLoginTerminal, scopePath } from "./scoping";
import { recordingTransport } from "./testTransport";

describe("conversation scoping", () => {
  it.each([
    ["/projects/P/messages", "/projects/P/conversations/C/messages"],
    ["/projects/P", "/projects/P/conversations/C"],
    ["/projects/P?x=1", "/projects/P/conversations/C?x=1"],
    ["/projects/P/task-records?limit=50", "/projects/P/conversations/C/task-records?limit=50"],
    ["/projects/P/files/entries", "/projects/P/files/entries"],
    ["/projects/P/git", "/projects/P/git"],
    ["/projects/P/git-diff?path=a", "/projects/P/git-diff?path=a"],
    ["/projects/P/gitignore", "/projects/P/conversations/C/gitignore"],
    ["/projects/P/searching", "/projects/P/conversations/C/searching"],
    ["/projects/P/conversations/D/open", "/projects/P/conversations/D/open"],
    ["/projects/P/team-overview", "/projects/P/team-overview"],
    ["/projects/P/team", "/projects/P/conversations/C/team"],
    ["/service", "/service"],
    ["/agent-config/resources", "/agent-config/resources"],
  ])("%s", (path, scoped) => {
    expect(scopePath(path, "P", "C")).toBe(scoped);
  });

  it.each([
    ["/projects/Q/messages", "P", "conversation_scope_mismatch", "此操作不属于当前对话的项目。"],
    ["/projects/PP/messages", "P", "conversation_scope_mismatch", "此操作不属于当前对话的项目。"],
    ["/projects/P/messages", undefined, "conversation_scope_missing", "对话缺少所属项目。"],
  ])("refuses %s (project %s)", (path, project, code, message) => {
    expect(() => scopePath(path, project, "C")).toThrow(expect.objectContaining({ code, message, status: 400 }));
  });

  it("sends nothing for another project and keeps upload unscoped", async () => {
    const stub = recordingTransport();
    const client = new ApiClient("t", stub.transport, "P", "C", "http://127.0.0.1:1");
    await expect(client.messages("Q")).rejects.toMatchObject({ code: "conversation_scope_mismatch" });
    expect(stub.requests).toHaveLength(0);
    await client.messages("P");
    await client.uploadAttachment("P", new Uint8Array([1]), "a b.png");
    expect(stub.requests.map((r) => r.url.replace("http://127.0.0.1:1/api/v1", ""))).toEqual([
      "/projects/P/conversations/C/messages?limit=50",
      "/projects/P/attachments?name=a%20b.png",
    ]);
  });

  it("narrows a conversation client only to its own project", () => {
    const conversation = new ApiClient("t").forConversation("P", "C");
    expect(conversation.forProject("P").conversationId).toBe("C");
    expect(() => conversation.forProject("Q")).toThrow(expect.objectContaining({ code: "conversation_scope_mismatch", status: 400 }));
  });

  it("fills and checks the login-terminal scope", () => {
    expect(scopeLoginTerminal({ instance_id: "i" } as Record<string, string>, "P", "C")).toEqual({
      instance_id: "i",
      project_id: "P",
      conversation_id: "C",
    });
    expect(() => scopeLoginTerminal({ conversation_id: "D" }, "P", "C")).toThrow(
      expect.objectContaining({ code: "conversation_scope_mismatch", message: "此操作不属于当前对话。" }),
    );
    expect(scopeLoginTerminal({ project_id: "Z" }, undefined, undefined)).toEqual({ project_id: "Z" });
  });
});
