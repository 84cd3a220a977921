// An HTML result in the service's sandbox: checked here, published there,
// shown in a frame that may run scripts but has no origin of its own. The
// frame reports its height and asks for external links by window messages.

import { useEffect, useMemo, useRef, useState } from "react";
import { connectionStore } from "../connection/connectionStore";
import {
  DEFAULT_FRAME_HEIGHT,
  FRAME_MESSAGES,
  checkHtml,
  externalLink,
  nextHeightStep,
  type Finding,
} from "./htmlCheck";
import "./preview.css";

export interface HtmlPreviewProps {
  title: string;
  /** A ready sandbox URL (or its path on the service). */
  url?: string;
  html?: string;
  publish?: (html: string, title: string) => Promise<{ url: string; render_id?: string }>;
  openExternal?: (url: string) => void;
  initialHeight?: number;
  /** The sandbox rule; the connection store's by default. */
  sandboxUrl?: (path: unknown) => string | null;
  serviceOrigin?: string;
}

const LINK_PAUSE_MS = 300;

function pathOf(url: string, origin: string): string {
  try {
    const parsed = new URL(url);
    return origin && parsed.origin === new URL(origin).origin ? parsed.pathname : "";
  } catch {
    return url;
  }
}

type Published = { state: "idle" } | { state: "publishing" } | { state: "ready"; url: string } | { state: "failed"; message: string; detail?: string };

function FindingList({ findings }: { findings: Finding[] }) {
  return (
    <ul className="preview-findings">
      {findings.map((f) => (
        <li key={f.code}>
          <code>{f.code}</code> {f.message}
          {f.evidence ? <q className="preview-evidence">{f.evidence}</q> : null}
        </li>
      ))}
    </ul>
  );
}

function defaultOpen(url: string) {
  window.open(url, "_blank", "noopener,noreferrer");
}

export function HtmlPreview(props: HtmlPreviewProps) {
  const { title, html, publish } = props;
  const serviceOrigin = props.serviceOrigin ?? connectionStore.getSnapshot().apiOrigin;
  const toSandbox = props.sandboxUrl ?? ((path: unknown) => connectionStore.sandboxUrl(path));
  const check = useMemo(() => (html ? checkHtml(html) : null), [html]);
  const [published, setPublished] = useState<Published>({ state: "idle" });
  const publishedText = useRef<string | null>(null);
  const [showWarnings, setShowWarnings] = useState(false);

  const readyUrl = props.url !== undefined ? toSandbox(pathOf(props.url, serviceOrigin) || props.url) : null;

  useEffect(() => {
    if (props.url !== undefined || !html || !check?.ok || !publish) return;
    if (publishedText.current === html) return;
    publishedText.current = html;
    let live = true;
    setPublished({ state: "publishing" });
    publish(html, title).then(
      (reply) => {
        if (!live) return;
        const url = toSandbox(pathOf(reply?.url ?? "", serviceOrigin) || reply?.url);
        setPublished(url ? { state: "ready", url } : { state: "failed", message: FRAME_MESSAGES.badPublishedUrl });
      },
      (error) => {
        if (!live) return;
        publishedText.current = null;
        setPublished({ state: "failed", message: FRAME_MESSAGES.publishFailed, detail: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => {
      live = false;
      if (publishedText.current === html) publishedText.current = null;
    };
  }, [html, check, publish, props.url, title]);

  let content;
  if (props.url !== undefined) {
    content = readyUrl ? <SandboxFrame key={readyUrl} {...props} url={readyUrl} serviceOrigin={serviceOrigin} /> : <p role="alert" className="preview-note">{FRAME_MESSAGES.badReadyUrl}</p>;
  } else if (!html) {
    return null;
  } else if (check && !check.ok) {
    const errors = check.findings.filter((f) => f.severity === "error");
    content = (
      <div role="alert" className="preview-note">
        <p>{FRAME_MESSAGES.blocked(errors.length)}</p>
        <FindingList findings={errors} />
      </div>
    );
  } else if (published.state === "ready") {
    content = <SandboxFrame key={published.url} {...props} url={published.url} serviceOrigin={serviceOrigin} />;
  } else if (published.state === "failed") {
    content = (
      <div role="alert" className="preview-note">
        <p>{published.message}</p>
        {published.detail ? <p className="preview-detail">{published.detail}</p> : null}
      </div>
    );
  } else content = <p role="status" className="preview-note">{FRAME_MESSAGES.publishing}</p>;

  const warnings = check?.findings.filter((f) => f.severity === "warning") ?? [];
  return (
    <section className="html-preview" aria-label={title}>
      <header className="preview-head">
        <span className="preview-title">{title}</span>
        <span className="preview-tag">沙箱只读</span>
        {warnings.length ? (
          <button type="button" aria-expanded={showWarnings} onClick={() => setShowWarnings(!showWarnings)}>
            提醒 {warnings.length}
          </button>
        ) : null}
      </header>
      {showWarnings && warnings.length ? <FindingList findings={warnings} /> : null}
      {content}
    </section>
  );
}

function SandboxFrame({ url, title, openExternal, initialHeight, serviceOrigin }: HtmlPreviewProps & { url: string; serviceOrigin: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [loaded, setLoaded] = useState(false);
  const [ended, setEnded] = useState(false);
  const [step, setStep] = useState<number | null>(null);
  const [pending, setPending] = useState<URL | null>(null);
  const loads = useRef(0);
  const endedRef = useRef(false);
  const lastLinkAt = useRef(-Infinity);
  const pendingRef = useRef<string | null>(null);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (endedRef.current || !frame.current || event.source !== frame.current.contentWindow || event.origin !== "null") return;
      const data = event.data as { type?: unknown; height?: unknown; href?: unknown } | null;
      if (!data || typeof data !== "object") return;
      if (data.type === "tessoric.html-height") setStep((current) => nextHeightStep(current, data.height));
      else if (data.type === "tessoric.html-link") {
        const link = externalLink(data.href, window.location.origin, serviceOrigin);
        if (!link || pendingRef.current === link.href) return;
        const now = performance.now();
        if (now - lastLinkAt.current < LINK_PAUSE_MS) return;
        lastLinkAt.current = now;
        pendingRef.current = link.href;
        setPending(link);
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [serviceOrigin]);

  const onLoad = () => {
    loads.current += 1;
    if (loads.current === 1) setLoaded(true);
    else {
      endedRef.current = true;
      setEnded(true);
      setPending(null);
    }
  };
  const cancel = () => {
    lastLinkAt.current = performance.now();
    pendingRef.current = null;
    setPending(null);
  };
  const open = () => {
    const link = pending && externalLink(pending.href, window.location.origin, serviceOrigin);
    cancel();
    if (link) (openExternal ?? defaultOpen)(link.href);
  };

  if (ended) return <p role="alert" className="preview-note">{FRAME_MESSAGES.redirected}</p>;
  return (
    <div className="preview-body">
      {pending ? (
        <div role="alertdialog" aria-label="外部链接确认" className="preview-link-bar">
          <p>
            沙箱页面请求打开外部站点 <strong>{pending.origin}</strong>
          </p>
          <p className="preview-link">{pending.href}</p>
          <div className="preview-link-actions">
            <button type="button" onClick={open}>
              打开外部链接
            </button>
            <button type="button" onClick={cancel}>
              取消
            </button>
          </div>
        </div>
      ) : null}
      {loaded ? null : <p role="status" className="preview-note">{FRAME_MESSAGES.rendering}</p>}
      <iframe
        ref={frame}
        src={url}
        title={title}
        sandbox="allow-scripts"
        referrerPolicy="no-referrer"
        height={step ?? initialHeight ?? DEFAULT_FRAME_HEIGHT}
        className="preview-frame"
        onLoad={onLoad}
      />
    </div>
  );
}
