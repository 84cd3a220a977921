// What the frame reads besides the project list: the open project's Git
// status and the two badges (unread automations, agent updates).

import { useCallback, useEffect, useRef, useState } from "react";
import { useServiceStreamStatus, useServiceTopic } from "../live/useServiceEvents";
import { runtimeName } from "../channels/channelRules";
import { useWorkbench } from "./context";
import type { GitStatusLike } from "./formats";

export const GIT_MIN_INTERVAL_MS = 5000;
export const AUTOMATION_POLL_MS = 30_000;
export const AGENT_UPDATES_DELAY_MS = 600;

/** Git status of the open project: on open, on focus, and when its version changes (at most once per 5 s). */
export function useGitStatus(version: string | null): { git: GitStatusLike | null; refresh(force?: boolean): void } {
  const { serviceClient, project, connected } = useWorkbench();
  const [git, setGit] = useState<GitStatusLike | null>(null);
  const last = useRef(0);
  const seq = useRef(0);
  const projectId = project?.projectId ?? null;

  const refresh = useCallback(
    (force = false) => {
      if (!projectId || !connected) return;
      const now = Date.now();
      if (!force && now - last.current < GIT_MIN_INTERVAL_MS) return;
      last.current = now;
      const mine = ++seq.current;
      serviceClient
        .gitStatus(projectId)
        .then((reply) => {
          if (mine === seq.current) setGit(reply as GitStatusLike);
        })
        .catch(() => {
          if (mine === seq.current) setGit(null);
        });
    },
    [serviceClient, projectId, connected],
  );

  // A new project starts afresh; a reply for the one left is dropped by the sequence.
  useEffect(() => {
    seq.current += 1;
    setGit(null);
    last.current = 0;
    refresh(true);
  }, [projectId, refresh]);

  useEffect(() => {
    if (version !== null) refresh();
  }, [version, refresh]);

  useEffect(() => {
    const onFocus = () => {
      if (document.visibilityState !== "hidden") refresh();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refresh]);

  return { git, refresh };
}

export function useAutomationBadge(): number {
  const { automationClient, connected } = useWorkbench();
  const [unread, setUnread] = useState(0);
  const stream = useServiceStreamStatus();
  const poll = useCallback(() => {
    if (!connected) return;
    automationClient
      .list()
      .then((reply) => {
        const items = (reply as { items?: Array<{ unread?: boolean }> }).items ?? [];
        setUnread(items.filter((item) => item.unread === true).length);
      })
      .catch(() => {});
  }, [automationClient, connected]);
  useServiceTopic("automations", (payload) => {
    if (typeof payload.unread_count === "number") setUnread(payload.unread_count);
  });
  useServiceTopic("resync", poll);
  useEffect(() => {
    poll();
    window.addEventListener("focus", poll);
    const timer = stream === "live" ? null : setInterval(poll, AUTOMATION_POLL_MS);
    return () => {
      window.removeEventListener("focus", poll);
      if (timer) clearInterval(timer);
    };
  }, [poll, stream]);
  return unread;
}

interface UpdateItem {
  agent_id?: string;
  update_available?: boolean;
  latest_version?: string | null;
}

export function countUpdates(items: UpdateItem[]): { count: number; names: string[] } {
  const names = items.filter((i) => i.update_available === true && !!i.latest_version).map((i) => (i.agent_id ? runtimeName(i.agent_id) : "Agent"));
  return { count: names.length, names };
}

export function useAgentUpdatesBadge(ready: boolean): { count: number; names: string[] } {
  const { agentConfigClient, connected } = useWorkbench();
  const [badge, setBadge] = useState<{ count: number; names: string[] }>({ count: 0, names: [] });
  const asked = useRef(false);
  useEffect(() => {
    if (!ready || !connected || asked.current) return;
    const timer = setTimeout(async () => {
      asked.current = true;
      try {
        let reply = (await agentConfigClient.agentUpdates()) as { items?: UpdateItem[]; checked_at?: string | null };
        if (reply.checked_at === null) reply = (await agentConfigClient.checkAgentUpdates(false)) as typeof reply;
        setBadge(countUpdates(reply.items ?? []));
      } catch {
        // The badge stays as it was.
      }
    }, AGENT_UPDATES_DELAY_MS);
    return () => clearTimeout(timer);
  }, [ready, connected, agentConfigClient]);
  useEffect(() => {
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ count?: unknown; names?: unknown }>).detail;
      if (typeof detail?.count !== "number") return;
      setBadge({ count: detail.count, names: Array.isArray(detail.names) ? detail.names.filter((n): n is string => typeof n === "string") : [] });
    };
    window.addEventListener("tessoric:agent-updates-changed", onChange);
    return () => window.removeEventListener("tessoric:agent-updates-changed", onChange);
  }, []);
  return badge;
}
