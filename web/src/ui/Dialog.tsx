// Dialogs on the native <dialog> element: the browser makes the rest of the
// page inert, keeps the focus inside and closes on Escape, with nothing
// injected into the document's styles.

import { X } from "lucide-react";
import { type ReactNode, useEffect, useId, useRef } from "react";
import { cn } from "./cn";
import { Button, IconButton } from "./Button";

export interface DialogProps {
  open: boolean;
  /** Called for Escape, the close button and a click on the backdrop. */
  onClose(): void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** Buttons, right-aligned under the content. */
  footer?: ReactNode;
  size?: "sm" | "md" | "lg";
  /** Keep Escape and the backdrop from closing (while a request runs). */
  dismissable?: boolean;
  /** The dialog's role: "alertdialog" for confirmations. */
  role?: "dialog" | "alertdialog";
  className?: string;
}

const SIZES = { sm: "w-[min(92vw,380px)]", md: "w-[min(92vw,480px)]", lg: "w-[min(94vw,680px)]" };

export function Dialog({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  size = "md",
  dismissable = true,
  role = "dialog",
  className,
}: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const descriptionId = useId();
  const returnFocus = useRef<Element | null>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;
  const canDismiss = useRef(dismissable);
  canDismiss.current = dismissable;

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      returnFocus.current = document.activeElement;
      dialog.showModal();
      // Opening focuses the first control (the close button); a dialog that
      // starts in a field marks it. A field's own autoFocus ran before the
      // dialog was open and so took nothing.
      dialog.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open]);

  // Give the focus back to what had it when the dialog opened.
  useEffect(() => {
    if (open) return;
    const target = returnFocus.current;
    returnFocus.current = null;
    if (target instanceof HTMLElement && target.isConnected) target.focus();
  }, [open]);

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const onCancel = (event: Event) => {
      event.preventDefault();
      if (canDismiss.current) latestClose.current();
    };
    dialog.addEventListener("cancel", onCancel);
    return () => dialog.removeEventListener("cancel", onCancel);
  }, []);

  return (
    <dialog
      ref={ref}
      role={role === "alertdialog" ? "alertdialog" : undefined}
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={description ? descriptionId : undefined}
      onMouseDown={(event) => {
        // A press on the backdrop lands on the dialog element itself.
        if (event.target === ref.current && canDismiss.current) latestClose.current();
      }}
      className={cn(
        "m-auto max-h-[85vh] overflow-hidden rounded-card border border-line bg-surface p-0 text-fg shadow-pop",
        SIZES[size],
        className,
      )}
    >
      {open && (
        <div className="flex max-h-[85vh] flex-col">
          <header className="flex items-start gap-3 px-5 pb-2 pt-4">
            <div className="min-w-0 flex-1">
              <h2 id={titleId} className="text-[15px] font-semibold leading-6">
                {title}
              </h2>
              {description && (
                <p id={descriptionId} className="mt-1 text-[13px] leading-relaxed text-fg-muted">
                  {description}
                </p>
              )}
            </div>
            {dismissable && (
              <IconButton label="关闭" noTooltip onClick={() => latestClose.current()} className="-mr-1.5 -mt-0.5">
                <X />
              </IconButton>
            )}
          </header>
          {children !== undefined && <div className="min-h-0 flex-1 overflow-auto px-5 py-2 text-[13px]">{children}</div>}
          {/* Toasts drawn over the dialog rise above its actions rather than cover them. */}
          {footer && (
            <footer className="flex flex-wrap justify-end gap-2 px-5 pb-4 pt-3" data-toast-clear="">
              {footer}
            </footer>
          )}
        </div>
      )}
    </dialog>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  /** The confirming button's text; it is drawn in the danger style. */
  confirmLabel: string;
  onConfirm(): void;
  onCancel(): void;
}

/** A destructive step's confirmation: cancel, or the named action. */
export function ConfirmDialog({ open, title, description, confirmLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <Dialog
      open={open}
      onClose={onCancel}
      role="alertdialog"
      title={title}
      description={description}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            取消
          </Button>
          <Button variant="danger" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    />
  );
}
