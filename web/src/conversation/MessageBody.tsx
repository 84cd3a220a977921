// One message of the transcript through the shared message card; the
// referenced-conversation block a sent message carries is not shown.

import { MessageCard, type MessageRole } from "../rendering/MessageCard";
import { stripReferencedBlock } from "./referencedConversations";

export interface MessageBodyProps {
  messageId: string;
  author: string;
  role: MessageRole;
  text: string;
  status?: { label: string };
  eventKind?: "tool" | "status" | null;
  onReuse?(text: string): void;
}

export function MessageBody({ messageId, author, role, text, status, eventKind, onReuse }: MessageBodyProps) {
  const content = stripReferencedBlock(text);
  return (
    <MessageCard
      messageId={messageId}
      author={author}
      role={role}
      content={content}
      status={status}
      eventKind={eventKind ?? null}
      actions={{
        copy: { enabled: true },
        ...(onReuse ? { reuse: { enabled: true, run: onReuse } } : {}),
      }}
    />
  );
}
