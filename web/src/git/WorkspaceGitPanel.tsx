// The changes panel of the work area: the workspace's Git state with stage,
// commit and push behind their confirmations, the history, and the
// snapshots timeline (its own chunk). One Git command runs at a time.

import { GitBranch, RefreshCw } from "lucide-react";
import { Suspense, lazy, useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api/errors";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { useSubmission } from "../api/useSubmission";
import { Badge, Button, Callout, Dialog, ErrorState, IconButton, LoadingState, TabPanel, Tabs, Textarea } from "../ui";
import type { WorkPanelProps } from "../workarea/registry";
import { useTrackWork, useWorkbench } from "../workbench/context";
import {
  branchLabel,
  canCommit,
  canPush,
  commitBaseline,
  gitFailure,
  groupFiles,
  pushHint,
  shortCommit,
  stagePaths,
  type GitAction,
  type GitStatusRecord,
} from "../workspace/gitRules";
import { GitChanges } from "./GitChanges";
import { GitHistory } from "./GitHistory";
import { aheadBehind, commitResult, gitViews, HISTORY_PAGE, landedCommit, openWorkspaceFile, pushResult, readCommits, type GitView } from "./gitPanel";
import { Disconnected } from "./Disconnected";
import { useConnectionFailure, useProjectGuard } from "./useProjectGuard";

const TimeTravelPanel = lazy(() => import("./TimeTravelPanel"));

type Confirming = "commit" | "push" | null;

export default function WorkspaceGitPanel(props: WorkPanelProps) {
  const { projectId, visible, quote, openLayout } = props;
  const { client, connected, toast } = useWorkbench();
  const { guard, current } = useProjectGuard(projectId);
  const report = useConnectionFailure();
  const [status, setStatus] = useState<GitStatusRecord | null>(null);
  const [readFailed, setReadFailed] = useState(false);
  const [view, setView] = useState<GitView | null>(null);
  const [message, setMessage] = useState("");
  const [confirming, setConfirming] = useState<Confirming>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const { controller, state: submission } = useSubmission(report);
  useTrackWork("Git 操作确认", "dialog", confirming !== null);
  useTrackWork("提交说明", "draft", message.trim() !== "");

  const readStatus = useCallback(() => {
    const token = guard();
    setReadFailed(false);
    client.gitStatus(token.projectId).then(
      (reply) => {
        if (current(token)) setStatus(reply as unknown as GitStatusRecord);
      },
      (error: unknown) => {
        report(error);
        if (current(token)) setReadFailed(true);
      },
    );
  }, [client, guard, current, report]);

  // Another project starts afresh; its predecessor's late replies are dropped by the guard.
  useEffect(() => {
    setStatus(null);
    setView(null);
    setNotice(null);
    setConfirming(null);
    controller.clear();
    readStatus();
  }, [projectId, controller, readStatus]);

  // Coming back (the panel shown again, the connection restored) reads the state again.
  const wasReady = useRef(false);
  const loaded = status !== null;
  useEffect(() => {
    const ready = visible && connected;
    if (ready && !wasReady.current && loaded) readStatus();
    wasReady.current = ready;
  }, [visible, connected, loaded, readStatus]);

  const isRepo = status?.is_git_repo ?? true;
  const views = gitViews(isRepo);
  const shownView = view && views.some((v) => v.value === view) ? view : views[0].value;

  /** Runs one Git command; a refusal is worded for its code and may close the confirmation. */
  const run = <T,>(action: GitAction, send: (projectId: string) => Promise<T>, done: (result: T) => void) => {
    const token = guard();
    setNotice(null);
    controller.clear();
    void controller.execute(
      async () => {
        try {
          return await send(token.projectId);
        } catch (thrown) {
          if (thrown instanceof ApiError && !thrown.uncertain && thrown.status !== 401 && current(token)) {
            const failure = gitFailure(action, thrown.status, thrown.code);
            if (failure.closesConfirmation) {
              setConfirming(null);
              readStatus();
            }
            throw new ApiError(thrown.code, failure.text, thrown.status);
          }
          throw thrown;
        }
      },
      (result) => {
        if (current(token)) done(result);
      },
    );
  };

  const stage = (action: "stage" | "unstage", paths: string[]) => {
    const clean = stagePaths(paths);
    if (clean.length === 0) return;
    run("stage", (id) => client.projectGitStage(id, action, clean), () => readStatus());
  };

  const commit = () => {
    const text = message.trim();
    const expected = status?.head ?? null;
    let sent = false;
    // The status read to find a commit already made; it is the state after it.
    let learned: GitStatusRecord | null = null;
    const landed = async (id: string) => {
      const now = (await client.gitStatus(id)) as unknown as GitStatusRecord;
      if (!now.head || now.head === expected) return null;
      const made = landedCommit(now.head, expected, readCommits(await client.gitLog(id, HISTORY_PAGE)), text);
      if (made) learned = now;
      return made;
    };
    const send = async (id: string) => {
      // A retry first learns whether the first attempt was carried out.
      const made = sent ? await landed(id) : null;
      if (made) return made;
      sent = true;
      try {
        return await client.projectGitCommit(id, text, expected);
      } catch (thrown) {
        // A commit carries no command id: when the browser itself resends it after a
        // dropped connection, the resend meets the head the first attempt moved.
        if (thrown instanceof ApiError && thrown.status === 409) {
          const found = await landed(id).catch(() => null);
          if (found) return found;
        }
        throw thrown;
      }
    };
    run("commit", send, (reply) => {
      const result = commitResult(reply);
      setConfirming(null);
      setMessage("");
      setNotice(result.notice);
      toast.show({ message: result.toast, tone: "success", durationMs: 2500 });
      if (learned) setStatus(learned);
      else {
        setStatus((s) => (s ? { ...s, head: result.head ?? s.head } : s));
        readStatus();
      }
    });
  };

  const push = () => {
    const expected = status?.head ?? null;
    run("push", (id) => client.projectGitPush(id, expected), (reply) => {
      const result = status ? pushResult(reply, status) : null;
      setConfirming(null);
      if (result) setNotice(result.notice);
      readStatus();
    });
  };

  const busy = submission.busy || submission.uncertain;
  const errorLine = submission.uncertain ? (
    <SubmissionNotice controller={controller} state={submission} disconnected={!connected} />
  ) : submission.error ? (
    <Callout tone="danger">{submission.error.message}</Callout>
  ) : null;

  if (status === null) {
    return (
      <div className="flex min-h-0 flex-1 flex-col">
        {!connected ? <Disconnected /> : null}
        {readFailed ? <ErrorState message="工作区状态没有载入，请重试。" onRetry={readStatus} /> : <LoadingState />}
      </div>
    );
  }

  const staged = groupFiles(status.files ?? []).staged.length || (status.files?.length ? 0 : status.staged_count ?? 0);
  const headLabel = status.is_git_repo ? branchLabel(status) : "非 Git 工作区";

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-2 border-b border-line px-3 py-2">
        <span aria-hidden="true" className="text-fg-subtle [&_svg]:size-4">
          <GitBranch />
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate text-[13px] font-semibold text-fg">{headLabel}</p>
          {status.is_git_repo ? <p className="truncate text-[11px] text-fg-muted">{aheadBehind(status)}</p> : null}
        </div>
        {status.truncated ? <Badge tone="warning">清单已截断</Badge> : null}
        <IconButton label="刷新" onClick={readStatus}>
          <RefreshCw />
        </IconButton>
      </header>
      {!connected ? <Disconnected /> : null}
      {readFailed ? (
        <Callout tone="danger" className="m-3" actions={<Button size="sm" onClick={readStatus}>重试</Button>}>
          工作区状态没有载入，请重试。
        </Callout>
      ) : null}
      <Tabs value={shownView} onValueChange={(v) => setView(v as GitView)} items={views} label="变更与快照" className="min-h-0 flex-1">
        <TabPanel value="changes" className="overflow-auto px-3 py-3">
          <div className="flex flex-col gap-4">
            <GitChanges key={projectId} client={client} projectId={projectId} status={status} busy={busy} onStage={stage} quote={quote} onOpen={(path) => openWorkspaceFile(projectId, path, openLayout)} />
            {status.is_git_repo ? (
              <section aria-label="提交与推送" className="flex flex-col gap-2 border-t border-line pt-3">
                <Textarea aria-label="提交说明" placeholder="提交说明" value={message} onChange={(e) => setMessage(e.target.value)} className="min-h-16" />
                <div className="flex flex-wrap items-center gap-2">
                  <Button variant="primary" size="sm" disabled={busy || !canCommit(message, staged)} onClick={() => setConfirming("commit")}>
                    提交…
                  </Button>
                  <Button size="sm" disabled={busy || !canPush(status)} onClick={() => setConfirming("push")}>
                    推送…
                  </Button>
                  <span className="min-w-0 truncate text-[11.5px] text-fg-muted">{pushHint(status)}</span>
                </div>
                {notice ? (
                  <p role="status" className="text-[12px] text-success">
                    {notice}
                  </p>
                ) : null}
                {confirming === null ? errorLine : null}
              </section>
            ) : null}
          </div>
        </TabPanel>
        {status.is_git_repo ? (
          <TabPanel value="history" className="overflow-auto px-3 py-3">
            <GitHistory client={client} projectId={projectId} head={status.head ?? null} quote={quote} />
          </TabPanel>
        ) : null}
        <TabPanel value="snapshots" className="flex min-h-0 flex-col">
          <Suspense fallback={<LoadingState />}>
            <TimeTravelPanel {...props} />
          </Suspense>
        </TabPanel>
      </Tabs>
      <Dialog
        open={confirming === "commit"}
        onClose={() => setConfirming(null)}
        dismissable={!submission.busy}
        role="alertdialog"
        title="确认提交"
        description={`将在 ${headLabel} 上提交 ${staged} 个已暂存的文件${commitBaseline(status.head)}。`}
        footer={
          <>
            <Button variant="secondary" disabled={submission.busy} onClick={() => setConfirming(null)}>
              取消
            </Button>
            <Button variant="primary" busy={submission.busy} disabled={submission.uncertain} onClick={commit}>
              确认提交
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <p className="whitespace-pre-wrap rounded-control bg-sunken px-2.5 py-2 text-[12.5px] text-fg">{message.trim()}</p>
          {!connected ? <Disconnected inDialog /> : null}
          {errorLine}
        </div>
      </Dialog>
      <Dialog
        open={confirming === "push"}
        onClose={() => setConfirming(null)}
        dismissable={!submission.busy}
        role="alertdialog"
        title="确认推送"
        description="推送会更新远端的共享分支"
        footer={
          <>
            <Button variant="secondary" disabled={submission.busy} onClick={() => setConfirming(null)}>
              取消
            </Button>
            <Button variant="danger" busy={submission.busy} disabled={submission.uncertain} onClick={push}>
              确认推送
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[12.5px]">
            <dt className="text-fg-muted">分支</dt>
            <dd className="font-mono text-fg">{status.branch}</dd>
            <dt className="text-fg-muted">提交</dt>
            <dd className="font-mono text-fg">{shortCommit(status.head)}</dd>
            <dt className="text-fg-muted">上游</dt>
            <dd className="font-mono text-fg">{status.upstream || "（未设置）"}</dd>
          </dl>
          {!connected ? <Disconnected inDialog /> : null}
          {errorLine}
        </div>
      </Dialog>
    </div>
  );
}
