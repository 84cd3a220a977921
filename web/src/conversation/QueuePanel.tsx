// The messages waiting for the running turn to end, why they wait, and what
// the user can do with each: edit, remove, send into the running turn.

import { Pencil, SendHorizontal, Trash2 } from "lucide-react";
import { Button, IconButton } from "../ui/Button";
import type { QueueState } from "./queue";

export interface QueuePanelProps {
  queue: QueueState;
  /** Why the queue waits (a hold or a blocked send), or null. */
  waiting: string | null;
  canInsertCurrent: boolean;
  locked: boolean;
  onContinue(): void;
  onEdit(id: string): void;
  onRemove(id: string): void;
  onSendCurrent(id: string): void;
}

export function QueuePanel({ queue, waiting, canInsertCurrent, locked, onContinue, onEdit, onRemove, onSendCurrent }: QueuePanelProps) {
  if (queue.items.length === 0) return null;
  return (
    <section aria-label="待发送队列" className="mx-auto w-full max-w-3xl rounded-card border border-line bg-surface px-3 py-2">
      <div className="mb-1 flex items-center gap-2 text-[12px] text-fg-muted">
        <span className="font-medium text-fg">待发送 {queue.items.length} 条</span>
        <span>本轮结束后依次发送</span>
        {queue.hold ? (
          <Button size="sm" variant="primary" className="ml-auto" onClick={onContinue} disabled={locked}>
            继续队列
          </Button>
        ) : null}
      </div>
      {waiting ? (
        <p role="status" className="mb-1 text-[12px] text-warning">
          {waiting}
        </p>
      ) : null}
      <ol className="flex flex-col gap-1">
        {queue.items.map((item, index) => {
          const editing = queue.editing === item.id;
          return (
            <li key={item.id} className="flex items-center gap-2 rounded-control bg-sunken px-2 py-1 text-[13px]" aria-current={editing || undefined}>
              <span className="text-fg-subtle">{index + 1}.</span>
              <span className="min-w-0 flex-1 truncate" title={item.text}>
                {item.text}
              </span>
              {item.request ? <span className="text-[11px] text-fg-subtle">已准备发送</span> : null}
              {editing ? <span className="text-[11px] text-accent-text">编辑中</span> : null}
              <IconButton size="sm" label="编辑这条待发送内容" disabled={!!item.request || !!queue.editing} onClick={() => onEdit(item.id)}>
                <Pencil />
              </IconButton>
              {canInsertCurrent ? (
                <IconButton size="sm" label="插入当前轮" disabled={locked || !!item.request} onClick={() => onSendCurrent(item.id)}>
                  <SendHorizontal />
                </IconButton>
              ) : null}
              <IconButton size="sm" label="移除这条待发送内容" disabled={editing} onClick={() => onRemove(item.id)}>
                <Trash2 />
              </IconButton>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
