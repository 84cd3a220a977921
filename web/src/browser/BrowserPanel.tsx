// The built-in browser panel: the live picture of the service-run browser,
// with tabs, viewports, takeover, page dialogs, element picking, screenshots,
// diagnostics and the agents' trail. Loaded on demand.

import { ArrowLeft, ArrowRight, Crosshair, ExternalLink, Plus, RotateCw, Square, X } from "lucide-react";
import { type KeyboardEvent, type PointerEvent, type WheelEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BrowserClient, type Transport, toApiError } from "../api";
import { BrowserStream, type BrowserFrame } from "../live/browserStream";
import { Badge, Button, Callout, IconButton, Input, Select, Tabs, Textarea } from "../ui";
import {
  DESIGN_INTENTS,
  VIEWPORTS,
  browserError,
  consoleOf,
  controlLabel,
  diagnosticsMessage,
  dialogKindLabel,
  isAbnormal,
  keepNewest,
  networkOf,
  pickedMessage,
  pickedNotice,
  pickedOf,
  viewportLabel,
  type ConsoleEntry,
  type NetworkEntry,
  type Operation,
  type PickedElement,
} from "./browserRules";
import { ClickCounter, InputQueue, MOVE_INTERVAL_MS, TextRouter, buttonName, modifierBits, routeKey, wheelPixels } from "./input";
import { pushRecent, readRecent, securityLabel, addressFromInput, writeRecent } from "./recent";
import { clampPointer, fitFrame, mapPointer, pageRectOnStage, thumbnailCut, type Box } from "./stage";
import { ALL_AGENTS, PHASE_FILTERS, filterTrail, mergeAction, mergeActions, actionOf, trailMessage, type AgentAction, type PhaseFilter } from "./trail";

type Json = Record<string, unknown>;

export interface BrowserPanelProps {
  projectId: string;
  conversationId?: string;
  visible: boolean;
  diagnosticsOpen?: boolean;
  token?: string;
  transport?: Transport;
  apiOrigin?: string | null;
  onSendToConversation?(item: { text?: string; attachment?: Record<string, unknown> }): void;
}

interface Tab {
  id: string;
  title: string;
  url: string;
  loading: boolean;
  agent: string | null;
}

/** Quick entries: local development ports and two public sites. */
const QUICK_ENTRIES = ["http://localhost:3000", "http://localhost:5173", "http://localhost:8000", "https://arxiv.org", "https://github.com"];

const STREAM_LABELS = {
  connected: "画面已连接",
  connecting: "正在连接画面",
  retrying: "连接中断，正在重连",
  failed: "画面连接失败",
  paused: "画面已暂停",
} as const;

function tabsOf(state: Json | null): Tab[] {
  const list = Array.isArray(state?.tabs) ? (state!.tabs as Json[]) : [];
  return list
    .filter((t) => t && typeof t.id === "string")
    .map((t) => ({
      id: String(t.id),
      title: typeof t.title === "string" && t.title ? t.title : "新标签页",
      url: typeof t.url === "string" ? t.url : "",
      loading: t.loading === true,
      agent: typeof t.agent_label === "string" ? t.agent_label : typeof t.operating_agent === "string" ? t.operating_agent : null,
    }));
}

function frameSrc(frame: BrowserFrame | null): string | null {
  if (!frame) return null;
  const image = typeof frame.image === "string" ? frame.image : typeof frame.data === "string" ? frame.data : null;
  if (!image) return null;
  if (image.startsWith("data:image/")) return image;
  const format = frame.format === "png" ? "png" : "jpeg";
  return `data:image/${format};base64,${image}`;
}

const storage = () => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

export default function BrowserPanel(props: BrowserPanelProps) {
  const { projectId, conversationId, visible, onSendToConversation } = props;
  const client = useMemo(
    () => new BrowserClient(projectId, conversationId, props.token, props.transport, props.apiOrigin),
    [projectId, conversationId, props.token, props.transport, props.apiOrigin],
  );
  const [state, setState] = useState<Json | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [detecting, setDetecting] = useState(false);
  const [frames, setFrames] = useState<Record<string, BrowserFrame>>({});
  const [streamState, setStreamState] = useState<keyof typeof STREAM_LABELS>("connecting");
  const [notice, setNotice] = useState<{ message: string; detail?: string; tone: "danger" | "success" | "info" } | null>(null);
  const [address, setAddress] = useState("");
  const [recent, setRecent] = useState<string[]>(() => readRecent(storage()));
  const [dialog, setDialog] = useState<Json | null>(null);
  const [reply, setReply] = useState("");
  const [picking, setPicking] = useState(false);
  const [picked, setPicked] = useState<PickedElement[]>([]);
  const [trail, setTrail] = useState<AgentAction[]>([]);
  const [consoleEntries, setConsole] = useState<ConsoleEntry[]>([]);
  const [network, setNetwork] = useState<NetworkEntry[]>([]);
  const [diagOpen, setDiagOpen] = useState(props.diagnosticsOpen ?? false);
  const [diagView, setDiagView] = useState("console");
  const [levels, setLevels] = useState<Record<string, boolean>>({ error: true, warning: true, log: true });
  const [phase, setPhase] = useState<PhaseFilter>("all");
  const [agent, setAgent] = useState(ALL_AGENTS);
  const [viewport, setViewportPreset] = useState("desktop");
  const [stageSize, setStageSize] = useState({ width: 0, height: 0 });
  const stageRef = useRef<HTMLDivElement | null>(null);
  const keysRef = useRef<HTMLTextAreaElement | null>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const clicks = useRef(new ClickCounter());
  const text = useRef(new TextRouter());
  const inputs = useRef<InputQueue | null>(null);
  const move = useRef<{ last: number; pending: { x: number; y: number; modifiers: number } | null; frame: number | null }>({ last: 0, pending: null, frame: null });
  const wheel = useRef<{ dx: number; dy: number; x: number; y: number; modifiers: number; frame: number | null }>({ dx: 0, dy: 0, x: 0, y: 0, modifiers: 0, frame: null });

  const tabs = tabsOf(state);
  const activeId = typeof state?.active_tab_id === "string" ? state.active_tab_id : (tabs[0]?.id ?? null);
  const active = tabs.find((t) => t.id === activeId) ?? null;
  const frame = activeId ? (frames[activeId] ?? null) : null;
  const running = state?.running === true;
  const available = state?.available !== false;
  const humanControl = state?.control_mode === "human_takeover";

  const fail = useCallback((operation: Operation, error: unknown) => {
    const { message, detail } = browserError(operation, error);
    setNotice({ message, detail, tone: "danger" });
  }, []);

  const adoptState = useCallback((next: Json) => {
    setState((previous) => ({ ...(previous ?? {}), ...next }));
    if ("dialog" in next) setDialog(next.dialog && typeof next.dialog === "object" ? (next.dialog as Json) : null);
    const inline = next.frame;
    if (inline && typeof inline === "object" && typeof (inline as Json).tab_id === "string") {
      const f = inline as BrowserFrame;
      setFrames((all) => ({ ...all, [f.tab_id]: f }));
    }
  }, []);

  const readStatus = useCallback(async () => {
    try {
      const next = await client.status();
      adoptState(next);
      setLoadError(null);
    } catch (error) {
      const e = toApiError(error);
      setLoadError(e.code === "invalid_response" ? e.message : "浏览器状态没有载入，请重试。");
    }
  }, [client, adoptState]);

  useEffect(() => {
    void readStatus();
    client.listActions().then((reply) => setTrail((t) => mergeActions(t, (reply as Json | null)?.actions ?? reply)), () => undefined);
  }, [client, readStatus]);

  useEffect(() => {
    const stream = new BrowserStream(client, {
      state: (next) => {
        adoptState(next);
        setStreamState("connected");
      },
      controlMode: (payload) => setState((s) => ({ ...(s ?? {}), control_mode: payload.control_mode })),
      frame: (f) => {
        setStreamState("connected");
        setFrames((all) => ({ ...all, [f.tab_id]: f }));
      },
      agentAction: (payload) => {
        const action = actionOf(payload);
        if (action) setTrail((t) => mergeAction(t, action));
      },
      diagnostic: (payload) => {
        const entry = (payload.entry && typeof payload.entry === "object" ? payload.entry : payload) as Json;
        if (payload.kind === "network") {
          const n = networkOf(entry);
          if (n) setNetwork((l) => keepNewest(l, [n]));
        } else {
          const c = consoleOf(entry);
          if (c) setConsole((l) => keepNewest(l, [c]));
        }
      },
      dialog: (payload) => setDialog(payload.dialog === null || payload.open === false ? null : ((payload.dialog as Json | undefined) ?? payload)),
      actions: (reply) => setTrail((t) => mergeActions(t, (reply as Json | null)?.actions ?? reply)),
      error: (message) => {
        if (message) setNotice({ message, tone: "danger" });
      },
      connection: (next) => setStreamState(next === "refused" ? "failed" : next),
    });
    // A shown panel hears from the stream whether it connects or waits for the page to show.
    if (!visible) setStreamState("paused");
    stream.setPanelVisible(visible);
    return () => stream.dispose();
  }, [client, visible, adoptState]);

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const measure = () => setStageSize({ width: stage.clientWidth, height: stage.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [running, available]);

  const drawn: Box = frame ? fitFrame(stageSize.width, stageSize.height, frame.width as number, frame.height as number) : { left: 0, top: 0, width: 0, height: 0 };

  const run = async (operation: Operation, call: () => Promise<unknown>, done?: string) => {
    try {
      const result = await call();
      if (done) setNotice({ message: done, tone: "success" });
      return result;
    } catch (error) {
      fail(operation, error);
      return undefined;
    }
  };

  const open = async (raw: string) => {
    const url = addressFromInput(raw);
    if (!url) return;
    const next = pushRecent(recent, url);
    setRecent(next);
    writeRecent(storage(), next);
    typedAddress.current = false;
    setAddress(url);
    const reply = activeId ? await run("navigate", () => client.navigate(activeId, url)) : await run("createTab", () => client.createTab(url));
    if (reply && typeof reply === "object") adoptState(reply as Json);
    void readStatus();
  };

  // An address typed and not yet opened stays in the bar while the tab's page
  // changes under it (an agent operating the tab); another tab shows its own.
  const typedAddress = useRef(false);
  useEffect(() => {
    typedAddress.current = false;
  }, [activeId]);
  useEffect(() => {
    if (active?.url && !typedAddress.current) setAddress(active.url);
  }, [active?.url, activeId]);

  // Input to the page.
  const stagePoint = (event: { clientX: number; clientY: number }) => {
    const stage = stageRef.current;
    if (!stage || !frame) return null;
    const rect = stage.getBoundingClientRect();
    return mapPointer(event.clientX - rect.left, event.clientY - rect.top, drawn, frame as never);
  };

  const send = (event: Json) => {
    if (!activeId) return;
    inputs.current ??= new InputQueue((error) => fail("input", error));
    const tab = activeId;
    void inputs.current.send(() => client.sendInput(tab, event));
  };

  // Buttons pressed on the page: their release is sent wherever it happens
  // (the stage captures the pointer), at the picture's nearest edge.
  const held = useRef(new Set<string>());
  const edgePoint = (event: { clientX: number; clientY: number }) => {
    const stage = stageRef.current;
    if (!stage || !frame) return null;
    const rect = stage.getBoundingClientRect();
    return clampPointer(event.clientX - rect.left, event.clientY - rect.top, drawn, frame as never);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    keysRef.current?.focus({ preventScroll: true });
    const point = stagePoint(event);
    const button = buttonName(event.button);
    if (!point || !button || !activeId) return;
    event.preventDefault();
    if (picking) {
      if (button === "left") void pick(point.x, point.y);
      return;
    }
    const reported = event.detail >= 1 && event.detail <= 3 ? event.detail : undefined;
    const count = clicks.current.press(button, point.x, point.y, event.timeStamp, reported);
    send({ kind: "down", x: point.x, y: point.y, button, click_count: count, modifiers: modifierBits(event) });
    held.current.add(button);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const button = buttonName(event.button);
    if (!button || picking) return;
    const wasHeld = held.current.delete(button);
    const point = stagePoint(event) ?? (wasHeld ? edgePoint(event) : null);
    if (!point) return;
    send({ kind: "up", x: point.x, y: point.y, button, click_count: clicks.current.current(), modifiers: modifierBits(event) });
  };

  // A gesture the platform took over releases every held button.
  const onPointerCancel = (event: PointerEvent<HTMLDivElement>) => {
    const point = edgePoint(event);
    for (const button of held.current) {
      if (point) send({ kind: "up", x: point.x, y: point.y, button, click_count: clicks.current.current(), modifiers: modifierBits(event) });
    }
    held.current.clear();
  };

  const flushMove = () => {
    const m = move.current;
    m.frame = null;
    if (!m.pending) return;
    const { x, y, modifiers } = m.pending;
    m.pending = null;
    m.last = performance.now();
    send({ kind: "move", x, y, modifiers });
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (picking) return;
    const point = stagePoint(event);
    if (!point) return;
    const m = move.current;
    m.pending = { ...point, modifiers: modifierBits(event) };
    if (performance.now() - m.last >= MOVE_INTERVAL_MS) flushMove();
    else if (m.frame === null) m.frame = requestAnimationFrame(flushMove);
  };

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const point = stagePoint(event);
    if (!point) return;
    const w = wheel.current;
    w.dx += wheelPixels(event.deltaX, event.deltaMode);
    w.dy += wheelPixels(event.deltaY, event.deltaMode);
    w.x = point.x;
    w.y = point.y;
    w.modifiers = modifierBits(event);
    if (w.frame !== null) return;
    w.frame = requestAnimationFrame(() => {
      w.frame = null;
      const body = { kind: "wheel", x: w.x, y: w.y, delta_x: Math.round(w.dx), delta_y: Math.round(w.dy), modifiers: w.modifiers };
      w.dx = 0;
      w.dy = 0;
      if (body.delta_x || body.delta_y) send(body);
    });
  };

  useEffect(
    () => () => {
      if (move.current.frame !== null) cancelAnimationFrame(move.current.frame);
      if (wheel.current.frame !== null) cancelAnimationFrame(wheel.current.frame);
    },
    [],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    text.current.keyDown(event.nativeEvent.isComposing);
    if (picking && event.key === "Escape" && !dialog) {
      setPicking(false);
      event.preventDefault();
      return;
    }
    const routed = routeKey({ ...event, isComposing: event.nativeEvent.isComposing });
    if (!routed || "paste" in routed) return;
    event.preventDefault();
    send(routed.send);
  };

  const sendText = (value: string | null) => {
    if (value) send({ kind: "text", text: value });
    if (keysRef.current && !text.current) keysRef.current.value = "";
  };

  // Tools.
  const pick = async (x: number, y: number) => {
    if (!activeId) return;
    const reply = await run("pick", () => client.pickElement(activeId, x, y));
    const element = pickedOf(reply);
    if (!element) return;
    const img = imageRef.current;
    const cut = frame ? thumbnailCut(element.rect, frame as never) : null;
    if (img && cut) {
      try {
        const canvas = document.createElement("canvas");
        canvas.width = cut.width;
        canvas.height = cut.height;
        canvas.getContext("2d")?.drawImage(img, cut.sx, cut.sy, cut.sw, cut.sh, 0, 0, cut.width, cut.height);
        element.thumbnail = canvas.toDataURL("image/jpeg", 0.84);
      } catch {
        // no thumbnail
      }
    }
    setPicked((list) => [...list, element]);
    setNotice({ message: pickedNotice(element), tone: "success" });
  };

  const screenshot = async () => {
    if (!activeId) return;
    const reply = (await run("screenshot", () => client.screenshot(activeId))) as Json | null | undefined;
    if (reply === undefined) return;
    const attachment = reply?.attachment && typeof reply.attachment === "object" ? (reply.attachment as Json) : null;
    setNotice({ message: attachment || reply?.saved_to_attachments === true ? "截图已保存到工作区附件" : "截图已完成", tone: "success" });
    if (attachment) onSendToConversation?.({ attachment });
  };

  const readDiagnostics = async () => {
    if (!activeId) return;
    const reply = (await run("input", () => client.diagnostics(activeId))) as Json | null | undefined;
    if (!reply) return;
    const cons = (Array.isArray(reply.console) ? reply.console : []).map(consoleOf).filter((x): x is ConsoleEntry => !!x);
    const net = (Array.isArray(reply.network) ? reply.network : []).map(networkOf).filter((x): x is NetworkEntry => !!x);
    setConsole((l) => keepNewest(l, cons));
    setNetwork((l) => keepNewest(l, net));
  };

  const clearDiagnostics = async (kind: "console" | "network") => {
    if (!activeId) return;
    await run("input", () => client.diagnostics(activeId, { kind, clear: true }));
    if (kind === "console") setConsole([]);
    else setNetwork([]);
  };

  useEffect(() => {
    if (diagOpen) void readDiagnostics();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [diagOpen, activeId]);

  const answerDialog = async (accept: boolean) => {
    if (!activeId || !dialog) return;
    const body: Json = { accept };
    if (dialog.kind === "prompt" && accept) body.prompt_text = reply;
    const done = await run("dialog", () => client.respondDialog(String(dialog.tab_id ?? activeId), body));
    if (done !== undefined) {
      setDialog(null);
      setReply("");
    }
  };

  const setControl = async (human: boolean) => {
    const result = await run(human ? "takeover" : "share", () => client.setControlMode(human ? "human_takeover" : "shared"), human ? "已切到人工接管" : "已切回共享观察");
    if (result !== undefined) setState((s) => ({ ...(s ?? {}), control_mode: human ? "human_takeover" : "shared" }));
  };

  const detect = async () => {
    setDetecting(true);
    await readStatus();
    setDetecting(false);
  };

  const errors = consoleEntries.filter((e) => e.level === "error").length;
  const agents = [ALL_AGENTS, ...new Set(trail.map((a) => a.actor_label))];
  const security = address ? securityLabel(address) : null;

  if (!available) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-[13px]">
        <p>未检测到 Chrome、Edge 或 Chromium</p>
        <Button variant="secondary" busy={detecting} onClick={() => void detect()}>
          {detecting ? "正在检测…" : "重新检测"}
        </Button>
      </div>
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col text-[13px]">
      {loadError && (
        <Callout tone="danger" actions={<Button size="sm" onClick={() => void readStatus()}>重试</Button>}>
          {loadError}
        </Callout>
      )}
      <div role="tablist" aria-label="标签页" className="flex items-center gap-1 overflow-x-auto border-b border-line px-2 py-1">
        {tabs.map((tab) => (
          <div key={tab.id} className="flex items-center">
            <Button
              size="sm"
              role="tab"
              aria-selected={tab.id === activeId}
              variant={tab.id === activeId ? "secondary" : "ghost"}
              onClick={() => void run("selectTab", () => client.selectTab(tab.id)).then(() => readStatus())}
            >
              <span className="max-w-40 truncate">{tab.title}</span>
              {tab.agent && <Badge tone="info">{`${tab.agent} 正在操作`}</Badge>}
            </Button>
            <IconButton label={`关闭标签页「${tab.title}」`} size="sm" onClick={() => void run("closeTab", () => client.closeTab(tab.id)).then(() => readStatus())}>
              <X />
            </IconButton>
          </div>
        ))}
        <IconButton label="新建标签页" size="sm" onClick={() => void run("createTab", () => client.createTab()).then(() => readStatus())}>
          <Plus />
        </IconButton>
      </div>
      <form
        className="flex items-center gap-1 border-b border-line px-2 py-1.5"
        onSubmit={(e) => {
          e.preventDefault();
          void open(address);
        }}
      >
        <IconButton label="后退" size="sm" disabled={!activeId} onClick={() => activeId && void run("back", () => client.history(activeId, "back"))}>
          <ArrowLeft />
        </IconButton>
        <IconButton label="前进" size="sm" disabled={!activeId} onClick={() => activeId && void run("forward", () => client.history(activeId, "forward"))}>
          <ArrowRight />
        </IconButton>
        {active?.loading ? (
          <IconButton label="停止加载" size="sm" onClick={() => activeId && void run("stop", () => client.history(activeId, "stop"))}>
            <Square />
          </IconButton>
        ) : (
          <IconButton label="刷新" size="sm" disabled={!activeId} onClick={() => activeId && void run("reload", () => client.history(activeId, "reload"))}>
            <RotateCw />
          </IconButton>
        )}
        {security && <Badge tone={security === "未加密连接" ? "warning" : "neutral"}>{security}</Badge>}
        <Input
          aria-label="网址"
          list="browser-recent"
          className="min-w-40 flex-1"
          value={address}
          onChange={(e) => {
            typedAddress.current = true;
            setAddress(e.target.value);
          }}
          placeholder="输入网址后回车"
        />
        <datalist id="browser-recent">
          {recent.map((url) => (
            <option key={url} value={url} />
          ))}
        </datalist>
        <Select
          aria-label="常用入口"
          className="w-24 shrink-0"
          value=""
          onChange={(e) => e.target.value && void open(e.target.value)}
          options={[{ value: "", label: "常用入口" }, ...QUICK_ENTRIES.map((url) => ({ value: url, label: url })), ...recent.map((url) => ({ value: url, label: `最近：${url}` }))]}
        />
        <IconButton
          label="在系统浏览器打开"
          size="sm"
          disabled={!addressFromInput(address)}
          onClick={() => {
            // The address as the address bar would open it: a bare host gets its scheme.
            const target = addressFromInput(address);
            if (target) window.open(target, "_blank", "noopener,noreferrer");
          }}
        >
          <ExternalLink />
        </IconButton>
      </form>
      <div className="flex flex-wrap items-center gap-2 border-b border-line px-2 py-1.5">
        <Select
          aria-label="视口"
          className="w-auto"
          value={viewport}
          onChange={(e) => {
            const v = VIEWPORTS.find((p) => p.preset === e.target.value);
            if (!v || !activeId) return;
            setViewportPreset(v.preset);
            void run("viewport", () => client.setViewport(activeId, { preset: v.preset, width: v.width, height: v.height, dpr: v.dpr }));
          }}
          options={VIEWPORTS.map((v) => ({ value: v.preset, label: viewportLabel(v) }))}
        />
        <Badge tone={humanControl ? "warning" : "neutral"}>{controlLabel(state?.control_mode)}</Badge>
        {humanControl ? (
          <Button size="sm" variant="secondary" onClick={() => void setControl(false)}>
            恢复共享
          </Button>
        ) : (
          <Button size="sm" variant="secondary" onClick={() => void setControl(true)}>
            人工接管
          </Button>
        )}
        <Button size="sm" variant={picking ? "primary" : "ghost"} icon={<Crosshair />} aria-pressed={picking} disabled={!activeId} onClick={() => setPicking((p) => !p)}>
          框选元素
        </Button>
        <Button size="sm" variant="ghost" disabled={!activeId} onClick={() => void screenshot()}>
          截图发到对话
        </Button>
        <Button size="sm" variant="ghost" aria-expanded={diagOpen} onClick={() => setDiagOpen((o) => !o)}>
          浏览器诊断{errors > 0 ? ` · ${errors} 条错误` : ""}
        </Button>
        <span role="status" className="ml-auto text-fg-subtle">
          {STREAM_LABELS[streamState]}
        </span>
        <Button
          size="sm"
          variant="ghost"
          disabled={!running}
          onClick={() =>
            void run("shutdown", () => client.shutdown(), "已关闭浏览器").then(() => setState((s) => ({ ...(s ?? {}), running: false, tabs: [], active_tab_id: null })))
          }
        >
          关闭浏览器
        </Button>
      </div>
      {humanControl && <Callout tone="warning">人工接管中，Agent 已暂停操作</Callout>}
      {picking && <Callout tone="info">点击元素即可框选（Esc 退出）</Callout>}
      {notice && (
        <div role={notice.tone === "danger" ? "alert" : "status"} className="flex items-start gap-2 px-3 py-1.5">
          <span className={notice.tone === "danger" ? "text-danger" : "text-fg-muted"}>{notice.message}</span>
          {notice.detail && notice.detail !== notice.message && <span className="text-fg-subtle">{notice.detail}</span>}
          <button type="button" className="ml-auto text-fg-subtle" aria-label="关闭提示" onClick={() => setNotice(null)}>
            ×
          </button>
        </div>
      )}
      {dialog && (
        <Callout
          tone="warning"
          title={`页面弹窗等待处理 · ${dialogKindLabel(dialog.kind)}`}
          actions={
            <>
              <Button size="sm" onClick={() => void answerDialog(true)}>
                确定
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void answerDialog(false)}>
                取消
              </Button>
            </>
          }
        >
          <p>{String(dialog.message ?? "")}</p>
          {dialog.kind === "prompt" && <Input aria-label="输入回复" placeholder="输入回复" value={reply || String(dialog.default_text ?? "")} onChange={(e) => setReply(e.target.value)} />}
        </Callout>
      )}
      <div
        ref={stageRef}
        data-testid="browser-stage"
        aria-label="浏览器画面"
        role="application"
        className={`relative min-h-64 flex-1 overflow-hidden bg-sunken ${picking ? "cursor-crosshair" : ""}`}
        onPointerDown={onPointerDown}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
        onPointerMove={onPointerMove}
        onWheel={onWheel}
        onContextMenu={(e) => e.preventDefault()}
      >
        {frameSrc(frame) ? (
          <img
            ref={imageRef}
            src={frameSrc(frame)!}
            alt={active?.title ?? "页面画面"}
            draggable={false}
            className="pointer-events-none absolute select-none"
            style={{ left: drawn.left, top: drawn.top, width: drawn.width, height: drawn.height }}
          />
        ) : (
          <p className="absolute inset-0 flex items-center justify-center text-fg-subtle">{running ? "等待画面…" : "输入网址打开网页"}</p>
        )}
        {frame &&
          trail
            .filter((a) => a.phase === "running" && a.rect && a.tab_id === activeId)
            .map((a, i) => {
              const box = pageRectOnStage(a.rect!, drawn, frame as never);
              return (
                <div key={i} className="pointer-events-none absolute rounded border-2 border-accent" style={{ left: box.left, top: box.top, width: box.width, height: box.height }}>
                  <span className="absolute -top-5 left-0 rounded bg-accent px-1 text-[11px] text-accent-fg">{a.actor_label}</span>
                </div>
              );
            })}
        {frame &&
          picked.map((p, i) => {
            const box = pageRectOnStage(p.rect, drawn, frame as never);
            return <div key={`p${i}`} className="pointer-events-none absolute border-2 border-dashed border-warning" style={{ left: box.left, top: box.top, width: box.width, height: box.height }} />;
          })}
        <textarea
          ref={keysRef}
          aria-label="向页面输入"
          className="absolute h-px w-px opacity-0"
          style={{ left: 0, top: 0 }}
          onKeyDown={onKeyDown}
          onCompositionStart={() => text.current.compositionStart()}
          onCompositionEnd={(e) => sendText(text.current.compositionEnd(e.data))}
          onInput={(e) => {
            const native = e.nativeEvent as InputEvent;
            sendText(text.current.input(native.data, native.inputType, native.isComposing));
            if (!native.isComposing) (e.target as HTMLTextAreaElement).value = "";
          }}
          onPaste={(e) => {
            e.preventDefault();
            sendText(e.clipboardData.getData("text/plain"));
          }}
        />
      </div>
      {picked.length > 0 && (
        <section aria-label="已框选元素" className="flex max-h-60 flex-col gap-2 overflow-auto border-t border-line p-2">
          {picked.map((p, i) => (
            <div key={i} className="flex items-start gap-2">
              {p.thumbnail && <img src={p.thumbnail} alt={`<${p.tag}> 缩略图`} className="max-h-[70px] max-w-[120px] rounded border border-line" />}
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                <code className="truncate text-[12px]">{p.selector}</code>
                <Select
                  aria-label="设计意图"
                  value={p.intent ?? ""}
                  onChange={(e) => setPicked((l) => l.map((x, j) => (j === i ? { ...x, intent: e.target.value || undefined } : x)))}
                  options={[{ value: "", label: "设计意图（可选）" }, ...DESIGN_INTENTS.map((v) => ({ value: v, label: v }))]}
                />
                <Textarea
                  aria-label="补充说明（可选）"
                  placeholder="补充说明（可选）"
                  rows={1}
                  value={p.note ?? ""}
                  onChange={(e) => setPicked((l) => l.map((x, j) => (j === i ? { ...x, note: e.target.value } : x)))}
                />
              </div>
              <Button size="sm" variant="ghost" disabled={!onSendToConversation} onClick={() => onSendToConversation?.({ text: pickedMessage([p]) })}>
                发到对话
              </Button>
              <IconButton label="移除框选" size="sm" onClick={() => setPicked((l) => l.filter((_, j) => j !== i))}>
                <X />
              </IconButton>
            </div>
          ))}
          {picked.length > 1 && (
            <Button size="sm" variant="secondary" disabled={!onSendToConversation} onClick={() => onSendToConversation?.({ text: pickedMessage(picked) })}>
              全部发到对话
            </Button>
          )}
        </section>
      )}
      {diagOpen && (
        <section aria-label="浏览器诊断" className="flex max-h-72 flex-col border-t border-line">
          <div className="flex items-center gap-2 px-2 pt-1">
            <Tabs
              label="诊断视图"
              value={diagView}
              onValueChange={setDiagView}
              items={[
                { value: "console", label: "控制台" },
                { value: "network", label: "网络" },
                { value: "trail", label: "操作轨迹" },
              ]}
            />
            <span className="text-fg-muted">{`${errors} 条错误`}</span>
            <div className="ml-auto flex gap-1">
              <Button size="sm" variant="ghost" onClick={() => void readDiagnostics()}>
                刷新
              </Button>
              <Button size="sm" variant="ghost" disabled={!onSendToConversation} onClick={() => onSendToConversation?.({ text: diagnosticsMessage(active?.url ?? "", consoleEntries, network) })}>
                报错发到对话
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setDiagOpen(false)}>
                收起
              </Button>
            </div>
          </div>
          <div className="min-h-0 flex-1 overflow-auto p-2 text-[12px]">
            {diagView === "console" && (
              <>
                <div className="mb-1 flex gap-3">
                  {(["error", "warning", "log"] as const).map((level) => (
                    <label key={level} className="inline-flex items-center gap-1">
                      <input type="checkbox" checked={levels[level]} onChange={(e) => setLevels((l) => ({ ...l, [level]: e.target.checked }))} />
                      {level === "error" ? "错误" : level === "warning" ? "警告" : "日志"}
                    </label>
                  ))}
                  <Button size="sm" variant="ghost" className="ml-auto" onClick={() => void clearDiagnostics("console")}>
                    清空控制台
                  </Button>
                </div>
                <ul>
                  {consoleEntries
                    .filter((e) => levels[e.level])
                    .map((e) => (
                      <li key={e.key} className={e.level === "error" ? "text-danger" : e.level === "warning" ? "text-warning" : "text-fg-muted"}>
                        {e.text}
                        {e.url && <span className="text-fg-subtle">{` ${e.url}${e.line !== null ? `:${e.line}` : ""}`}</span>}
                      </li>
                    ))}
                </ul>
              </>
            )}
            {diagView === "network" && (
              <>
                <Button size="sm" variant="ghost" onClick={() => void clearDiagnostics("network")}>
                  清空网络记录
                </Button>
                <ul>
                  {network.map((e) => (
                    <li key={e.key} className={isAbnormal(e) ? "text-danger" : "text-fg-muted"}>
                      {`${e.method} ${e.url || e.path} ${e.failed ? "失败" : (e.status ?? "")}`}
                    </li>
                  ))}
                </ul>
              </>
            )}
            {diagView === "trail" && (
              <>
                <div className="mb-1 flex flex-wrap gap-2">
                  <Select aria-label="状态" className="w-auto" value={phase} onChange={(e) => setPhase(e.target.value as PhaseFilter)} options={PHASE_FILTERS} />
                  <Select aria-label="Agent" className="w-auto" value={agent} onChange={(e) => setAgent(e.target.value)} options={agents.map((a) => ({ value: a, label: a }))} />
                  <Button size="sm" variant="ghost" disabled={!onSendToConversation} onClick={() => onSendToConversation?.({ text: trailMessage(filterTrail(trail, phase, agent), active?.title ?? "") })}>
                    轨迹发到对话
                  </Button>
                  <Button
                    size="sm"
                    variant="ghost"
                    onClick={() => void run("input", () => client.clearActions()).then((r) => r !== undefined && setTrail([]))}
                  >
                    清空记录
                  </Button>
                </div>
                <ul>
                  {filterTrail(trail, phase, agent).map((a) => (
                    <li key={`${a.tab_id}-${a.timestamp_ms}-${a.tool}`} className={a.phase === "error" ? "text-danger" : "text-fg-muted"}>
                      {`${a.actor_label}${a.phase === "running" ? " 正在执行 " : a.phase === "done" ? " 已完成 " : " 执行失败 "}${a.summary}`}
                    </li>
                  ))}
                  {trail.length === 0 && <li className="text-fg-subtle">暂无浏览器操作记录。</li>}
                </ul>
              </>
            )}
          </div>
        </section>
      )}
    </div>
  );
}
