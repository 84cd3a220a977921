// One agent's details: version and its check, the update, the executable
// entries, where its models come from, the native login and the install guides.
import { useEffect, useState } from "react";
import { Badge, Button, Callout, Select } from "../ui";
import { useWorkbench } from "../workbench/context";
import {
  BADGE_TONE,
  INSTALL_METHOD_LABEL,
  INTEGRATION_LABEL,
  VERSION_SOURCE_LABEL,
  defaultPlatform,
  exactResume,
  installGuides,
  authMethodLabel,
  list,
  loginLabel,
  modeLabel,
  record,
  rolesOf,
  text,
  updateResultText,
  type AgentRow,
  type Json,
  type UpdateItem,
} from "./agentList";
import AntigravityLogin from "./AntigravityLogin";
import { CommandLine } from "./CommandLine";
import ExecutableEntries from "./ExecutableEntries";
import { modelSourceLine } from "./providers";
import { managingChannel, useProviderSource, useReport } from "./useAgentData";
import { firstDottedVersion, resolveVersion, type SessionCheck } from "./versions";

interface Props {
  row: AgentRow;
  login: string | undefined;
  check: SessionCheck | undefined;
  onCheck(check: SessionCheck | null): void;
  update: UpdateItem | null;
  updatable: boolean;
  onUpdated(): void;
  onRuntimeChanged(): Promise<void>;
}

export default function AgentDetail({ row, login, check, onCheck, update, updatable, onUpdated, onRuntimeChanged }: Props) {
  const version = resolveVersion(row.runtime, row.scan, check);
  const roles = rolesOf(row.agent, row.runtime);
  const mode = modeLabel(row.agent);
  return (
    <div className="flex flex-col gap-3 rounded-card border border-line bg-raised p-4">
      <header className="flex flex-wrap items-center gap-2">
        <h3 className="text-base font-semibold text-fg">{row.name}</h3>
        <Badge tone={BADGE_TONE[row.badge]}>{row.badge}</Badge>
        <Badge>{INTEGRATION_LABEL[row.integration]}</Badge>
        {roles.map((r) => (
          <Badge key={r} tone="accent">
            {r}
          </Badge>
        ))}
        {mode && <Badge>{mode}</Badge>}
        {exactResume(row.agent) && <Badge>精确恢复</Badge>}
      </header>
      <VersionLine row={row} version={version.version} source={version.source} note={version.note} check={check} onCheck={onCheck} />
      {update && updatable && <UpdateBanner update={update} onUpdated={onUpdated} />}
      {row.runtime && (
        <ExecutableEntries
          runtime={row.runtime}
          onChanged={async () => {
            onCheck(null);
            await onRuntimeChanged();
          }}
        />
      )}
      <ModelSource agentId={row.id} />
      <NativeLogin row={row} login={login} />
      {row.id === "antigravity" && <AntigravityLogin />}
      <InstallGuides guides={row.agent.install_guides} />
    </div>
  );
}

function VersionLine({
  row,
  version,
  source,
  note,
  check,
  onCheck,
}: {
  row: AgentRow;
  version: string | null;
  source?: string;
  note?: string;
  check: SessionCheck | undefined;
  onCheck(check: SessionCheck | null): void;
}) {
  const { serviceClient } = useWorkbench();
  const report = useReport();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const verify = async () => {
    setBusy(true);
    setResult(null);
    try {
      const reply = record(await serviceClient.checkAgentRuntimeVersion(row.id));
      if (reply.status === "verified") {
        onCheck({ status: "verified", version: text(reply.version) });
        setResult(`已运行 --version：${firstDottedVersion(reply.version) ?? text(reply.version)}`);
      } else if (reply.status === "unverified") setResult("找到了文件，但没有读到版本号。");
      else setResult(["没有可验证的入口，请重新检测。", text(reply.reason), text(reply.repair)].filter(Boolean).join(" "));
    } catch (err) {
      report(err);
      setResult("版本验证没有完成，请重试。");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="text-fg-muted">版本</span>
      <span className="text-fg">{version ? `v${version}` : (note ?? "—")}</span>
      {version && source && <span className="text-xs text-fg-subtle">{VERSION_SOURCE_LABEL[source] ?? source}</span>}
      {row.found && (
        <Button size="sm" variant="ghost" busy={busy} onClick={() => void verify()}>
          验证版本
        </Button>
      )}
      {result && (
        <span className="text-xs text-fg-muted" role="status">
          {result}
        </span>
      )}
      {check?.status === "verified" && !result && <span className="text-xs text-fg-subtle">本次已验证</span>}
    </div>
  );
}

function UpdateBanner({ update, onUpdated }: { update: UpdateItem; onUpdated(): void }) {
  const { agentConfigClient } = useWorkbench();
  const report = useReport();
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; lines: string[]; output: string } | null>(null);
  const run = async () => {
    setRunning(true);
    setResult(null);
    try {
      const reply = record(await agentConfigClient.runAgentUpdate(update.agent_id));
      setResult({ ...updateResultText(reply), output: text(reply.output) });
      if (reply.ok === true) onUpdated();
    } catch (err) {
      report(err);
      setResult({ ok: false, lines: ["执行更新没有完成，请重试或复制命令手动更新。"], output: "" });
    } finally {
      setRunning(false);
    }
  };
  const command = text(update.update_command);
  return (
    <Callout tone="info" title="发现新版本">
      <div className="flex flex-col gap-2">
        <p>
          {`v${text(update.installed_version) || "?"} → v${text(update.latest_version)}`} ·{" "}
          {INSTALL_METHOD_LABEL[text(update.install_method)] ?? INSTALL_METHOD_LABEL.unknown}
        </p>
        {command && <CommandLine command={command} label="更新命令" />}
        <div>
          <Button size="sm" busy={running} onClick={() => void run()}>
            立即更新
          </Button>
        </div>
        {result && (
          <div role="status" className={result.ok ? "text-success" : "text-danger"}>
            {result.lines.map((l) => (
              <p key={l}>{l}</p>
            ))}
            {result.output && <pre className="mt-1 max-h-40 overflow-auto rounded-control bg-sunken p-2 text-xs text-fg">{result.output}</pre>}
          </div>
        )}
      </div>
    </Callout>
  );
}

function ModelSource({ agentId }: { agentId: string }) {
  const { agentConfigClient } = useWorkbench();
  const providers = useProviderSource();
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const managed = managingChannel(agentConfigClient, agentId, agentConfigClient.channels());
    providers.agentModelSource(agentId).then(
      async (source) => {
        const channel = await managed;
        if (live) setLine(modelSourceLine(source as Json, channel));
      },
      () => live && setLine(null),
    );
    return () => {
      live = false;
    };
  }, [providers, agentConfigClient, agentId]);
  if (!line) return null;
  return (
    <p className="text-sm">
      <span className="text-fg-muted">模型来源 </span>
      <span className="text-fg">{line}</span>
    </p>
  );
}

function NativeLogin({ row, login }: { row: AgentRow; login: string | undefined }) {
  const { serviceClient, project } = useWorkbench();
  const report = useReport();
  const [state, setState] = useState(login);
  const [busy, setBusy] = useState(false);
  const [terminal, setTerminal] = useState<string | null>(null);
  useEffect(() => setState(login), [login]);
  const agent = row.agent;
  const details = list(agent.auth_method_details).map(record);
  const guides = list(agent.login_guides).map(record);
  if (!row.found && details.length === 0 && guides.length === 0) return null;

  const refresh = async () => {
    setBusy(true);
    try {
      const reply = record(await serviceClient.agentRuntimeLogin([row.id], project?.projectId));
      const item = list(reply.items).map(record).find((i) => i.runtime === row.id);
      setState(text(record(item?.login).state) || "unknown");
    } catch (err) {
      report(err);
    } finally {
      setBusy(false);
    }
  };

  const openTerminal = async () => {
    setTerminal(null);
    try {
      const expected = record(await serviceClient.nativeLoginTerminal(row.id));
      const command = text(expected.command);
      try {
        await serviceClient.openNativeLoginTerminal(row.id, expected);
      } catch {
        setTerminal(command || text(guides[0]?.command));
      }
    } catch (err) {
      report(err);
      setTerminal(text(guides[0]?.command) || null);
    }
  };

  return (
    <section aria-label="原生登录" className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <h4 className="text-sm font-semibold text-fg">原生登录</h4>
        {row.found && <Badge tone={state === "logged_in" ? "success" : state === "logged_out" ? "warning" : "neutral"}>{loginLabel(state)}</Badge>}
        {row.found && (
          <Button size="sm" variant="ghost" busy={busy} onClick={() => void refresh()}>
            刷新原生登录
          </Button>
        )}
        {row.found && (
          <Button size="sm" variant="ghost" onClick={() => void openTerminal()}>
            在终端中登录
          </Button>
        )}
      </div>
      {terminal && (
        <div className="flex flex-col gap-1 text-xs text-fg-muted">
          <p>无法在当前环境打开终端，请在终端中运行：</p>
          <CommandLine command={terminal} label="登录命令" copyLabel="复制登录命令" />
        </div>
      )}
      {details.map((d, i) => (
        <div key={`${text(d.method)}-${i}`} className="flex flex-col gap-1 text-xs">
          <p className="text-fg">{authMethodLabel(text(d.method))}</p>
          {list(d.terminal_args).length > 0 && (
            <p className="text-fg-muted">
              原生终端参数：<code className="font-mono">{list(d.terminal_args).map(text).join(" ")}</code>
            </p>
          )}
          {list(d.env_vars)
            .map(record)
            .map((v) => (
              <p key={text(v.name)} className="text-fg-muted">
                <code className="font-mono text-fg">{text(v.name)}</code> · {v.secret === true ? "私密值" : "配置值"} ·{" "}
                {v.optional === true ? "可选" : "必填"}
              </p>
            ))}
          {text(d.credential_link) && (
            <a className="text-accent-text underline" href={text(d.credential_link)} target="_blank" rel="noopener noreferrer">
              获取凭据
            </a>
          )}
        </div>
      ))}
      {guides.map((g, i) => (
        <div key={`${text(g.command)}-${i}`} className="flex flex-col gap-1 text-xs">
          <p className="text-fg-subtle">{text(g.checked_at) ? `已核对 ${text(g.checked_at)}` : "指引待核对"}</p>
          {text(g.command) && <CommandLine command={text(g.command)} label="登录命令" copyLabel="复制登录命令" />}
        </div>
      ))}
    </section>
  );
}

function InstallGuides({ guides }: { guides: unknown }) {
  const [platform, setPlatform] = useState(() => defaultPlatform(typeof navigator === "undefined" ? "" : navigator.platform));
  const views = installGuides(guides, platform);
  if (list(guides).length === 0) return null;
  return (
    <section aria-label="安装指引" className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <h4 className="text-sm font-semibold text-fg">安装指引</h4>
        <Select
          aria-label="系统"
          className="w-32"
          value={platform}
          onChange={(e) => setPlatform(e.target.value as typeof platform)}
          options={[
            { value: "windows", label: "Windows" },
            { value: "macos", label: "macOS" },
            { value: "linux", label: "Linux" },
          ]}
        />
      </div>
      {views.length === 0 && <p className="text-xs text-fg-muted">这个系统暂无安装指引。</p>}
      {views.map((g) => (
        <div key={g.key} className="flex flex-col gap-1 text-xs">
          <p className="text-fg">
            {g.method}
            {g.shell && <span className="text-fg-subtle"> · {g.shell}</span>}
          </p>
          {g.command && <CommandLine command={g.command} label="安装命令" />}
          {g.notice && <p className="text-fg-muted">{g.notice}</p>}
          {g.facts.map((f) => (
            <p key={f} className="text-warning">
              {f}
            </p>
          ))}
          {g.required.length > 0 && <p className="text-fg-muted">前置条件：{g.required.join("；")}</p>}
          {g.notes.map((n) => (
            <p key={n} className="text-fg-subtle">
              {n}
            </p>
          ))}
        </div>
      ))}
    </section>
  );
}
