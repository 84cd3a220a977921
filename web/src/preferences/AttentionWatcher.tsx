// Watches the open project's team overview for what waits for the user, and
// tells the shell (tray, dock) and the user (title, favicon, notices, chime).
// Renders nothing; the rules are in attention.ts.

import { useEffect, useRef } from "react";
import type { ApiClient } from "../api";
import { ApiError } from "../api/errors";
import { desktopBridge, desktopCommands } from "../bridge/desktopBridge";
import { useExitFlow } from "../exit/ServiceExitFlow";
import { serviceEvents } from "../live/serviceEvents";
import { useWorkbench } from "../workbench/context";
import { attentionStep, badgeText, emptyMemory, metricsOf, resetNoticeCounters, shellMetrics, titleWithCount, type AttentionMetrics, type BuiltNotice } from "./attention";
import { noticesBridge } from "./desktopIntegrations";
import { NOTIFY_WHEN_AWAY_KEY } from "./preferences";
import { preferencesStore, usePreferences } from "./preferencesStore";
import { updateStatusSummary } from "./statusSummary";
import { createTeamOverviewPoller, type OverviewItem, sharedPoller, type TeamOverviewPoller } from "./teamOverviewPoller";

export const OVERVIEW_SCOPE_MISMATCH = "返回的团队概览不属于这个项目，请重新读取。";
export const ATTENTION_INTERVAL_MS = 8_000;
const CHIME_GAP_MS = 600;
const ATTRIBUTES = ["data-attention-count", "data-attention-urgent", "data-active-agents", "data-attention-failures"];

/** The shared poller of a client and project. */
export function teamOverviewPoller(client: ApiClient, projectId: string): TeamOverviewPoller {
  return sharedPoller(client, projectId, () => {
    const poller = createTeamOverviewPoller({
      read: async () => {
        const reply: unknown = await client.teamOverview(projectId);
        const items = Array.isArray(reply) ? reply : reply && typeof reply === "object" ? (reply as { items?: unknown }).items : null;
        const replyProject = reply && typeof reply === "object" && !Array.isArray(reply) ? (reply as { project_id?: unknown }).project_id : undefined;
        // A reply that names another project anywhere is refused whole.
        const foreign = (value: unknown) => value !== undefined && value !== null && value !== projectId;
        if (foreign(replyProject) || (Array.isArray(items) && items.some((item) => foreign((item as OverviewItem)?.project_id)))) {
          throw new ApiError("project_scope_mismatch", OVERVIEW_SCOPE_MISMATCH, 409);
        }
        return Array.isArray(items) ? (items as OverviewItem[]) : [];
      },
      now: () => Date.now(),
      pageVisible: () => document.visibilityState === "visible",
      streamLive: () => serviceEvents().getStatus() === "live",
      setTimer: (callback, ms) => window.setTimeout(callback, ms),
      clearTimer: (handle) => window.clearTimeout(handle as number),
    });
    // The events that make it read sooner are heard only while someone reads.
    const concerns = (payload: Record<string, unknown>) => payload.project_id === undefined || payload.project_id === projectId;
    const shown = () => {
      if (document.visibilityState === "visible") poller.pageShown();
      else poller.replan();
    };
    let subscribers = 0;
    let detach: (() => void) | null = null;
    const subscribe = poller.subscribe;
    poller.subscribe = (subscriber) => {
      if (subscribers++ === 0) {
        const stream = serviceEvents();
        const offs = [
          stream.subscribeTopic("conversation", (payload) => concerns(payload) && poller.eventArrived()),
          stream.subscribeTopic("projects", (payload) => concerns(payload) && poller.eventArrived()),
          stream.subscribeTopic("resync", () => poller.eventArrived()),
        ];
        document.addEventListener("visibilitychange", shown);
        window.addEventListener("focus", shown);
        detach = () => {
          for (const off of offs) off();
          document.removeEventListener("visibilitychange", shown);
          window.removeEventListener("focus", shown);
        };
      }
      const stop = subscribe(subscriber);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        stop();
        if (--subscribers === 0) {
          detach?.();
          detach = null;
        }
      };
    };
    return poller;
  });
}

const away = () => document.visibilityState !== "visible" || !document.hasFocus();

function notifyWhenAway(): boolean {
  try {
    return window.localStorage.getItem(NOTIFY_WHEN_AWAY_KEY) === "1";
  } catch {
    return false;
  }
}

const browserPermission = () => typeof Notification !== "undefined" && Notification.permission === "granted";

export function AttentionWatcher() {
  const { serviceClient, project, connected } = useWorkbench();
  const exit = useExitFlow();
  const { preferences } = usePreferences();
  const categories = preferences.notifications;
  const background = categories.attention || categories.failures || categories.completion;
  const projectId = project?.projectId ?? null;
  const conversationId = project?.conversationId ?? null;
  const running = (exit?.active ?? true) && connected && projectId !== null && conversationId !== null;
  const lastChime = useRef(0);

  useEffect(() => {
    if (!running || projectId === null) return;
    const memory = emptyMemory();
    let lastSums = { countedAsks: 0, asks: 0, running: 0, attention: 0 };
    let favicon: string | null = null;
    const baseTitle = document.title.replace(/^\(\d+\) /, "");

    const publish = (metrics: AttentionMetrics) => {
      const root = document.documentElement;
      root.setAttribute("data-attention-count", String(metrics.attentionCount));
      root.setAttribute("data-attention-urgent", metrics.urgent ? "1" : "0");
      root.setAttribute("data-active-agents", String(metrics.activeAgents));
      root.setAttribute("data-attention-failures", String(metrics.attentionFailures));
      updateStatusSummary({
        pending: metrics.pending,
        activeAgents: metrics.activeAgents,
        failures: metrics.attentionFailures,
        attentionCount: metrics.attentionCount,
        urgent: metrics.urgent,
      });
      desktopCommands.setShellMetrics(shellMetrics(metrics));
      favicon = drawFavicon(metrics.attentionCount, metrics.urgent, favicon);
    };

    const deliver = (notice: BuiltNotice) => {
      const enabled = () => preferencesStore.getPreferences().notifications[notice.category];
      const wanted = notifyWhenAway() && (noticesBridge.noticesAvailable() || browserPermission());
      if (!wanted) return;
      const input = { body: notice.body, projectId, conversationId: notice.conversationId, category: notice.category, taskId: notice.taskId };
      void noticesBridge.sendNotice(input).then((accepted) => {
        if (accepted || !away() || !enabled() || !browserPermission()) return;
        const shown = new Notification("Tessoric", { body: notice.body, tag: `tessoric-${projectId}-${notice.conversationId}` });
        shown.onclick = () => {
          window.focus();
          shown.close();
          noticesBridge.openNotification(input);
        };
      });
    };

    const stop = teamOverviewPoller(serviceClient, projectId).subscribe({
      intervalMs: ATTENTION_INTERVAL_MS,
      background,
      onReply(items) {
        const result = attentionStep(memory, items.filter((i) => (i.project_id ?? projectId) === projectId), preferencesStore.getPreferences().notifications, away());
        lastSums = result.sums;
        if (result.notices.length > 0) {
          document.title = titleWithCount(document.title, memory.notices);
          if (document.visibilityState !== "visible" && preferencesStore.getPreferences().notifications.sound) {
            const now = Date.now();
            if (now - lastChime.current >= CHIME_GAP_MS) {
              lastChime.current = now;
              chime(result.notices[0].category === "completion" ? 2 : 4);
            }
          }
          for (const notice of result.notices) deliver(notice);
        }
        publish(result.metrics);
      },
    });

    const back = () => {
      if (away()) return;
      resetNoticeCounters(memory);
      document.title = titleWithCount(document.title, 0);
      publish(metricsOf(memory, lastSums));
    };
    document.addEventListener("visibilitychange", back);
    window.addEventListener("focus", back);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", back);
      window.removeEventListener("focus", back);
      for (const name of ATTRIBUTES) document.documentElement.removeAttribute(name);
      document.title = baseTitle;
      drawFavicon(0, false, favicon);
      updateStatusSummary({ pending: 0, activeAgents: 0, failures: 0, attentionCount: 0, urgent: false });
      if (desktopBridge.isDesktop()) {
        desktopCommands.setShellMetrics({ activeAgents: 0, attentionCount: 0, attentionUrgent: false, attentionFailures: 0 });
      }
    };
  }, [running, projectId, conversationId, serviceClient, background]);

  return null;
}

/** Puts a count badge on the favicon (amber when urgent, blue otherwise); none at 0. Answers the icon's URL. */
function drawFavicon(count: number, urgent: boolean, previous: string | null): string | null {
  const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]');
  if (!link) return previous;
  const original = link.dataset.original ?? link.href;
  link.dataset.original = original;
  const text = badgeText(count);
  if (text === null) {
    link.href = original;
    return null;
  }
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext("2d");
  if (!context) return previous;
  const image = new Image();
  image.onload = () => {
    context.drawImage(image, 0, 0, 64, 64);
    context.fillStyle = urgent ? "#f59e0b" : "#3b82f6";
    context.beginPath();
    context.arc(46, 18, 18, 0, Math.PI * 2);
    context.fill();
    context.fillStyle = "#ffffff";
    context.font = `bold ${text.length > 2 ? 16 : 22}px sans-serif`;
    context.textAlign = "center";
    context.textBaseline = "middle";
    context.fillText(text, 46, 19);
    link.href = canvas.toDataURL("image/png");
  };
  image.src = original;
  return text;
}

/** A short chime: a few soft sine tones. */
function chime(tones: number): void {
  try {
    const AudioContextClass = window.AudioContext;
    if (!AudioContextClass) return;
    const audio = new AudioContextClass();
    for (let i = 0; i < tones; i++) {
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.type = "sine";
      oscillator.frequency.value = 660 + i * 110;
      const start = audio.currentTime + i * 0.12;
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(0.08, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.1);
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start(start);
      oscillator.stop(start + 0.11);
    }
    window.setTimeout(() => void audio.close(), tones * 120 + 200);
  } catch {
    // No audio: the notice still shows.
  }
}
