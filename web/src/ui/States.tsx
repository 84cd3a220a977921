// Empty and error states: what a screen shows instead of content.

import { AlertTriangle, Inbox } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "./cn";
import { Button } from "./Button";
import { Spinner } from "./Spinner";

export interface EmptyStateProps {
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  /** Buttons under the text. */
  actions?: ReactNode;
  className?: string;
}

export function EmptyState({ title, description, icon, actions, className }: EmptyStateProps) {
  return (
    <div className={cn("flex flex-col items-center justify-center gap-2 px-6 py-10 text-center", className)}>
      <div aria-hidden="true" className="mb-1 flex size-10 items-center justify-center rounded-xl bg-sunken text-fg-subtle [&_svg]:size-5">
        {icon ?? <Inbox />}
      </div>
      <p className="text-sm font-medium text-fg">{title}</p>
      {description && <p className="max-w-sm text-[13px] leading-relaxed text-fg-muted">{description}</p>}
      {actions && <div className="mt-2 flex flex-wrap justify-center gap-2">{actions}</div>}
    </div>
  );
}

export interface ErrorStateProps {
  title?: ReactNode;
  /** The error's own message. */
  message: ReactNode;
  /** Shows "重试" with this action. */
  onRetry?(): void;
  retryLabel?: string;
  actions?: ReactNode;
  className?: string;
}

export function ErrorState({ title = "未能载入", message, onRetry, retryLabel = "重试", actions, className }: ErrorStateProps) {
  return (
    <div role="alert" className={cn("flex flex-col items-center justify-center gap-2 px-6 py-10 text-center", className)}>
      <div aria-hidden="true" className="mb-1 flex size-10 items-center justify-center rounded-xl bg-danger-soft text-danger [&_svg]:size-5">
        <AlertTriangle />
      </div>
      <p className="text-sm font-medium text-fg">{title}</p>
      <p className="max-w-md whitespace-pre-line text-[13px] leading-relaxed text-fg-muted">{message}</p>
      {(onRetry || actions) && (
        <div className="mt-2 flex flex-wrap justify-center gap-2">
          {onRetry && <Button onClick={onRetry}>{retryLabel}</Button>}
          {actions}
        </div>
      )}
    </div>
  );
}

/** A centred spinner with a line of text, for a screen that is loading. */
export function LoadingState({ label = "正在载入…", className }: { label?: string; className?: string }) {
  return (
    <div role="status" aria-live="polite" className={cn("flex items-center justify-center gap-2 py-10 text-[13px] text-fg-muted", className)}>
      <Spinner />
      {label}
    </div>
  );
}

export interface CalloutProps {
  tone?: "info" | "warning" | "danger" | "success";
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  className?: string;
}

const CALLOUT_TONES = {
  info: "border-info/30 bg-info-soft",
  warning: "border-warning/35 bg-warning-soft",
  danger: "border-danger/30 bg-danger-soft",
  success: "border-success/30 bg-success-soft",
};

/** An inline notice inside a screen (an error under a form, a warning above a list). */
export function Callout({ tone = "info", title, children, actions, className }: CalloutProps) {
  return (
    <div
      role={tone === "danger" ? "alert" : "status"}
      className={cn("flex items-start gap-3 rounded-lg border px-3 py-2.5 text-[13px] text-fg", CALLOUT_TONES[tone], className)}
    >
      <div className="min-w-0 flex-1">
        {title && <p className="font-medium">{title}</p>}
        {children && <div className={cn("leading-relaxed text-fg-muted", title && "mt-0.5")}>{children}</div>}
      </div>
      {actions && <div className="flex shrink-0 gap-2">{actions}</div>}
    </div>
  );
}
