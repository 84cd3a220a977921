// The changes view: staged, unstaged and untracked files with their actions,
// and a file's difference under its row.

import { ChevronDown, ChevronRight, FileText, Quote } from "lucide-react";
import { Fragment, useState } from "react";
import type { ApiClient } from "../api";
import { Badge, Button, EmptyState, IconButton } from "../ui";
import { gitStatusLabel } from "../workspace/fileKinds";
import { GROUP_LABELS, groupFiles, type GitFile, type GitStatusRecord } from "../workspace/gitRules";
import { DiffView } from "./DiffView";
import { onDisk, unlistedChanges } from "./gitPanel";

type Group = keyof typeof GROUP_LABELS;

export interface GitChangesProps {
  client: ApiClient;
  projectId: string;
  status: GitStatusRecord;
  /** A Git command is running: every action waits. */
  busy: boolean;
  onStage(action: "stage" | "unstage", paths: string[]): void;
  quote(text: string): void;
  /** Shows a file in the reader. */
  onOpen(path: string): void;
}

export function GitChanges({ client, projectId, status, busy, onStage, quote, onOpen }: GitChangesProps) {
  const [open, setOpen] = useState<string | null>(null);
  const groups = groupFiles(status.files ?? []);
  const unlisted = unlistedChanges(status);
  const toStage = [...groups.unstaged, ...groups.untracked].map((f) => f.path);
  const toUnstage = groups.staged.map((f) => f.path);
  const empty = toStage.length === 0 && toUnstage.length === 0;

  return (
    <div className="flex flex-col gap-3">
      {status.is_git_repo ? (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" disabled={busy || toStage.length === 0} onClick={() => onStage("stage", toStage)}>
            全部暂存
          </Button>
          <Button size="sm" disabled={busy || toUnstage.length === 0} onClick={() => onStage("unstage", toUnstage)}>
            全部取消暂存
          </Button>
        </div>
      ) : null}
      {unlisted ? <p className="text-[12px] text-fg-muted">{unlisted}</p> : null}
      {empty && !unlisted ? <EmptyState title="没有未提交的变更" className="py-6" /> : null}
      {(Object.keys(GROUP_LABELS) as Group[]).map((group) =>
        groups[group].length === 0 ? null : (
          <section key={group} aria-label={GROUP_LABELS[group]} className="flex flex-col">
            <h3 className="mb-1 flex items-center gap-2 text-[12px] font-semibold text-fg-muted">
              {GROUP_LABELS[group]}
              <Badge size="sm">{groups[group].length}</Badge>
            </h3>
            <ul className="flex flex-col rounded-control border border-line">
              {groups[group].map((file) => {
                const key = `${group}:${file.path}`;
                return (
                  <Fragment key={key}>
                    <FileRow
                      file={file}
                      group={group}
                      expanded={open === key}
                      busy={busy || !status.is_git_repo}
                      onToggle={() => setOpen(open === key ? null : key)}
                      onStage={onStage}
                      quote={quote}
                      onOpen={onOpen}
                    />
                    {open === key ? (
                      <li className="border-t border-line">
                        <DiffView
                          path={file.path}
                          label={`${file.path} 的差异`}
                          untracked={group === "untracked"}
                          load={() => client.gitDiff(projectId, { path: file.path, staged: group === "staged" })}
                        />
                      </li>
                    ) : null}
                  </Fragment>
                );
              })}
            </ul>
          </section>
        ),
      )}
    </div>
  );
}

function FileRow({
  file,
  group,
  expanded,
  busy,
  onToggle,
  onStage,
  quote,
  onOpen,
}: {
  file: GitFile;
  group: Group;
  expanded: boolean;
  busy: boolean;
  onToggle(): void;
  onStage(action: "stage" | "unstage", paths: string[]): void;
  quote(text: string): void;
  onOpen(path: string): void;
}) {
  const letter = group === "untracked" ? "??" : ((group === "staged" ? file.staged : file.unstaged) ?? "").trim();
  const staged = group === "staged";
  return (
    <li className="flex items-center gap-1 border-t border-line px-1.5 py-1 first:border-t-0 hover:bg-hover">
      <button
        type="button"
        aria-expanded={expanded}
        aria-label={`${file.path}（${gitStatusLabel(letter)}）`}
        className="flex min-w-0 flex-1 items-center gap-1.5 rounded-control px-1 py-0.5 text-left text-[12.5px] text-fg"
        onClick={onToggle}
      >
        <span aria-hidden="true" className="text-fg-subtle [&_svg]:size-3.5">
          {expanded ? <ChevronDown /> : <ChevronRight />}
        </span>
        <span className="truncate font-mono">{file.path}</span>
        <Badge size="sm" tone={group === "staged" ? "success" : group === "untracked" ? "info" : "warning"} className="ml-auto">
          {letter || "?"}
        </Badge>
      </button>
      {onDisk(file) ? (
        <IconButton size="sm" label={`打开 ${file.path}`} onClick={() => onOpen(file.path)}>
          <FileText />
        </IconButton>
      ) : null}
      <IconButton size="sm" label={`引用 ${file.path}`} onClick={() => quote(`\`${file.path}\``)}>
        <Quote />
      </IconButton>
      <Button size="sm" variant="ghost" disabled={busy} onClick={() => onStage(staged ? "unstage" : "stage", [file.path])} aria-label={`${staged ? "取消暂存" : "暂存"} ${file.path}`}>
        {staged ? "取消暂存" : "暂存"}
      </Button>
    </li>
  );
}
