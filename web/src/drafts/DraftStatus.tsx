// "草稿保存状态": conflicts with both versions and the two choices, and
// failed entries with their first error and a retry.

import { useState, useSyncExternalStore } from "react";
import { DRAFT_KINDS, type DraftKind } from "./draftKinds";
import { draftStore, type DraftEntry, type DraftScopeRef, type DraftStore } from "./draftStore";

function show(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value, null, 2);
}

interface Props {
  scope: DraftScopeRef;
  kinds: readonly DraftKind[];
  store?: DraftStore;
}

export function DraftStatus({ scope, kinds, store = draftStore }: Props) {
  const version = useSyncExternalStore(store.subscribe, () => store.entries(scope).map((e) => `${e.kind}${e.key}${e.dirty}${!!e.conflict}${!!e.error}${!!e.writing}`).join("|"));
  void version;
  const [open, setOpen] = useState<string | null>(null);
  const entries = store.entries(scope).filter((e) => kinds.includes(e.kind));
  const conflicts = entries.filter((e) => e.conflict);
  const failed = entries.filter((e) => e.error && !e.conflict && !DRAFT_KINDS[e.kind].isEmpty(e.value));
  if (conflicts.length === 0 && failed.length === 0) return null;
  const writing = entries.some((e) => e.writing);
  const id = (e: Readonly<DraftEntry>) => `${e.kind}\n${e.key}`;
  return (
    <section aria-label="草稿保存状态" className="rounded-md border border-amber-300 bg-amber-50 p-2 text-sm">
      {conflicts.map((entry) => (
        <div key={id(entry)} className="mb-2">
          <p>
            {DRAFT_KINDS[entry.kind].name}：与已保存内容不同
          </p>
          <button type="button" onClick={() => setOpen(open === id(entry) ? null : id(entry))}>
            查看两份内容
          </button>
          {open === id(entry) && (
            <div className="grid grid-cols-2 gap-2">
              <pre>{show(entry.value)}</pre>
              <pre>{show(entry.conflict?.value ?? "")}</pre>
            </div>
          )}
          <button type="button" onClick={() => store.resolveConflict(scope, entry.kind, entry.key, "server")}>
            使用已保存草稿
          </button>
          <button type="button" onClick={() => store.resolveConflict(scope, entry.kind, entry.key, "local")}>
            保存本窗口草稿
          </button>
        </div>
      ))}
      {failed.length > 0 && (
        <div>
          <p>草稿暂未同步，内容保留在当前窗口</p>
          <p>{failed[0].error?.message}</p>
          <details>
            <summary>查看同步详情</summary>
            <ul>
              {failed.map((entry) => (
                <li key={id(entry)}>
                  {DRAFT_KINDS[entry.kind].name}：{entry.error?.code}
                </li>
              ))}
            </ul>
          </details>
          <button type="button" disabled={writing} onClick={() => store.retry(scope)}>
            重试同步草稿
          </button>
        </div>
      )}
    </section>
  );
}
