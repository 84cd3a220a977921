// The workbench's top bar: sidebar toggle, brand and project title, a centre
// slot (the session tabs) and a right slot (the shell's actions). Window
// controls appear only where the shell offers them.

import { PanelLeftClose, PanelLeftOpen } from "lucide-react";
import type { ReactNode } from "react";
import { BrandMark } from "../boot/BrandMark";
import { IconButton } from "../ui/Button";
import { cn } from "../ui/cn";
import { WindowControls, useWindowChrome } from "./windowChrome";
import type { WindowControlsApi } from "./windowChromeRules";

export interface WorkbenchTitleBarProps {
  left?: ReactNode;
  centre?: ReactNode;
  right?: ReactNode;
  showBrand?: boolean;
  brandLabel?: string;
  projectTitle?: string | null;
  sidebarCollapsed?: boolean;
  onToggleSidebar?(): void;
  /** Window controls to use instead of the shell's or a host's. */
  controls?: WindowControlsApi | null;
  label?: string;
}

export function WorkbenchTitleBar({
  left,
  centre,
  right,
  showBrand = true,
  brandLabel = "Tessoric",
  projectTitle,
  sidebarCollapsed = false,
  onToggleSidebar,
  controls: override,
  label = "工作台顶栏",
}: WorkbenchTitleBarProps) {
  const chrome = useWindowChrome(override);
  const hasControls = chrome.controls !== null;
  return (
    <header
      aria-label={label}
      data-desktop-titlebar={hasControls ? "true" : undefined}
      data-maximized={hasControls && chrome.maximized ? "true" : undefined}
      data-window-focused={hasControls ? String(chrome.focused) : undefined}
      onMouseDown={chrome.onMouseDown}
      onDoubleClick={chrome.onDoubleClick}
      className="relative flex h-11 shrink-0 items-center gap-1 border-b border-line bg-surface pl-2 pr-2"
    >
      {onToggleSidebar && (
        <IconButton label={sidebarCollapsed ? "展开侧栏" : "收起侧栏"} onClick={onToggleSidebar}>
          {sidebarCollapsed ? <PanelLeftOpen /> : <PanelLeftClose />}
        </IconButton>
      )}
      {showBrand && (
        <div className="flex min-w-0 shrink-0 items-center gap-1.5 px-1.5 text-[13px]">
          <BrandMark className="size-[18px] shrink-0" />
          <span className="font-semibold tracking-tight text-fg">{brandLabel}</span>
          {projectTitle && (
            <>
              <span aria-hidden="true" className="text-fg-subtle">
                /
              </span>
              <span className="max-w-56 truncate text-fg-muted">{projectTitle}</span>
            </>
          )}
        </div>
      )}
      {left}
      <div className="flex min-w-0 flex-1 items-center self-stretch">
        {centre}
        <div className="h-full min-w-4 flex-1" data-window-drag-spacer="true" />
      </div>
      {(right || hasControls) && (
        <div className={cn("flex shrink-0 items-center gap-0.5")}>
          {right}
          {hasControls && <WindowControls chrome={chrome} />}
        </div>
      )}
      {chrome.resizeEdges}
    </header>
  );
}
