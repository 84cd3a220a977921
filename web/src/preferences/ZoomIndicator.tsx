// The short overlay that tells the new interface zoom after each change.

import { ZoomIn, ZoomOut } from "lucide-react";
import { zoomIndicator, ZOOM_INDICATOR_MS } from "./appearanceSync";
import { useZoomIndicator } from "./useAppearanceSync";

export function ZoomIndicator({ zoom }: { zoom: number }) {
  const shown = useZoomIndicator(zoom, ZOOM_INDICATOR_MS);
  if (!shown) return null;
  const { text, direction } = zoomIndicator(shown.previous, shown.zoom);
  return (
    <div
      role="status"
      aria-live="polite"
      className="pointer-events-none fixed left-1/2 top-16 z-50 flex -translate-x-1/2 items-center gap-2 rounded-card border border-line bg-raised px-3 py-1.5 text-[13px] text-fg shadow-pop [&_svg]:size-4"
    >
      {direction === "in" ? <ZoomIn aria-hidden="true" /> : <ZoomOut aria-hidden="true" />}
      {text}
    </div>
  );
}
