// The page's one source of the service origin, the bearer token, the service
// identity and the shell's connection state. In desktop mode the shell feeds
// it; in browser mode the token comes from the URL fragment or the user.

import { useSyncExternalStore } from "react";
import { getIpc } from "../bridge/ipc";
import { type ConnectionState, parseConnectionState, sameConnectionState } from "./connectionState";

export type { ConnectionState } from "./connectionState";

export type ConnectionMode = "desktop" | "browser";

export interface ConnectionSnapshot {
  readonly mode: ConnectionMode;
  /** Service origin without trailing "/"; empty when not known. */
  readonly apiOrigin: string;
  /** Bearer token; empty when none. */
  readonly token: string;
  readonly serviceId: string | null;
  readonly desktopState: ConnectionState | null;
}

export interface ConnectionPatch {
  mode?: ConnectionMode;
  apiOrigin?: string;
  token?: string;
  serviceId?: string | null;
  desktopState?: ConnectionState | null;
}

export const TOKEN_STORAGE_KEY = "tessoric.connection-token";

/** What the store needs of its surroundings; tests hand in their own. */
export interface ConnectionEnvironment {
  isDesktop(): boolean;
  readStoredToken(): string | null;
  writeStoredToken(token: string): void;
  /** The URL fragment without "#", or "" when none. */
  readFragment(): string;
  /** Drops the fragment from the address without a reload. */
  clearFragment(): void;
  pageOrigin(): string | null;
}

export function browserEnvironment(): ConnectionEnvironment {
  const session = (): Storage | null => {
    try {
      return typeof window === "undefined" ? null : window.sessionStorage;
    } catch {
      return null;
    }
  };
  return {
    isDesktop: () => getIpc() !== null,
    readStoredToken: () => {
      try {
        return session()?.getItem(TOKEN_STORAGE_KEY) ?? null;
      } catch {
        return null;
      }
    },
    writeStoredToken: (token) => {
      try {
        const storage = session();
        if (!storage) return;
        if (token) storage.setItem(TOKEN_STORAGE_KEY, token);
        else storage.removeItem(TOKEN_STORAGE_KEY);
      } catch {
        // A tab without usable session storage simply keeps nothing.
      }
    },
    readFragment: () => (typeof window === "undefined" ? "" : window.location.hash.replace(/^#/, "")),
    clearFragment: () => {
      if (typeof window === "undefined") return;
      const { pathname, search } = window.location;
      try {
        window.history.replaceState(window.history.state, "", pathname + search);
      } catch {
        // Some embedders refuse history changes; the token is still taken.
      }
    },
    pageOrigin: () => (typeof window === "undefined" ? null : window.location.origin),
  };
}

export function normalizeOrigin(origin: string): string {
  return origin.trim().replace(/\/+$/, "");
}

function sameSnapshot(a: ConnectionSnapshot, b: ConnectionSnapshot): boolean {
  return (
    a.mode === b.mode &&
    a.apiOrigin === b.apiOrigin &&
    a.token === b.token &&
    a.serviceId === b.serviceId &&
    sameConnectionState(a.desktopState, b.desktopState)
  );
}

const SANDBOX_PATH = /^\/sandbox\/html\/[A-Za-z0-9_-]+$/;

export function createConnectionStore(env: ConnectionEnvironment) {
  const mode: ConnectionMode = env.isDesktop() ? "desktop" : "browser";
  let snapshot: ConnectionSnapshot = Object.freeze({
    mode,
    apiOrigin: "",
    token: mode === "browser" ? (env.readStoredToken() ?? "") : "",
    serviceId: null,
    desktopState: null,
  });
  const listeners = new Set<() => void>();

  const getSnapshot = (): ConnectionSnapshot => snapshot;

  const subscribe = (listener: () => void): (() => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };

  function patch(change: ConnectionPatch): void {
    const nextMode = change.mode ?? snapshot.mode;
    let apiOrigin: string;
    if (change.apiOrigin !== undefined) apiOrigin = normalizeOrigin(change.apiOrigin);
    else apiOrigin = nextMode === "browser" ? "" : snapshot.apiOrigin;
    const next: ConnectionSnapshot = Object.freeze({
      mode: nextMode,
      apiOrigin,
      token: change.token !== undefined ? change.token : snapshot.token,
      serviceId: change.serviceId !== undefined ? change.serviceId : snapshot.serviceId,
      desktopState: change.desktopState !== undefined ? change.desktopState : snapshot.desktopState,
    });
    if (sameSnapshot(snapshot, next)) return;
    snapshot = next;
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // One broken subscriber must not keep the others stale.
      }
    }
  }

  /** Applies a state from the shell; malformed states are ignored. */
  function applyConnectionState(value: unknown): void {
    const state = parseConnectionState(value);
    if (!state) return;
    switch (state.state) {
      case "connected": {
        const apiOrigin = normalizeOrigin(state.apiOrigin);
        patch({
          mode: "desktop",
          apiOrigin,
          token: state.token,
          serviceId: state.serviceId,
          desktopState: Object.freeze({ ...state, apiOrigin }),
        });
        return;
      }
      case "recovering":
        patch({
          mode: "desktop",
          serviceId: state.previousServiceId ?? snapshot.serviceId,
          desktopState: Object.freeze(state),
        });
        return;
      case "ended":
        patch({ serviceId: state.serviceId ?? snapshot.serviceId, desktopState: Object.freeze(state) });
        return;
      default:
        patch({ mode: "desktop", desktopState: Object.freeze(state) });
    }
  }

  function serviceUrl(path: string, origin?: string): string {
    const base = normalizeOrigin(origin ?? snapshot.apiOrigin);
    const rooted = path.startsWith("/") ? path : `/${path}`;
    return base ? base + rooted : rooted;
  }

  function sandboxUrl(path: unknown, origin?: string): string | null {
    if (typeof path !== "string" || !SANDBOX_PATH.test(path)) return null;
    let base = normalizeOrigin(origin ?? snapshot.apiOrigin);
    if (!base) {
      const own = env.pageOrigin();
      if (!own || own === "null") return null;
      base = own;
    }
    let baseUrl: URL;
    let resolved: URL;
    try {
      baseUrl = new URL(base);
      resolved = new URL(path, baseUrl);
    } catch {
      return null;
    }
    if (baseUrl.protocol !== "http:" && baseUrl.protocol !== "https:") return null;
    if (baseUrl.origin !== base) return null;
    if (resolved.origin !== baseUrl.origin || resolved.pathname !== path) return null;
    if (resolved.search || resolved.hash || resolved.username || resolved.password) return null;
    return resolved.href;
  }

  /**
   * Browser mode: the `token` parameter of the URL fragment. When the fragment
   * carries one, the whole fragment leaves the address. An empty parameter
   * counts as none.
   */
  function takeFragmentToken(): string | null {
    if (snapshot.mode !== "browser") return null;
    const fragment = env.readFragment();
    if (!fragment) return null;
    const params = new URLSearchParams(fragment);
    if (!params.has("token")) return null;
    env.clearFragment();
    const token = (params.get("token") ?? "").trim();
    return token || null;
  }

  function storeToken(token: string): void {
    if (snapshot.mode === "browser") env.writeStoredToken(token);
    patch({ token });
  }

  function currentToken(): string {
    if (snapshot.mode === "desktop") return snapshot.token;
    const fromFragment = takeFragmentToken();
    if (fromFragment) {
      storeToken(fromFragment);
      return fromFragment;
    }
    return env.readStoredToken() ?? "";
  }

  return {
    getSnapshot,
    subscribe,
    patch,
    applyConnectionState,
    serviceUrl,
    sandboxUrl,
    takeFragmentToken,
    storeToken,
    currentToken,
  };
}

export type ConnectionStore = ReturnType<typeof createConnectionStore>;

/** The page's store, made when this module is first evaluated. */
export const connectionStore: ConnectionStore = createConnectionStore(browserEnvironment());

export const getConnectionSnapshot = (): ConnectionSnapshot => connectionStore.getSnapshot();
export const subscribeConnection = (listener: () => void): (() => void) => connectionStore.subscribe(listener);
export const patchConnection = (change: ConnectionPatch): void => connectionStore.patch(change);
export const applyConnectionState = (state: unknown): void => connectionStore.applyConnectionState(state);
export const serviceUrl = (path: string, origin?: string): string => connectionStore.serviceUrl(path, origin);
export const sandboxUrl = (path: unknown, origin?: string): string | null => connectionStore.sandboxUrl(path, origin);
export const currentToken = (): string => connectionStore.currentToken();
export const storeToken = (token: string): void => connectionStore.storeToken(token);
export const takeFragmentToken = (): string | null => connectionStore.takeFragmentToken();

export function useConnection(): ConnectionSnapshot {
  return useSyncExternalStore(connectionStore.subscribe, connectionStore.getSnapshot, connectionStore.getSnapshot);
}
