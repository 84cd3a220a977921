// The file reader: the open files as tabs, each read through the client and
// shown as a preview, its source, both side by side, its Git difference, an
// image or the text of a PDF. Shown beside the explorer or as the reading
// panel of the work area.

import { X } from "lucide-react";
import { useSyncExternalStore, type KeyboardEvent } from "react";
import { EmptyState, IconButton, cn } from "../ui";
import type { WorkPanelProps } from "../workarea/registry";
import { baseName } from "./fileKinds";
import { FileView } from "./FileView";
import { activateTab, closeTab, collapseReader, readerState, subscribeReader } from "./readerTabs";

export interface FileDockProps extends Pick<WorkPanelProps, "projectId" | "quote"> {
  visible?: boolean;
  /** Shown beside the explorer rather than as a panel of its own. */
  embedded?: boolean;
}

export default function WorkspaceFileDock({ projectId, quote, embedded = false }: FileDockProps & Partial<WorkPanelProps>) {
  const state = useSyncExternalStore(subscribeReader, () => readerState(projectId));
  if (state.tabs.length === 0) {
    return <EmptyState title="还没有打开文件" description="在「文件」面板中打开一个文件，它会在这里显示。" />;
  }
  const active = state.active ?? state.tabs[0].path;
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const index = state.tabs.findIndex((t) => t.path === active);
    const next = state.tabs[(index + step + state.tabs.length) % state.tabs.length];
    activateTab(projectId, next.path);
    (event.currentTarget.querySelector(`[data-path="${CSS.escape(next.path)}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <section aria-label="文件阅读" className={cn("flex min-h-0 min-w-0 flex-1 flex-col bg-surface", embedded && "border-t border-line @3xl:border-t-0 @3xl:border-l")}>
      <div role="tablist" aria-label="打开的文件" className="flex shrink-0 gap-0.5 overflow-x-auto border-b border-line px-1 pt-1" onKeyDown={onTabKey}>
        {state.tabs.map((tab) => {
          const selected = tab.path === active;
          return (
            <div key={tab.path} className={cn("flex items-center rounded-t-control", selected ? "bg-selected" : "hover:bg-hover")}>
              <button
                type="button"
                role="tab"
                data-path={tab.path}
                aria-selected={selected}
                tabIndex={selected ? 0 : -1}
                title={tab.path}
                className={cn("max-w-48 truncate px-2 py-1 text-[12px]", selected ? "text-fg" : "text-fg-muted")}
                onClick={() => activateTab(projectId, tab.path)}
              >
                {baseName(tab.path)}
              </button>
              <IconButton size="sm" label={`关闭 ${baseName(tab.path)}`} onClick={() => closeTab(projectId, tab.path)}>
                <X />
              </IconButton>
            </div>
          );
        })}
      </div>
      {state.tabs.map((tab) => (
        <div key={tab.path} role="tabpanel" aria-label={tab.path} hidden={tab.path !== active} className="flex min-h-0 flex-1 flex-col">
          <FileView projectId={projectId} tab={tab} quote={quote} onCollapse={() => collapseReader(projectId)} />
        </div>
      ))}
    </section>
  );
}
