import { describe, expect, it } from "vitest";
import { createExitFlow, type ExitFlow } from "./exitFlow";
import { createExitProtocol, EXIT_GLOBAL, type FlowNotice } from "./exitProtocol";
import type { ExitClient, HostExitRequest } from "./exitTypes";

const hex = (n: number) => n.toString(16).padStart(32, "0");

const request = (change: Partial<HostExitRequest> = {}): HostExitRequest => ({
  version: 1,
  requestId: hex(1),
  serviceId: "svc-a",
  ownership: "owned",
  serviceEnded: false,
  ...change,
});

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function setup(serviceReply: () => unknown = () => ({ service_id: "svc-a", version: "1", phase: "running", projects: [] })) {
  const client: ExitClient = {
    service: async () => serviceReply(),
    shutdown: async () => ({}),
    retryShutdown: async () => ({}),
    finishShutdown: async () => ({}),
  };
  const flow: ExitFlow = createExitFlow({
    client: () => client,
    knownServiceId: () => null,
    desktopFeatures: () => false,
    setTimer: () => 0,
    clearTimer: () => {},
  });
  const notices: FlowNotice[] = [];
  const protocol = createExitProtocol({
    bindingId: "b".repeat(32),
    flowState: flow.getState,
    tell(notice, req) {
      notices.push(notice);
      if (notice === "cancelled") {
        flow.setHostRequest(null);
        flow.cancel();
        return;
      }
      flow.setHostRequest(req);
      if (req.serviceEnded) flow.serviceEnded(req.serviceId);
      flow.openExit();
    },
    serviceEnded: (id) => flow.serviceEnded(id),
  });
  return { flow, api: protocol.api, protocol, notices };
}

describe("host exit requests", () => {
  it.each([
    ["an extra key", { ...request(), extra: true }],
    ["version 2", { ...request(), version: 2 }],
    ["an upper-case request id", request({ requestId: "A".repeat(32) })],
    ["a service id with a dot", request({ serviceId: "svc.a" })],
    ["a service id of 129 characters", request({ serviceId: "s".repeat(129) })],
    ["an unknown ownership", { ...request(), ownership: "shared" }],
    ["a missing key", { version: 1, requestId: hex(1), serviceId: "svc-a", ownership: "owned" }],
  ])("with %s is unavailable", (_name, input) => {
    expect(setup().api.request(input).disposition).toBe("unavailable");
  });

  it("opens, presents, and releases the finished service with its command", async () => {
    let reply: Record<string, unknown> = { service_id: "svc-a", version: "1", phase: "running", projects: [] };
    const { api, flow } = setup(() => reply);
    expect(api.request(request())).toEqual({ version: 1, requestId: hex(1), bindingId: "b".repeat(32), disposition: "opening" });
    await flush();
    expect(api.status(hex(1)).disposition).toBe("presented");
    reply = {
      service_id: "svc-a",
      version: "9",
      phase: "exiting",
      shutdown: { command_id: "shutdown-1", service_id: "svc-a" },
    };
    void flow.readStatus();
    await flush();
    expect(api.status(hex(1))).toMatchObject({
      disposition: "release",
      release: { kind: "service_finished", serviceId: "svc-a", commandId: "shutdown-1" },
    });
  });

  it("refuses a release whose command id breaks the identifier rule", async () => {
    const { api } = setup(() => ({
      service_id: "svc-a",
      version: "9",
      phase: "exiting",
      shutdown: { command_id: "-bad", service_id: "svc-a" },
    }));
    api.request(request());
    await flush();
    expect(api.status(hex(1)).disposition).toBe("unavailable");
    // Unavailable is final.
    expect(api.request(request()).disposition).toBe("unavailable");
  });

  it("releases only the window for an attached service", async () => {
    const { api, flow } = setup();
    api.request(request({ ownership: "attached" }));
    await flush();
    expect(flow.releaseWindow()).toBe(true);
    expect(api.status(hex(1))).toMatchObject({ disposition: "release", release: { kind: "window_only" } });
  });

  it("a known id that changes its service or withdraws the end is unavailable", async () => {
    const { api } = setup();
    api.request(request({ serviceEnded: true }));
    expect(api.request(request({ serviceEnded: false })).disposition).toBe("unavailable");
    api.request(request({ requestId: hex(2) }));
    expect(api.request(request({ requestId: hex(2), serviceId: "svc-b" })).disposition).toBe("unavailable");
  });

  it("a second request for the same service replaces the first; for another one it is blocked", async () => {
    const { api, notices } = setup();
    api.request(request());
    expect(api.request(request({ requestId: hex(2), serviceId: "svc-b" })).disposition).toBe("blocked");
    expect(api.request(request({ requestId: hex(3) })).disposition).toBe("opening");
    expect(api.status(hex(1)).disposition).toBe("cancelled");
    expect(notices).toEqual(["new", "new"]);
  });

  it("the 257th distinct request id is blocked", () => {
    const { api } = setup();
    for (let i = 1; i <= 256; i++) {
      api.request(request({ requestId: hex(i) }));
      api.cancel(hex(i));
    }
    expect(api.request(request({ requestId: hex(257) })).disposition).toBe("blocked");
    expect(api.status(hex(999)).disposition).toBe("blocked");
  });

  it("remembers ids cancelled before they were seen", () => {
    const { api } = setup();
    expect(api.cancel(hex(5)).disposition).toBe("cancelled");
    expect(api.request(request({ requestId: hex(5) })).disposition).toBe("cancelled");
    expect(api.status("nope").disposition).toBe("unavailable");
    expect(api.status(hex(6)).disposition).toBe("unavailable");
  });

  it("cancelling the live request tells the flow", async () => {
    const { api, flow, notices } = setup();
    api.request(request());
    await flush();
    api.cancel(hex(1));
    expect(notices.at(-1)).toBe("cancelled");
    expect(flow.getState().hostRequest).toBeNull();
  });
});

describe("installation", () => {
  it("defines a hidden, removable global unless one exists and reads an earlier end notice", async () => {
    const win: Record<string, unknown> = { __TESSORIC_DESKTOP_SERVICE_END__: { version: 1, serviceId: "svc-a" } };
    const { protocol, flow } = setup();
    const remove = protocol.install(win);
    expect(Object.keys(win)).not.toContain(EXIT_GLOBAL);
    expect(win[EXIT_GLOBAL]).toBe(protocol.api);
    // The notice waits until the flow knows a service.
    flow.openExit();
    await flush();
    expect(flow.getState().serviceEnded).toBe(true);
    remove();
    expect(EXIT_GLOBAL in win).toBe(false);

    const taken: Record<string, unknown> = {};
    Object.defineProperty(taken, EXIT_GLOBAL, { value: "host's own", configurable: true });
    setup().protocol.install(taken);
    expect(taken[EXIT_GLOBAL]).toBe("host's own");
  });

  it("rejects a service-end notice with an extra key", () => {
    const { api } = setup();
    expect(api.serviceEnded({ version: 1, serviceId: "svc-a", at: 1 })).toBe(false);
    expect(api.serviceEnded({ version: 1, serviceId: "svc-a" })).toBe(true);
  });
});
