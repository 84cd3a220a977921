// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getConnectionSnapshot, storeToken, TOKEN_STORAGE_KEY } from "../connection/connectionStore";
import { serviceClient } from "../api";
import { WorkbenchRoot } from "./WorkbenchRoot";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("workbench root in a browser tab", () => {
  it("takes a key handed to the connection store (更新连接密钥) as the one token, for the store and the service client", async () => {
    const sent: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        sent.push(new Headers(init.headers).get("authorization") ?? "");
        return new Response(JSON.stringify({ error: { code: "unauthorized", message: "密钥无效。" } }), { status: 401 });
      }),
    );
    storeToken("old-key");
    render(<WorkbenchRoot />);
    // The workbench is a chunk of its own: wait for it to arrive and ask.
    await vi.waitFor(() => expect(sent.at(-1)).toBe("Bearer old-key"), { timeout: 5000 });

    act(() => storeToken("new-key"));
    await flush();
    expect(getConnectionSnapshot().token).toBe("new-key");
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe("new-key");
    expect(sent.at(-1)).toBe("Bearer new-key");
    // A write kept for "重试原请求" holds the client it was first sent with; its retry carries the new key.
    await serviceClient("old-key", getConnectionSnapshot().apiOrigin).request("/service").catch(() => {});
    expect(sent.at(-1)).toBe("Bearer new-key");
  });
});
