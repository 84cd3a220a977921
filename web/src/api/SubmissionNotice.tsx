// The failure notice of a form's submission controller: what went wrong, and the one
// way forward (repeat the same request, or reload and review after a conflict).

import { useState } from "react";
import { storeToken } from "../connection/connectionStore";
import { Button } from "../ui/Button";
import { SecretInput } from "../ui/SecretInput";
import type { SubmissionController, SubmissionState } from "./submission";

export interface SubmissionNoticeProps {
  controller: SubmissionController;
  state: SubmissionState;
  /** The workbench has lost the service; repeating the request waits until it is back. */
  disconnected?: boolean;
  /** Browser mode offers to enter the key again after a 401. */
  browserMode?: boolean;
  /** Reloads the form's state for review after a conflict; absent when the form cannot. */
  onReview?: () => Promise<void>;
  /** What a retry repeats, for a request that carries no command id of its own. */
  retryNote?: string;
}

export function SubmissionNotice({ controller, state, disconnected = false, browserMode = false, onReview, retryNote }: SubmissionNoticeProps) {
  const [reviewing, setReviewing] = useState(false);
  const [reviewFailed, setReviewFailed] = useState(false);
  const error = state.error;
  if (!error) return null;

  const review = async () => {
    if (!onReview) return;
    setReviewing(true);
    setReviewFailed(false);
    try {
      await onReview();
      controller.clear();
    } catch {
      setReviewFailed(true);
    } finally {
      setReviewing(false);
    }
  };

  return (
    <div role="alert" className="rounded-card border border-warning bg-warning-soft p-3 text-[13px] text-fg">
      <p className="font-medium">{state.uncertain ? "尚未确认请求结果" : "操作未完成"}</p>
      <p className="mt-1">{error.message}</p>
      {state.uncertain && (
        <>
          <p className="mt-1">{retryNote ?? "输入已保留。恢复连接后重试原请求，不会生成新的命令编号。"}</p>
          <Button size="sm" variant="primary" className="mt-2" disabled={disconnected || state.busy} onClick={() => void controller.retry()}>
            重试原请求
          </Button>
        </>
      )}
      {state.conflict && onReview && (
        <>
          <p className="mt-1">保留了你的输入，请重新载入当前状态并核对后再提交。</p>
          <Button size="sm" className="mt-2" disabled={reviewing} onClick={() => void review()}>
            {reviewing ? "正在载入…" : "载入最新状态并重新核对"}
          </Button>
          {reviewFailed && <p className="mt-1">未能读取最新状态，请恢复连接后再次核对。</p>}
        </>
      )}
      {browserMode && error.status === 401 && <KeyReentry />}
    </div>
  );
}

/** In browser mode, after a 401: the key entered again goes to the connection store, and the form stays. */
export function KeyReentry() {
  const [key, setKey] = useState("");
  return (
    <form
      className="mt-2"
      onSubmit={(event) => {
        event.preventDefault();
        const trimmed = key.trim();
        if (!trimmed) return;
        storeToken(trimmed);
        setKey("");
      }}
    >
      <p>重新连接后可重试原请求</p>
      <label className="mt-1 flex items-center gap-2">
        启动密钥
        <SecretInput value={key} onValueChange={setKey} className="h-auto w-auto rounded border px-2 py-1" />
      </label>
      <Button type="submit" size="sm" className="mt-2" disabled={key.trim() === ""}>
        更新连接密钥
      </Button>
    </form>
  );
}
