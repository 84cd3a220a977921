// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ProviderSourceClient } from "../api";
import { renderScreen } from "../workbench/testing";
import { LocalImports } from "./LocalImports";

/** A provider source whose gateway detection reports `url`; each is a new client, as after a reconnect. */
function source(url: string) {
  let asked: () => void = () => undefined;
  const answered = new Promise<void>((resolve) => (asked = resolve));
  const detectMagpie = async () => ({ detected: true, running: true, gateway_url: url, anthropic_base_url: url, openai_base_url: `${url}/v1`, models: ["m"], caller_key_configured: false });
  return { detectMagpie: () => detectMagpie().finally(() => asked()), answered } as unknown as ProviderSourceClient & { answered: Promise<void> };
}

describe("the local gateway import", () => {
  it("keeps a typed gateway address when the gateway is detected again", async () => {
    const props = { channels: [], onImported: () => undefined, onDraft: () => undefined };
    const view = renderScreen(<LocalImports providerSource={source("http://127.0.0.1:3425")} {...props} />);
    const gateway = await screen.findByRole("region", { name: "本机 Magpie 网关" });
    const address = within(gateway).getByLabelText("网关地址") as HTMLInputElement;
    await waitFor(() => expect(address.value).toBe("http://127.0.0.1:3425"));
    fireEvent.change(address, { target: { value: "http://127.0.0.1:4000" } });
    const again = source("http://127.0.0.1:3426");
    view.rerender(<LocalImports providerSource={again} {...props} />);
    await act(() => again.answered);
    expect((within(gateway).getByLabelText("网关地址") as HTMLInputElement).value).toBe("http://127.0.0.1:4000");
  });
});
