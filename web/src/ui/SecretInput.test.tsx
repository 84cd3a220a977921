// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { SubmissionNotice } from "../api/SubmissionNotice";
import { SubmissionController } from "../api/submission";
import { ConnectForm } from "../workbench/ConnectScreen";
import { redactSecrets } from "./SecretInput";

afterEach(cleanup);

const MARKER = "tok-SECRETMARKER-91ab";

async function refusedKey() {
  const controller = new SubmissionController();
  await controller.execute(() => Promise.reject(new ApiError("unauthorized", "密钥无效", 401)));
  return <SubmissionNotice controller={controller} state={controller.snapshot()} browserMode />;
}

describe("typed secrets", () => {
  it.each<[string, () => ReactElement | Promise<ReactElement>, string]>([
    ["the connect form", () => <ConnectForm busy={false} error={null} onConnect={vi.fn()} />, "启动密钥"],
    ["the refused-key notice", refusedKey, "启动密钥"],
  ])("never become an attribute in %s", async (_, make, label) => {
    render(await make());
    const field = screen.getByLabelText(label) as HTMLInputElement;
    fireEvent.change(field, { target: { value: MARKER } });
    expect(field.value).toBe(MARKER);
    expect(field.type).toBe("password");
    expect(document.body.outerHTML).not.toContain(MARKER);
  });

  it.each([
    ["key ab refused", ["ab"], "key •••• refused"],
    ["key sk-1 and sk-12 refused", ["sk-1", "sk-12", ""], "key •••• and •••• refused"],
    ["code 4/x refused", [" 4/x ", null, "   "], "code •••• refused"],
  ])("redacts %s", (text, secrets, shown) => {
    expect(redactSecrets(text, secrets)).toBe(shown);
  });
});
