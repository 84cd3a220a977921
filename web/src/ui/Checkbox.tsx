// Checkbox and switch on native elements: a real checkbox input, and a button
// with the switch role.

import { forwardRef, type InputHTMLAttributes, type ReactNode, useId } from "react";
import { cn } from "./cn";

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "onChange"> {
  label?: ReactNode;
  onCheckedChange?(checked: boolean): void;
}

export const Checkbox = forwardRef<HTMLInputElement, CheckboxProps>(function Checkbox(
  { label, className, onCheckedChange, id, ...rest },
  ref,
) {
  const own = useId();
  const inputId = id ?? own;
  const box = (
    <input
      ref={ref}
      id={inputId}
      type="checkbox"
      className={cn("size-4 shrink-0 cursor-pointer rounded accent-[var(--tk-accent)] disabled:cursor-not-allowed", className)}
      onChange={(event) => onCheckedChange?.(event.target.checked)}
      {...rest}
    />
  );
  if (!label) return box;
  return (
    <label htmlFor={inputId} className="inline-flex cursor-pointer items-center gap-2 text-[13px] text-fg">
      {box}
      {label}
    </label>
  );
});

export interface SwitchProps {
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  /** The accessible name when no visible label is given. */
  label: string;
  /** Show the label beside the switch. */
  showLabel?: boolean;
  disabled?: boolean;
  className?: string;
  id?: string;
}

export function Switch({ checked, onCheckedChange, label, showLabel, disabled, className, id }: SwitchProps) {
  const control = (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={showLabel ? undefined : label}
      disabled={disabled}
      onClick={() => onCheckedChange(!checked)}
      className={cn(
        "relative inline-flex h-[18px] w-8 shrink-0 items-center rounded-full border border-transparent transition-colors disabled:opacity-50",
        checked ? "bg-accent" : "bg-line-strong",
        className,
      )}
    >
      <span
        aria-hidden="true"
        className={cn(
          "inline-block size-3.5 rounded-full bg-raised shadow-card transition-transform",
          checked ? "translate-x-[15px]" : "translate-x-px",
        )}
      />
    </button>
  );
  if (!showLabel) return control;
  return (
    <label className="inline-flex cursor-pointer items-center gap-2 text-[13px] text-fg">
      {control}
      <span>{label}</span>
    </label>
  );
}
