// The browser panel as a panel of the conversation's work area.

import { lazy, Suspense } from "react";
import { LoadingState } from "../ui";
import { useWorkbench } from "../workbench/context";
import type { WorkPanelProps } from "../workarea/registry";

const BrowserPanel = lazy(() => import("./BrowserPanel"));

export default function BrowserWorkPanel({ projectId, conversationId, visible, quote }: WorkPanelProps) {
  const { client } = useWorkbench();
  return (
    <Suspense fallback={<LoadingState />}>
      <BrowserPanel
        projectId={projectId}
        conversationId={conversationId ?? undefined}
        visible={visible}
        token={client.token}
        transport={client.transport}
        apiOrigin={client.apiOrigin}
        onSendToConversation={(item) => item.text && quote(item.text)}
      />
    </Suspense>
  );
}
