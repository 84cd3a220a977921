import { describe, expect, it, vi } from "vitest";
import { type ConnectionEnvironment, createConnectionStore } from "./connectionStore";

function fakeEnv(opts: { desktop?: boolean; stored?: string | null; fragment?: string; pageOrigin?: string | null } = {}) {
  const env = {
    stored: opts.stored ?? null,
    fragment: opts.fragment ?? "",
    isDesktop: () => opts.desktop ?? false,
    readStoredToken() {
      return env.stored;
    },
    writeStoredToken(token: string) {
      env.stored = token || null;
    },
    readFragment() {
      return env.fragment;
    },
    clearFragment() {
      env.fragment = "";
    },
    pageOrigin: () => (opts.pageOrigin === undefined ? "http://127.0.0.1:4100" : opts.pageOrigin),
  };
  return env satisfies ConnectionEnvironment;
}

const connected = (over: Record<string, unknown> = {}) => ({
  state: "connected",
  apiOrigin: " http://127.0.0.1:5000/ ",
  token: "a".repeat(64),
  serviceId: "svc-1",
  mode: "owned",
  ...over,
});

describe("initial snapshot", () => {
  it("takes the tab's token in browser mode only", () => {
    expect(createConnectionStore(fakeEnv({ stored: "tok" })).getSnapshot()).toEqual({
      mode: "browser",
      apiOrigin: "",
      token: "tok",
      serviceId: null,
      desktopState: null,
    });
    const desktop = createConnectionStore(fakeEnv({ desktop: true, stored: "tok" })).getSnapshot();
    expect(desktop.mode).toBe("desktop");
    expect(desktop.token).toBe("");
    expect(Object.isFrozen(desktop)).toBe(true);
  });
});

describe("applyConnectionState", () => {
  it("takes origin, token and service from connected and keeps them through later states", () => {
    const store = createConnectionStore(fakeEnv({ desktop: true }));
    store.applyConnectionState(connected());
    expect(store.getSnapshot()).toMatchObject({
      apiOrigin: "http://127.0.0.1:5000",
      token: "a".repeat(64),
      serviceId: "svc-1",
      desktopState: { state: "connected", apiOrigin: "http://127.0.0.1:5000" },
    });
    store.applyConnectionState({ state: "error", title: "暂时无法打开工作台", message: "m" });
    expect(store.getSnapshot()).toMatchObject({
      apiOrigin: "http://127.0.0.1:5000",
      token: "a".repeat(64),
      serviceId: "svc-1",
      desktopState: { state: "error" },
    });
    store.applyConnectionState({ state: "recovering", previousServiceId: "svc-0", title: "t", message: "m" });
    expect(store.getSnapshot().serviceId).toBe("svc-0");
    store.applyConnectionState({ state: "ended", title: "t", message: "m" });
    expect(store.getSnapshot().serviceId).toBe("svc-0");
    store.applyConnectionState({ state: "ended", serviceId: "svc-2", code: "0", title: "t", message: "m" });
    expect(store.getSnapshot()).toMatchObject({ serviceId: "svc-2", token: "a".repeat(64) });
  });

  it.each([null, "connected", [], { state: 3 }, { state: "unknown" }, { title: "x" }])(
    "ignores the malformed payload %j",
    (payload) => {
      const store = createConnectionStore(fakeEnv({ desktop: true }));
      const before = store.getSnapshot();
      store.applyConnectionState(payload);
      expect(store.getSnapshot()).toBe(before);
    },
  );

  it("notifies only when something the page sees changes", () => {
    const store = createConnectionStore(fakeEnv({ desktop: true }));
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    store.applyConnectionState(connected());
    store.applyConnectionState(connected({ apiOrigin: "http://127.0.0.1:5000" }));
    expect(listener).toHaveBeenCalledTimes(1);
    store.applyConnectionState(connected({ serviceId: "svc-9" }));
    expect(listener).toHaveBeenCalledTimes(2);
    store.applyConnectionState({ state: "installation_check", promptId: "p", title: "t", message: "m", matched: "different" });
    store.applyConnectionState({ state: "installation_check", promptId: "p", title: "t", message: "m", matched: "different" });
    store.applyConnectionState({
      state: "installation_check",
      promptId: "p",
      title: "t",
      message: "m",
      matched: "different",
      version: "0.2.12",
    });
    expect(listener).toHaveBeenCalledTimes(4);
    stop();
    store.applyConnectionState({ state: "connecting", title: "a", message: "b" });
    expect(listener).toHaveBeenCalledTimes(4);
  });
});

describe("browser-mode token", () => {
  it("moves a fragment token into the tab and drops the fragment", () => {
    const env = fakeEnv({ fragment: "token=abc123&x=1", stored: "old" });
    const store = createConnectionStore(env);
    expect(store.currentToken()).toBe("abc123");
    expect(env.stored).toBe("abc123");
    expect(env.fragment).toBe("");
    expect(store.getSnapshot().token).toBe("abc123");
    // With the fragment gone the stored token answers.
    expect(store.currentToken()).toBe("abc123");
  });

  it.each([
    ["", "old", ""],
    ["section=2", "old", "section=2"],
    ["token=", "old", ""],
  ])("fragment %j leaves stored %j and then reads %j", (fragment, stored, left) => {
    const env = fakeEnv({ fragment, stored });
    const store = createConnectionStore(env);
    expect(store.currentToken()).toBe(stored);
    expect(env.fragment).toBe(left);
  });

  it("stores and removes tokens; a token patch keeps the origin empty", () => {
    const env = fakeEnv();
    const store = createConnectionStore(env);
    store.storeToken("t1");
    expect(env.stored).toBe("t1");
    expect(store.getSnapshot()).toMatchObject({ token: "t1", apiOrigin: "" });
    store.storeToken("");
    expect(env.stored).toBeNull();
    expect(store.getSnapshot().token).toBe("");
  });

  it("never reads the fragment in desktop mode", () => {
    const env = fakeEnv({ desktop: true, fragment: "token=abc" });
    const store = createConnectionStore(env);
    expect(store.currentToken()).toBe("");
    expect(env.fragment).toBe("token=abc");
  });
});

describe("service URLs", () => {
  it("joins paths to the known origin, or leaves them relative", () => {
    const store = createConnectionStore(fakeEnv({ desktop: true }));
    expect(store.serviceUrl("api/v1/service")).toBe("/api/v1/service");
    store.applyConnectionState(connected());
    expect(store.serviceUrl("api/v1/service")).toBe("http://127.0.0.1:5000/api/v1/service");
    expect(store.serviceUrl("/x", "http://127.0.0.1:7/")).toBe("http://127.0.0.1:7/x");
  });

  it.each([
    ["/sandbox/html/abc_1-2", undefined, "http://127.0.0.1:4100/sandbox/html/abc_1-2"],
    ["/sandbox/html/abc", "http://127.0.0.1:9/", "http://127.0.0.1:9/sandbox/html/abc"],
    ["/sandbox/html/abc?x=1", undefined, null],
    ["/sandbox/html/a.b", undefined, null],
    ["/sandbox/html/", undefined, null],
    ["/sandbox/html/a/b", undefined, null],
    ["/sandbox/html/abc#f", undefined, null],
    [42, undefined, null],
    ["/sandbox/html/abc", "ftp://127.0.0.1:9", null],
    ["/sandbox/html/abc", "http://127.0.0.1:9/base", null],
  ])("sandboxUrl(%j, %j) is %j", (path, origin, expected) => {
    const store = createConnectionStore(fakeEnv());
    expect(store.sandboxUrl(path, origin)).toBe(expected);
  });

  it("has no sandbox base on an opaque page origin", () => {
    const store = createConnectionStore(fakeEnv({ pageOrigin: "null" }));
    expect(store.sandboxUrl("/sandbox/html/abc")).toBeNull();
  });
});
