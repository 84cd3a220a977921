import { cva, type VariantProps } from "class-variance-authority";
import type { HTMLAttributes } from "react";
import { cn } from "./cn";

export const badgeStyles = cva("inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-full font-medium leading-none", {
  variants: {
    tone: {
      neutral: "bg-sunken text-fg-muted",
      accent: "bg-accent-soft text-accent-text",
      success: "bg-success-soft text-success",
      warning: "bg-warning-soft text-warning",
      danger: "bg-danger-soft text-danger",
      info: "bg-info-soft text-info",
      solid: "bg-accent text-accent-fg",
    },
    size: { sm: "h-4 px-1.5 text-[10px]", md: "h-5 px-2 text-[11px]" },
  },
  defaultVariants: { tone: "neutral", size: "md" },
});

export type BadgeTone = NonNullable<VariantProps<typeof badgeStyles>["tone"]>;

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement>, VariantProps<typeof badgeStyles> {}

export function Badge({ tone, size, className, ...rest }: BadgeProps) {
  return <span className={cn(badgeStyles({ tone, size }), className)} {...rest} />;
}

/** A small coloured dot for a status. */
export function StatusDot({ tone = "neutral", className }: { tone?: BadgeTone; className?: string }) {
  const colours: Record<BadgeTone, string> = {
    neutral: "bg-fg-subtle",
    accent: "bg-accent",
    success: "bg-success",
    warning: "bg-warning",
    danger: "bg-danger",
    info: "bg-info",
    solid: "bg-accent",
  };
  return <span aria-hidden="true" className={cn("inline-block size-2 shrink-0 rounded-full", colours[tone], className)} />;
}
