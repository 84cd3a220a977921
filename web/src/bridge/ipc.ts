// The one place that knows the shape of the IPC object our framework layer
// injects into the page. Everything else goes through these functions, so a
// change of the injected object touches this file only.

export interface IpcObject {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback?: (callback: (message: unknown) => void, once?: boolean) => number;
  unregisterCallback?: (id: number) => void;
}

declare global {
  interface Window {
    __TESSORIC_IPC__?: unknown;
    /** Set by the first-paint script: its `desktop_bootstrap_state` call. */
    __TESSORIC_EARLY_BOOTSTRAP__?: unknown;
  }
}

/** The injected IPC object when it exists and can invoke, else null. */
export function getIpc(): IpcObject | null {
  if (typeof window === "undefined") return null;
  const candidate = (window as Window).__TESSORIC_IPC__ as Partial<IpcObject> | null | undefined;
  if (!candidate || typeof candidate !== "object") return null;
  return typeof candidate.invoke === "function" ? (candidate as IpcObject) : null;
}

/** The first-paint script's bootstrap call, taken off the page once; null when there is none. */
export function takeEarlyBootstrap(): Promise<unknown> | null {
  if (typeof window === "undefined") return null;
  const early = (window as Window).__TESSORIC_EARLY_BOOTSTRAP__ as Partial<Promise<unknown>> | null | undefined;
  delete (window as Window).__TESSORIC_EARLY_BOOTSTRAP__;
  return early && typeof early === "object" && typeof early.then === "function" ? (early as Promise<unknown>) : null;
}

/** Shell failures arrive as plain strings; anything else is turned into one. */
export function ipcErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function canRegisterCallbacks(ipc: IpcObject): boolean {
  return typeof ipc.transformCallback === "function";
}

export function registerCallback(ipc: IpcObject, callback: (message: unknown) => void): number {
  return ipc.transformCallback!(callback, false);
}

export function unregisterCallback(ipc: IpcObject, id: number): void {
  ipc.unregisterCallback?.(id);
}

/** Subscribes callback `handler` to a shell event; answers the event id. */
export async function listenEvent(ipc: IpcObject, event: string, handler: number): Promise<number> {
  const id = await ipc.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
  if (typeof id !== "number") throw "invalid event id";
  return id;
}

export async function unlistenEvent(ipc: IpcObject, event: string, eventId: number): Promise<void> {
  await ipc.invoke("plugin:event|unlisten", { event, eventId });
}

/** Runs one of the framework's window commands on the window labelled "main". */
export function windowCommand(ipc: IpcObject, name: string, extra: Record<string, unknown> = {}): Promise<unknown> {
  return ipc.invoke(`plugin:window|${name}`, { label: "main", ...extra });
}

/** The page's event payload: the delivered value's `payload` when it has one. */
export function eventPayload(message: unknown): unknown {
  if (message && typeof message === "object" && "payload" in message) {
    return (message as { payload: unknown }).payload;
  }
  return message;
}
