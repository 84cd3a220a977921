import type { HTMLAttributes, ReactNode } from "react";
import { cn } from "./cn";

/** A bordered card on the surface colour. */
export function Panel({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("rounded-card border border-line bg-surface shadow-card", className)} {...rest} />;
}

export interface SectionProps {
  title: ReactNode;
  description?: ReactNode;
  /** Buttons on the right of the heading. */
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
  /** Heading level, 2 by default. */
  level?: 2 | 3;
}

/** A titled section of a screen. */
export function Section({ title, description, actions, children, className, level = 2 }: SectionProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <section className={cn("flex flex-col gap-3", className)}>
      <header className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <Heading className={cn("font-semibold text-fg", level === 2 ? "text-sm" : "text-[13px]")}>{title}</Heading>
          {description && <p className="mt-0.5 text-xs leading-relaxed text-fg-muted">{description}</p>}
        </div>
        {actions && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
      </header>
      {children}
    </section>
  );
}

/** The standard header of a screen in the main area: title, subtitle, actions. */
export function ScreenHeader({ title, description, actions }: { title: ReactNode; description?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="flex shrink-0 items-center gap-3 border-b border-line px-6 py-3.5">
      <div className="min-w-0 flex-1">
        <h1 className="truncate text-base font-semibold text-fg">{title}</h1>
        {description && <p className="mt-0.5 truncate text-xs text-fg-muted">{description}</p>}
      </div>
      {actions && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
    </header>
  );
}

/** Key caps for a shortcut ("⌘", "K"). */
export function Kbd({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd className={cn("inline-flex h-5 min-w-5 items-center justify-center rounded border border-line bg-sunken px-1 font-sans text-[11px] text-fg-muted", className)}>
      {children}
    </kbd>
  );
}
