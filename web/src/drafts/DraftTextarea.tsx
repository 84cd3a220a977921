// A text field whose text is a text draft of a conversation (the composer kind).

import type { TextareaHTMLAttributes } from "react";
import type { DraftScopeRef, DraftStore } from "./draftStore";
import { draftStore } from "./draftStore";
import { useDraft } from "./useDrafts";

interface Props extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange"> {
  scope: DraftScopeRef;
  store?: DraftStore;
}

export function DraftTextarea({ scope, store = draftStore, ...rest }: Props) {
  const [text, update] = useDraft<string>(scope, "composer", "main", store);
  return <textarea {...rest} value={text} onChange={(event) => update(() => event.target.value)} />;
}
