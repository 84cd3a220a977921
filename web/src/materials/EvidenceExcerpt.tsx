// Marking lines of the pinned text version as evidence: the service cuts the
// excerpt and makes its reference, which joins the conversation's next message
// (at most 8 per message).

import { Quote } from "lucide-react";
import { useState } from "react";
import { toApiError } from "../api";
import { draftStore } from "../drafts/draftStore";
import type { References } from "../conversation/sendPipeline";
import { Button, Input } from "../ui";
import { useWorkbench } from "../workbench/context";
import { EVIDENCE_ADDED, EXCERPT_FAILED, EXCERPT_MISMATCH, evidenceFull, excerptRange, excerptReference, withEvidence } from "./evidence";
import { EVIDENCE_FULL } from "../conversation/attachments";
import type { MaterialRecord } from "./published";

export function EvidenceExcerpt({ projectId, conversationId, material }: { projectId: string; conversationId: string | null; material: MaterialRecord }) {
  const { client, onFailure } = useWorkbench();
  const [start, setStart] = useState("1");
  const [end, setEnd] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ text: string; ok: boolean } | null>(null);
  const scope = { projectId, conversationId };
  const references = () => draftStore.read(scope, "references") as References | null;

  const cite = async () => {
    const range = excerptRange(start, end);
    if ("error" in range) return setOutcome({ text: range.error, ok: false });
    if (evidenceFull(references())) return setOutcome({ text: EVIDENCE_FULL, ok: false });
    setBusy(true);
    setOutcome(null);
    try {
      const reply = await client.materialTextExcerpt(projectId, material.material_id, { version: material.version, ...range, cursor: null });
      const reference = excerptReference(reply, material);
      if (reference === "mismatch") return setOutcome({ text: EXCERPT_MISMATCH, ok: false });
      if (!reference) return setOutcome({ text: EXCERPT_FAILED, ok: false });
      let refused: string | null = null;
      draftStore.update(scope, "references", (old) => {
        const added = withEvidence(old as References | null, reference);
        if ("error" in added) {
          refused = added.error;
          return old;
        }
        return added.refs;
      });
      setOutcome(refused ? { text: refused, ok: false } : { text: EVIDENCE_ADDED, ok: true });
    } catch (error) {
      const api = toApiError(error);
      if (api.status === 0 || api.status === 401) onFailure(error);
      setOutcome({ text: `${EXCERPT_FAILED}${api.status === 0 ? "" : `\n${api.message}`}`, ok: false });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-label="标注证据" className="flex flex-col gap-2 rounded-card border border-line p-3">
      <p className="text-[12px] text-fg-subtle">选定行作为资料片段，随下一条消息发送。</p>
      <div className="flex flex-wrap items-end gap-2">
        <label className="flex flex-col gap-1 text-[12px] text-fg-muted">
          起始行
          <Input className="w-20" inputMode="numeric" value={start} onChange={(e) => setStart(e.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-[12px] text-fg-muted">
          结束行
          <Input className="w-20" inputMode="numeric" placeholder="到末尾" value={end} onChange={(e) => setEnd(e.target.value)} />
        </label>
        <Button size="sm" variant="secondary" icon={<Quote className="size-3.5" />} disabled={busy} onClick={() => void cite()}>
          引用为证据
        </Button>
      </div>
      {outcome ? (
        <p role={outcome.ok ? "status" : "alert"} className={`whitespace-pre-wrap text-[12px] ${outcome.ok ? "text-success" : "text-danger"}`}>
          {outcome.text}
        </p>
      ) : null}
    </section>
  );
}
