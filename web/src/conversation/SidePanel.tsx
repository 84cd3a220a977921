// Side questions ("/btw"): read-only questions to the coordinator that call no
// tools and are not written into the main conversation.

import { type ReactNode, useState } from "react";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import type { ProjectRecord } from "./types";

interface SideQuestion {
  id?: string;
  question?: string;
  answer?: string | null;
}

export function SidePanel({
  record,
  available,
  busy,
  notice,
  onAsk,
  onClose,
}: {
  record: ProjectRecord | null;
  available: boolean;
  /** The workspace's controller is sending or waits for "重试原请求". */
  busy: boolean;
  /** The workspace's submission notice (failure, "重试原请求"), shown inside the panel. */
  notice?: ReactNode;
  /** Asks the question; `onAnswered` runs once the service has answered it. */
  onAsk(question: string, onAnswered: () => void): void;
  onClose(): void;
}) {
  const [question, setQuestion] = useState("");
  const asked = (record?.side_questions ?? []) as SideQuestion[];
  // The question stays in the field until it was answered: a failure keeps it for the retry.
  const ask = () => {
    if (!available || busy || !question.trim()) return;
    onAsk(question, () => setQuestion(""));
  };
  return (
    <Dialog open onClose={onClose} title="旁路提问" description="旁路提问 (/btw)：只读、不调用工具、不写入主对话" footer={<Button onClick={onClose}>关闭</Button>}>
      <div className="flex flex-col gap-2 text-[13px]">
        {!available ? <p className="text-warning">当前服务暂未提供旁路提问能力。</p> : null}
        <ul className="flex max-h-64 flex-col gap-2 overflow-y-auto">
          {asked.map((entry, i) => (
            <li key={entry.id ?? i} className="rounded-control bg-sunken p-2">
              <p className="font-medium">{entry.question}</p>
              <p className="whitespace-pre-wrap text-fg-muted">{entry.answer ?? "等待回答…"}</p>
            </li>
          ))}
        </ul>
        {notice}
        <div className="flex gap-2">
          <input
            aria-label="旁路问题"
            className="h-8 min-w-0 flex-1 rounded-control border border-line-strong bg-raised px-2"
            value={question}
            disabled={!available}
            onChange={(e) => setQuestion(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                ask();
              }
            }}
          />
          <Button variant="primary" disabled={!available || busy || !question.trim()} onClick={ask}>
            提问
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
