// @vitest-environment jsdom
import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { jsonReply, type Recorded } from "../api/testTransport";
import { useWorkbench } from "../workbench/context";
import { renderScreen } from "../workbench/testing";
import { OAuthSection } from "./OAuthSection";

function Host() {
  const { serviceClient } = useWorkbench();
  return <OAuthSection client={serviceClient} resourceId="r1" headers={[]} />;
}

describe("the MCP web sign-in", () => {
  it("reads the status again while the browser step waits, until it is authorised", async () => {
    let reads = 0;
    renderScreen(<Host />, {
      respond: (request: Recorded) => {
        if (new URL(request.url).pathname.endsWith("/resources/r1/oauth")) {
          reads += 1;
          return jsonReply(200, { resource_id: "r1", state: reads === 1 ? "waiting" : "authorized" });
        }
        return jsonReply(200, {});
      },
    });
    expect(await screen.findByText("等待浏览器授权")).toBeTruthy();
    expect(await screen.findByText("授权已保存", {}, { timeout: 4000 })).toBeTruthy();
  });
});
