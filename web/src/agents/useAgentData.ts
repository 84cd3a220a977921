// What the agent tabs read together: the catalogue, the runtime list, the last
// scan and the login states of the runtimes found.

import { useCallback, useEffect, useRef, useState } from "react";
import { ProviderSourceClient, toApiError } from "../api";
import { useWorkbench } from "../workbench/context";
import { list, record, text, type CatalogueAgent, type Json, type RuntimeRecord, type ScanItem, type ScanState } from "./agentList";
import { scanItems } from "./collaboration";

export interface AgentData {
  agents: CatalogueAgent[];
  runtimes: RuntimeRecord[];
  detections: Json;
  scan: ScanItem[];
  logins: Record<string, string>;
}

export type Load = "loading" | "ready" | "failed";

/** 401 and a lost connection go to the workbench; the message stays on the screen. */
export function useReport() {
  const { onFailure } = useWorkbench();
  return useCallback(
    (error: unknown) => {
      const api = toApiError(error);
      if (api.status === 401 || api.status === 0) onFailure(error);
      return api.message;
    },
    [onFailure],
  );
}

export function useProviderSource(): ProviderSourceClient {
  const { serviceClient } = useWorkbench();
  const made = useRef<{ key: unknown; client: ProviderSourceClient } | null>(null);
  if (!made.current || made.current.key !== serviceClient) {
    made.current = {
      key: serviceClient,
      client: new ProviderSourceClient({ token: serviceClient.token, transport: serviceClient.transport, apiOrigin: serviceClient.apiOrigin }),
    };
  }
  return made.current.client;
}

/** Calls `act` once for each new value of `request` (a toolbar's request number); the value seen at mount is not a request. */
export function useRequest(request: number | undefined, act: () => void) {
  const seen = useRef(request);
  useEffect(() => {
    if (request === seen.current) return;
    seen.current = request;
    act();
    // `act` is read as it is when the request arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);
}

export function scanState(detections: Json): ScanState | null {
  const state = text(detections.state);
  return state === "not_scanned" || state === "sending" || state === "succeeded" || state === "failed" || state === "outcome_unknown"
    ? state
    : null;
}

export function useAgentData() {
  const { agentConfigClient, serviceClient, connected, project } = useWorkbench();
  const report = useReport();
  const [load, setLoad] = useState<Load>("loading");
  const [error, setError] = useState("");
  const [data, setData] = useState<AgentData>({ agents: [], runtimes: [], detections: {}, scan: [], logins: {} });

  const readLogins = useCallback(
    async (runtimes: RuntimeRecord[]) => {
      const found = runtimes.filter((r) => record(r.detection).status === "found").map((r) => r.runtime);
      if (found.length === 0) return {};
      try {
        const reply = await serviceClient.agentRuntimeLogin(found, project?.projectId);
        const logins: Record<string, string> = {};
        for (const item of list(reply.items).map(record)) logins[text(item.runtime)] = text(record(item.login).state) || "unknown";
        return logins;
      } catch (err) {
        report(err);
        return {};
      }
    },
    [serviceClient, project?.projectId, report],
  );

  const reload = useCallback(
    async (refresh = false) => {
      const [catalog, runtimes, detections] = await Promise.allSettled([
        agentConfigClient.catalog(),
        serviceClient.agentRuntimes({ refresh }),
        agentConfigClient.detections(),
      ]);
      const failed = [catalog, runtimes].find((r) => r.status === "rejected") as PromiseRejectedResult | undefined;
      if (failed) {
        setError(report(failed.reason));
        setLoad("failed");
        return;
      }
      const runtimeList = list(record((runtimes as PromiseFulfilledResult<Json>).value).items).map(record) as RuntimeRecord[];
      const detectionRecord = detections.status === "fulfilled" ? record(detections.value) : {};
      const agents = list(record((catalog as PromiseFulfilledResult<Json>).value).agents)
        .map(record)
        .filter((a) => typeof a.id === "string") as CatalogueAgent[];
      setData((previous) => ({ ...previous, agents, runtimes: runtimeList, detections: detectionRecord, scan: scanItems(detectionRecord) }));
      setLoad("ready");
      const logins = await readLogins(runtimeList);
      setData((previous) => ({ ...previous, logins }));
    },
    [agentConfigClient, serviceClient, report, readLogins],
  );

  const setDetections = useCallback((detections: Json) => {
    setData((previous) => ({ ...previous, detections, scan: scanItems(detections) }));
  }, []);

  useEffect(() => {
    if (connected) void reload();
  }, [connected, reload]);

  return { load, error, data, reload, setDetections, setData };
}

/** The channel managing a runtime's configuration, when one does (its name, or null when unknown). */
export async function managingChannel(
  client: { applied(agent: string): Promise<unknown> },
  runtime: string,
  channels: Promise<unknown>,
): Promise<{ name: string | null } | null> {
  let applied: Json;
  try {
    applied = record(await client.applied(runtime));
  } catch {
    return null;
  }
  if (applied.status !== "managed" || !text(applied.channel_id)) return null;
  try {
    const reply = record(await channels);
    const items = list(reply.items ?? reply.channels).map(record);
    return { name: text(items.find((c) => c.id === applied.channel_id)?.name) || null };
  } catch {
    return { name: null };
  }
}
