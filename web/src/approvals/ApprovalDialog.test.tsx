// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Approval, ProjectRecord } from "../conversation/types";
import { ApprovalDialog } from "./ApprovalDialog";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const approval: Approval = {
  id: "ap-rm",
  kind: "shell",
  summary: "rm -rf build",
  high_risk: true,
  allow_available: true,
  deny_available: true,
  live: true,
};

describe("approval dialog", () => {
  it.each([
    ["denies with the reason", "不要删除", [{ decision: "deny", reason: "不要删除" }]],
    ["does nothing with a reason that cannot be sent", "不要\n删除", []],
  ])("Ctrl+Enter in the deny reason %s, never approves", (_name, reason, decisions) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const onDecide = vi.fn();
    const record = { project_id: "p", version: "1", pending_approvals: [approval] } as ProjectRecord;
    render(
      <ApprovalDialog approval={approval} record={record} busy={false} failure={null} reason={reason} setReason={() => {}} onDecide={onDecide} onClose={() => {}} />,
    );
    act(() => vi.advanceTimersByTime(400));
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter", ctrlKey: true });
    expect(onDecide.mock.calls.map(([, choice]) => choice)).toEqual(decisions);
  });
});
