// The conversation's messages, oldest first, each with its author.

import { useEffect, useMemo, useRef } from "react";
import type { FeedMessage } from "../live/feedTypes";
import type { FeedTurn } from "../live/feedTypes";
import type { MessageRole } from "../rendering/MessageCard";
import { railEntriesOf, searchEntriesOf } from "../transcript/feedEntries";
import { MountedTail } from "../transcript/mountedTail";
import { TranscriptViewport, type EarlierHistory, type TranscriptHandle } from "../transcript/TranscriptViewport";
import { Button } from "../ui/Button";
import { MessageBody } from "./MessageBody";

const ROLE: Record<string, MessageRole> = { user: "user", tess: "coordinator", coordinator: "coordinator", executor: "executor", system: "system" };

function authorLabel(message: FeedMessage): string {
  if (message.author === "user") return "你";
  const label = message.author_label ?? message.instance_label;
  if (typeof label === "string" && label) return label;
  return message.author === "executor" ? "执行者" : message.author === "system" ? "Tess" : "主控";
}

function deliveryLabel(message: FeedMessage): string | null {
  const delivery = message.current_delivery as { state?: string } | null | undefined;
  if (message.author !== "user" || !delivery?.state) return null;
  return delivery.state === "processed" ? null : delivery.state === "accepted" ? "已送达" : delivery.state === "pending" ? "等待送达" : delivery.state;
}

const messageKey = (message: FeedMessage) => message.id;

export interface TranscriptProps {
  messages: FeedMessage[];
  loaded: boolean;
  error: { message: string } | null;
  onRetry(): void;
  /** Set by the composer's PageUp and PageDown. */
  scrollRequest?: { direction: 1 | -1; at: number } | null;
  onQueueNext?(message: FeedMessage): void;
  turns?: ReadonlyMap<string, FeedTurn>;
  onRedeliver?(turnId: string): void;
  /** Puts a message's text into the composer. */
  onReuse?(text: string): void;
  /** The conversation's key for the remembered reading place. */
  memoryKey?: string;
  running?: boolean;
  history?: EarlierHistory;
}

export function Transcript({
  messages,
  loaded,
  error,
  onRetry,
  scrollRequest,
  onQueueNext,
  turns,
  onRedeliver,
  onReuse,
  memoryKey = "conversation",
  running = false,
  history,
}: TranscriptProps) {
  const viewport = useRef<TranscriptHandle>(null);
  const count = messages.length;
  useEffect(() => {
    if (scrollRequest) viewport.current?.page(scrollRequest.direction);
  }, [scrollRequest]);
  const searchEntries = useMemo(() => searchEntriesOf(messages, authorLabel), [messages]);
  const railEntries = useMemo(() => railEntriesOf(messages, turns), [messages, turns]);
  const last = messages[count - 1];
  const changeKey = `${count}:${messages[0]?.id ?? ""}:${last?.id ?? ""}:${last?.rev ?? ""}:${String(last?.text ?? "").length}`;

  return (
    <TranscriptViewport
      ref={viewport}
      className="min-h-0 flex-1"
      memoryKey={memoryKey}
      changeKey={changeKey}
      running={running}
      history={history}
      searchEntries={searchEntries}
      railEntries={railEntries}
    >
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
      <ol className="mx-auto flex w-full max-w-3xl flex-col gap-3 px-2">
        <MountedTail items={messages} keyOf={messageKey}>
          {(shown) => shown.map((message) => {
            const mine = message.author === "user";
            const label = deliveryLabel(message);
            const delivery = message.current_delivery as { can_send_next?: boolean } | null | undefined;
            const turn = message.turn_id ? turns?.get(message.turn_id) : undefined;
            const event = message.kind === "status" || message.kind === "tool" ? (message.kind as "status" | "tool") : null;
            return (
              <li
                key={message.id}
                className={mine ? "ml-auto max-w-[85%]" : "max-w-[92%]"}
                data-transcript-anchor={message.id}
                data-role={ROLE[message.author ?? ""] ?? "system"}
              >
                <MessageBody
                  messageId={message.id}
                  author={authorLabel(message)}
                  role={ROLE[message.author ?? ""] ?? "system"}
                  text={String(message.text ?? "")}
                  statusLabel={label ?? undefined}
                  eventKind={event}
                  onReuse={onReuse}
                />
                {mine && delivery?.can_send_next && onQueueNext ? (
                  <Button size="sm" variant="link" onClick={() => onQueueNext(message)}>
                    改到下一轮
                  </Button>
                ) : null}
                {mine && turn?.redeliverable === true && onRedeliver ? (
                  <Button size="sm" variant="link" onClick={() => onRedeliver(turn.id)}>
                    重新投递本轮
                  </Button>
                ) : null}
              </li>
            );
          })}
        </MountedTail>
      </ol>
    </TranscriptViewport>
  );
}
