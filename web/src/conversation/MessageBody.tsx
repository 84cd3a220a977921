// A message's body as plain text, with the referenced-conversation block
// removed. The message renderer takes this place once it is there.

import { stripReferencedBlock } from "./referencedConversations";

export function MessageBody({ text }: { text: string }) {
  return <div className="whitespace-pre-wrap break-words text-[13px] leading-relaxed text-fg">{stripReferencedBlock(text)}</div>;
}
