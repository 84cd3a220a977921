// Menus on the Radix dropdown primitive, always non-modal: the modal form
// locks scrolling by injecting a <style> element, which the page's content
// policy refuses.

import * as RadixMenu from "@radix-ui/react-dropdown-menu";
import { Check } from "lucide-react";
import type { ReactElement, ReactNode } from "react";
import { cn } from "./cn";

export interface MenuProps {
  /** One focusable element that opens the menu. */
  trigger: ReactElement;
  children: ReactNode;
  align?: "start" | "center" | "end";
  side?: "top" | "bottom" | "left" | "right";
  open?: boolean;
  onOpenChange?(open: boolean): void;
  /** The accessible name of the menu. */
  label?: string;
  className?: string;
}

export function Menu({ trigger, children, align = "start", side = "bottom", open, onOpenChange, label, className }: MenuProps) {
  return (
    <RadixMenu.Root modal={false} open={open} onOpenChange={onOpenChange}>
      <RadixMenu.Trigger asChild>{trigger}</RadixMenu.Trigger>
      <RadixMenu.Portal>
        <RadixMenu.Content
          align={align}
          side={side}
          sideOffset={4}
          collisionPadding={8}
          aria-label={label}
          className={cn(
            "z-50 min-w-44 max-w-80 rounded-lg border border-line bg-raised p-1 text-[13px] text-fg shadow-pop",
            className,
          )}
        >
          {children}
        </RadixMenu.Content>
      </RadixMenu.Portal>
    </RadixMenu.Root>
  );
}

const itemStyles =
  "relative flex cursor-default select-none items-center gap-2 rounded-md px-2 py-1.5 outline-none data-[disabled]:opacity-45 data-[highlighted]:bg-hover [&_svg]:size-4 [&_svg]:shrink-0 [&_svg]:text-fg-muted";

export interface MenuItemProps {
  onSelect?(): void;
  disabled?: boolean;
  icon?: ReactNode;
  /** A key hint on the right ("⌘K"). */
  shortcut?: string;
  tone?: "default" | "danger";
  children: ReactNode;
}

export function MenuItem({ onSelect, disabled, icon, shortcut, tone = "default", children }: MenuItemProps) {
  return (
    <RadixMenu.Item
      disabled={disabled}
      onSelect={() => onSelect?.()}
      className={cn(itemStyles, tone === "danger" && "text-danger [&_svg]:text-danger")}
    >
      {icon}
      <span className="min-w-0 flex-1 truncate">{children}</span>
      {shortcut && <span className="ml-4 text-xs text-fg-subtle">{shortcut}</span>}
    </RadixMenu.Item>
  );
}

export function MenuCheckboxItem({
  checked,
  onCheckedChange,
  disabled,
  children,
}: {
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <RadixMenu.CheckboxItem
      checked={checked}
      disabled={disabled}
      onCheckedChange={(value) => onCheckedChange(value === true)}
      className={cn(itemStyles, "pl-7")}
    >
      <RadixMenu.ItemIndicator className="absolute left-2 inline-flex">
        <Check />
      </RadixMenu.ItemIndicator>
      {children}
    </RadixMenu.CheckboxItem>
  );
}

export function MenuSeparator() {
  return <RadixMenu.Separator className="-mx-1 my-1 h-px bg-line" />;
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <RadixMenu.Label className="px-2 pb-1 pt-1.5 text-xs font-medium text-fg-subtle">{children}</RadixMenu.Label>;
}
