// The conversation route: the workspace of the open conversation, handed the
// workbench's narrowed client, failure rule, toasts and navigation. A new
// conversation gets a new workspace; drafts stay in the draft store.

import { useCallback, useState } from "react";
import { useConnection } from "../connection/connectionStore";
import { useExitFlow } from "../exit/ServiceExitFlow";
import { useWorkbench } from "../workbench/context";
import { WorkArea, useWorkArea } from "../workarea/WorkArea";
import "../workarea/panels";
import { cn } from "../ui";
import type { ScreenProps } from "../workbench/routes";
import { ConversationWorkspace } from "./ConversationWorkspace";
import type { ProjectRecord } from "./types";

export default function ConversationScreen({ active }: ScreenProps) {
  const { client, project, connected, onFailure, navigation, toast, desktop, sideLayout } = useWorkbench();
  const area = useWorkArea(active, sideLayout);
  const [inbox, setInbox] = useState<{ text: string; seq: number } | null>(null);
  const quote = useCallback((text: string) => setInbox((last) => ({ text, seq: (last?.seq ?? 0) + 1 })), []);
  const snapshot = useConnection();
  const exitFlow = useExitFlow();
  // The service is ending (an exit started) or ended: drafts stay, nothing is sent, the queue holds.
  const ending = exitFlow?.serviceEnded || snapshot.desktopState?.state === "ended" ? "ended" : exitFlow && !exitFlow.active ? "ending" : null;
  const notify = useCallback(
    (message: string, tone?: "info" | "success" | "warning" | "error") => void toast({ message, tone }),
    [toast],
  );
  const accept = useCallback((record: ProjectRecord) => navigation.acceptProjectRecord(record), [navigation]);
  if (!project) return null;
  const { open, mode } = area.state;
  return (
    <div className="flex h-full min-h-0">
    <div className={cn("flex min-h-0 min-w-0 flex-col", !open || mode === "dock" || mode === "split" ? "flex-1" : mode === "studio" ? "w-[380px] shrink-0" : "hidden")}>
    <ConversationWorkspace
      key={`${project.projectId}\n${project.conversationId ?? ""}`}
      client={client}
      projectId={project.projectId}
      conversationId={project.conversationId}
      connected={connected}
      routeShown={active}
      ending={ending}
      onFailure={onFailure}
      toast={notify}
      initialRecord={typeof project.record?.version === "string" ? (project.record as ProjectRecord) : null}
      onRecord={accept}
      onNoAssistant={() => navigation.openSettings({ section: "agents" })}
      onNewConversation={() => void navigation.newConversation()}
      onSideLayout={(layout) => navigation.openSideLayout(layout)}
      onOpenLibrary={() => navigation.openResources()}
      onOpenConversation={(projectId, conversationId) => void navigation.openConversation(projectId, conversationId)}
      browserMode={!desktop}
      inbox={inbox}
    />
    </div>
    <WorkArea projectId={project.projectId} conversationId={project.conversationId} area={area} quote={quote} />
    </div>
  );
}
