// Agent 管理: the agents of the catalogue with what this machine has of them,
// rescans, version reads and updates; the chosen agent's details beside.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { newCommandId, toApiError } from "../api";
import { Badge, Button, Callout, ErrorState, Input, LoadingState, Section, cn } from "../ui";
import { useWorkbench } from "../workbench/context";
import {
  BADGE_TONE,
  FILTERS,
  buildRows,
  checkAnnouncement,
  filterRows,
  list,
  record,
  summaryLine,
  updatesSummary,
  type AgentFilter,
  type Json,
  type UpdateItem,
} from "./agentList";
import { scanState, useAgentData, useReport, useRequest } from "./useAgentData";
import { resolveVersion, type SessionCheck } from "./versions";

const AgentDetail = lazy(() => import("./AgentDetail"));

const PROBE_NOTE = "会重新查找入口，并对找到的每个入口运行一次版本命令（隐藏窗口、5 秒上限）；不会安装、登录、启动会话或调用模型。";
const SCAN_CONFLICT = "此命令编号已用于其他操作，请重新检测。";
const SCAN_POLL_MS = 1000;
const SCAN_POLL_LIMIT = 180;

export interface AgentsPanelProps {
  /** Bumped by the settings toolbar's "刷新设置": read the runtimes, logins and updates again. */
  refreshRequest?: number;
  /** A runtime to show (from a settings link): its row is selected, scrolled to and focused once per request number. */
  runtimeRequest?: { runtime: string; request: number } | null;
}

export default function AgentsPanel({ refreshRequest, runtimeRequest }: AgentsPanelProps = {}) {
  const { agentConfigClient, connected, toast } = useWorkbench();
  const report = useReport();
  const { load, error, data, reload, setDetections } = useAgentData();
  const [filter, setFilter] = useState<AgentFilter>("all");
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const [scanning, setScanning] = useState<null | "scan" | "probe">(null);
  const [scanError, setScanError] = useState("");
  const [updates, setUpdates] = useState<{ items: UpdateItem[]; checked: boolean }>({ items: [], checked: false });
  const [checkingUpdates, setCheckingUpdates] = useState(false);
  const [checks, setChecks] = useState<Record<string, SessionCheck>>({});
  const pendingScan = useRef<{ probe: boolean; id: string } | null>(null);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const rows = buildRows(data.agents, data.runtimes, data.scan, data.logins);
  const state = scanState(data.detections);
  const detected = state === "succeeded" || data.runtimes.some((r) => record(r.detection).status !== undefined);
  const summary = updatesSummary(updates.items, rows, detected);
  const shown = filterRows(rows, filter, search);
  const current = rows.find((r) => r.id === selected) ?? shown[0] ?? null;

  const readUpdates = useCallback(async () => {
    try {
      let reply = record(await agentConfigClient.agentUpdates());
      if (reply.checked_at === null) reply = record(await agentConfigClient.checkAgentUpdates(false));
      if (alive.current) setUpdates({ items: list(reply.items).map(record) as UpdateItem[], checked: reply.checked_at != null });
    } catch (err) {
      report(err);
    }
  }, [agentConfigClient, report]);

  useEffect(() => {
    if (connected) void readUpdates();
  }, [connected, readUpdates]);

  // A linked runtime is shown once the list is read: the filters are cleared so its row is there.
  const rowButtons = useRef(new Map<string, HTMLButtonElement>());
  const shownRequest = useRef<number | null>(null);
  const [focusRow, setFocusRow] = useState<string | null>(null);
  useEffect(() => {
    if (load !== "ready" || !runtimeRequest || shownRequest.current === runtimeRequest.request) return;
    shownRequest.current = runtimeRequest.request;
    if (!rows.some((r) => r.id === runtimeRequest.runtime)) return;
    setFilter("all");
    setSearch("");
    setSelected(runtimeRequest.runtime);
    setFocusRow(runtimeRequest.runtime);
  }, [load, runtimeRequest, rows]);
  useEffect(() => {
    if (!focusRow) return;
    const button = rowButtons.current.get(focusRow);
    if (!button) return;
    button.scrollIntoView?.({ block: "center" });
    button.focus({ preventScroll: true });
    setFocusRow(null);
  });

  useRequest(refreshRequest, () => {
    void reload();
    void readUpdates();
  });

  // The workbench's update badge follows what this tab counts.
  const published = useRef("");
  useEffect(() => {
    if (load !== "ready") return;
    const key = JSON.stringify(summary);
    if (key === published.current) return;
    published.current = key;
    window.dispatchEvent(new CustomEvent("tessoric:agent-updates-changed", { detail: summary }));
  }, [load, summary]);

  const checkUpdates = async () => {
    setCheckingUpdates(true);
    try {
      const reply = record(await agentConfigClient.checkAgentUpdates(true));
      const items = list(reply.items).map(record) as UpdateItem[];
      setUpdates({ items, checked: true });
      toast({ message: checkAnnouncement(updatesSummary(items, rows, detected).count), tone: "info", durationMs: 4000 });
    } catch (err) {
      toast({ message: report(err), tone: "error" });
    } finally {
      setCheckingUpdates(false);
    }
  };

  // A scan started elsewhere (or before a reload) is followed until it ends.
  const sending = scanState(data.detections) === "sending";
  useEffect(() => {
    if (!sending || scanning !== null) return;
    let live = true;
    let reads = 0;
    const timer = setInterval(() => {
      reads += 1;
      if (reads > SCAN_POLL_LIMIT) {
        clearInterval(timer);
        return;
      }
      agentConfigClient.detections().then(
        (reply) => {
          const detections = record(reply);
          if (!live || scanState(detections) === "sending") return;
          setDetections(detections);
          void reload(true);
        },
        (err) => report(err),
      );
    }, SCAN_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [sending, scanning, agentConfigClient, setDetections, reload, report]);

  /** Whether the service took this command id as a scan: true, false for another kind, null unknown. */
  const reconcileScan = async (commandId: string): Promise<boolean | null> => {
    try {
      const operation = record(await agentConfigClient.operation(commandId));
      return operation.kind === "scan" ? true : operation.kind === undefined ? null : false;
    } catch {
      return null;
    }
  };

  const runScan = async (probe: boolean) => {
    // A retry of an unanswered scan sends the same command id and body.
    if (!pendingScan.current || pendingScan.current.probe !== probe) pendingScan.current = { probe, id: newCommandId("scan") };
    const commandId = pendingScan.current.id;
    setScanning(probe ? "probe" : "scan");
    setScanError("");
    try {
      let accepted: boolean | null;
      let reply: Json = {};
      try {
        reply = record(await agentConfigClient.scan({ command_id: commandId, probe_versions: probe }));
        const operation = record(reply.operation ?? reply);
        accepted = operation.kind === undefined || operation.kind === "scan";
      } catch (err) {
        const api = toApiError(err);
        if (api.code === "command_conflict") accepted = false;
        else if (api.status === 0) {
          accepted = await reconcileScan(commandId);
          if (accepted === null) throw err;
        } else throw err;
      }
      pendingScan.current = null;
      if (!accepted) {
        setScanError(SCAN_CONFLICT);
        return;
      }
      let detections = record(reply.detections ?? (await agentConfigClient.detections()));
      for (let i = 0; scanState(detections) === "sending" && i < SCAN_POLL_LIMIT && alive.current; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, SCAN_POLL_MS));
        detections = record(await agentConfigClient.detections());
      }
      if (!alive.current) return;
      setDetections(detections);
      setChecks({});
      await reload(true);
    } catch (err) {
      setScanError(report(err));
    } finally {
      if (alive.current) setScanning(null);
    }
  };

  if (load === "failed") return <ErrorState message={error} onRetry={() => void reload()} />;
  if (load === "loading") return <LoadingState label="正在检测本机 Agent…" />;

  const line = summaryLine({
    scanning: scanning !== null || sending,
    rescan: state === "succeeded" || (scanning !== null && detected),
    state,
    detected,
    found: rows.filter((r) => r.found && r.integration !== "not_integrated").length,
    total: rows.length,
    updates: summary.count,
  });

  return (
    <Section
      title="Agent 管理"
      description={line}
      actions={
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="secondary" busy={scanning === "scan"} disabled={scanning !== null} onClick={() => void runScan(false)}>
            重新检测
          </Button>
          <Button size="sm" variant="secondary" busy={scanning === "probe"} disabled={scanning !== null} onClick={() => void runScan(true)} title={PROBE_NOTE}>
            读取版本…
          </Button>
          <Button size="sm" variant="secondary" busy={checkingUpdates} onClick={() => void checkUpdates()}>
            检查更新
          </Button>
        </div>
      }
    >
      <p className="mb-2 text-xs text-fg-subtle">{PROBE_NOTE}</p>
      {scanError && (
        <Callout tone="danger" className="mb-2">
          {scanError}
        </Callout>
      )}
      <div className="flex min-h-0 flex-col gap-3 lg:flex-row">
        <div className="flex w-full shrink-0 flex-col gap-2 lg:w-80">
          <Input aria-label="搜索 Agent" placeholder="搜索 Agent…" value={search} onChange={(e) => setSearch(e.target.value)} />
          <div role="radiogroup" aria-label="筛选 Agent" className="flex gap-1">
            {FILTERS.map((f) => (
              <Button
                key={f.value}
                size="sm"
                role="radio"
                aria-checked={filter === f.value}
                variant={filter === f.value ? "primary" : "ghost"}
                onClick={() => setFilter(f.value)}
              >
                {f.label}
              </Button>
            ))}
          </div>
          <ul aria-label="Agent 列表" className="flex flex-col gap-1">
            {shown.map((row) => {
              const version = resolveVersion(row.runtime, row.scan, checks[row.id]);
              const active = current?.id === row.id;
              return (
                <li key={row.id}>
                  <button
                    type="button"
                    ref={(element) => {
                      if (element) rowButtons.current.set(row.id, element);
                      else rowButtons.current.delete(row.id);
                    }}
                    aria-current={active ? "true" : undefined}
                    onClick={() => setSelected(row.id)}
                    className={cn(
                      "flex w-full items-center gap-2 rounded-control px-2.5 py-2 text-left hover:bg-hover",
                      active && "bg-selected",
                    )}
                  >
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm text-fg">{row.name}</span>
                      <span className="block truncate text-xs text-fg-muted">
                        {version.version ? `v${version.version}` : (version.note ?? row.id)}
                      </span>
                    </span>
                    {summary.names.includes(row.name) && <Badge tone="info">可更新</Badge>}
                    <Badge tone={BADGE_TONE[row.badge]}>{row.badge}</Badge>
                  </button>
                </li>
              );
            })}
            {shown.length === 0 && <li className="px-2 py-3 text-sm text-fg-muted">没有匹配的 Agent。</li>}
          </ul>
        </div>
        <div className="min-w-0 flex-1">
          {current && (
            <Suspense fallback={<LoadingState />}>
              <AgentDetail
                key={current.id}
                row={current}
                login={data.logins[current.id]}
                check={checks[current.id]}
                onCheck={(check: SessionCheck | null) =>
                  setChecks((all) => {
                    const next = { ...all };
                    if (check) next[current.id] = check;
                    else delete next[current.id];
                    return next;
                  })
                }
                update={updates.items.find((u) => u.agent_id === current.id) ?? null}
                updatable={summary.names.includes(current.name)}
                onUpdated={() => void readUpdates()}
                onRuntimeChanged={() => reload(true)}
              />
            </Suspense>
          )}
        </div>
      </div>
    </Section>
  );
}

export type { Json };
