import { cn } from "./cn";

export interface SpinnerProps {
  size?: "sm" | "md" | "lg";
  className?: string;
  /** Announced text; without it the spinner is decorative. */
  label?: string;
}

const SIZES = { sm: "size-3.5 border-[1.5px]", md: "size-4 border-2", lg: "size-6 border-2" };

export function Spinner({ size = "md", className, label }: SpinnerProps) {
  return (
    <span
      role={label ? "status" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cn("inline-block shrink-0 animate-spin rounded-full border-current border-r-transparent opacity-70", SIZES[size], className)}
    />
  );
}
