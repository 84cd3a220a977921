// Full-text search of the workspace: a query, case and a path filter; the
// results grouped by file, each match highlighted, opened or quoted.

import { Quote, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ApiError } from "../api";
import { Button, Checkbox, IconButton, Input } from "../ui";
import { useWorkbench } from "../workbench/context";
import { CREDENTIAL_CONTENT_HIDDEN, CREDENTIAL_LABEL, isCredentialFile } from "./fileKinds";
import { grepQuoteLabel, highlightRanges, quoteLine, readGrep, segments, type GrepResult } from "./explorerRules";
import { grepFailureText, grepSummary } from "./readerRules";

type Outcome = { state: "idle" } | { state: "busy" } | { state: "failed"; message: string } | { state: "done"; result: GrepResult; query: string; caseSensitive: boolean };

export function GrepSearch({
  projectId,
  focusSeq,
  visible,
  onOpen,
  quote,
  onClose,
}: {
  projectId: string;
  /** Changes with every request to show the search. */
  focusSeq: number;
  visible: boolean;
  onOpen(path: string, line: number | null): void;
  quote(text: string): void;
  onClose(): void;
}) {
  const { client, onFailure } = useWorkbench();
  const [query, setQuery] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [glob, setGlob] = useState("");
  const [outcome, setOutcome] = useState<Outcome>({ state: "idle" });
  const inputRef = useRef<HTMLInputElement>(null);
  const running = useRef<AbortController | null>(null);

  useEffect(() => {
    if (visible) inputRef.current?.focus();
  }, [focusSeq, visible]);
  useEffect(() => () => running.current?.abort(), []);

  const run = async () => {
    const q = query;
    if (q.trim() === "") return;
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    setOutcome({ state: "busy" });
    try {
      const reply = await client.grepWorkspaceFiles(projectId, { q, caseSensitive, pathGlob: glob.trim() || undefined, signal: controller.signal });
      if (controller.signal.aborted) return;
      const result = readGrep(reply);
      setOutcome(result ? { state: "done", result, query: q, caseSensitive } : { state: "failed", message: grepFailureText({ status: 200, unreadable: true }) });
    } catch (error) {
      if (controller.signal.aborted) return;
      const api = error instanceof ApiError ? error : null;
      if (api && (api.status === 0 || api.status >= 500) && api.code !== "grep_unavailable") onFailure(error);
      setOutcome({
        state: "failed",
        message: grepFailureText({
          status: api?.status ?? 0,
          unreadable: api?.code === "invalid_response",
          message: api && api.code !== "network_error" ? api.message : undefined,
        }),
      });
    }
  };

  return (
    <div role="search" aria-label="全文搜索" className="flex max-h-[60%] shrink-0 flex-col border-b border-line">
      <form
        className="flex flex-col gap-1 px-2 py-2"
        onSubmit={(event) => {
          event.preventDefault();
          void run();
        }}
      >
        <div className="flex items-center gap-1">
          <Input ref={inputRef} aria-label="搜索文件内容" placeholder="搜索文件内容" className="h-7 min-w-0 flex-1 text-[12px]" value={query} onChange={(e) => setQuery(e.target.value)} />
          <Button size="sm" type="submit" busy={outcome.state === "busy"} disabled={query.trim() === ""}>
            搜索
          </Button>
          <IconButton size="sm" label="关闭全文搜索" onClick={onClose}>
            <X />
          </IconButton>
        </div>
        <div className="flex flex-wrap items-center gap-x-2 gap-y-1">
          <Input aria-label="路径筛选" placeholder="*.ts, src/**" className="h-7 min-w-0 flex-1 text-[12px]" value={glob} onChange={(e) => setGlob(e.target.value)} />
          <Checkbox label="区分大小写" checked={caseSensitive} onCheckedChange={setCaseSensitive} />
        </div>
      </form>
      {outcome.state === "failed" ? (
        <p role="alert" className="px-3 pb-2 text-[12px] text-danger">
          {outcome.message}
        </p>
      ) : null}
      {outcome.state === "done" ? <Results outcome={outcome} onOpen={onOpen} quote={quote} /> : null}
    </div>
  );
}

function Results({
  outcome,
  onOpen,
  quote,
}: {
  outcome: Extract<Outcome, { state: "done" }>;
  onOpen(path: string, line: number | null): void;
  quote(text: string): void;
}) {
  const { result, query, caseSensitive } = outcome;
  return (
    <div className="min-h-0 overflow-auto px-2 pb-2 text-[12px]">
      <p role="status" className="px-1 pb-1 text-fg-muted">
        {grepSummary(result.groups.length, result.totalMatches)}
        {result.truncated ? <span className="text-warning"> · 结果已截断，请缩小范围</span> : null}
      </p>
      {result.groups.map((group) => (
        <div key={group.path} className="mb-1">
          <button type="button" className="w-full truncate rounded-control px-1 py-0.5 text-left font-medium text-fg hover:bg-hover" onClick={() => onOpen(group.path, null)}>
            {group.path}
            <span className="ml-1 text-fg-subtle">{group.matches.length}</span>
          </button>
          {isCredentialFile(group.path) ? (
            <p className="px-1 py-0.5 text-fg-subtle">
              {CREDENTIAL_LABEL} {CREDENTIAL_CONTENT_HIDDEN}
            </p>
          ) : (
            <ul>
              {group.matches.map((match) => (
                <li key={`${match.line}:${match.column}`} className="group flex items-center gap-1 rounded-control hover:bg-hover">
                  <button
                    type="button"
                    aria-label={`打开 ${group.path} 第 ${match.line} 行`}
                    className="flex min-w-0 flex-1 gap-2 px-1 py-0.5 text-left"
                    onClick={() => onOpen(group.path, match.line)}
                  >
                    <span className="w-8 shrink-0 text-right text-fg-subtle tabular-nums">{match.line}</span>
                    <span className="min-w-0 flex-1 truncate font-mono text-fg-muted">
                      {segments(match.text, highlightRanges(match.text, query, caseSensitive)).map((part, i) =>
                        part.hit ? (
                          <mark key={i} className="rounded-sm bg-warning-soft text-fg">
                            {part.text}
                          </mark>
                        ) : (
                          <span key={i}>{part.text}</span>
                        ),
                      )}
                    </span>
                  </button>
                  <IconButton size="sm" label={grepQuoteLabel(group.path, match.line)} onClick={() => quote(quoteLine(group.path, match.line, match.text))}>
                    <Quote />
                  </IconButton>
                </li>
              ))}
            </ul>
          )}
        </div>
      ))}
    </div>
  );
}
