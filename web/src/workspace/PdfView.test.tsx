// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { jsonReply } from "../api/testTransport";
import { renderScreen } from "../workbench/testing";
import { PdfView } from "./FileViews";

vi.mock("./pdfText", () => ({ pdfPageTexts: async () => ["Atlas report"], pdfFailureCause: () => "" }));

describe("registering a PDF as a project material", () => {
  it("keeps an unanswered registration when the file is closed and opened again: one command, one material", async () => {
    let fail = true;
    const pdf = <PdfView bytes={new Uint8Array()} projectId="p1" path="docs/report.pdf" />;
    const view = renderScreen(pdf, {
      respond: (r) => {
        if (r.method !== "POST") return jsonReply(200, {});
        if (fail) {
          fail = false;
          return jsonReply(502, { error: { code: "upstream", message: "网关没有回应" } });
        }
        return jsonReply(200, { material: { material_id: "m1", version: "1" } });
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "登记为项目资料" }));
    await screen.findByRole("button", { name: "重试原请求" });

    view.rerender(<div />);
    expect(screen.queryByRole("button", { name: "登记为项目资料" })).toBeNull();
    view.rerender(pdf);
    fireEvent.click(await screen.findByRole("button", { name: "重试原请求" }));
    await waitFor(() => expect(view.history().some((t) => t.message.startsWith("已登记为项目资料"))).toBe(true));
    const posts = view.requests.filter((r) => r.method === "POST");
    expect(posts).toHaveLength(2);
    expect(posts[1].body).toEqual(posts[0].body);
  });
});
