// The conversation's messages, oldest first, each with its author.

import { useEffect, useRef } from "react";
import type { FeedMessage } from "../live/feedTypes";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { MessageBody } from "./MessageBody";

const AUTHOR: Record<string, string> = { user: "你", tess: "主控", executor: "执行者", system: "系统" };

function deliveryLabel(message: FeedMessage): string | null {
  const delivery = message.current_delivery as { state?: string } | null | undefined;
  if (message.author !== "user" || !delivery?.state) return null;
  return delivery.state === "processed" ? null : delivery.state === "accepted" ? "已送达" : delivery.state === "pending" ? "等待送达" : delivery.state;
}

export interface TranscriptProps {
  messages: FeedMessage[];
  loaded: boolean;
  error: { message: string } | null;
  onRetry(): void;
  /** Set by the composer's PageUp and PageDown. */
  scrollRequest?: { direction: 1 | -1; at: number } | null;
  onQueueNext?(message: FeedMessage): void;
}

export function Transcript({ messages, loaded, error, onRetry, scrollRequest, onQueueNext }: TranscriptProps) {
  const ref = useRef<HTMLDivElement>(null);
  const count = messages.length;
  const atBottom = useRef(true);
  useEffect(() => {
    const el = ref.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
  }, [count]);
  // Stay at the newest message while the panels below grow or shrink.
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(() => {
      if (atBottom.current) el.scrollTop = el.scrollHeight;
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    const el = ref.current;
    if (el && scrollRequest) el.scrollBy({ top: scrollRequest.direction * el.clientHeight * 0.85 });
  }, [scrollRequest]);

  return (
    <div
      ref={ref}
      onScroll={(event) => {
        const el = event.currentTarget;
        atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
      }}
      role="log" aria-label="对话记录" aria-live="polite" tabIndex={0} className="min-h-0 flex-1 overflow-y-auto px-6 py-4">
      {error ? (
        <div role="alert" className="mb-3 flex items-center gap-2 text-[13px] text-danger">
          <span>{error.message}</span>
          <Button size="sm" onClick={onRetry}>
            重新读取
          </Button>
        </div>
      ) : null}
      {!loaded && count === 0 ? <p className="text-[13px] text-fg-muted">正在读取对话记录…</p> : null}
      {loaded && count === 0 ? <p className="text-[13px] text-fg-muted">还没有消息。在下方输入你的第一个问题。</p> : null}
      <ol className="mx-auto flex max-w-3xl flex-col gap-4">
        {messages.map((message) => {
          const mine = message.author === "user";
          const label = deliveryLabel(message);
          const delivery = message.current_delivery as { can_send_next?: boolean } | null | undefined;
          return (
            <li key={message.id} className={mine ? "self-end max-w-[85%]" : "self-start max-w-[92%]"} data-message-id={message.id}>
              <div className="mb-1 flex items-center gap-2 text-[11px] text-fg-subtle">
                <span>{AUTHOR[message.author ?? ""] ?? message.author ?? "消息"}</span>
                {label ? <Badge size="sm">{label}</Badge> : null}
                {mine && delivery?.can_send_next && onQueueNext ? (
                  <Button size="sm" variant="link" onClick={() => onQueueNext(message)}>
                    改到下一轮
                  </Button>
                ) : null}
              </div>
              <div className={mine ? "rounded-card bg-accent-soft px-3 py-2" : "rounded-card border border-line bg-surface px-3 py-2"}>
                <MessageBody text={String(message.text ?? "")} />
              </div>
            </li>
          );
        })}
      </ol>
    </div>
  );
}
