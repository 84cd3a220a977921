// A command to copy: shown whole, with "复制命令" that says "已复制" for 2 s.
import { useEffect, useRef, useState } from "react";
import { Button } from "../ui";

const COPIED_MS = 2000;
const CLIPBOARD_FAILED = "无法访问剪贴板，请手动复制上方命令。";

export function CommandLine({ command, label, copyLabel = "复制命令" }: { command: string; label: string; copyLabel?: string }) {
  const [copied, setCopied] = useState<"idle" | "copied" | "failed">("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    clearTimeout(timer.current);
    try {
      await navigator.clipboard.writeText(command);
      setCopied("copied");
      timer.current = setTimeout(() => setCopied("idle"), COPIED_MS);
    } catch {
      setCopied("failed");
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-start gap-2">
        <code aria-label={label} className="min-w-0 flex-1 break-all rounded-control bg-sunken px-2 py-1 font-mono text-xs text-fg">
          {command}
        </code>
        <Button size="sm" variant="secondary" onClick={() => void copy()}>
          {copied === "copied" ? "已复制" : copyLabel}
        </Button>
      </div>
      {copied === "failed" && <p className="text-xs text-warning">{CLIPBOARD_FAILED}</p>}
    </div>
  );
}
