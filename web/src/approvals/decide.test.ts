import { describe, expect, it } from "vitest";
import { ActionIds } from "../api/commandId";
import { ApiError } from "../api/errors";
import type { Approval, ProjectRecord } from "../conversation/types";
import { REASON_DRAFT_CHANGED, decideApproval } from "./decide";

type Json = Record<string, unknown>;

const approval: Approval = {
  id: "ap-1",
  kind: "shell",
  summary: "运行脚本",
  allow_available: true,
  deny_available: true,
  execution_preview: { available: true, expected_configuration: { revision: "1" } },
};
const record = (a: Approval | null): ProjectRecord => ({ project_id: "p", version: "2", pending_approvals: a ? [a] : [] });

function service(answers: Array<Json | ApiError>, fresh: ProjectRecord) {
  const sent: Json[] = [];
  const env = {
    decide: async (_id: string, body: Json) => {
      sent.push(body);
      const next = answers.shift() ?? {};
      if (next instanceof ApiError) throw next;
      return next;
    },
    reload: async () => fresh,
  };
  return { env, sent };
}

const changed = new ApiError("configuration_changed", "执行配置已变化，请核对后再批准。", 409);

describe("deciding an approval", () => {
  it("repeats an allow with the fresh configuration when the content is unchanged", async () => {
    const moved = { ...approval, execution_preview: { available: true, expected_configuration: { revision: "2" } } };
    const { env, sent } = service([changed, {}], record(moved));
    await decideApproval(env, approval, { decision: "allow" }, new ActionIds());
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatchObject({ decision: "allow", expected_configuration: { revision: "1" } });
    expect(sent[1]).toMatchObject({ decision: "allow", expected_configuration: { revision: "2" } });
    expect(sent[1].command_id).not.toBe(sent[0].command_id);
  });

  it.each<[string, ProjectRecord]>([
    ["its summary changed", record({ ...approval, summary: "运行别的脚本" })],
    ["it is gone", record(null)],
  ])("shows the first error when %s", async (_name, fresh) => {
    const { env, sent } = service([changed], fresh);
    await expect(decideApproval(env, approval, { decision: "allow" }, new ActionIds())).rejects.toBe(changed);
    expect(sent).toHaveLength(1);
  });

  it("a retry after an uncertain repeat resends the repeat as it was", async () => {
    const moved = { ...approval, execution_preview: { available: true, expected_configuration: { revision: "2" } } };
    const { env, sent } = service([changed, new ApiError("network_error", "断开", 0), {}], record(moved));
    const ids = new ActionIds();
    await expect(decideApproval(env, approval, { decision: "allow" }, ids)).rejects.toMatchObject({ uncertain: true });
    await decideApproval(env, approval, { decision: "allow" }, ids);
    expect(sent).toHaveLength(3);
    expect(sent[2]).toEqual(sent[1]);
  });

  it.each([
    ["a reason of 2001 characters", "理".repeat(2001)],
    ["a reason with a line feed", "第一行\n第二行"],
  ])("does not send a deny with %s", async (_name, reason) => {
    const { env, sent } = service([], record(approval));
    await expect(decideApproval(env, approval, { decision: "deny", reason }, new ActionIds())).rejects.toMatchObject({ status: 400 });
    expect(sent).toHaveLength(0);
  });

  it("refuses a deny whose reason draft changed while it was saved", async () => {
    const { env, sent } = service([], record(approval));
    await expect(
      decideApproval({ ...env, flushReason: async () => "别的理由" }, approval, { decision: "deny", reason: "不需要" }, new ActionIds()),
    ).rejects.toMatchObject({ code: "approval_reason_draft_changed", message: REASON_DRAFT_CHANGED, status: 409 });
    expect(sent).toHaveLength(0);
  });

  it("repeats a deny with the saved deny command when the service kept its reason", async () => {
    const saved = { ...approval, deny_reason: "不需要", deny_reason_command: "command-saved" };
    const { env, sent } = service([new ApiError("version_conflict", "冲突", 409), {}], record(saved));
    await decideApproval(env, approval, { decision: "deny", reason: "不需要" }, new ActionIds());
    expect(sent[1]).toEqual({ command_id: "command-saved", decision: "deny", reason: "不需要" });
  });
});
