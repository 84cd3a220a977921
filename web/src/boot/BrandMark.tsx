export function BrandMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 64 64" aria-hidden="true" className={className}>
      <rect x="4" y="4" width="56" height="56" rx="14" className="fill-slate-900 dark:fill-zinc-100" />
      <circle cx="32" cy="32" r="15" fill="none" strokeWidth="5" className="stroke-white dark:stroke-zinc-900" />
    </svg>
  );
}
