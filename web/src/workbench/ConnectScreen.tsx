import { type FormEvent, useState } from "react";
import { BrandMark } from "../boot/BrandMark";
import { SecretInput } from "../ui/SecretInput";

export interface ConnectFormProps {
  busy: boolean;
  error: string | null;
  onConnect(token: string): void;
}

export function ConnectForm({ busy, error, onConnect }: ConnectFormProps) {
  const [value, setValue] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const token = value.trim();
    if (!token || busy) return;
    setValue("");
    onConnect(token);
  };
  return (
    <form onSubmit={submit} className="mt-6 flex flex-col gap-3">
      <p className="text-sm text-slate-600 dark:text-zinc-300">打开终端链接，或粘贴启动密钥。</p>
      <label className="flex flex-col gap-1 text-sm font-medium">
        启动密钥
        <SecretInput
          required
          placeholder="粘贴启动密钥"
          value={value}
          onValueChange={setValue}
          className="h-auto rounded-lg border border-slate-300 bg-transparent px-3 py-2 font-normal dark:border-zinc-700"
        />
      </label>
      {error && (
        <p role="alert" className="text-sm text-rose-600 dark:text-rose-400">
          {error}
        </p>
      )}
      <button
        type="submit"
        disabled={busy || !value.trim()}
        className="rounded-lg bg-slate-900 px-3 py-2 text-sm text-white disabled:opacity-50 dark:bg-zinc-100 dark:text-zinc-900"
      >
        {busy ? "连接中…" : "连接工作区"}
      </button>
    </form>
  );
}

export interface BrowserConnectScreenProps extends ConnectFormProps {
  hasToken: boolean;
  onRecheck(): void;
}

export function BrowserConnectScreen({ hasToken, onRecheck, ...form }: BrowserConnectScreenProps) {
  return (
    <div className="flex min-h-screen items-center justify-center bg-slate-50 p-6 text-slate-900 dark:bg-zinc-950 dark:text-zinc-100">
      <section className="w-full max-w-md rounded-2xl border border-slate-200 bg-white p-8 shadow-sm dark:border-zinc-800 dark:bg-zinc-900">
        <header className="flex items-center gap-3">
          <BrandMark className="size-8" />
          <span className="text-base font-semibold">Tessoric</span>
        </header>
        <h1 className="mt-6 text-lg font-semibold">连接你的工作区</h1>
        <p className="mt-1 text-sm text-slate-600 dark:text-zinc-300">选择项目，与 Agent 一起推进工作。</p>
        <ConnectForm {...form} />
        {hasToken && (
          <button type="button" onClick={onRecheck} className="mt-3 w-full rounded-lg border border-slate-300 px-3 py-2 text-sm dark:border-zinc-700">
            重新检查已有连接
          </button>
        )}
        <p className="mt-4 text-xs text-slate-500 dark:text-zinc-400">密钥仅保存在当前标签页</p>
      </section>
    </div>
  );
}
