// 服务商账号: the fixed provider entries with the service's account states (or
// the local login states when those cannot be read) and any API takeover.
import { useCallback, useEffect, useState } from "react";
import { Badge, Callout, LoadingState, Section } from "../ui";
import { useWorkbench } from "../workbench/context";
import { list, record, text, type Json } from "./agentList";
import {
  ACCOUNTS_FALLBACK,
  API_KEY_NOTE,
  CHANNEL_WRITABLE,
  GROUP_LABEL,
  PROVIDER_ENTRIES,
  accountRows,
  accountStateLabel,
  takeoverOf,
  type AccountRow,
  type ProviderGroup,
} from "./providers";
import { managingChannel, useProviderSource, useReport, useRequest } from "./useAgentData";

interface Accounts {
  rows: AccountRow[];
  logins: Record<string, string>;
  sources: Record<string, Json>;
  managed: Record<string, { name: string | null }>;
  fallback: boolean;
}

export interface ProviderAccountsProps {
  /** Bumped by the settings toolbar's "刷新设置": read the account states again. */
  refreshRequest?: number;
}

export default function ProviderAccounts({ refreshRequest }: ProviderAccountsProps = {}) {
  const { agentConfigClient, serviceClient, connected, project } = useWorkbench();
  const providers = useProviderSource();
  const report = useReport();
  const [accounts, setAccounts] = useState<Accounts | null>(null);

  const read = useCallback(async () => {
    let catalogue: string[] = [];
    try {
      catalogue = list(record(await agentConfigClient.catalog()).agents).map((a) => text(record(a).id)).filter(Boolean);
    } catch (err) {
      report(err);
    }
    const runtimes = [...new Set([...PROVIDER_ENTRIES.map((e) => e.runtime), ...catalogue])];
    const channels = agentConfigClient.channels();
    channels.catch(() => undefined);
    const managed = await Promise.all(CHANNEL_WRITABLE.map((runtime) => managingChannel(agentConfigClient, runtime, channels)));
    const [items, logins, ...sources] = await Promise.allSettled([
      providers.providerAccounts(),
      serviceClient.agentRuntimeLogin(runtimes, project?.projectId),
      ...CHANNEL_WRITABLE.map((runtime) => providers.agentModelSource(runtime)),
    ]);
    if (items.status === "rejected") report(items.reason);
    const loginMap: Record<string, string> = {};
    if (logins.status === "fulfilled") {
      for (const item of list(logins.value.items).map(record)) loginMap[text(item.runtime)] = text(record(item.login).state);
    } else report(logins.reason);
    const sourceMap: Record<string, Json> = {};
    sources.forEach((s, i) => {
      if (s.status === "fulfilled") sourceMap[CHANNEL_WRITABLE[i]] = s.value;
    });
    const managedMap: Record<string, { name: string | null }> = {};
    managed.forEach((m, i) => {
      if (m) managedMap[CHANNEL_WRITABLE[i]] = m;
    });
    setAccounts({
      managed: managedMap,
      rows: accountRows(items.status === "fulfilled" ? items.value.items : []),
      logins: loginMap,
      sources: sourceMap,
      fallback: items.status === "rejected",
    });
  }, [agentConfigClient, serviceClient, providers, project?.projectId, report]);

  useEffect(() => {
    if (connected) void read();
  }, [connected, read]);
  useRequest(refreshRequest, () => void read());

  return (
    <Section title="服务商账号" description="各 Agent 原生账户的登录状态；由 API 渠道或本机网关接管时在此标出。">
      {!accounts ? (
        <LoadingState label="正在读取账户状态…" />
      ) : (
        <div className="flex flex-col gap-4">
          {accounts.fallback && <Callout tone="warning">{ACCOUNTS_FALLBACK}</Callout>}
          {(Object.keys(GROUP_LABEL) as ProviderGroup[]).map((group) => (
            <div key={group} className="flex flex-col gap-2">
              <h3 className="text-sm font-semibold text-fg">{GROUP_LABEL[group]}</h3>
              <ul aria-label={GROUP_LABEL[group]} className="grid gap-2 md:grid-cols-2">
                {accounts.rows
                  .filter((row) => row.group === group)
                  .map((row) => (
                    <AccountCard
                      key={row.id}
                      row={row}
                      login={accounts.logins[row.runtime]}
                      source={accounts.sources[row.runtime] ?? null}
                      channel={accounts.managed[row.runtime] ?? null}
                    />
                  ))}
              </ul>
            </div>
          ))}
          <p className="text-xs text-fg-muted">{API_KEY_NOTE}</p>
        </div>
      )}
    </Section>
  );
}

function AccountCard({
  row,
  login,
  source,
  channel,
}: {
  row: AccountRow;
  login: string | undefined;
  source: Json | null;
  channel: { name: string | null } | null;
}) {
  const account = row.account;
  const state = account && text(account.state) ? text(account.state) : login;
  const managed = account && account.managed_channel ? record(account.managed_channel) : channel;
  const takeover = takeoverOf(account?.model_source ? record(account.model_source) : source, managed as { name?: string } | null);
  const detail = account ? [text(account.account), text(account.plan)].filter(Boolean).join(" · ") : "";
  return (
    <li className="flex flex-col gap-1 rounded-card border border-line bg-raised px-3 py-2.5">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium text-fg">{row.name}</span>
        {row.flag === "unsupported" && <Badge>暂不支持</Badge>}
        {row.flag === "deprecated" && <Badge tone="warning">旧版</Badge>}
        <span className="flex-1" />
        {takeover && <Badge tone="accent">{takeover.label}</Badge>}
        <Badge tone={state === "logged_in" ? "success" : state === "logged_out" || state === "expired" ? "warning" : "neutral"}>
          {accountStateLabel(state)}
        </Badge>
      </div>
      <p className="text-xs text-fg-muted">{row.subtitle}</p>
      {detail && <p className="text-xs text-fg-subtle">{detail}</p>}
      {takeover && <p className="text-xs text-fg-muted">{takeover.note}</p>}
    </li>
  );
}
