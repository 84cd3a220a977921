// The full reply to a question: a typed answer with attachments, or, for a
// question asked through the agent's own runtime, withdrawing it.

import { type ReactNode, useState } from "react";
import type { Question } from "../conversation/types";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { answerProblem } from "./questionRules";

export interface QuestionDialogProps {
  question: Question;
  busy: boolean;
  failure: string | null;
  /** The workspace's submission notice (retry or review), shown inside the dialog. */
  notice?: ReactNode;
  text: string;
  setText(text: string): void;
  onAnswer(question: Question, reply: { text?: string; attachmentPaths?: string[]; cancel?: boolean }): void;
  upload(files: File[]): Promise<string[]>;
  /** The attachments' paths so far, kept by the workspace: closing the dialog does not drop them. */
  paths: string[];
  setPaths(change: (old: string[]) => string[]): void;
  onClose(): void;
}

export function QuestionDialog({ question, busy, failure, notice, text, setText, onAnswer, upload, paths, setPaths, onClose }: QuestionDialogProps) {
  const [problem, setProblem] = useState<string | null>(null);
  const send = () => {
    const issue = answerProblem(text);
    setProblem(issue);
    if (!issue) onAnswer(question, { text, attachmentPaths: paths });
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="答复问题"
      size="md"
      dismissable={!busy}
      footer={
        <>
          {question.native ? (
            <Button disabled={busy} onClick={() => onAnswer(question, { cancel: true })}>
              撤回问题
            </Button>
          ) : null}
          <Button variant="primary" disabled={busy} onClick={send}>
            发送答复
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2 text-[13px]">
        <p className="whitespace-pre-wrap">{question.text}</p>
        <textarea
          aria-label="答复内容"
          className="min-h-24 rounded-control border border-line-strong bg-raised px-2 py-1"
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              send();
            }
          }}
        />
        <label className="text-[12px] text-fg-muted">
          附件
          <input
            type="file"
            multiple
            className="ml-2"
            onChange={async (event) => {
              const files = Array.from(event.target.files ?? []);
              event.target.value = "";
              const saved = await upload(files);
              setPaths((old) => [...old, ...saved]);
            }}
          />
        </label>
        {paths.length > 0 ? <p className="text-[12px] text-fg-muted">已附：{paths.join("、")}</p> : null}
        {problem ? <p role="alert" className="text-[12px] text-danger">{problem}</p> : null}
        {failure ? <p role="alert" className="whitespace-pre-line text-[12px] text-danger">{failure}</p> : null}
        {notice}
      </div>
    </Dialog>
  );
}
