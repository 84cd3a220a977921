// "测试渠道": a local conditions check starts at once; a network check first
// shows what will be sent where, and starts only with a live preview and the
// user's explicit consent. The check record is kept fresh by the poller.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { AgentConfigClient } from "../api";
import { newCommandId } from "../api/commandId";
import { toApiError, type ApiError } from "../api/errors";
import { browserSignals } from "../live/pageSignals";
import { serviceEvents } from "../live/serviceEvents";
import { useServiceStreamStatus, useServiceTopic } from "../live/useServiceEvents";
import { Badge, Button, Callout, Checkbox, Dialog, Field, Select } from "../ui";
import { useTrackWork, useWorkbench } from "../workbench/context";
import { OfflineNote, offlineProps, useOffline } from "./offline";
import { runtimeName, type Channel, type ChannelModel } from "./channelRules";
import {
  AUTH_LABELS,
  CHARGE_CONSENT,
  CHECK_KINDS,
  CHECK_SOURCES,
  CONDITION_LABELS,
  CONDITION_STATES,
  checkCodeText,
  checkRequest,
  checkStateLabel,
  checkSummaryLine,
  checkWarnings,
  consentText,
  keyHandling,
  protocolLabel,
  routeText,
  type CheckKind,
  type CheckPreview,
  type CheckRecord,
} from "./channelTexts";
import { OperationPoller, STALLED_NOTE, operationEventMatches } from "./operationPoller";
import { WriteNotice, settingsFailure, useWriteController } from "./WriteNotice";
import type { OperationRecord } from "./writeController";

export interface ChannelCheckDialogProps {
  client: AgentConfigClient;
  channel: Channel;
  runtimes: readonly string[];
  onClose(): void;
  onImportModels(models: ChannelModel[]): void;
}

const SHOWN_MODELS = 12;

export function ChannelCheckDialog({ client, channel, runtimes, onClose, onImportModels }: ChannelCheckDialogProps) {
  const { onFailure } = useWorkbench();
  const fail = useMemo(() => settingsFailure(onFailure), [onFailure]);
  const [kind, setKind] = useState<CheckKind>("local_conditions");
  const [runtime, setRuntime] = useState("");
  const [source, setSource] = useState(CHECK_SOURCES[0].value);
  const models = channel.models.map((m) => m.id);
  const [model, setModel] = useState(channel.default_model ?? models[0] ?? "");
  const [preview, setPreview] = useState<CheckPreview | null>(null);
  const [expired, setExpired] = useState(false);
  const [consent, setConsent] = useState(false);
  const [chargeConsent, setChargeConsent] = useState(false);
  const [previewBusy, setPreviewBusy] = useState(false);
  const offline = useOffline();
  // Starting a check is a write: one that may have reached the provider is reconciled by its
  // command id or resent as it was, never sent again under a new id.
  const [controller, write] = useWriteController<CheckRecord>(client);
  const [sentKind, setSentKind] = useState<CheckKind | null>(null);
  const busy = previewBusy || write.busy;
  const locked = write.locked;
  const alive = useRef(true);
  const [error, setError] = useState<string | null>(null);
  const [poller, setPoller] = useState<OperationPoller<CheckRecord> | null>(null);
  const [lastMinimalSent, setLastMinimalSent] = useState(false);
  const requests = useRef(0);

  useTrackWork("渠道检查窗口", "dialog", true);

  useEffect(() => {
    alive.current = true;
    return () => {
      // A check that answers after the dialog closed starts no poller.
      alive.current = false;
    };
  }, []);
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
    const id = poller?.getSnapshot().value.check_id;
    if (poller && id && operationEventMatches(payload.id, id)) poller.trigger();
  });
  useServiceTopic("agents", () => poller?.trigger());
  useServiceTopic("resync", () => poller?.trigger());

  // The preview runs out after its stated time.
  useEffect(() => {
    if (!preview) return undefined;
    const timer = setTimeout(() => setExpired(true), preview.valid_for_seconds * 1000);
    return () => clearTimeout(timer);
  }, [preview]);

  const request = checkRequest(channel, kind, runtime || null, source, model || null);
  const network = kind !== "local_conditions";

  const resetPreview = () => {
    requests.current += 1;
    setPreview(null);
    setExpired(false);
    setConsent(false);
    setChargeConsent(false);
  };

  const begin = (body: Record<string, unknown> & { command_id: string }, sending: CheckKind) => {
    const mine = ++requests.current;
    setError(null);
    setSentKind(sending);
    const commandId = body.command_id;
    const send = async () => {
      try {
        return (await client.runCheck(body)) as CheckRecord;
      } catch (thrown) {
        const apiError = toApiError(thrown);
        fail(apiError);
        if (alive.current && (apiError.code === "preview_expired" || apiError.code === "preview_stale")) setPreview(null);
        throw apiError;
      }
    };
    const accept = (record: OperationRecord) => {
      const receipt = record.receipt as (CheckRecord & { command_id?: string }) | null | undefined;
      return record.kind === "check" && receipt?.command_id === commandId && receipt.check_id ? receipt : null;
    };
    controller.run(commandId, send, accept, (record) => {
      if (!alive.current || mine !== requests.current) return;
      poller?.dispose();
      setPoller(
        new OperationPoller<CheckRecord>({
          initial: record,
          read: () => client.check(record.check_id) as Promise<CheckRecord>,
          isLive: () => serviceEvents().getStatus() === "live",
          isHidden: () => !browserSignals.isVisible(),
        }),
      );
      if (record.request?.kind === "minimal_request" || sending === "minimal_request") setLastMinimalSent(true);
      setPreview(null);
      setConsent(false);
      setChargeConsent(false);
    });
  };

  const startLocal = () =>
    begin(
      {
        command_id: newCommandId("check"),
        expected_version: channel.version,
        request,
        preview_id: null,
        confirm_network: false,
        confirm_possible_charge: false,
      },
      kind,
    );

  const askPreview = async () => {
    if (locked) return;
    controller.clear();
    const mine = ++requests.current;
    setPreviewBusy(true);
    setError(null);
    setExpired(false);
    setConsent(false);
    setChargeConsent(false);
    try {
      const reply = (await client.checkPreview(request as unknown as Record<string, unknown>)) as unknown as CheckPreview;
      if (mine !== requests.current) return;
      setPreview(reply);
    } catch (thrown) {
      const apiError: ApiError = toApiError(thrown);
      fail(apiError);
      if (mine === requests.current) setError(apiError.message);
    } finally {
      if (mine === requests.current) setPreviewBusy(false);
    }
  };

  const startNetwork = () => {
    if (!preview || expired || locked) return;
    begin(
      {
        command_id: newCommandId("check"),
        expected_version: channel.version,
        request: preview.request,
        preview_id: preview.preview_id,
        confirm_network: true,
        confirm_possible_charge: preview.possible_charge && chargeConsent,
      },
      kind,
    );
  };

  const canStart = !!preview && !expired && consent && (!preview.possible_charge || chargeConsent) && !busy && !locked;
  const writeSummary = write.error
    ? write.error.code === "preview_expired" || write.error.code === "preview_stale"
      ? "预览已失效，请重新预览。"
      : write.error.message
    : undefined;

  return (
    <Dialog
      open
      size="lg"
      onClose={() => !locked && onClose()}
      dismissable={!locked}
      title={`测试渠道 · ${channel.name}`}
      description={`渠道版本 v${channel.version} · ${protocolLabel(channel.protocol)} · ${channel.base_url}`}
      footer={
        <Button variant="secondary" disabled={locked} onClick={onClose}>
          关闭
        </Button>
      }
    >
      <div className="flex flex-col gap-3">
        <OfflineNote />
        <div role="radiogroup" aria-label="检查方式" className="flex flex-col gap-1.5">
          {CHECK_KINDS.map((k) => (
            <label key={k.value} className="flex cursor-pointer items-start gap-2 rounded-control border border-line px-2.5 py-1.5 hover:bg-hover">
              <input
                type="radio"
                name="check-kind"
                className="mt-1"
                checked={kind === k.value}
                disabled={locked}
                onChange={() => {
                  setKind(k.value);
                  resetPreview();
                  setPreviewBusy(false);
                }}
              />
              <span>
                <span className="font-medium">{k.label}</span>
                <span className="block text-xs text-fg-muted">{k.hint}</span>
              </span>
            </label>
          ))}
        </div>

        {kind === "local_conditions" && (
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <Field label="核对的 Agent">
              {(ids) => (
                <Select
                  {...ids}
                  value={runtime}
                  options={[{ value: "", label: "不指定 Agent" }, ...runtimes.map((r) => ({ value: r, label: runtimeName(r) }))]}
                  onChange={(e) => setRuntime(e.target.value)}
                />
              )}
            </Field>
            {runtime && (
              <Field label="配置来源">
                {(ids) => <Select {...ids} value={source} options={[...CHECK_SOURCES]} onChange={(e) => setSource(e.target.value)} />}
              </Field>
            )}
          </div>
        )}
        {kind === "minimal_request" && (
          <Field label="模型">
            {(ids) => (
              <Select
                {...ids}
                value={model}
                options={models.map((m) => ({ value: m, label: m }))}
                disabled={locked}
                onChange={(e) => {
                  setModel(e.target.value);
                  resetPreview();
                  setPreviewBusy(false);
                }}
              />
            )}
          </Field>
        )}

        {lastMinimalSent && kind === "minimal_request" && (
          <Callout tone="warning">上次的最小请求可能已经发送并计费；再次发送会再次计费。</Callout>
        )}

        {!network && (
          <div>
            <Button variant="primary" busy={busy} disabled={offline || locked} {...offlineProps(offline)} onClick={startLocal}>
              {poller ? "再次测试" : "开始检查"}
            </Button>
          </div>
        )}

        {network && !preview && (
          <div>
            <Button variant="primary" busy={busy} disabled={(kind === "minimal_request" && !model) || offline || locked} {...offlineProps(offline)} onClick={() => void askPreview()}>
              预览请求
            </Button>
          </div>
        )}

        {network && preview && (
          <div className="flex flex-col gap-2 rounded-card border border-line bg-sunken p-3">
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
              <dt className="text-fg-muted">目标</dt>
              <dd className="break-all font-mono">{preview.target_origin + preview.target_path}</dd>
              <dt className="text-fg-muted">连接</dt>
              <dd>{routeText(preview.connection_route)}</dd>
              <dt className="text-fg-muted">协议</dt>
              <dd>{protocolLabel(channel.protocol)}</dd>
              {preview.request.model && (
                <>
                  <dt className="text-fg-muted">模型</dt>
                  <dd>{preview.request.model}</dd>
                </>
              )}
              <dt className="text-fg-muted">密钥</dt>
              <dd>{keyHandling(channel)}</dd>
              {Object.keys(channel.header_masks ?? {}).length > 0 && (
                <>
                  <dt className="text-fg-muted">请求头</dt>
                  <dd>（携带保存值，不显示）</dd>
                </>
              )}
              <dt className="text-fg-muted">费用</dt>
              <dd>{preview.possible_charge ? "可能产生费用" : "通常不计费"}</dd>
            </dl>
            {expired ? (
              <p role="alert" className="text-xs text-danger">
                预览已过期，请重新预览。
              </p>
            ) : (
              <p className="text-xs text-fg-muted">预览 {preview.valid_for_seconds} 秒内有效，确认前不会联网。</p>
            )}
            <Checkbox checked={consent} disabled={expired || locked} onCheckedChange={setConsent} label={consentText(preview, channel)} />
            {preview.possible_charge && (
              <Checkbox checked={chargeConsent} disabled={expired || locked} onCheckedChange={setChargeConsent} label={CHARGE_CONSENT} />
            )}
            <div className="flex gap-2">
              {expired ? (
                <Button variant="primary" busy={busy} disabled={offline || locked} {...offlineProps(offline)} onClick={() => void askPreview()}>
                  重新预览
                </Button>
              ) : (
                <Button variant="primary" busy={busy} disabled={!canStart || offline} {...offlineProps(offline)} onClick={startNetwork}>
                  开始检查
                </Button>
              )}
            </div>
          </div>
        )}

        {error && (
          <p role="alert" className="text-xs text-danger">
            {error}
          </p>
        )}

        {write.uncertain && sentKind === "minimal_request" && <Callout tone="warning">上次请求可能已经发送并计费。</Callout>}
        <WriteNotice controller={controller} state={write} summary={writeSummary} />

        {poller && (
          <CheckResult
            poller={poller}
            channel={channel}
            onImport={(found) => onImportModels(found)}
          />
        )}
        <p className="text-xs text-fg-subtle">认证：{AUTH_LABELS[channel.auth] ?? channel.auth}</p>
      </div>
    </Dialog>
  );
}

function CheckResult({
  poller,
  onImport,
}: {
  poller: OperationPoller<CheckRecord>;
  channel: Channel;
  onImport(models: ChannelModel[]): void;
}) {
  const snap = useSyncExternalStore(poller.subscribe, poller.getSnapshot, poller.getSnapshot);
  const record = snap.value;
  const kindLabel = CHECK_KINDS.find((k) => k.value === record.request?.kind)?.label ?? "检查";
  const code = checkCodeText(record.code);
  const found = record.models ?? [];
  const tone = record.state === "succeeded" ? "success" : record.state === "sending" ? "info" : record.code === "conditions_unknown" ? "neutral" : "danger";
  return (
    <section aria-label="检查结果" aria-live="polite" className="flex flex-col gap-2 rounded-card border border-line p-3">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-medium">{kindLabel}</span>
        <Badge tone={tone}>{checkStateLabel(record.state, record.code)}</Badge>
      </div>
      {record.state !== "sending" && <p className="text-xs text-fg-muted">{checkSummaryLine(record)}</p>}
      {code && (
        <p>
          {code.text}
          {code.detail && (
            <details className="text-xs text-fg-muted">
              <summary className="cursor-pointer">详情</summary>
              {code.detail}
            </details>
          )}
        </p>
      )}
      {record.connection_route && <p className="text-xs">本次连接：{routeText(record.connection_route)}</p>}
      {checkWarnings(record).map((line) => (
        <p key={line} className="text-xs text-warning">
          {line}
        </p>
      ))}
      {(record.local_conditions ?? []).length > 0 && (
        <ul className="text-xs">
          {record.local_conditions!.map((c) => (
            <li key={c.code} className="flex gap-2">
              <span className="w-36">{CONDITION_LABELS[c.code] ?? c.code}</span>
              <Badge tone={c.status === "passed" ? "success" : c.status === "blocked" ? "danger" : "neutral"}>
                {CONDITION_STATES[c.status] ?? c.status}
              </Badge>
            </li>
          ))}
        </ul>
      )}
      {record.state === "succeeded" && record.request?.kind === "models" && found.length > 0 && (
        <div className="flex flex-col gap-1">
          <p className="text-xs">获取到 {found.length} 个模型，以下显示前 12 个：</p>
          <ul className="flex flex-wrap gap-1">
            {found.slice(0, SHOWN_MODELS).map((m) => (
              <li key={m.id}>
                <Badge>{m.id}</Badge>
              </li>
            ))}
          </ul>
          <div>
            <Button size="sm" onClick={() => onImport(found.map((m) => ({ ...m, origin: "channel" }) as ChannelModel))}>
              导入模型…
            </Button>
          </div>
        </div>
      )}
      {snap.stalled && (
        <Callout
          tone="warning"
          actions={
            <Button size="sm" onClick={() => void poller.refresh()}>
              刷新状态
            </Button>
          }
        >
          {STALLED_NOTE}
        </Callout>
      )}
      {snap.error != null && <p className="text-xs text-danger">{toApiError(snap.error).message}</p>}
    </section>
  );
}
