import { AlertCircle, Info, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import { Spinner } from "../ui/Spinner";
import { cn } from "../ui/cn";

const TONES = {
  info: { box: "bg-info-soft text-fg", icon: <Info className="text-info" /> },
  warning: { box: "bg-warning-soft text-fg", icon: <TriangleAlert className="text-warning" /> },
  danger: { box: "bg-danger-soft text-fg", icon: <AlertCircle className="text-danger" /> },
  busy: { box: "bg-sunken text-fg", icon: <Spinner size="sm" /> },
};

/** A full-width notice under the title bar. */
export function Banner({ tone = "info", children, action }: { tone?: keyof typeof TONES; children: ReactNode; action?: ReactNode }) {
  const style = TONES[tone];
  return (
    <div
      role={tone === "danger" ? "alert" : "status"}
      className={cn("flex shrink-0 items-center gap-2.5 border-b border-line px-4 py-1.5 text-[13px] [&_svg]:size-4 [&_svg]:shrink-0", style.box)}
    >
      {style.icon}
      <div className="min-w-0 flex-1">{children}</div>
      {action}
    </div>
  );
}
