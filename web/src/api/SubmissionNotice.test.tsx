// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./errors";
import { SubmissionNotice } from "./SubmissionNotice";
import { SubmissionController } from "./submission";

afterEach(cleanup);

async function failedWith(error: ApiError) {
  const controller = new SubmissionController();
  await controller.execute(() => Promise.reject(error));
  return controller;
}

describe("submission notice", () => {
  it("offers to repeat the original request after an uncertain failure", async () => {
    const controller = await failedWith(new ApiError("network_error", "无法连接本地服务。请检查启动终端是否仍在运行。", 0));
    const retry = vi.spyOn(controller, "retry");
    const { rerender } = render(<SubmissionNotice controller={controller} state={controller.snapshot()} disconnected />);
    expect(screen.getByText("尚未确认请求结果")).toBeTruthy();
    expect(screen.getByText("输入已保留。恢复连接后重试原请求，不会生成新的命令编号。")).toBeTruthy();
    // Colours come from the theme, so the notice follows the dark scheme.
    expect(screen.getByRole("alert").outerHTML).not.toMatch(/amber-|text-white/);
    const button = screen.getByRole("button", { name: "重试原请求" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    rerender(<SubmissionNotice controller={controller} state={controller.snapshot()} />);
    fireEvent.click(button);
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it("offers a review after a conflict and reports a failed reload", async () => {
    const controller = await failedWith(new ApiError("version_conflict", "版本已变化。", 409));
    render(
      <SubmissionNotice controller={controller} state={controller.snapshot()} onReview={() => Promise.reject(new Error("offline"))} />,
    );
    expect(screen.getByText("操作未完成")).toBeTruthy();
    expect(screen.queryByText("重试原请求")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "载入最新状态并重新核对" }));
    });
    expect(screen.getByText("未能读取最新状态，请恢复连接后再次核对。")).toBeTruthy();
  });
});
