// The executable of one runtime: the entry in use, the other entries found, a
// manual path (typed, or chosen with the desktop's or the service's picker),
// the searched locations and the diagnostics.
import { useEffect, useRef, useState } from "react";
import { desktopBridge, useDesktopCapabilities } from "../bridge/desktopBridge";
import { newCommandId, toApiError } from "../api";
import { Button, Input } from "../ui";
import { useWorkbench } from "../workbench/context";
import { diagnosticText, list, methodLabel, record, text, type RuntimeRecord } from "./agentList";
import { useReport } from "./useAgentData";
import { normalisePath } from "./versions";

const PICKER_TITLE = "选择 Agent 可执行文件 — Tessoric";
const PICKER_FAILED = "未能打开本地文件选择器，请手动填写路径。";
const OFFLINE = "本地服务未连接，暂时不能保存路径。";
const PICKER_POLL_MS = 500;
/** The service's picker waits for the user: read for at most ten minutes. */
const PICKER_POLL_LIMIT = 1200;

export default function ExecutableEntries({ runtime, onChanged }: { runtime: RuntimeRecord; onChanged(): Promise<void> }) {
  const { serviceClient, agentConfigClient, connected } = useWorkbench();
  const report = useReport();
  const capabilities = useDesktopCapabilities();
  const desktopPicker = desktopBridge.isDesktop() && capabilities.pickers;
  const [servicePicker, setServicePicker] = useState(false);
  const [path, setPath] = useState("");
  const [message, setMessage] = useState<{ tone: "ok" | "error"; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  useEffect(() => {
    if (desktopPicker || !connected) return;
    let live = true;
    agentConfigClient.executablePickerSupport().then(
      (reply) => live && setServicePicker(record(reply).supported === true),
      () => live && setServicePicker(false),
    );
    return () => {
      live = false;
    };
  }, [desktopPicker, connected, agentConfigClient]);

  const detection = record(runtime.detection);
  const currentPath = text(detection.path);
  const others = list(detection.executables)
    .map(record)
    .filter((e) => normalisePath(e.path) !== normalisePath(currentPath));
  const manual = detection.method === "manual";

  const change = async (action: () => Promise<unknown>, done: string) => {
    if (!connected) {
      setMessage({ tone: "error", text: OFFLINE });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await action();
      await onChanged();
      if (alive.current) setMessage({ tone: "ok", text: done });
    } catch (err) {
      if (alive.current) setMessage({ tone: "error", text: toApiError(err).status === 0 ? OFFLINE : report(err) });
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const browse = async () => {
    setMessage(null);
    if (desktopPicker) {
      try {
        const picked = await desktopBridge.commands.pickExecutable(PICKER_TITLE);
        if (picked) setPath(picked);
      } catch (err) {
        setMessage({ tone: "error", text: typeof err === "string" && err.trim() ? err : PICKER_FAILED });
      }
      return;
    }
    try {
      const requestId = newCommandId("executable");
      let reply = record(await agentConfigClient.startExecutablePicker({ request_id: requestId, title: PICKER_TITLE }));
      for (let i = 0; text(reply.state) === "pending" && i < PICKER_POLL_LIMIT && alive.current; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, PICKER_POLL_MS));
        reply = record(await agentConfigClient.executablePicker(requestId));
      }
      if (!alive.current) return;
      if (reply.state === "selected" && text(reply.path)) setPath(text(reply.path));
      else if (reply.state === "failed") setMessage({ tone: "error", text: text(reply.message) || PICKER_FAILED });
    } catch (err) {
      setMessage({ tone: "error", text: report(err) || PICKER_FAILED });
    }
  };

  return (
    <section aria-label="可执行文件" className="flex flex-col gap-2">
      <h4 className="text-sm font-semibold text-fg">可执行文件</h4>
      {currentPath ? (
        <p className="text-xs">
          <code className="break-all font-mono text-fg">{currentPath}</code>
          {methodLabel(detection.method) && <span className="text-fg-subtle"> · {methodLabel(detection.method)}</span>}
        </p>
      ) : (
        <p className="text-xs text-fg-muted">没有找到可执行文件。</p>
      )}
      {others.length > 0 && (
        <ul aria-label="其他入口" className="flex flex-col gap-1">
          {others.map((e) => (
            <li key={text(e.path)} className="flex items-center gap-2 text-xs">
              <code className="min-w-0 flex-1 break-all font-mono text-fg-muted">{text(e.path)}</code>
              <span className="text-fg-subtle">{methodLabel(e.method)}</span>
              <Button
                size="sm"
                variant="ghost"
                disabled={busy}
                onClick={() => void change(() => serviceClient.setAgentRuntimeExecutablePath(runtime.runtime, text(e.path)), "已切换可执行文件入口。")}
              >
                使用此入口
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-wrap gap-2">
        <Input
          aria-label="可执行文件的绝对路径"
          placeholder="可执行文件的绝对路径"
          className="min-w-0 flex-1"
          value={path}
          onChange={(e) => setPath(e.target.value)}
        />
        {(desktopPicker || servicePicker) && (
          <Button size="sm" variant="secondary" onClick={() => void browse()}>
            浏览文件…
          </Button>
        )}
        <Button
          size="sm"
          disabled={busy || path.trim() === ""}
          onClick={() =>
            void change(() => serviceClient.setAgentRuntimeExecutablePath(runtime.runtime, path.trim()), "已保存手动路径。")
          }
        >
          保存路径
        </Button>
        {manual && (
          <Button
            size="sm"
            variant="ghost"
            disabled={busy}
            onClick={() => void change(() => serviceClient.clearAgentRuntimeExecutablePath(runtime.runtime), "已清除手动路径，恢复自动查找。")}
          >
            清除手动路径
          </Button>
        )}
      </div>
      {message && (
        <p role="status" className={message.tone === "ok" ? "text-xs text-success" : "text-xs text-danger"}>
          {message.text}
        </p>
      )}
      {list(detection.searched_locations).length > 0 && (
        <p className="text-xs text-fg-subtle">搜索位置：{list(detection.searched_locations).map(text).join("、")}</p>
      )}
      {list(detection.diagnostics).map((d) => {
        const code = typeof d === "string" ? d : text(record(d).code);
        return (
          <p key={code} className="text-xs text-warning">
            {diagnosticText(code)}
          </p>
        );
      })}
    </section>
  );
}
