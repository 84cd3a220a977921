// Panes that stay mounted once shown, so a view keeps its filters, search,
// open item and scroll position while another one is on show.

import { useState, type ReactNode } from "react";
import { cn } from "../ui";

export interface KeptPane {
  id: string;
  /** `visible` is false while another pane is on show: polling should pause. */
  render: (visible: boolean) => ReactNode;
}

export function KeptPanes({ shown, panes }: { shown: string; panes: readonly KeptPane[] }) {
  const [seen, setSeen] = useState<ReadonlySet<string>>(() => new Set([shown]));
  if (!seen.has(shown)) setSeen(new Set(seen).add(shown));
  return (
    <div className="relative h-full min-h-0">
      {panes
        .filter((pane) => pane.id === shown || seen.has(pane.id))
        .map((pane) => (
          <div key={pane.id} className={cn("absolute inset-0", pane.id !== shown && "invisible")} inert={pane.id !== shown} data-pane={pane.id}>
            {pane.render(pane.id === shown)}
          </div>
        ))}
    </div>
  );
}
