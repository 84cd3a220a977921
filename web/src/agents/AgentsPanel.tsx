// Agent 管理: the agents of the catalogue with what this machine has of them,
// rescans, version reads and updates; the chosen agent's details beside.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { newCommandId } from "../api";
import { AgentConfigError } from "../api/errors";
import { OperationPoller, STALLED_NOTE, operationEventMatches, type PolledValue, type PollerSnapshot } from "../channels/operationPoller";
import { WriteNotice, useWriteController } from "../channels/WriteNotice";
import { browserSignals } from "../live/pageSignals";
import { serviceEvents } from "../live/serviceEvents";
import { useServiceStreamStatus, useServiceTopic } from "../live/useServiceEvents";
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
  text,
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

type ScanPoller = OperationPoller<Json & PolledValue>;
const noPoller = () => () => {};
const noSnapshot = (): PollerSnapshot<Json & PolledValue> | null => null;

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
  // Starting a scan is a write (reconciled by its command id when its outcome is unknown); a
  // running scan is followed by the operation poller: paused while hidden, slower while the
  // service stream is live, and stalled (with a refresh) after its reads run out.
  const [scanController, scanWrite] = useWriteController<Json>(agentConfigClient);
  const [poller, setPoller] = useState<ScanPoller | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);
  const [updates, setUpdates] = useState<{ items: UpdateItem[]; checked: boolean }>({ items: [], checked: false });
  const [checkingUpdates, setCheckingUpdates] = useState(false);
  const [checks, setChecks] = useState<Record<string, SessionCheck>>({});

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

  // A scan started here, elsewhere or before a reload is followed until it ends.
  const sending = scanState(data.detections) === "sending";
  const follow = useCallback(
    (initial: Json) =>
      setPoller((old) => {
        old?.dispose();
        return new OperationPoller<Json & PolledValue>({
          initial: initial as Json & PolledValue,
          read: async () => record(await agentConfigClient.detections()) as Json & PolledValue,
          isLive: () => serviceEvents().getStatus() === "live",
          isHidden: () => !browserSignals.isVisible(),
        });
      }),
    [agentConfigClient],
  );
  useEffect(() => {
    if (sending && !poller) follow(data.detections);
  }, [sending, poller, follow, data.detections]);
  useEffect(() => () => poller?.dispose(), [poller]);
  useEffect(() => {
    if (!poller) return undefined;
    return browserSignals.onVisibilityChange(() => poller.visibilityChanged());
  }, [poller]);
  const streamStatus = useServiceStreamStatus();
  useEffect(() => {
    poller?.trigger();
    // A change of the stream's status is a reason to read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [streamStatus]);
  useServiceTopic("operation", (payload) => {
    const id = poller ? text(poller.getSnapshot().value.command_id) : "";
    if (poller && operationEventMatches(payload.id, id)) poller.trigger();
  });
  useServiceTopic("agents", () => poller?.trigger());
  useServiceTopic("resync", () => poller?.trigger());
  const polled = useSyncExternalStore(poller?.subscribe ?? noPoller, poller?.getSnapshot ?? noSnapshot, poller?.getSnapshot ?? noSnapshot);
  const scanDone = polled !== null && scanState(polled.value) !== "sending";
  useEffect(() => {
    if (!scanDone || !polled) return;
    setPoller(null);
    setScanning(null);
    setDetections(polled.value);
    setChecks({});
    void reload(true);
    // Once per finished scan: the poller is dropped above.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scanDone]);

  const runScan = (probe: boolean) => {
    if (scanWrite.locked || poller) return;
    const commandId = newCommandId("scan");
    setScanning(probe ? "probe" : "scan");
    scanController.run(
      commandId,
      async () => {
        const reply = record(await agentConfigClient.scan({ command_id: commandId, probe_versions: probe }));
        const operation = record(reply.operation ?? reply);
        if (operation.kind !== undefined && operation.kind !== "scan") throw new AgentConfigError("command_conflict", "此命令编号已用于其他操作。", 409);
        return reply;
      },
      (operation) => (operation.kind === "scan" && operation.receipt?.command_id === commandId ? (operation.receipt as Json) : null),
      (reply) => {
        const detections = record(reply.detections);
        if (scanState(detections) !== "not_scanned" || reply.detections !== undefined) follow({ ...detections, state: detections.state ?? "sending" });
        else follow({ state: "sending", command_id: commandId });
      },
    );
  };
  useEffect(() => {
    if (scanWrite.error && !scanWrite.uncertain) setScanning(null);
  }, [scanWrite.error, scanWrite.uncertain]);
  const scanBusy = scanWrite.locked || poller !== null;

  if (load === "failed") return <ErrorState message={error} onRetry={() => void reload()} />;
  if (load === "loading") return <LoadingState label="正在检测本机 Agent…" />;

  const line = summaryLine({
    scanning: scanBusy || sending,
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
          <Button size="sm" variant="secondary" busy={scanning === "scan" && scanBusy} disabled={scanBusy} onClick={() => runScan(false)}>
            重新检测
          </Button>
          <Button size="sm" variant="secondary" busy={scanning === "probe" && scanBusy} disabled={scanBusy} onClick={() => runScan(true)} title={PROBE_NOTE}>
            读取版本…
          </Button>
          <Button size="sm" variant="secondary" busy={checkingUpdates} onClick={() => void checkUpdates()}>
            检查更新
          </Button>
        </div>
      }
    >
      <p className="mb-2 text-xs text-fg-subtle">{PROBE_NOTE}</p>
      <WriteNotice
        controller={scanController}
        state={scanWrite}
        summary={scanWrite.error?.code === "command_conflict" ? SCAN_CONFLICT : scanWrite.error ? scanWrite.error.message : undefined}
      />
      {polled?.stalled && (
        <Callout
          tone="warning"
          className="mb-2"
          actions={
            <Button size="sm" onClick={() => void poller?.refresh()}>
              刷新状态
            </Button>
          }
        >
          {STALLED_NOTE}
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
