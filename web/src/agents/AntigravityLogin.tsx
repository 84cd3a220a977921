// Antigravity's sign-in: the login mode, and the Google account flow (open the
// sign-in page in the system browser, paste back the callback).
import { useCallback, useEffect, useRef, useState } from "react";
import { newCommandId } from "../api";
import { AgentConfigError } from "../api/errors";
import { WriteNotice, useWriteController } from "../channels/WriteNotice";
import { useFlowPolling } from "../live/useFlowPolling";
import { Button, SecretInput, Select, redactSecrets } from "../ui";
import { useWorkbench } from "../workbench/context";
import { list, record, safeSignInUrl, text, type Json } from "./agentList";
import { useReport } from "./useAgentData";

const FLOW_POLL_MS = 1000;
const FLOW_POLL_LIVE_MS = 5000;
const flowPollMs = (streamLive: boolean) => (streamLive ? FLOW_POLL_LIVE_MS : FLOW_POLL_MS);
const BUSY_PHASES = ["starting", "verifying"];
const MODES = [
  { value: "auto", label: "自动" },
  { value: "google_account", label: "Google 账号" },
  { value: "local_config", label: "本机配置" },
];

export default function AntigravityLogin() {
  const { agentConfigClient, toast } = useWorkbench();
  const report = useReport();
  const [auth, setAuth] = useState<Json | null>(null);
  const [flow, setFlow] = useState<Json | null>(null);
  const [code, setCode] = useState("");
  const [message, setMessage] = useState("");
  const firstRead = useRef(true);
  const lastPhase = useRef<string | null>(null);
  const [modeController, modeWrite] = useWriteController<Json>(agentConfigClient);

  const readAuth = useCallback(async () => {
    try {
      setAuth(record(await agentConfigClient.agentAuth("antigravity")));
    } catch (err) {
      setMessage(report(err));
    }
  }, [agentConfigClient, report]);

  const acceptFlow = useCallback(
    (next: Json) => {
      const phase = text(next.phase);
      if (phase === "succeeded" && lastPhase.current !== "succeeded" && !firstRead.current) {
        toast({ message: "已通过 Google 官方账号登录", tone: "success" });
        void readAuth();
      }
      firstRead.current = false;
      lastPhase.current = phase;
      setFlow(next);
    },
    [toast, readAuth],
  );

  // A read that was sent before the latest start, code or cancel may describe the flow before it.
  const actions = useRef(0);
  const readFlow = useCallback(async () => {
    const seen = actions.current;
    try {
      const reply = record(await agentConfigClient.antigravityOAuth());
      if (seen === actions.current) acceptFlow(reply);
    } catch (err) {
      report(err);
    }
  }, [agentConfigClient, acceptFlow, report]);

  useEffect(() => {
    void readAuth();
  }, [readAuth]);

  const effective = auth ? (auth.mode === "auto" ? text(auth.resolved) : text(auth.mode)) : "";
  const google = effective === "google_account";

  useEffect(() => {
    if (google) void readFlow();
  }, [google, readFlow]);

  // While the flow runs it is read again every second (every five while the service stream is
  // live, and at once on its topics), never while the page is hidden.
  const phase = text(flow?.phase);
  const waiting = BUSY_PHASES.includes(phase);
  useFlowPolling(() => void readFlow(), { active: waiting, intervalMs: flowPollMs, timerReadsWhen: "not-hidden" });

  // The mode is a configuration write: an unanswered one is reconciled by its command id or
  // resent as it was, never sent again under a new id.
  const switchMode = (mode: string) => {
    if (!auth || modeWrite.locked) return;
    const commandId = newCommandId("auth");
    const body = { command_id: commandId, expected_version: auth.version, mode };
    modeController.run(
      commandId,
      async () => {
        const reply = record(await agentConfigClient.putAgentAuth("antigravity", body));
        const operation = record(reply.operation);
        if (operation.kind !== undefined && operation.kind !== "runtime_auth") {
          throw new AgentConfigError("command_conflict", "此命令编号已用于其他操作。", 409);
        }
        return reply;
      },
      (operation) => (operation.kind === "runtime_auth" && operation.receipt?.command_id === commandId ? (operation.receipt as Json) : null),
      () => {
        toast({ message: "Antigravity 登录方式已更新", tone: "success" });
        void readAuth();
      },
    );
  };


  /** `sent` are the secrets the action sends: an error that echoes them shows them hidden. */
  const run = async (action: () => Promise<unknown>, sent: readonly string[] = []) => {
    actions.current += 1;
    setMessage("");
    try {
      acceptFlow(record(await action()));
    } catch (err) {
      setMessage(redactSecrets(report(err), sent));
    }
  };
  const submitCode = () => {
    const pasted = code.trim();
    void run(() => agentConfigClient.submitAntigravityOAuthCode(flowId, pasted), [pasted]);
  };

  const flowId = text(flow?.flow_id);
  const openBrowser = async () => {
    setMessage("");
    try {
      await agentConfigClient.openAntigravityOAuthBrowser(flowId);
    } catch {
      const url = safeSignInUrl(flow?.authorization_url);
      if (url) window.open(url, "_blank", "noopener,noreferrer");
      else setMessage("无法自动打开浏览器，请复制登录链接后手动打开。");
    }
  };
  const copyLink = async () => {
    try {
      await navigator.clipboard.writeText(text(flow?.authorization_url));
      toast({ message: "已复制登录链接", tone: "success" });
    } catch {
      setMessage("无法访问剪贴板，请直接点击“打开 Google 登录页”。");
    }
  };

  if (!auth) return message ? <p className="text-xs text-danger">{message}</p> : null;
  const models = list(record(auth.local_config).models).map(text);
  const flowActive = flowId !== "" && !["idle", "succeeded", "cancelled"].includes(phase) && !phase.startsWith("fail");

  return (
    <section aria-label="Antigravity 登录" className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <h4 className="text-sm font-semibold text-fg">Antigravity 登录</h4>
        <Select aria-label="登录方式" className="w-36" value={text(auth.mode)} disabled={modeWrite.locked} onChange={(e) => switchMode(e.target.value)} options={MODES} />
        {auth.mode === "auto" && <span className="text-xs text-fg-subtle">当前：{MODES.find((m) => m.value === effective)?.label ?? effective}</span>}
      </div>
      <WriteNotice controller={modeController} state={modeWrite} />
      {!google && models.length > 0 && <p className="text-xs text-fg-muted">本机配置的模型：{models.join("、")}</p>}
      {google && (
        <div className="flex flex-col gap-2 text-xs">
          {phase === "succeeded" && <p className="text-success">已通过 Google 官方账号登录</p>}
          {!flowActive && (
            <div>
              <Button size="sm" onClick={() => void run(() => agentConfigClient.startAntigravityOAuth())}>
                使用 Google 账号登录
              </Button>
            </div>
          )}
          {flowActive && (
            <>
              <p className="text-fg">第 1 步：在系统浏览器中登录 Google 账号。</p>
              <div className="flex gap-2">
                <Button size="sm" variant="secondary" onClick={() => void openBrowser()}>
                  打开 Google 登录页
                </Button>
                <Button size="sm" variant="ghost" onClick={() => void copyLink()}>
                  复制登录链接
                </Button>
              </div>
              <p className="text-fg">第 2 步：粘贴浏览器最后打开的回调地址或授权码。</p>
              <div className="flex gap-2">
                <SecretInput aria-label="回调地址或授权码" className="min-w-0 flex-1" value={code} onValueChange={setCode} />
                <Button
                  size="sm"
                  disabled={code.trim() === "" || phase === "verifying"}
                  busy={phase === "verifying"}
                  onClick={submitCode}
                >
                  提交
                </Button>
                <Button size="sm" variant="ghost" onClick={() => void run(() => agentConfigClient.cancelAntigravityOAuth(flowId))}>
                  取消
                </Button>
              </div>
            </>
          )}
        </div>
      )}
      {message && (
        <p role="status" className="text-xs text-danger">
          {message}
        </p>
      )}
    </section>
  );
}
