// Web sign-in of an HTTP MCP server: its status, the link preview, opening
// the sign-in page and signing out; re-read while the browser step waits.

import { useCallback, useEffect, useRef, useState } from "react";
import { type ApiClient, toApiError } from "../api";
import { newCommandId } from "../api/commandId";
import { useFlowPolling } from "../live/useFlowPolling";
import { Badge, Button, Callout, Checkbox, Field, Input } from "../ui";
import { useTrackWork } from "../workbench/context";
import { OAUTH_STATES, callbackPortError, chosenScopes, oauthPollMs } from "./libraryRules";
import type { Pair } from "./mcpRules";

type Json = Record<string, unknown>;

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function OAuthSection({ client, resourceId, headers }: { client: ApiClient; resourceId: string; headers: Pair[] }) {
  const [status, setStatus] = useState<Json | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [preview, setPreview] = useState<Json | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [typedScopes, setTypedScopes] = useState("");
  const [clientId, setClientId] = useState("");
  const [port, setPort] = useState("");
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<{ commandId: string; previewId: string; uncertain: boolean } | null>(null);
  const alive = useRef(true);
  const fixedHeader = headers.some((h) => h.name.toLowerCase() === "authorization");
  useTrackWork("MCP授权请求正在处理", "pending", busy);
  useTrackWork("MCP授权请求结果尚未确认", "uncertain", pending?.uncertain === true);

  const read = useCallback(async () => {
    try {
      const reply = await client.resourceExtensions().oauthStatus(resourceId);
      if (!alive.current) return;
      if (reply && reply.resource_id !== undefined && reply.resource_id !== resourceId) {
        setMessage("授权记录不属于当前服务，请重新读取。");
        return;
      }
      setStatus(reply);
      setPending((p) => (p && reply?.command_id === p.commandId ? null : p));
    } catch (error) {
      if (alive.current) setMessage(toApiError(error).message);
    }
  }, [client, resourceId]);

  useEffect(() => {
    alive.current = true;
    void read();
    return () => {
      alive.current = false;
    };
  }, [read]);

  const state = typeof status?.state === "string" ? status.state : null;
  const waiting = state === "waiting";
  // While the browser step waits the status is read again; never while the page is hidden.
  useFlowPolling(() => void read(), { active: waiting, intervalMs: oauthPollMs, timerReadsWhen: "visible" });

  const makePreview = async () => {
    setBusy(true);
    setMessage(null);
    try {
      const reply = await client.resourceExtensions().previewOAuth(resourceId, null);
      setPreview(reply);
      const granted = status?.issuer === reply?.issuer ? strings(status?.scopes) : [];
      setChosen(strings(reply?.scopes_supported).filter((s) => granted.includes(s)));
    } catch (error) {
      setMessage(toApiError(error).message);
    } finally {
      setBusy(false);
    }
  };

  const start = async () => {
    if (!preview) return;
    if (preview.client_id_required === true && !clientId.trim()) {
      setMessage("需填写此服务已登记的客户端 ID。");
      return;
    }
    const portError = callbackPortError(port);
    if (portError) {
      setMessage(portError);
      return;
    }
    const request = pending ?? { commandId: newCommandId("resource-oauth"), previewId: String(preview.preview_id ?? ""), uncertain: false };
    setPending(request);
    setBusy(true);
    setMessage(null);
    try {
      const reply = await client.resourceExtensions().startOAuth(resourceId, {
        command_id: request.commandId,
        preview_id: request.previewId,
        client_id: clientId.trim() || undefined,
        scopes: chosenScopes(chosen, typedScopes),
        callback_port: port.trim() ? Number(port) : undefined,
      });
      if ((reply?.resource_id !== undefined && reply.resource_id !== resourceId) || (reply?.command_id !== undefined && reply.command_id !== request.commandId)) {
        setPending({ ...request, uncertain: true });
        setMessage("返回记录与此授权请求不一致，请核对原请求。");
        return;
      }
      setPending(null);
      const url = typeof reply?.authorization_url === "string" ? reply.authorization_url : null;
      if (url && /^https?:\/\//.test(url)) window.open(url, "_blank", "noopener,noreferrer");
      await read();
    } catch (error) {
      const e = toApiError(error);
      if (e.uncertain) setPending({ ...request, uncertain: true });
      else setPending(null);
      setMessage(e.message);
    } finally {
      setBusy(false);
    }
  };

  const verify = async () => {
    await read();
    setPending((p) => {
      if (p) setMessage("尚未找到这次授权请求，可重试同一请求；不要改用新命令。");
      return p;
    });
  };

  const logout = async () => {
    setBusy(true);
    try {
      await client.resourceExtensions().logoutOAuth(resourceId, status?.generation ?? null);
      setMessage("Tess私有授权已注销。");
      await read();
    } catch (error) {
      const e = toApiError(error);
      const fresh = await client.resourceExtensions().oauthStatus(resourceId).catch(() => null);
      if (fresh && (fresh.state === "not_authorized" || fresh.generation !== status?.generation)) {
        setStatus(fresh);
        setMessage(fresh.state === "not_authorized" ? "Tess私有授权已注销。" : "当前服务已采用另一份授权，旧注销请求不会清除它。");
      } else setMessage(e.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-label="网页登录" className="flex flex-col gap-2 rounded-card border border-line p-3">
      <div className="flex items-center gap-2 text-[13px]">
        <span className="font-medium">网页登录</span>
        {state && <Badge>{OAUTH_STATES[state] ?? state}</Badge>}
      </div>
      {fixedHeader ? (
        <Callout tone="info">要使用网页登录，请先在编辑器移除固定Authorization请求头。</Callout>
      ) : (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="secondary" busy={busy && !preview} onClick={() => void makePreview()}>
            生成授权链接
          </Button>
          {preview && (
            <Button size="sm" variant="primary" busy={busy} onClick={() => void start()}>
              打开授权页面
            </Button>
          )}
          {pending?.uncertain && (
            <Button size="sm" variant="ghost" onClick={() => void verify()}>
              核对这次授权
            </Button>
          )}
          {state === "authorized" && (
            <Button size="sm" variant="ghost" onClick={() => void logout()}>
              注销授权
            </Button>
          )}
        </div>
      )}
      {preview && !fixedHeader && (
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-3">
            {strings(preview.scopes_supported).map((scope) => (
              <Checkbox
                key={scope}
                label={scope}
                checked={chosen.includes(scope)}
                onCheckedChange={(on) => setChosen((c) => (on ? [...c, scope] : c.filter((s) => s !== scope)))}
              />
            ))}
          </div>
          <Field label="其他权限范围（空格分隔）">{(ids) => <Input {...ids} value={typedScopes} onChange={(e) => setTypedScopes(e.target.value)} />}</Field>
          <Field label="客户端 ID">{(ids) => <Input {...ids} value={clientId} onChange={(e) => setClientId(e.target.value)} />}</Field>
          <Field label="回调端口">{(ids) => <Input {...ids} inputMode="numeric" value={port} onChange={(e) => setPort(e.target.value)} />}</Field>
        </div>
      )}
      {message && <p role="status" className="text-[12px] text-fg-muted">{message}</p>}
    </section>
  );
}
