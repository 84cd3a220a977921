// A stand-in for the injected IPC object, for tests: records calls, answers
// from a table (or holds answers back with "defer") and delivers events.

import type { IpcObject } from "./ipc";

export type Reply = unknown | ((args: Record<string, unknown>) => unknown);

export function fakeIpc(replies: Record<string, Reply> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const callbacks = new Map<number, (message: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const deferred = new Map<string, { resolve(v: unknown): void; reject(e: unknown): void }[]>();
  let next = 1;
  const ipc: IpcObject & Record<string, unknown> = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen") {
        const id = next++;
        listeners.set(id, { event: args.event as string, handler: args.handler as number });
        return Promise.resolve(id);
      }
      if (cmd === "plugin:event|unlisten") {
        listeners.delete(args.eventId as number);
        return Promise.resolve(null);
      }
      if (replies[cmd] === "defer") {
        return new Promise((resolve, reject) => {
          deferred.set(cmd, [...(deferred.get(cmd) ?? []), { resolve, reject }]);
        });
      }
      const reply = replies[cmd];
      try {
        const value = typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args) : reply;
        return Promise.resolve(value ?? null);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback(callback) {
      const id = next++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  return {
    ipc,
    calls,
    count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length,
    listening: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    callbacks,
    emit(event: string, payload: unknown) {
      for (const [id, l] of listeners) {
        if (l.event === event) callbacks.get(l.handler)?.({ event, id, payload });
      }
    },
    settle(cmd: string, value: unknown, fail = false) {
      const pending = deferred.get(cmd)?.shift();
      if (fail) pending?.reject(value);
      else pending?.resolve(value);
    },
  };
}

