// The shortcut guide ("快捷键一览"): three groups, filtered by a search field.

import { useState } from "react";
import { Dialog } from "../ui/Dialog";
import { Input } from "../ui/Input";
import { Kbd } from "../ui/Panel";
import { SHORTCUT_GROUPS, SHORTCUTS } from "./shortcuts";

export function ShortcutGuide({ open, onClose, modifier }: { open: boolean; onClose(): void; modifier: string }) {
  const [query, setQuery] = useState("");
  const needle = query.trim().toLowerCase();
  const matches = SHORTCUTS.filter(
    (s) => !needle || [s.label, s.display, s.context, ...s.keywords].some((text) => text.toLowerCase().includes(needle)),
  );
  return (
    <Dialog open={open} onClose={onClose} title="快捷键一览" size="lg">
      <Input aria-label="搜索快捷键" placeholder="搜索快捷键" value={query} onChange={(e) => setQuery(e.target.value)} className="mb-3" />
      {matches.length === 0 && <p className="py-6 text-center text-fg-subtle">没有匹配的快捷键</p>}
      {SHORTCUT_GROUPS.map((group) => {
        const rows = matches.filter((s) => s.group === group.id);
        if (rows.length === 0) return null;
        return (
          <section key={group.id} className="mb-3">
            <h3 className="mb-1 text-xs font-medium text-fg-subtle">{group.label}</h3>
            <ul className="divide-y divide-line rounded-lg border border-line">
              {rows.map((s) => (
                <li key={s.id} className="flex items-center gap-3 px-3 py-1.5">
                  <span className="flex-1 text-fg">{s.label}</span>
                  <span className="text-xs text-fg-subtle">{s.context}</span>
                  <span className="flex gap-1">
                    <Kbd>{modifier}</Kbd>
                    {s.display.split("+").map((part) => (
                      <Kbd key={part}>{part}</Kbd>
                    ))}
                  </span>
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </Dialog>
  );
}
