// The exit dialog: what stopping the service would interrupt, its progress,
// what stays unconfirmed, and the actions that fit the moment.

import { useState } from "react";
import { Button } from "../ui/Button";
import { Callout } from "../ui/States";
import { Dialog } from "../ui/Dialog";
import { SecretInput } from "../ui/SecretInput";
import { type DialogModel, dialogModel, type ExitButton } from "./exitDialog";
import type { ExitFlow, ExitFlowState } from "./exitFlow";

export interface ExitDialogProps {
  flow: ExitFlow;
  state: ExitFlowState;
  open: boolean;
  canReconnect: boolean;
  reconnect?: (token: string) => void;
}

export function ExitDialog({ flow, state, open, canReconnect, reconnect }: ExitDialogProps) {
  const model: DialogModel = dialogModel(state, { canReconnect });
  const actions: Record<ExitButton, () => void> = {
    cancel: flow.cancel,
    closeWindow: () => {
      if (!flow.releaseWindow() && !state.hostRequest) window.close();
    },
    retryShutdown: flow.retryShutdown,
    forceFinish: flow.forceFinish,
    retryFailed: flow.retryFailed,
    inProgress: () => {},
    closeWindowOnly: () => void flow.releaseWindow(),
    leavePage: flow.leavePage,
    confirm: flow.startShutdown,
  };
  const primary = new Set<ExitButton>(["confirm", "closeWindow", "retryShutdown", "retryFailed"]);
  // Without notes, warnings or an error the dialog is its title, text and buttons alone.
  const hasBody = Boolean(model.sharedNote) || model.unconfirmed.length > 0 || model.warnings.length > 0 || model.error !== null;
  return (
    <Dialog
      open={open}
      onClose={flow.cancel}
      role="alertdialog"
      title={model.title}
      description={model.body}
      footer={model.buttons.map((button) => (
        <Button
          key={button.id}
          variant={button.id === "forceFinish" ? "danger" : primary.has(button.id) ? "primary" : "secondary"}
          disabled={button.disabled}
          busy={button.id === "inProgress"}
          onClick={actions[button.id]}
        >
          {button.label}
        </Button>
      ))}
    >
      {hasBody ? (
        <div className="flex flex-col gap-3 pb-1">
          {model.sharedNote && <p className="text-fg-muted">{model.sharedNote}</p>}
          {model.unconfirmed.length > 0 && <UnconfirmedList lines={model.unconfirmed} />}
          {model.warnings.map((warning) => (
            <Callout key={warning.title} tone="warning" title={warning.title}>
              {warning.text}
            </Callout>
          ))}
          {model.error && (
            <Callout
              tone="danger"
              title={model.error.title}
              actions={
                model.error.recheck ? (
                  <Button size="sm" onClick={() => void flow.readStatus()}>
                    重新检查服务
                  </Button>
                ) : undefined
              }
            >
              <p>{model.error.summary}</p>
              {model.error.details.length > 0 && (
                <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-2 text-xs">
                  {model.error.details.map((detail) => (
                    <div key={detail.label} className="contents">
                      <dt className="text-fg-subtle">{detail.label}</dt>
                      <dd className="break-all">{detail.value}</dd>
                    </div>
                  ))}
                </dl>
              )}
            </Callout>
          )}
          {model.error?.reconnect && reconnect && <ReconnectForm reconnect={reconnect} />}
        </div>
      ) : undefined}
    </Dialog>
  );
}

export function UnconfirmedList({ lines }: { lines: string[] }) {
  return (
    <ul aria-label="尚未确认结束" className="flex flex-col gap-1 rounded-lg bg-sunken px-3 py-2 text-[13px]">
      {lines.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}

function ReconnectForm({ reconnect }: { reconnect(token: string): void }) {
  const [value, setValue] = useState("");
  return (
    <form
      className="flex items-end gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        const key = value.trim();
        if (!key) return;
        setValue("");
        reconnect(key);
      }}
    >
      <label className="flex min-w-0 flex-1 flex-col gap-1.5 text-xs font-medium text-fg-muted">
        本次启动密钥
        <SecretInput value={value} onValueChange={setValue} />
      </label>
      <Button type="submit" disabled={!value.trim()}>
        更新连接密钥
      </Button>
    </form>
  );
}
