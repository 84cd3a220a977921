// What the workbench shows while files or a folder are dragged over the window.

import { FilePlus2, FolderInput } from "lucide-react";
import { useEffect, useState } from "react";
import { DROP_FILES_EVENT, DROP_FOLDER_EVENT, DROP_HOVER_EVENT, type DropHover, hoverTexts } from "./dropBridge";

export function DropOverlay() {
  const [hover, setHover] = useState<DropHover>({ active: false });
  useEffect(() => {
    const onHover = (event: Event) => setHover((event as CustomEvent<DropHover>).detail);
    const onDrop = () => setHover({ active: false });
    window.addEventListener(DROP_HOVER_EVENT, onHover);
    window.addEventListener(DROP_FILES_EVENT, onDrop);
    window.addEventListener(DROP_FOLDER_EVENT, onDrop);
    return () => {
      window.removeEventListener(DROP_HOVER_EVENT, onHover);
      window.removeEventListener(DROP_FILES_EVENT, onDrop);
      window.removeEventListener(DROP_FOLDER_EVENT, onDrop);
    };
  }, []);
  const texts = hoverTexts(hover);
  if (!texts || !hover.active) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      className="pointer-events-none fixed inset-3 z-50 flex items-center justify-center rounded-card border-2 border-dashed border-accent bg-accent-soft/80"
    >
      <div className="flex flex-col items-center gap-2 text-center [&_svg]:size-8 [&_svg]:text-accent">
        {hover.kind === "folder" ? <FolderInput aria-hidden="true" /> : <FilePlus2 aria-hidden="true" />}
        <p className="text-base font-semibold text-fg">{texts.title}</p>
        <p className="text-[13px] text-fg-muted">{texts.hint}</p>
      </div>
    </div>
  );
}
