// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { hang, jsonReply, recordingTransport, type Recorded } from "../api/testTransport";
import { TooltipProvider } from "../ui";
import BrowserPanel from "./BrowserPanel";
import { RECENT_STORAGE_KEY } from "./recent";

const state = {
  available: true,
  running: true,
  control_mode: "shared",
  active_tab_id: "t1",
  tabs: [{ id: "t1", title: "看板", url: "http://localhost:5173/", loading: false }],
};

function panel(respond: (r: Recorded) => Response | Promise<Response> | undefined) {
  const { transport, requests } = recordingTransport((r) => {
    const path = new URL(r.url).pathname;
    const special = respond(r);
    if (special) return special;
    if (path.endsWith("/stream")) return hang(r);
    if (path.endsWith("/status")) return jsonReply(200, state);
    return jsonReply(200, { actions: [] });
  });
  render(
    <TooltipProvider>
      <BrowserPanel projectId="p1" conversationId="c1" visible token="t" transport={transport} apiOrigin="http://127.0.0.1:4100" />
    </TooltipProvider>,
  );
  return requests;
}

afterEach(() => window.localStorage.clear());

describe("the browser panel", () => {
  it("opens a typed address as given, remembers it without credentials, and names a refusal by its code", async () => {
    const requests = panel((r) =>
      r.url.endsWith("/navigate") ? jsonReply(403, { error: { code: "browser_policy_denied", message: "policy" } }) : undefined,
    );
    const address = await screen.findByLabelText("网址");
    await waitFor(() => expect((address as HTMLInputElement).value).toBe("http://localhost:5173/"));
    fireEvent.change(address, { target: { value: "https://me:pw@x.example/cb?code=1#t" } });
    fireEvent.submit(address.closest("form")!);
    expect(await screen.findByText("这个网址不能在内置浏览器打开。")).toBeTruthy();
    const sent = requests.find((r) => r.url.endsWith("/navigate"));
    expect(sent?.url).toBe("http://127.0.0.1:4100/api/v1/projects/p1/conversations/c1/browser/navigate");
    expect(sent?.body).toMatchObject({ tab_id: "t1", url: "https://me:pw@x.example/cb?code=1#t" });
    expect(JSON.parse(window.localStorage.getItem(RECENT_STORAGE_KEY)!)).toEqual(["https://x.example/cb"]);
  });

  it("opens the address in the system browser as the address bar would", async () => {
    const opened: string[] = [];
    const original = window.open;
    window.open = ((url: string) => (opened.push(url), null)) as typeof window.open;
    try {
      panel(() => undefined);
      const address = await screen.findByLabelText("网址");
      await waitFor(() => expect((address as HTMLInputElement).value).toBe("http://localhost:5173/"));
      fireEvent.change(address, { target: { value: "example.com/paper" } });
      fireEvent.click(screen.getByRole("button", { name: "在系统浏览器打开" }));
      fireEvent.change(address, { target: { value: "两个 词" } });
      expect((screen.getByRole("button", { name: "在系统浏览器打开" }) as HTMLButtonElement).disabled).toBe(true);
      expect(opened).toEqual(["https://example.com/paper"]);
    } finally {
      window.open = original;
    }
  });

  it("says when no local browser is found and detects again", async () => {
    let available = false;
    const requests = panel((r) => (r.url.endsWith("/status") ? jsonReply(200, { ...state, available, tabs: [] }) : undefined));
    expect(await screen.findByText("未检测到 Chrome、Edge 或 Chromium")).toBeTruthy();
    available = true;
    fireEvent.click(screen.getByRole("button", { name: "重新检测" }));
    expect(await screen.findByLabelText("网址")).toBeTruthy();
    expect(requests.filter((r) => r.url.endsWith("/status")).length).toBeGreaterThanOrEqual(2);
  });

  it("keeps an address being typed while the tab's page changes under it", async () => {
    let reads = 0;
    panel((r) => {
      if (!r.url.endsWith("/status")) return undefined;
      reads += 1;
      const tab = reads === 1 ? state.tabs[0] : { ...state.tabs[0], title: "运行 42", url: "http://localhost:5173/runs/42" };
      return jsonReply(200, { ...state, tabs: [tab] });
    });
    const address = (await screen.findByLabelText("网址")) as HTMLInputElement;
    await waitFor(() => expect(address.value).toBe("http://localhost:5173/"));
    fireEvent.change(address, { target: { value: "arxiv.org/abs/2401" } });
    fireEvent.click(screen.getByRole("button", { name: "新建标签页" }));
    await screen.findByText("运行 42");
    expect(address.value).toBe("arxiv.org/abs/2401");
  });
});
