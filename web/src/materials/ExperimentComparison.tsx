// Two to four saved versions side by side: each read on its own (with its own
// error and retry), then field by field and metric by metric.

import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ApiClient } from "../api";
import { Badge, Button, cn, Dialog, Section, Spinner, type BadgeTone } from "../ui";
import { compareFields, compareMetrics, type FieldState, type Slot } from "./compare";
import { extractRecord, FIELD_LABELS, FIELD_MISSING, type MetricRecord } from "./extract";
import { acceptContent, LENGTH_MISMATCH, publishedLabel, READ_FAILED, recordFormat, refuseBeforeRead, sourceLabel, type PublishedVersion } from "./published";

const STATE_TONES: Record<FieldState, BadgeTone> = { 尚未读齐: "neutral", 记录有空缺: "warning", 记录一致: "success", 记录有差异: "info" };

interface Props {
  client: ApiClient;
  projectId: string;
  versions: PublishedVersion[];
  onBack(): void;
  onFailure(error: unknown): void;
}

export function ExperimentComparison({ client, projectId, versions, onBack, onFailure }: Props) {
  const [slots, setSlots] = useState<Slot[]>(() => versions.map(() => ({ state: "reading" })));
  const [texts, setTexts] = useState<Array<string | null>>(() => versions.map(() => null));
  const [fullText, setFullText] = useState<number | null>(null);
  const controllers = useRef<Array<AbortController | null>>([]);

  const read = useCallback(
    async (index: number) => {
      const version = versions[index];
      const put = (slot: Slot) => setSlots((current) => current.map((s, i) => (i === index ? slot : s)));
      const refusal = refuseBeforeRead(version.material);
      if (refusal) return put({ state: "failed", message: refusal, retry: false });
      controllers.current[index]?.abort();
      const controller = new AbortController();
      controllers.current[index] = controller;
      put({ state: "reading" });
      try {
        const blob = await client.publishedMaterialContent(projectId, version.publication_id, controller.signal);
        const bytes = new Uint8Array(await blob.arrayBuffer());
        if (controller.signal.aborted) return;
        const accepted = acceptContent(version.material, bytes);
        if (!accepted.ok) return put({ state: "failed", message: accepted.message, retry: accepted.message === LENGTH_MISMATCH });
        setTexts((current) => current.map((t, i) => (i === index ? accepted.text : t)));
        put({ state: "read", record: extractRecord(accepted.text, recordFormat(version.material) ?? "markdown") });
      } catch (failure) {
        if (controller.signal.aborted) return;
        onFailure(failure);
        put({ state: "failed", message: READ_FAILED, retry: true });
      }
    },
    [client, projectId, versions, onFailure],
  );

  useEffect(() => {
    const all = controllers.current;
    versions.forEach((_, index) => void read(index));
    return () => all.forEach((c) => c?.abort());
  }, [versions, read]);

  const fields = useMemo(() => compareFields(slots), [slots]);
  const metrics = useMemo(() => compareMetrics(slots), [slots]);
  const columns = versions.length === 2 ? "grid-cols-[10rem_repeat(2,minmax(0,1fr))]" : versions.length === 3 ? "grid-cols-[10rem_repeat(3,minmax(0,1fr))]" : "grid-cols-[10rem_repeat(4,minmax(0,1fr))]";
  const open = fullText === null ? null : versions[fullText];

  return (
    <div className="h-full min-h-0 overflow-auto px-6 py-4">
      <Section
        title="实验比较"
        actions={
          <Button size="sm" variant="ghost" icon={<ArrowLeft className="size-3.5" />} onClick={onBack}>
            返回共享资料
          </Button>
        }
      >
        <div role="table" aria-label="实验比较" className="mt-2 text-[13px]">
          <div role="row" className={cn("grid gap-3 border-b border-line pb-3", columns)}>
            <span role="columnheader" className="text-fg-subtle">
              版本
            </span>
            {versions.map((v, index) => (
              <VersionHeader key={v.publication_id} version={v} slot={slots[index]} onRetry={() => void read(index)} onOpen={() => setFullText(index)} canOpen={texts[index] !== null} />
            ))}
          </div>
          {fields.map((row) => (
            <div role="row" key={row.field} className={cn("grid gap-3 border-b border-line py-3", columns)}>
              <div role="rowheader" className="flex flex-col items-start gap-1">
                <span className="font-medium text-fg">{FIELD_LABELS[row.field]}</span>
                <Badge tone={STATE_TONES[row.state]}>{row.state}</Badge>
              </div>
              {row.texts.map((text, index) => (
                <div role="cell" key={versions[index].publication_id} className="min-w-0">
                  {slots[index].state !== "read" ? null : text === null ? (
                    <span className="text-fg-subtle">{FIELD_MISSING[row.field]}</span>
                  ) : (
                    <pre className="whitespace-pre-wrap break-words font-sans text-fg">{text}</pre>
                  )}
                </div>
              ))}
            </div>
          ))}
        </div>
      </Section>
      <Section title="指标原文比较" description="同名指标的记录值" className="mt-6">
        {metrics.length === 0 ? (
          <p className="text-[13px] text-fg-muted">{slots.every((s) => s.state !== "reading") ? "所选版本的指标表中没有可对照的指标。" : "正在读取…"}</p>
        ) : (
          <div role="table" aria-label="指标原文比较" className="text-[13px]">
            {metrics.map((row) => (
              <div role="row" key={row.name} className={cn("grid gap-3 border-b border-line py-3", columns)}>
                <span role="rowheader" className="font-medium text-fg">
                  {row.name}
                </span>
                {row.values.map((records, index) => (
                  <div role="cell" key={versions[index].publication_id} className="min-w-0">
                    {records === undefined ? null : records === null ? (
                      <span className="text-fg-subtle">此版本的指标表未记录这个名称</span>
                    ) : (
                      <ul className="flex flex-col gap-2">
                        {records.map((m) => (
                          <MetricValue key={m.location} metric={m} />
                        ))}
                      </ul>
                    )}
                  </div>
                ))}
              </div>
            ))}
          </div>
        )}
      </Section>
      <Dialog open={open !== null} onClose={() => setFullText(null)} size="lg" title={open ? `${open.material.title} · ${publishedLabel(open)}` : ""} description="确切全文">
        <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap break-words rounded-control bg-sunken p-3 text-[12px] text-fg">{fullText === null ? "" : texts[fullText]}</pre>
      </Dialog>
    </div>
  );
}

function VersionHeader({ version: v, slot, onRetry, onOpen, canOpen }: { version: PublishedVersion; slot: Slot; onRetry(): void; onOpen(): void; canOpen: boolean }) {
  const ids: Array<[string, string | null]> = [
    ["发布", v.publication_id],
    ["来源对话", v.source_conversation_id],
    ["资料", v.material.material_id],
    ["任务", v.material.provenance.task_id],
    ["运行", v.material.provenance.run_id],
  ];
  return (
    <div role="columnheader" className="flex min-w-0 flex-col gap-1">
      <span className="font-medium text-fg">{v.material.title}</span>
      <span className="flex flex-wrap items-center gap-2 text-[12px] text-fg-muted">
        <Badge tone="accent">{publishedLabel(v)}</Badge>
        {sourceLabel(v)}
      </span>
      {slot.state === "reading" && (
        <span className="flex items-center gap-1 text-[12px] text-fg-muted">
          <Spinner /> 正在读取…
        </span>
      )}
      {slot.state === "failed" && (
        <span role="alert" className="flex flex-wrap items-center gap-2 text-[12px] text-danger">
          {slot.message}
          {slot.retry && (
            <Button size="sm" variant="link" onClick={onRetry}>
              重新读取
            </Button>
          )}
        </span>
      )}
      {slot.state === "read" && slot.record.notes.map((note) => <span key={note} className="text-[12px] text-warning">{note}</span>)}
      {canOpen && (
        <Button size="sm" variant="link" className="self-start" onClick={onOpen}>
          查看确切全文
        </Button>
      )}
      <details className="text-[12px] text-fg-muted">
        <summary className="cursor-pointer">来源标识</summary>
        <dl className="mt-1 grid grid-cols-[auto_minmax(0,1fr)] gap-x-2">
          {ids.map(([label, id]) => (
            <div key={label} className="contents">
              <dt>{label}</dt>
              <dd className="break-all font-mono">{id ?? "—"}</dd>
            </div>
          ))}
        </dl>
      </details>
    </div>
  );
}

function MetricValue({ metric: m }: { metric: MetricRecord }) {
  return (
    <li className="flex flex-col gap-0.5">
      <span className="font-mono text-fg">{m.value}</span>
      <span className="text-[12px] text-fg-muted">表中单位：{m.unit ?? "未单独声明"}</span>
      {m.statistic && <span className="text-[12px] text-fg-muted">表中口径：{m.statistic}</span>}
      {m.condition && <span className="text-[12px] text-fg-muted">逐行条件：{m.condition}</span>}
      <span className="text-[11px] text-fg-subtle">{m.location}</span>
    </li>
  );
}
