// The two imports of the channel settings: the local Magpie gateway as a
// channel (created or synchronised by command id), and drafts of custom
// endpoints found in other agents' own configurations.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ProviderSourceClient } from "../api";
import { newCommandId } from "../api/commandId";
import { ApiError, toApiError } from "../api/errors";
import { Button, Callout, Field, Input, SecretInput, Select, redactSecrets } from "../ui";
import { useWorkbench } from "../workbench/context";
import { PROTOCOLS, newChannelId, type Channel, type ChannelModel, type Protocol } from "./channelRules";
import {
  filterDrafts,
  magpieAddressProblem,
  magpieAnnouncement,
  magpieAuthHint,
  magpieButtonLabel,
  magpieImportBody,
  magpieKeyHint,
  protocolShort,
} from "./channelTexts";
import { WriteNotice, settingsFailure, useWriteController } from "./WriteNotice";
import { offlineProps, useOffline } from "./offline";

type Detection = Awaited<ReturnType<ProviderSourceClient["detectMagpie"]>>;

interface Draft {
  runtime?: string;
  name?: string;
  provider_label?: string;
  protocol?: Protocol;
  base_url?: string;
  auth?: Channel["auth"];
  models?: ChannelModel[];
}

export interface LocalImportsProps {
  providerSource: ProviderSourceClient;
  channels: readonly Channel[];
  onImported(channel: Channel): void;
  onDraft(draft: { channel: Channel }): void;
}

export function LocalImports({ providerSource, channels, onImported, onDraft }: LocalImportsProps) {
  const { onFailure, agentConfigClient, toast } = useWorkbench();
  const [detection, setDetection] = useState<Detection | null>(null);
  const [protocol, setProtocol] = useState<Protocol>("anthropic-messages");
  const [address, setAddress] = useState("");
  const [addressEdited, setAddressEdited] = useState(false);
  const addressTyped = useRef(false);
  const [key, setKey] = useState("");
  // The key the last import sent: an echo of it stays hidden whatever the field holds now.
  const [sentKey, setSentKey] = useState("");
  const [addressError, setAddressError] = useState<string | null>(null);
  const [drafts, setDrafts] = useState<{ drafts: Draft[]; dropped: number } | null>(null);
  const [draftError, setDraftError] = useState<string | null>(null);
  const offline = useOffline();
  const [controller, write] = useWriteController<{ channel: Channel; created: boolean }>(agentConfigClient);

  useEffect(() => {
    let live = true;
    providerSource
      .detectMagpie()
      .then((found) => {
        if (!live) return;
        setDetection(found);
        // A detection read again (the client changed, the service came back) leaves a typed address alone.
        if (!addressTyped.current) setAddress(found.gateway_url);
      })
      .catch((thrown) => {
        const error = toApiError(thrown);
        if (error.status === 401 || error.status === 0) onFailure(error);
        // 404 and 501: the service knows no gateway; anything else leaves the section out too.
      });
    return () => {
      live = false;
    };
  }, [providerSource, onFailure]);

  const gatewayAddresses = useMemo(
    () => (detection ? [detection.gateway_url, detection.anthropic_base_url, detection.openai_base_url] : []),
    [detection],
  );
  const existing = channels.filter((c) => c.preset_id === "magpie-local").map((c) => c.protocol as string);

  const importMagpie = () => {
    if (!detection) return;
    const problem = magpieAddressProblem(address);
    setAddressError(problem);
    if (problem) return;
    const commandId = newCommandId("command");
    const body = magpieImportBody(commandId, protocol, key, address, detection.gateway_url, addressEdited);
    setSentKey(key);
    controller.run(
      commandId,
      async () => {
        const reply = await providerSource.importMagpie(body);
        return { channel: reply.channel as unknown as Channel, created: reply.created };
      },
      (record) => {
        const receipt = record.receipt as { command_id?: string; channel?: Channel; created?: boolean } | null | undefined;
        return record.kind === "channel_write" && receipt?.command_id === commandId && receipt.channel
          ? { channel: receipt.channel, created: receipt.created === true }
          : null;
      },
      ({ channel, created }) => {
        setKey("");
        onImported(channel);
        toast({ message: magpieAnnouncement(channel.name, created, channel.models?.length ?? 0), tone: "success", durationMs: 5000 });
      },
    );
  };

  const readDrafts = async () => {
    setDraftError(null);
    try {
      const reply = (await providerSource.nativeDrafts()) as { items?: Draft[] };
      setDrafts(filterDrafts(reply.items ?? [], gatewayAddresses));
    } catch (thrown) {
      const error = thrown instanceof ApiError ? thrown : toApiError(thrown);
      settingsFailure(onFailure)(error);
      setDraftError(error.message);
    }
  };

  const fillFrom = (draft: Draft) => {
    const channel: Channel = {
      id: newChannelId(),
      version: "0",
      name: draft.name ?? "",
      provider_label: draft.provider_label ?? "",
      preset_id: null,
      protocol: draft.protocol ?? "openai-chat",
      base_url: draft.base_url ?? "",
      auth: draft.auth ?? "bearer",
      key_mask: null,
      header_masks: {},
      http_proxy: null,
      models: (draft.models ?? []).map((m) => ({ ...m, origin: m.origin ?? "native_config" })),
      default_model: draft.models?.[0]?.id ?? null,
    };
    onDraft({ channel });
  };

  const authHint = magpieAuthHint(detection?.gateway_auth_hint);

  return (
    <div className="flex flex-col gap-3">
      {detection?.detected && (
        <section aria-label="本机 Magpie 网关" className="flex flex-col gap-2 rounded-card border border-line bg-sunken p-3">
          <p className="font-medium">
            本机 Magpie 网关 <span className="text-xs font-normal text-fg-muted">{detection.running ? "运行中" : "未运行"} · {detection.models.length} 个模型</span>
          </p>
          <fieldset disabled={write.locked} className="grid grid-cols-1 gap-2 sm:grid-cols-3">
            <Field label="协议">
              {(ids) => (
                <Select
                  {...ids}
                  value={protocol}
                  options={PROTOCOLS.map((p) => ({ value: p.value, label: protocolShort(p.value) }))}
                  onChange={(e) => setProtocol(e.target.value as Protocol)}
                />
              )}
            </Field>
            <Field label="网关地址" error={addressError ?? undefined}>
              {(ids) => (
                <Input
                  {...ids}
                  value={address}
                  spellCheck={false}
                  onChange={(e) => {
                    setAddress(e.target.value);
                    setAddressEdited(true);
                    addressTyped.current = true;
                  }}
                />
              )}
            </Field>
            <Field label="网关 API Key" hint={authHint ?? magpieKeyHint(detection.caller_key_configured)}>
              {(ids) => (
                <SecretInput {...ids} value={key} onValueChange={setKey} />
              )}
            </Field>
          </fieldset>
          <div>
            <Button busy={write.busy} disabled={write.locked || offline} {...offlineProps(offline)} onClick={importMagpie}>
              {magpieButtonLabel(existing, protocol)}
            </Button>
          </div>
          <WriteNotice controller={controller} state={write} redact={(text) => redactSecrets(text, [sentKey, key])} />
        </section>
      )}

      <section aria-label="从其他本机配置导入" className="flex flex-col gap-2">
        <div>
          <Button size="sm" variant="ghost" disabled={offline} {...offlineProps(offline)} onClick={() => void readDrafts()}>
            从其他本机配置导入
          </Button>
        </div>
        {draftError && <Callout tone="danger">{draftError}</Callout>}
        {drafts && drafts.drafts.length === 0 && drafts.dropped > 0 && (
          <p className="text-xs text-fg-muted">检测到本机 Agent 配置均指向本机 Magpie 网关，直接使用上方一键接入即可。</p>
        )}
        {drafts && drafts.drafts.length === 0 && drafts.dropped === 0 && (
          <p className="text-xs text-fg-muted">未在其他本机 Agent 配置中发现可导入的自定义 API 渠道。</p>
        )}
        {drafts && drafts.drafts.length > 0 && (
          <>
            {drafts.dropped > 0 && <p className="text-xs text-fg-muted">已自动过滤指向本机 Magpie 网关的重复配置，以下为其他独立 API 端点。</p>}
            <ul className="flex flex-col gap-1">
              {drafts.drafts.map((draft, i) => (
                <li key={i} className="flex flex-wrap items-center gap-2 rounded-control border border-line px-2 py-1 text-xs">
                  <span className="font-medium">{draft.name ?? draft.base_url}</span>
                  <span className="truncate text-fg-muted">{draft.base_url}</span>
                  <Button size="sm" className="ml-auto" onClick={() => fillFrom(draft)}>
                    填入新建渠道
                  </Button>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
    </div>
  );
}
