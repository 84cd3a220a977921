// Tabs on the Radix primitive: arrow keys move between tabs, the panel is
// labelled by its tab.

import * as RadixTabs from "@radix-ui/react-tabs";
import type { ReactNode } from "react";
import { cn } from "./cn";

export interface TabItem {
  value: string;
  label: ReactNode;
  /** A count or badge after the label. */
  suffix?: ReactNode;
  disabled?: boolean;
}

export interface TabsProps {
  value: string;
  onValueChange(value: string): void;
  items: TabItem[];
  /** The accessible name of the tab list. */
  label: string;
  /** Panels: `TabPanel` elements. */
  children?: ReactNode;
  className?: string;
  listClassName?: string;
}

export function Tabs({ value, onValueChange, items, label, children, className, listClassName }: TabsProps) {
  return (
    <RadixTabs.Root value={value} onValueChange={onValueChange} className={cn("flex min-h-0 flex-col", className)}>
      <RadixTabs.List aria-label={label} className={cn("flex shrink-0 items-center gap-1 border-b border-line px-1", listClassName)}>
        {items.map((item) => (
          <RadixTabs.Trigger
            key={item.value}
            value={item.value}
            disabled={item.disabled}
            className="relative -mb-px inline-flex h-9 items-center gap-1.5 border-b-2 border-transparent px-2.5 text-[13px] font-medium text-fg-muted transition-colors hover:text-fg disabled:opacity-45 data-[state=active]:border-accent data-[state=active]:text-fg"
          >
            {item.label}
            {item.suffix}
          </RadixTabs.Trigger>
        ))}
      </RadixTabs.List>
      {children}
    </RadixTabs.Root>
  );
}

export function TabPanel({ value, children, className }: { value: string; children: ReactNode; className?: string }) {
  return (
    <RadixTabs.Content value={value} className={cn("min-h-0 flex-1 focus-visible:outline-offset-[-2px]", className)}>
      {children}
    </RadixTabs.Content>
  );
}
