import { Loader2 } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { desktopCommands } from "../bridge/desktopBridge";
import type { ConnectionState } from "../connection/connectionState";
import { useConnection } from "../connection/connectionStore";
import { BrandMark } from "./BrandMark";
import { CHOICE_FAILED, type CardState, gateState, gateView } from "./bootGateModel";

export interface DesktopBootGateProps {
  state?: ConnectionState | null;
  shellVersion?: string;
  children?: ReactNode;
}

export function DesktopBootGate({ state, shellVersion, children }: DesktopBootGateProps) {
  const snapshot = useConnection();
  const view = gateView(gateState(state, snapshot), shellVersion);

  if (view.kind === "workbench") {
    return (
      <>
        {view.banner !== null && (
          <div
            role="status"
            aria-live="polite"
            className="flex items-center justify-center gap-2 border-b border-amber-200 bg-amber-50 px-4 py-2 text-sm text-amber-900 dark:border-amber-900 dark:bg-amber-950 dark:text-amber-100"
          >
            <Loader2 aria-hidden="true" className="size-4 animate-spin" />
            <span>{view.banner}</span>
          </div>
        )}
        {children}
      </>
    );
  }
  return <BootCard key={view.state.state} view={view} />;
}

const TONE_DOT: Record<string, string> = {
  connecting: "bg-sky-500",
  warning: "bg-amber-500",
  error: "bg-rose-500",
};

function BootCard({ view }: { view: Extract<ReturnType<typeof gateView>, { kind: "card" }> }) {
  const { state } = view;
  const [submitting, setSubmitting] = useState(false);
  return (
    <div
      data-boot-state={view.tone}
      className="flex min-h-screen items-center justify-center bg-slate-50 p-6 text-slate-900 dark:bg-zinc-950 dark:text-zinc-100"
    >
      <section
        aria-busy={state.state === "connecting" || submitting}
        aria-labelledby="boot-title"
        className="w-full max-w-md rounded-2xl border border-slate-200 bg-white p-8 shadow-sm dark:border-zinc-800 dark:bg-zinc-900"
      >
        <header className="flex items-center gap-3">
          <BrandMark className="size-8" />
          <span className="text-base font-semibold">Tessoric</span>
          <span className="ml-auto rounded-full border border-slate-200 px-2 py-0.5 text-xs text-slate-500 dark:border-zinc-700 dark:text-zinc-400">
            {view.tag}
          </span>
        </header>
        <p className="mt-6 flex items-center gap-2 text-xs font-medium text-slate-500 dark:text-zinc-400">
          <span aria-hidden="true" className={`size-2 rounded-full ${TONE_DOT[view.tone]}`} />
          {view.label}
        </p>
        <h1 id="boot-title" className="mt-2 text-lg font-semibold">
          {state.title}
        </h1>
        <p role={state.state === "error" ? "alert" : "status"} className="mt-2 text-sm text-slate-600 dark:text-zinc-300">
          {state.message}
        </p>
        {state.state === "connecting" && (
          <div
            role="progressbar"
            aria-label={view.label}
            className="mt-6 h-1 overflow-hidden rounded-full bg-slate-100 dark:bg-zinc-800"
          >
            <div className="boot-progress h-full w-1/3 rounded-full bg-sky-500" />
          </div>
        )}
        {state.state === "installation_check" && (
          <InstallationCheckActions state={state} onSubmitting={setSubmitting} />
        )}
        {view.helpLine !== null && <p className="mt-4 text-xs text-slate-500 dark:text-zinc-400">{view.helpLine}</p>}
      </section>
    </div>
  );
}

function InstallationCheckActions({
  state,
  onSubmitting,
}: {
  state: Extract<CardState, { state: "installation_check" }>;
  onSubmitting(busy: boolean): void;
}) {
  const [submittedFor, setSubmittedFor] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const firstButton = useRef<HTMLButtonElement>(null);
  const promptId = state.promptId;

  useEffect(() => {
    setFailed(false);
    setSubmittedFor((current) => (current === promptId ? current : null));
    firstButton.current?.focus();
  }, [promptId]);

  const submitted = submittedFor === promptId;
  useEffect(() => onSubmitting(submitted), [submitted, onSubmitting]);

  const choose = (useExisting: boolean) => {
    if (submitted) return;
    setSubmittedFor(promptId);
    setFailed(false);
    desktopCommands.chooseExistingService(promptId, useExisting).catch(() => {
      setSubmittedFor((current) => (current === promptId ? null : current));
      setFailed(true);
    });
  };

  return (
    <div className="mt-6">
      <div className="flex flex-wrap gap-2">
        <button
          ref={firstButton}
          type="button"
          disabled={submitted}
          onClick={() => choose(false)}
          className="rounded-lg bg-slate-900 px-3 py-1.5 text-sm text-white disabled:opacity-50 dark:bg-zinc-100 dark:text-zinc-900"
        >
          重新检查
        </button>
        <button
          type="button"
          disabled={submitted}
          onClick={() => choose(true)}
          className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50 dark:border-zinc-700"
        >
          打开现有工作台处理退出
        </button>
      </div>
      {failed && (
        <p role="alert" className="mt-3 text-sm text-rose-600 dark:text-rose-400">
          {CHOICE_FAILED}
        </p>
      )}
    </div>
  );
}
