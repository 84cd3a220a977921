// The commit history: pages of commits, each expanding to its changed files
// and their differences; commits and files can be quoted into the conversation.

import { ChevronDown, ChevronRight, Quote } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import type { ApiClient } from "../api";
import { Button, EmptyState, ErrorState, IconButton, LoadingState } from "../ui";
import { commitAge, commitQuote } from "../workspace/gitRules";
import { DiffView } from "./DiffView";
import { HISTORY_PAGE, mayHaveMore, readCommits, type Commit } from "./gitPanel";
import { useConnectionFailure, useProjectGuard } from "./useProjectGuard";

interface HistoryState {
  commits: Commit[];
  limit: number;
  more: boolean;
  loading: boolean;
  failed: boolean;
}

const INITIAL: HistoryState = { commits: [], limit: HISTORY_PAGE, more: false, loading: true, failed: false };

export function GitHistory({ client, projectId, head, quote }: { client: ApiClient; projectId: string; head: string | null; quote(text: string): void }) {
  const { guard, current } = useProjectGuard(projectId);
  const report = useConnectionFailure();
  const [state, setState] = useState<HistoryState>(INITIAL);
  const [open, setOpen] = useState<string | null>(null);
  const [diff, setDiff] = useState<string | null>(null);

  const load = useCallback(
    (limit: number) => {
      const token = guard();
      setState((s) => ({ ...s, limit, loading: true, failed: false }));
      client.gitLog(token.projectId, limit).then(
        (reply) => {
          if (!current(token)) return;
          const commits = readCommits(reply);
          setState({ commits, limit, more: mayHaveMore(reply, commits.length, limit), loading: false, failed: false });
        },
        (error: unknown) => {
          report(error);
          if (current(token)) setState((s) => ({ ...s, loading: false, failed: true }));
        },
      );
    },
    [client, guard, current, report],
  );

  // A new project or a new head reads the history again.
  useEffect(() => {
    setState(INITIAL);
    setOpen(null);
    load(HISTORY_PAGE);
  }, [projectId, head, load]);

  if (state.failed && state.commits.length === 0) {
    return <ErrorState message="提交历史没有载入，请重试。" onRetry={() => load(state.limit)} />;
  }
  if (state.loading && state.commits.length === 0) return <LoadingState />;
  if (state.commits.length === 0) return <EmptyState title="还没有提交" />;

  const now = Date.now();
  return (
    <div className="flex flex-col gap-2">
      <ul aria-label="提交历史" className="flex flex-col rounded-control border border-line">
        {state.commits.map((commit) => {
          const expanded = open === commit.id;
          return (
            <li key={commit.id} className="border-t border-line first:border-t-0">
              <div className="flex items-center gap-1 px-1.5 py-1 hover:bg-hover">
                <button
                  type="button"
                  aria-expanded={expanded}
                  className="flex min-w-0 flex-1 items-center gap-2 rounded-control px-1 py-0.5 text-left"
                  onClick={() => {
                    setOpen(expanded ? null : commit.id);
                    setDiff(null);
                  }}
                >
                  <span aria-hidden="true" className="text-fg-subtle [&_svg]:size-3.5">
                    {expanded ? <ChevronDown /> : <ChevronRight />}
                  </span>
                  <code className="shrink-0 font-mono text-[11.5px] text-accent-text">{commit.short}</code>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-[12.5px] text-fg">{commit.subject}</span>
                    <span className="block truncate text-[11px] text-fg-subtle">
                      {commit.author}
                      {commit.atMs !== null ? ` · ${commitAge(commit.atMs, now)}` : ""}
                    </span>
                  </span>
                </button>
                <IconButton size="sm" label={`引用提交 ${commit.short}`} onClick={() => quote(commitQuote(commit.short, commit.subject))}>
                  <Quote />
                </IconButton>
              </div>
              {expanded ? (
                <ul aria-label={`${commit.short} 改动的文件`} className="border-t border-line bg-sunken/40 py-1">
                  {commit.files.length === 0 ? <li className="px-7 py-1 text-[12px] text-fg-muted">没有文件清单</li> : null}
                  {commit.files.map((file) => {
                    const key = `${commit.id}:${file.path}`;
                    return (
                      <li key={key}>
                        <div className="flex items-center gap-1 pl-6 pr-1.5">
                          <button
                            type="button"
                            aria-expanded={diff === key}
                            className="min-w-0 flex-1 truncate rounded-control px-1 py-0.5 text-left font-mono text-[12px] text-fg hover:bg-hover"
                            onClick={() => setDiff(diff === key ? null : key)}
                          >
                            {file.status ? `${file.status} ` : ""}
                            {file.path}
                          </button>
                          <IconButton size="sm" label={`引用 ${file.path}`} onClick={() => quote(`\`${commit.short}\` \`${file.path}\``)}>
                            <Quote />
                          </IconButton>
                        </div>
                        {diff === key ? (
                          <DiffView path={file.path} label={`${file.path} 在 ${commit.short} 的差异`} load={() => client.gitDiff(projectId, { oid: commit.id, path: file.path })} />
                        ) : null}
                      </li>
                    );
                  })}
                </ul>
              ) : null}
            </li>
          );
        })}
      </ul>
      {state.failed ? (
        <p role="alert" className="text-[12px] text-danger">
          提交历史没有载入，请重试。
        </p>
      ) : null}
      {state.more || state.failed ? (
        <Button size="sm" variant="ghost" busy={state.loading} onClick={() => load(state.failed ? state.limit : state.limit + HISTORY_PAGE)}>
          {state.failed ? "重试" : "加载更多"}
        </Button>
      ) : null}
    </div>
  );
}
