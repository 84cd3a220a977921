// One message of the transcript through the shared message card; the
// referenced-conversation block a sent message carries is not shown.

import { memo, useMemo, useRef } from "react";
import { MessageCard, type MessageRole } from "../rendering/MessageCard";
import { stripReferencedBlock } from "./referencedConversations";

export interface MessageBodyProps {
  messageId: string;
  author: string;
  role: MessageRole;
  text: string;
  /** The delivery state shown beside the author. */
  statusLabel?: string;
  eventKind?: "tool" | "status" | null;
  onReuse?(text: string): void;
}

// Memoised with its card: a new or growing message renders again alone, not the whole transcript.
export const MessageBody = memo(function MessageBody({ messageId, author, role, text, statusLabel, eventKind, onReuse }: MessageBodyProps) {
  const content = useMemo(() => stripReferencedBlock(text), [text]);
  const status = useMemo(() => (statusLabel ? { label: statusLabel } : undefined), [statusLabel]);
  // The caller may pass a new reuse handler each time; the card keeps one that calls the latest.
  const reuse = useRef(onReuse);
  reuse.current = onReuse;
  const canReuse = !!onReuse;
  const actions = useMemo(
    () => ({
      copy: { enabled: true },
      ...(canReuse ? { reuse: { enabled: true, run: (t: string) => reuse.current?.(t) } } : {}),
    }),
    [canReuse],
  );
  return (
    <MessageCard
      messageId={messageId}
      author={author}
      role={role}
      content={content}
      status={status}
      eventKind={eventKind ?? null}
      actions={actions}
    />
  );
});
